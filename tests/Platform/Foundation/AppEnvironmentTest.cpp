#include "Platform/Foundation/AppEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::AppEnvironment;

namespace {

// Every folder the app keeps its own files in, for the current bundle and home.
QStringList ownFolders()
{
    return {AppEnvironment::documentsPath(), AppEnvironment::defaultsFilePath(), AppEnvironment::temporaryPath(),
            AppEnvironment::cachesPath()};
}

// Without a home the folders follow the bundle; the test leaves no home behind.
class DefaultHome {
public:
    DefaultHome() { AppEnvironment::setHomePath(std::nullopt); }
    ~DefaultHome() { AppEnvironment::setHomePath(std::nullopt); }
    QStringList foldersFor(const QString& bundle)
    {
        AppEnvironment::setBundlePath(bundle);
        return ownFolders();
    }
    QTemporaryDir dir;
};

} // namespace

TEST(AppEnvironmentTest, EachBundleHasItsOwnFoldersWithoutAHome)
{
    DefaultHome env;
    const QString demo = env.dir.filePath(QStringLiteral("apps/demo"));
    const QString shop = env.dir.filePath(QStringLiteral("apps/shop"));
    const QString otherDemo = env.dir.filePath(QStringLiteral("elsewhere/demo"));
    for (const QString& bundle : {demo, shop, otherDemo})
        ASSERT_TRUE(QDir().mkpath(bundle));
    ASSERT_TRUE(QFile::link(demo, env.dir.filePath(QStringLiteral("linked"))));

    const QStringList demoFolders = env.foldersFor(demo);
    const QString demoHome = AppEnvironment::homeFolder();
    EXPECT_TRUE(AppEnvironment::defaultHomeName().startsWith(QStringLiteral("demo-")));
    EXPECT_TRUE(AppEnvironment::documentsPath().startsWith(demoHome + QLatin1Char('/')));
    EXPECT_TRUE(AppEnvironment::defaultsFilePath().startsWith(demoHome + QLatin1Char('/')));
    for (const QString& folder : demoFolders)
        EXPECT_TRUE(folder.contains(QStringLiteral("/player/") + AppEnvironment::defaultHomeName() + QLatin1Char('/')))
            << folder.toStdString();

    // Another bundle, even one whose folder has the same name: none of the folders is shared.
    for (const QString& other : {shop, otherDemo}) {
        const QStringList folders = env.foldersFor(other);
        for (qsizetype i = 0; i < folders.size(); ++i)
            EXPECT_NE(folders[i], demoFolders[i]) << other.toStdString();
    }
    // The same bundle spelt another way is the same app.
    for (const QString& same : {demo + QStringLiteral("/"), env.dir.filePath(QStringLiteral("apps/../apps/demo")),
                                env.dir.filePath(QStringLiteral("linked"))})
        EXPECT_EQ(env.foldersFor(same), demoFolders) << same.toStdString();
}

TEST(AppEnvironmentTest, AGivenHomeHoldsEveryFolder)
{
    DefaultHome env;
    AppEnvironment::setBundlePath(env.dir.filePath(QStringLiteral("bundle")));
    AppEnvironment::setHomePath(env.dir.filePath(QStringLiteral("home")));
    const QString home = env.dir.filePath(QStringLiteral("home"));
    EXPECT_EQ(AppEnvironment::homeFolder(), home);
    EXPECT_EQ(ownFolders(), (QStringList{home + QStringLiteral("/Documents"),
                                         home + QStringLiteral("/Preferences/defaults.json"),
                                         home + QStringLiteral("/tmp"), home + QStringLiteral("/Caches")}));
}

// A folder name holds 255 bytes: the name part of a long bundle name is cut,
// and bundles whose long names begin alike still have homes of their own.
TEST(AppEnvironmentTest, ALongBundleNameMakesAHomeThatCanBeMade)
{
    DefaultHome env;
    QStringList names;
    for (const char last : {'1', '2'}) {
        const QString folder = QString(254, QLatin1Char('b')) + QLatin1Char(last);
        ASSERT_TRUE(QDir(env.dir.path()).mkdir(folder));
        env.foldersFor(env.dir.filePath(folder));
        names << AppEnvironment::defaultHomeName();
        EXPECT_LE(names.last().toUtf8().size(), 255);
        EXPECT_TRUE(names.last().startsWith(QStringLiteral("bbbb")));
        EXPECT_TRUE(QDir(env.dir.path()).mkdir(names.last())) << names.last().toStdString();
    }
    EXPECT_NE(names[0], names[1]);
}
