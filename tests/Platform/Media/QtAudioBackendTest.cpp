#include "Platform/Media/QtAudioBackend.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

TEST(QtAudioBackendTest, PlayersNeedAReadableFileAndAnOutputDevice)
{
    QTemporaryDir dir;
    QtAudioBackend backend;
    EXPECT_EQ(backend.makeFilePlayer(QUrl::fromLocalFile(dir.path() + "/missing.wav")), nullptr);
    EXPECT_EQ(backend.makeFilePlayer(QUrl::fromLocalFile(dir.path())), nullptr);
    EXPECT_EQ(backend.makeFilePlayer(QUrl()), nullptr);

    QFile file(dir.path() + "/present.wav");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    const QUrl url = QUrl::fromLocalFile(file.fileName());
    auto player = backend.makeFilePlayer(url);
    auto stream = backend.makeStreamPlayer(QUrl("https://radio.test/s.mp3"));
    // Machines without sound (CI) get no player rather than a crash in the media backend.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        EXPECT_EQ(player, nullptr);
        EXPECT_EQ(stream, nullptr);
        return;
    }
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->kind(), AudioPlayerKind::file);
    EXPECT_EQ(player->url(), url);
    EXPECT_FALSE(player->isPlaying());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->kind(), AudioPlayerKind::stream);
}
