#pragma once

#include "Model/App.h"
#include "Utils/BinaryReader.h"
#include "support/LoadedModel.h"

#include <QByteArray>
#include <QCoreApplication>

namespace testsupport {

// One input of the app-file fuzz target, also replayed by the tests: the
// model starts empty, the bytes go through every block in the loader's order
// (without fetching the remote configuration), every section is built, and
// the work the decoders left for the main thread runs. True when the whole
// file decoded.
inline bool decodeAppFileBytes(const QByteArray& bytes)
{
    resetLoadedModel();
    player::BinaryReader reader(bytes);
    const bool decoded = player::App::decodeBlocks(reader, nullptr, nullptr);
    // Sections are built on their first lookup: every one is built here, so
    // that a fault in a later build shows under the fuzzer too.
    player::SectionManager::sharedInstance().sections();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return decoded;
}

} // namespace testsupport
