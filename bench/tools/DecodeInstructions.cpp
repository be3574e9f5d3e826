#include "CheckedWalk.h"
#include "LargeApp.h"
#include "Managers/SectionManager.h"
#include "Model/App.h"
#include "Utils/BinaryReader.h"
#include "support/LoadedModel.h"
#include "support/TestHome.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The counted parts, by names that callgrind's --toggle-collect can match.
extern "C" {

// What the loader does with the file: mapped, every block decoded.
__attribute__((noinline)) bool countedLoad(const QString* path)
{
    auto reader = player::BinaryReader::make(*path);
    return reader && player::App::decodeBlocks(*reader, nullptr, nullptr);
}

__attribute__((noinline)) int countedWalk(const QByteArray* bytes, qint64 sectionTable)
{
    return bench::walkSectionTable(*bytes, sectionTable);
}

__attribute__((noinline)) size_t countedBuildAll()
{
    return player::SectionManager::sharedInstance().sections().size();
}
}

// Generates an app of the given size and runs one counted part on it:
//   decode_instructions MB load|walk|build
// bench/decode-instructions.sh runs it under callgrind.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: decode_instructions MB load|walk|build\n");
        return 2;
    }
    testsupport::TestHome home;
    qint64 sectionTable = 0;
    const QByteArray bytes = bench::writeLargeBundle(home.bundlePath(), std::atof(argv[1]), &sectionTable);
    const QString path = home.dataPath() + QStringLiteral("/app.dat");
    testsupport::resetLoadedModel();
    bool ok = false;
    if (std::strcmp(argv[2], "walk") == 0) {
        ok = countedWalk(&bytes, sectionTable) > 0;
    } else {
        ok = countedLoad(&path);
        if (ok && std::strcmp(argv[2], "build") == 0)
            ok = countedBuildAll() > 0;
    }
    std::printf("%s %.2f MB: %s\n", argv[2], bytes.size() / 1e6, ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
