/*
 * Tests the Qt audio backend against real files and the machine's real output. File players need a
 * readable local file, and both file and stream players need a default audio output. Loop counts
 * are checked by timing playback of a generated silent WAV. Each test makes its own backend and
 * temporary directory, and playback advances only while the main loop is turned until a finish
 * handler fires.
 */
#include "Platform/Media/QtAudioBackend.h"

#include "Platform/Foundation/RunLoop.h"

#include <QAudioDevice>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// A mono 16-bit WAV file of silence.
bool writeSilence(const QString& path, int milliseconds)
{
    const quint32 rate = 22050;
    // Two bytes per mono 16-bit sample; for 300 ms this is 22050 * 300 / 1000 * 2 = 13230 bytes.
    const quint32 dataBytes = rate * quint32(milliseconds) / 1000 * 2;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts everything after this field: the 36 header bytes that follow, up to the
    // samples, plus the samples.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << rate << rate * 2 << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    // Zero-valued samples, written to the same file right after the header the stream put there.
    file.write(QByteArray(int(dataBytes), 0));
    return file.error() == QFile::NoError;
}

} // namespace

TEST(QtAudioBackendTest, PlayersNeedAReadableFileAndAnOutputDevice)
{
    QTemporaryDir dir;
    QtAudioBackend backend;
    EXPECT_EQ(backend.makeFilePlayer(QUrl::fromLocalFile(dir.path() + "/missing.wav")), nullptr);
    // A directory path is no readable file, so it gives no player either.
    EXPECT_EQ(backend.makeFilePlayer(QUrl::fromLocalFile(dir.path())), nullptr);
    EXPECT_EQ(backend.makeFilePlayer(QUrl()), nullptr);

    QFile file(dir.path() + "/present.wav");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four bytes are enough: a file only has to exist and be readable for a player to be made.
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

// The media backend may ignore a loop count and report every end; the sound
// still plays as often as asked, and a sound looping endless never ends.
TEST(QtAudioBackendTest, LoopingSoundsPlayAsOftenAsAskedOnTheRealOutput)
{
    if (QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has no audio output";
    QTemporaryDir dir;
    const QString path = dir.path() + "/tick.wav";
    const int milliseconds = 300;
    ASSERT_TRUE(writeSilence(path, milliseconds));
    QtAudioBackend backend;
    auto thrice = backend.makeFilePlayer(QUrl::fromLocalFile(path));
    auto endless = backend.makeFilePlayer(QUrl::fromLocalFile(path));
    ASSERT_NE(thrice, nullptr);
    ASSERT_NE(endless, nullptr);
    int thriceEnded = 0, endlessEnded = 0;
    thrice->setFinishHandler([&](bool) { ++thriceEnded; });
    endless->setFinishHandler([&](bool) { ++endlessEnded; });
    // The test treats a loop count of 2 as three plays in all, and -1 as playing without end.
    thrice->setNumberOfLoops(2);
    endless->setNumberOfLoops(-1);
    QElapsedTimer clock;
    clock.start();
    endless->play();
    thrice->play();
    ASSERT_TRUE(runMainLoopUntil([&] { return thriceEnded > 0; }));
    // Three plays of 300 ms last 900 ms; 150 ms of slack for start-up leaves 750 ms as the least.
    EXPECT_GE(clock.elapsed(), 3 * milliseconds - 150);
    EXPECT_EQ(thriceEnded, 1);
    // The endless player started first, yet it has reported no end.
    EXPECT_EQ(endlessEnded, 0);
    EXPECT_TRUE(endless->isPlaying());
    endless->stop();
}
