#include "Platform/Media/VideoRotation.h"

#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Semaphore.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {

namespace {

// A movie header holds the sample tables of every track; an hour of video
// stays well below this.
constexpr qint64 maxMovieHeaderBytes = 32LL << 20;
// Boxes looked at before the movie header (file type, free space, media data...).
constexpr int maxTopLevelBoxes = 32;
constexpr qint64 readBlockBytes = 64 * 1024;
constexpr double rangeTimeoutSeconds = 10;

bool plausibleType(const QByteArray& type)
{
    for (char c : type) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// Calls `visit(type, begin, end)` for each box inside [begin, end) of `data`,
// the bounds being those of the box's contents; stops when it returns false.
template <class Visit>
void forEachBox(const QByteArray& data, qint64 begin, qint64 end, Visit visit)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    qint64 at = begin;
    while (at + 8 <= end) {
        qint64 size = qFromBigEndian<quint32>(bytes + at);
        const QByteArray type = data.mid(at, 8).mid(4);
        qint64 header = 8;
        if (size == 1) {
            if (at + 16 > end)
                return;
            size = qint64(qFromBigEndian<quint64>(bytes + at + 8));
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || size > end - at)
            return;
        if (!visit(type, at + header, at + size))
            return;
        at += size;
    }
}

// Rotation of the transform matrix of a track header: {a b u c d v x y w} in
// 16.16 fixed point, a point (x, y) showing at (a x + c y, b x + d y).
int rotationOfTrackHeader(const QByteArray& data, qint64 begin, qint64 end)
{
    if (begin >= end)
        return 0;
    const int version = uchar(data[begin]);
    const qint64 matrix = begin + (version == 1 ? 52 : 40);
    if (matrix + 20 > end)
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

int rotationOfMovie(const QByteArray& movie)
{
    int rotation = 0;
    bool found = false;
    forEachBox(movie, 0, movie.size(), [&](const QByteArray& type, qint64 begin, qint64 end) {
        if (type != "trak")
            return true;
        int trackRotation = 0;
        bool video = false;
        forEachBox(movie, begin, end, [&](const QByteArray& part, qint64 partBegin, qint64 partEnd) {
            if (part == "tkhd") {
                trackRotation = rotationOfTrackHeader(movie, partBegin, partEnd);
            } else if (part == "mdia") {
                forEachBox(movie, partBegin, partEnd, [&](const QByteArray& media, qint64 mediaBegin, qint64 mediaEnd) {
                    // Version and flags, a pre-defined word, then the handler type.
                    if (media == "hdlr" && mediaBegin + 12 <= mediaEnd)
                        video = movie.mid(mediaBegin + 8, 4) == "vide";
                    return true;
                });
            }
            return true;
        });
        if (!video)
            return true;
        rotation = trackRotation;
        found = true;
        return false;
    });
    return found ? rotation : 0;
}

} // namespace

int videoRotation(const ByteRangeReader& read)
{
    // Read in blocks: a movie header at the front (as streaming servers want
    // it) comes with the first one, one at the end needs one more.
    qint64 blockStart = 0;
    QByteArray block;
    auto bytesAt = [&](qint64 offset, qint64 length) {
        if (offset < blockStart || offset + length > blockStart + block.size()) {
            blockStart = offset;
            block = read(offset, std::max(length, readBlockBytes));
        }
        return block.mid(offset - blockStart, length);
    };
    qint64 offset = 0;
    for (int box = 0; box < maxTopLevelBoxes; ++box) {
        const QByteArray head = bytesAt(offset, 16);
        if (head.size() < 8)
            return 0;
        const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
        qint64 size = qFromBigEndian<quint32>(bytes);
        const QByteArray type = head.mid(4, 4);
        if (!plausibleType(type))
            return 0;
        qint64 header = 8;
        if (size == 1) {
            if (head.size() < 16)
                return 0;
            size = qint64(qFromBigEndian<quint64>(bytes + 8));
            header = 16;
        }
        if (type == "moov") {
            // Size 0: the box runs to the end of the file.
            const qint64 length = size == 0 ? maxMovieHeaderBytes : size - header;
            if (length <= 0 || length > maxMovieHeaderBytes)
                return 0;
            return rotationOfMovie(bytesAt(offset + header, length));
        }
        if (size < header)
            return 0;
        offset += size;
    }
    return 0;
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
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return 0;
    return videoRotation([&url](qint64 offset, qint64 length) {
        HttpRequest request = HttpRequest::get(url);
        request.headers.append({"Range", "bytes=" + QByteArray::number(offset) + '-' + QByteArray::number(offset + length - 1)});
        request.timeoutSeconds = rangeTimeoutSeconds;
        request.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
        request.validateStatus = true;
        request.maxBodyBytes = length;
        struct Answer {
            Semaphore done;
            QByteArray bytes;
        };
        auto answer = std::make_shared<Answer>();
        HttpClient::shared().send(request, [answer, offset](const HttpResponse& response) {
            // A server that ignores the range sends the file from its start.
            if (response.ok() && (response.statusCode == 206 || offset == 0))
                answer->bytes = response.body;
            answer->done.signal();
        });
        if (!answer->done.wait(int(rangeTimeoutSeconds * 1000) + 5000))
            return QByteArray();
        return answer->bytes.left(length);
    });
}

} // namespace platform
