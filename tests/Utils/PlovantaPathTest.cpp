/*
 * Checks where the app's paths lie: data folders under the bundle's PlovantaData folder and own
 * files under the home's Documents folder, both worked out again on each call after the
 * environment changes. It also checks that a content name resolves only to a regular file in the
 * documents or data folder, with documents first. Names that escape, links, pipes, folders,
 * devices, missing and empty names give nothing. TestHome sets up a temporary bundle and home for
 * each test.
 */
#include "Utils/PlovantaPath.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Utils/PathUtils.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using player::PlovantaPath;

TEST(PlovantaPathTest, DataFoldersLieInTheBundle)
{
    testsupport::TestHome home;
    // The data path ends in a separator, which the joins below depend on.
    const QString data = home.bundlePath() + "/PlovantaData/";
    EXPECT_EQ(PlovantaPath::path(), data);
    EXPECT_EQ(PlovantaPath::assetsPath(), data);
    EXPECT_EQ(PlovantaPath::preloadAssetsPath(), data + "preload/");
    // Plain concatenation keeps a doubled separator; the path join does not.
    EXPECT_EQ(PlovantaPath::path() + "/t0.fs", data + "/t0.fs");
    // The join merges the trailing slash and the component's leading one into one.
    EXPECT_EQ(player::appendingPathComponent(PlovantaPath::path(), "/t0.fs"), data + "t0.fs");
}

TEST(PlovantaPathTest, OwnFilesLieInTheHomeAndFollowItsChanges)
{
    testsupport::TestHome home;
    const QString documents = home.homePath() + "/Documents";
    EXPECT_EQ(PlovantaPath::userDocumentsDirectory(), QStringList{documents});
    EXPECT_EQ(PlovantaPath::documentsPath(), documents);
    EXPECT_EQ(PlovantaPath::cachePath(), documents + "/onlineContentCache.dat");
    EXPECT_TRUE(QFileInfo(*PlovantaPath::documentsPath()).isDir());
    EXPECT_TRUE(PlovantaPath::temporalPath().startsWith(home.homePath()));

    // Nothing is kept from an earlier answer.
    platform::AppEnvironment::setBundlePath(home.root() + "/other");
    EXPECT_EQ(PlovantaPath::path(), home.root() + "/other/PlovantaData/");
    platform::AppEnvironment::setHomePath(home.root() + "/otherHome");
    EXPECT_EQ(PlovantaPath::cachePath(), home.root() + "/otherHome/Documents/onlineContentCache.dat");
}

// Names in the app's content lead to its own regular files only: never to a
// device, a pipe, a folder, or, through ".." or a link, anywhere else.
TEST(PlovantaPathTest, OwnFilesAreTheAppsRegularFilesOnly)
{
    testsupport::TestHome home;
    const QString data = home.dataPath();
    const QString documents = *PlovantaPath::documentsPath();
    auto write = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    write(data + "/shipped.png");
    write(data + "/both.png");
    write(documents + "/both.png");
    write(home.root() + "/outside.png");
    ASSERT_TRUE(QDir().mkpath(data + "/folder.png"));
    // A FIFO with a .png name: it exists but is not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(data + "/pipe.png").constData(), 0600), 0);
    // One link from inside the data folder to a file outside it, and another to a device.
    ASSERT_TRUE(QFile::link(home.root() + "/outside.png", data + "/link.png"));
    ASSERT_TRUE(QFile::link("/dev/zero", data + "/zero.png"));

    const struct {
        QString name;
        std::optional<QString> path;
    } cases[] = {
        {"shipped.png", data + "/shipped.png"},
        {"both.png", documents + "/both.png"},
        {data + "/shipped.png", data + "/shipped.png"},
        {"../outside.png", std::nullopt},
        {home.root() + "/outside.png", std::nullopt},
        {data + "/../outside.png", std::nullopt},
        {"/dev/zero", std::nullopt},
        {"folder.png", std::nullopt},
        {"pipe.png", std::nullopt},
        {"link.png", std::nullopt},
        {"zero.png", std::nullopt},
        {"missing.png", std::nullopt},
        {"", std::nullopt},
    };
    // Comparing optionals checks both the found path and the nullopt for each refused name.
    for (const auto& c : cases)
        EXPECT_EQ(PlovantaPath::ownFile(c.name), c.path) << c.name.toStdString();
}
