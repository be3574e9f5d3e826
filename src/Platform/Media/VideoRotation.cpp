#include "Platform/Media/VideoRotation.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace platform {

namespace {

// A movie header holds the sample tables of every track; an hour of video
// stays well below this.
constexpr qint64 maxMovieHeaderBytes = 32LL << 20;
// Boxes looked at before the movie header (file type, free space, media data...).
constexpr int maxTopLevelBoxes = 32;
// Boxes looked at inside one box: tracks of a movie, parts of a track.
constexpr int maxChildBoxes = 64;
constexpr qint64 blockBytes = 64 * 1024;
// A movie header at the front comes with the first block; one at the end
// needs a few more, one for each track passed over.
constexpr int maxBlocks = 16;

// Thrown where the parse needs a block not read yet; it starts again once
// the block is there, which costs nothing beside a read.
struct MissingBlock {
    qint64 index;
};

class Blocks {
public:
    // `length` bytes at `offset`, fewer past the end of the file.
    QByteArray bytes(qint64 offset, qint64 length) const
    {
        QByteArray out;
        for (qint64 at = offset, end = offset + length; at < end;) {
            const qint64 index = at / blockBytes;
            const auto it = blocks_.find(index);
            if (it == blocks_.end())
                throw MissingBlock{index};
            const qint64 inBlock = at - index * blockBytes;
            if (inBlock >= it->second.size())
                break;
            const qint64 take = std::min(end - at, it->second.size() - inBlock);
            out.append(it->second.constData() + inBlock, take);
            at += take;
        }
        return out;
    }
    void add(qint64 index, QByteArray bytes) { blocks_[index] = bytes.left(blockBytes); }
    int count() const { return int(blocks_.size()); }

private:
    std::map<qint64, QByteArray> blocks_;
};

bool plausibleType(const QByteArray& type)
{
    for (char c : type) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

struct Box {
    QByteArray type;
    // Bounds of its contents.
    qint64 begin = 0;
    qint64 end = 0;
};

// The box at `at`, which must end by `limit` (none: a box of the file's top level).
std::optional<Box> boxAt(const Blocks& blocks, qint64 at, std::optional<qint64> limit)
{
    const QByteArray head = blocks.bytes(at, 16);
    if (head.size() < 8)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    qint64 size = qFromBigEndian<quint32>(bytes);
    Box box{head.mid(4, 4)};
    if (!plausibleType(box.type))
        return std::nullopt;
    qint64 header = 8;
    if (size == 1) {
        if (head.size() < 16)
            return std::nullopt;
        size = qint64(qFromBigEndian<quint64>(bytes + 8));
        header = 16;
    } else if (size == 0) {
        // Runs to the end of its parent, or of the file.
        size = limit ? *limit - at : header + maxMovieHeaderBytes;
    }
    if (size < header || (limit && size > *limit - at) || size > std::numeric_limits<qint64>::max() - at)
        return std::nullopt;
    box.begin = at + header;
    box.end = at + size;
    return box;
}

// Calls `visit(box)` for each box inside [begin, end); stops when it returns false.
template <class Visit>
void forEachBox(const Blocks& blocks, qint64 begin, qint64 end, Visit visit)
{
    qint64 at = begin;
    for (int count = 0; count < maxChildBoxes && at + 8 <= end; ++count) {
        const auto box = boxAt(blocks, at, end);
        if (!box || !visit(*box))
            return;
        at = box->end;
    }
}

// Rotation of the transform matrix of a track header: {a b u c d v x y w} in
// 16.16 fixed point, a point (x, y) showing at (a x + c y, b x + d y).
int rotationOfTrackHeader(const QByteArray& data)
{
    if (data.isEmpty())
        return 0;
    const int version = uchar(data[0]);
    const qint64 matrix = version == 1 ? 52 : 40;
    if (matrix + 20 > data.size())
        return 0;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const auto a = qint32(qFromBigEndian<quint32>(bytes + matrix));
    const auto b = qint32(qFromBigEndian<quint32>(bytes + matrix + 4));
    if (a == 0 && b == 0)
        return 0;
    const double degrees = std::atan2(double(b), double(a)) * 180.0 / M_PI;
    const int quarter = int(std::lround(degrees / 90.0));
    return ((quarter % 4 + 4) % 4) * 90;
}

int rotationOfMovie(const Blocks& blocks, const Box& movie)
{
    int rotation = 0;
    forEachBox(blocks, movie.begin, movie.end, [&](const Box& track) {
        if (track.type != "trak")
            return true;
        int trackRotation = 0;
        bool video = false;
        forEachBox(blocks, track.begin, track.end, [&](const Box& part) {
            if (part.type == "tkhd") {
                // Up to the matrix of a version 1 header.
                trackRotation = rotationOfTrackHeader(blocks.bytes(part.begin, std::min<qint64>(part.end - part.begin, 72)));
            } else if (part.type == "mdia") {
                forEachBox(blocks, part.begin, part.end, [&](const Box& media) {
                    if (media.type != "hdlr")
                        return true;
                    // Version and flags, a pre-defined word, then the handler type.
                    video = media.end - media.begin >= 12 && blocks.bytes(media.begin + 8, 4) == "vide";
                    return false;
                });
            }
            return true;
        });
        if (!video)
            return true;
        rotation = trackRotation;
        return false;
    });
    return rotation;
}

int rotationOf(const Blocks& blocks)
{
    qint64 offset = 0;
    for (int count = 0; count < maxTopLevelBoxes; ++count) {
        const auto box = boxAt(blocks, offset, std::nullopt);
        if (!box)
            return 0;
        if (box->type == "moov")
            return box->end - box->begin <= maxMovieHeaderBytes ? rotationOfMovie(blocks, *box) : 0;
        offset = box->end;
    }
    return 0;
}

} // namespace

int videoRotation(const ByteRangeReader& read)
{
    Blocks blocks;
    for (;;) {
        try {
            return rotationOf(blocks);
        } catch (const MissingBlock& missing) {
            if (blocks.count() >= maxBlocks)
                return 0;
            blocks.add(missing.index, read(missing.index * blockBytes, blockBytes));
        }
    }
}

int readVideoRotation(const QUrl& url)
{
    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return videoRotation([&file](qint64 offset, qint64 length) {
            if (offset >= file.size() || !file.seek(offset))
                return QByteArray();
            return file.read(length);
        });
    }
    return 0;
}

} // namespace platform
