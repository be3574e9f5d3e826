// libFuzzer entry points for the app-definition file (`make fuzz`).
#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/AppFileFuzzing.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Decoders build fonts and images, which need the GUI application.
    static QApplication app(*argc, *argv);
    // An empty bundle and a home of its own: inputs never reach the user's files.
    static QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/bundle/PlovantaData"));
    platform::AppEnvironment::setBundlePath(dir.path() + QStringLiteral("/bundle"));
    platform::AppEnvironment::setHomePath(dir.path() + QStringLiteral("/home"));
    platform::UserDefaults::standard().reload();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    testsupport::decodeAppFileBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
