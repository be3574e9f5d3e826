#include "Utils/BinaryReader.h"
#include "Utils/MappedFile.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using player::BinaryReader;

namespace {

constexpr qint64 pageBytes = 4096;

class MappedFileTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("app.dat"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    QTemporaryDir dir;
};

} // namespace

// Runs are copied out: they outlive the reader, and so the mapping.
TEST_F(MappedFileTest, RunsReadFromAMappedFileOutliveItsReader)
{
    const QByteArray bytes = QByteArray(3 * pageBytes, 'a') + "\x12\x34";
    auto reader = BinaryReader::make(write(bytes));
    ASSERT_TRUE(reader);
    const auto whole = reader->readDataOf(bytes.size());
    reader->seekTo(3 * pageBytes);
    EXPECT_EQ(reader->readShort(), 0x1234);
    reader.reset();
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, bytes);
}

// A file cut short under its readers must not end the process: the bytes past
// the cut read as zeros, and every reader sharing the file learns of it.
TEST_F(MappedFileTest, AFileCutShortWhileMappedReadsZerosAndIsMarkedDamaged)
{
    const QString path = write(QByteArray(3 * pageBytes, '\xAB'));
    auto reader = BinaryReader::make(path);
    ASSERT_TRUE(reader);
    const auto shared = reader->share();
    EXPECT_FALSE(reader->damaged());
    ASSERT_TRUE(QFile::resize(path, 10));

    reader->seekTo(2 * pageBytes + 5);
    EXPECT_EQ(reader->readInt(), 0);
    EXPECT_TRUE(reader->damaged());
    EXPECT_TRUE(shared->damaged());
    shared->seekTo(5);
    EXPECT_EQ(shared->readUnsignedByte(), 0xAB);
    EXPECT_EQ(shared->length(), 3 * pageBytes);
}

// A file written to in place shows its new bytes through the mapping, however
// long it is now; one renamed over it leaves the mapping with the old bytes.
TEST_F(MappedFileTest, AFileWrittenToIsDamagedButOneReplacedIsNot)
{
    const QByteArray bytes(2 * pageBytes, '\xAB');
    struct Case {
        const char* name;
        std::function<void(const QString& path)> change;
        bool damaged;
        uint8_t firstByte;
    };
    const Case cases[] = {
        {"same length, other bytes",
         [&](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write("\x01");
         },
         true, 0x01},
        {"longer", [&](const QString&) { write(bytes + bytes); }, true, 0xAB},
        {"renamed over",
         [&](const QString& path) {
             QFile file(path + QStringLiteral(".new"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(pageBytes, '\x02'));
             file.close();
             ASSERT_EQ(::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()), 0);
         },
         false, 0xAB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(bytes);
        // Written long ago: a change now is a new time of change.
        QFile shipped(path);
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        ASSERT_TRUE(shipped.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        shipped.close();
        auto reader = BinaryReader::make(path);
        ASSERT_TRUE(reader);
        EXPECT_FALSE(reader->damaged());
        c.change(path);
        EXPECT_EQ(reader->damaged(), c.damaged);
        EXPECT_EQ(reader->readUnsignedByte(), c.firstByte);
    }
}

TEST_F(MappedFileTest, FilesThatCannotBeMappedAreReadOrRefused)
{
    EXPECT_EQ(player::MappedFile::open(write({})), nullptr);
    auto empty = BinaryReader::make(write({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0);
    EXPECT_EQ(BinaryReader::make(dir.filePath(QStringLiteral("missing"))), nullptr);
    EXPECT_EQ(BinaryReader::make(dir.path()), nullptr);
}
