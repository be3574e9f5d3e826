#include "support/AppFileFuzzing.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

namespace {

// The fuzz target's seeds and the inputs it found worth keeping, each run
// through the same decoding as under the fuzzer: none may crash, and the
// named seeds end as a loader must end on them.
TEST(AppFileCorpusTest, EveryInputDecodesOrFailsCleanly)
{
    testsupport::TestHome home;
    const QDir corpus(QStringLiteral(PLAYER_FUZZ_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << PLAYER_FUZZ_CORPUS;
    QHash<QString, bool> decoded;
    for (const QString& name : names) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        decoded.insert(name, testsupport::decodeAppFileBytes(file.readAll()));
    }
    testsupport::resetLoadedModel();

    EXPECT_TRUE(decoded.value(QStringLiteral("demo-app")));
    EXPECT_FALSE(decoded.value(QStringLiteral("demo-app-cut-in-half"), true));
    EXPECT_FALSE(decoded.value(QStringLiteral("header-only"), true));
}

} // namespace
