#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

// The two files of the text store.
struct TextStoreFiles {
    QByteArray index; // "t0.ndx"
    QByteArray body;  // "t0.fs"
};

// An index as given: 4 header bytes, then each key (absent = zero length) and offset.
QByteArray textIndex(const std::vector<std::pair<std::optional<QString>, int32_t>>& entries);
// A store holding the texts in order, with the closing entry the format needs.
TextStoreFiles textStore(const std::vector<std::pair<QString, QString>>& texts);
// Writes "t0.ndx" and "t0.fs" into the folder.
void writeTextStore(const QString& dataFolder, const TextStoreFiles& files);

} // namespace testsupport
