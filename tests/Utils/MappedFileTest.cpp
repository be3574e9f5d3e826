#include "Utils/BinaryReader.h"
#include "Utils/MappedFile.h"

#include <QFile>
#include <QTemporaryDir>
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

TEST_F(MappedFileTest, FilesThatCannotBeMappedAreReadOrRefused)
{
    EXPECT_EQ(player::MappedFile::open(write({})), nullptr);
    auto empty = BinaryReader::make(write({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0);
    EXPECT_EQ(BinaryReader::make(dir.filePath(QStringLiteral("missing"))), nullptr);
    EXPECT_EQ(BinaryReader::make(dir.path()), nullptr);
}
