/*
 * Checks the persistent key-value store and the file layer it writes through. Each test sets up
 * its own TestHome before using UserDefaults::standard(). Reading after reload shows what actually
 * reached the stored file, including each value's type. FullDisk scopes limit the room for writes,
 * and the checks then confirm that a failed write leaves the old file whole with no leftovers.
 * LogCapture collects the logged messages the tests look for.
 */
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/FullDisk.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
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
    // reload rereads the stored file, so every read below checks what was saved, not only what is
    // in memory.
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
    // A read of the wrong type gives nullopt or 0 rather than a conversion, and a missing key
    // gives nullopt.
    EXPECT_EQ(defaults.string("count"), std::nullopt);
    EXPECT_EQ(defaults.integerForKey("name"), 0);
    EXPECT_EQ(defaults.data("name"), std::nullopt);
    EXPECT_EQ(defaults.string("missing"), std::nullopt);
    defaults.remove("name");
    // Reloading after remove shows the removal was saved, not only made in memory.
    defaults.reload();
    EXPECT_FALSE(defaults.contains("name"));
    EXPECT_TRUE(defaults.contains("count"));
}

TEST(UserDefaultsTest, CorruptFileIsKeptBesideAndTheAppStartsEmpty)
{
    testsupport::TestHome home;
    testsupport::LogCapture log;
    const QString path = AppEnvironment::defaultsFilePath();
    // The JSON lacks its closing brace, so it cannot be parsed.
    const QByteArray damaged = R"({"UniqueDeviceID": "1234", "cookie.cart": "3 items")";
    ASSERT_TRUE(FileManager::defaultManager().writeAtomically(path, damaged));
    auto& defaults = UserDefaults::standard();
    defaults.reload();
    // A file that cannot be read makes reload start empty instead of keeping any of the damaged
    // keys.
    EXPECT_FALSE(defaults.contains("UniqueDeviceID"));

    // A later write makes a new file without touching the kept one.
    defaults.set("fresh", 1);
    const QFileInfo info(path);
    // The unreadable file is kept beside the store under a name ending ".corrupt-" plus a suffix.
    // Exactly one such copy must exist.
    const QStringList kept = info.dir().entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(info.dir().filePath(kept.first()));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), damaged);
    EXPECT_TRUE(log.contains(QStringLiteral("it was kept as ") + info.dir().filePath(kept.first())));
    defaults.reload();
    EXPECT_EQ(defaults.integerForKey("fresh"), 1);
}

// A full disk: the file on disk stays whole whether nothing or a part of the
// new text would fit, the failure is logged, and memory keeps the new value
// for the next write that succeeds.
TEST(UserDefaultsTest, AFullDiskKeepsTheStoredFileWhole)
{
    // A room of 0 bytes lets nothing be written, and 12 bytes lets only a part of the new text
    // fit. Both cases must end the same way.
    for (const rlim_t room : {rlim_t(0), rlim_t(12)}) {
        SCOPED_TRACE(room);
        testsupport::TestHome home;
        auto& defaults = UserDefaults::standard();
        defaults.set("UniqueDeviceID", QString("1700000000123"));
        defaults.set("cookie.lang", QString("ca"));
        testsupport::LogCapture log;
        {
            testsupport::FullDisk full(room);
            defaults.set("appVersion", QString("2.4.1"));
            // synchronize reports the failed save, while the value set just before stays readable
            // in memory.
            EXPECT_FALSE(defaults.synchronize());
        }
        EXPECT_TRUE(log.contains(QStringLiteral("The user defaults could not be saved: ")));
        EXPECT_EQ(defaults.string("appVersion"), QString("2.4.1"));
        const QStringList left = QFileInfo(AppEnvironment::defaultsFilePath()).dir().entryList(QDir::Files);
        // Only the stored file remains in its folder, so a failed write leaves no partial or
        // temporary file behind.
        EXPECT_EQ(left, QStringList{QFileInfo(AppEnvironment::defaultsFilePath()).fileName()});

        defaults.reload();
        EXPECT_EQ(defaults.string("UniqueDeviceID"), QString("1700000000123"));
        EXPECT_EQ(defaults.string("cookie.lang"), QString("ca"));
        // Reloading drops the unsaved key, which shows the file on disk is still the one from
        // before the failure.
        EXPECT_FALSE(defaults.contains("appVersion"));

        defaults.set("appVersion", QString("2.4.1"));
        defaults.set("deviceToken", QString("00ab"));
        defaults.reload();
        // Once room is back, the next set saves both new keys along with the older ones.
        EXPECT_EQ(defaults.string("appVersion"), QString("2.4.1"));
        EXPECT_EQ(defaults.string("UniqueDeviceID"), QString("1700000000123"));
    }
}

TEST(FileManagerTest, WritesAndCopiesThatDoNotFitLeaveTheTargetAsItWas)
{
    testsupport::TestHome home;
    auto& files = FileManager::defaultManager();
    const QString folder = files.documentsDirectory() + "/full";
    const QString target = folder + "/target.db", source = files.temporaryDirectory() + "/source.db";
    const QByteArray old(3000, 'o'), fresh(40000, 'n');
    struct Case {
        const char* name;
        rlim_t room;
        std::function<bool()> write;
    };
    // The cases cover no room, half the 40000 bytes, 10 bytes for a 22-byte text, and a copy into
    // a path freed just before.
    const Case cases[] = {
        {"write, no room", 0, [&] { return files.writeAtomically(target, fresh); }},
        {"write, part", 20000, [&] { return files.writeAtomically(target, fresh); }},
        {"write, small, part", 10, [&] { return files.writeAtomically(target, "a text longer than ten"); }},
        {"copy", 20000, [&] { return files.removeItem(target) && files.copyItem(source, target); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(files.writeAtomically(target, old));
        ASSERT_TRUE(files.writeAtomically(source, fresh));
        bool written = true;
        {
            testsupport::FullDisk full(c.room);
            written = c.write();
        }
        EXPECT_FALSE(written);
        // The copy case removed the target first, so it must be left absent rather than
        // half-copied.
        if (QByteArray(c.name).startsWith("copy"))
            EXPECT_FALSE(files.fileExists(target));
        else
            EXPECT_EQ(files.contents(target), old);
        // At most the target may remain, with no temporary file left in the folder.
        EXPECT_LE(QDir(folder).entryList(QDir::Files).size(), 1);
    }
    QString error;
    {
        testsupport::FullDisk full(0);
        // When an error string is passed in, a failed write fills it.
        EXPECT_FALSE(files.writeAtomically(target, fresh, &error));
    }
    EXPECT_FALSE(error.isEmpty());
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
    // copyItem refuses to overwrite an existing target and leaves it unchanged, so the target must
    // be removed first.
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
    // A resource is found by name, type and folder when its file exists, and a type with no file
    // gives nullopt.
    EXPECT_EQ(Bundle::main().pathForResource("app", "dat", QString("PlovantaData")), data + "/app.dat");
    EXPECT_EQ(Bundle::main().pathForResource("app", "cfg", QString("PlovantaData")), std::nullopt);
}
