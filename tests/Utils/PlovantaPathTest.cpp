#include "Utils/PlovantaPath.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Utils/PathUtils.h"
#include "support/TestHome.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using player::PlovantaPath;

TEST(PlovantaPathTest, DataFoldersLieInTheBundle)
{
    testsupport::TestHome home;
    const QString data = home.bundlePath() + "/PlovantaData/";
    EXPECT_EQ(PlovantaPath::path(), data);
    EXPECT_EQ(PlovantaPath::assetsPath(), data);
    EXPECT_EQ(PlovantaPath::preloadAssetsPath(), data + "preload/");
    // Plain concatenation keeps a doubled separator; the path join does not.
    EXPECT_EQ(PlovantaPath::path() + "/t0.fs", data + "/t0.fs");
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
