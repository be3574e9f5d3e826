#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/TestHome.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace platform;

TEST(UserDefaultsTest, ValuesSurviveARestartWithTheirTypes)
{
    testsupport::TestHome home;
    auto& defaults = UserDefaults::standard();
    defaults.set("flag", true);
    defaults.set("count", 42);
    defaults.set("ratio", 1.5);
    defaults.set("name", QString("Ann"));
    defaults.set("blob", QByteArray("\x00\x01\xFF", 3));
    defaults.set("list", QVariantList{1, "two"});
    defaults.set("map", QVariantMap{{"k", "v"}});
    defaults.reload();
    EXPECT_TRUE(defaults.boolForKey("flag"));
    EXPECT_EQ(defaults.integerForKey("count"), 42);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("ratio"), 1.5);
    EXPECT_EQ(defaults.string("name"), QString("Ann"));
    EXPECT_EQ(defaults.data("blob"), QByteArray("\x00\x01\xFF", 3));
    EXPECT_EQ(defaults.array("list")->size(), 2);
    EXPECT_EQ(defaults.dictionary("map")->value("k").toString(), "v");
}

TEST(UserDefaultsTest, TypedReadsOfAnotherTypeYieldNothing)
{
    testsupport::TestHome home;
    auto& defaults = UserDefaults::standard();
    defaults.set("name", QString("Ann"));
    defaults.set("count", 3);
    EXPECT_EQ(defaults.string("count"), std::nullopt);
    EXPECT_EQ(defaults.integerForKey("name"), 0);
    EXPECT_EQ(defaults.data("name"), std::nullopt);
    EXPECT_EQ(defaults.string("missing"), std::nullopt);
    defaults.remove("name");
    defaults.reload();
    EXPECT_FALSE(defaults.contains("name"));
    EXPECT_TRUE(defaults.contains("count"));
}

TEST(UserDefaultsTest, CorruptFileStartsEmpty)
{
    testsupport::TestHome home;
    ASSERT_TRUE(FileManager::defaultManager().writeAtomically(AppEnvironment::defaultsFilePath(), "{not json"));
    UserDefaults::standard().reload();
    EXPECT_FALSE(UserDefaults::standard().contains("anything"));
}

TEST(FileManagerTest, FoldersLiveUnderTheHomeAndCopiesDoNotOverwrite)
{
    testsupport::TestHome home;
    auto& files = FileManager::defaultManager();
    EXPECT_TRUE(files.documentsDirectory().startsWith(home.homePath()));
    EXPECT_TRUE(files.temporaryDirectory().startsWith(home.homePath()));
    QString a = files.documentsDirectory() + "/a.txt", b = files.documentsDirectory() + "/b.txt";
    ASSERT_TRUE(files.writeAtomically(a, "one"));
    ASSERT_TRUE(files.writeAtomically(b, "two"));
    EXPECT_FALSE(files.copyItem(a, b));
    EXPECT_EQ(files.contents(b), QByteArray("two"));
    EXPECT_TRUE(files.removeItem(b));
    EXPECT_TRUE(files.copyItem(a, b));
    EXPECT_EQ(files.contents(b), QByteArray("one"));
    EXPECT_EQ(files.contents(files.documentsDirectory() + "/missing"), std::nullopt);
}

TEST(BundleTest, ResourcesAreFoundByNameTypeAndFolder)
{
    testsupport::TestHome home;
    QString data = home.dataPath();
    ASSERT_TRUE(FileManager::defaultManager().writeAtomically(data + "/app.dat", "x"));
    EXPECT_EQ(Bundle::main().pathForResource("app", "dat", QString("PlovantaData")), data + "/app.dat");
    EXPECT_EQ(Bundle::main().pathForResource("app", "cfg", QString("PlovantaData")), std::nullopt);
}
