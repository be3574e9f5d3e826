#include "Platform/Media/VideoRotation.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Semaphore.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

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
constexpr double rangeTimeoutSeconds = 10;
// Ahead of pictures and other reads of the same host: a video's first frame
// waits for its turn.
constexpr int turnReadPriority = 100;
// A server that ignores ranges sends the file from its start: the head that
// holds the movie header is read up to this, and the rest never.
constexpr qint64 maxHeadBytes = 16LL << 20;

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
            if (fileEnd_ && at >= *fileEnd_)
                break;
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
    // The file's first bytes, all of it when `whole`.
    void addHead(const QByteArray& head, bool whole)
    {
        for (qint64 at = 0; at < head.size(); at += blockBytes)
            blocks_[at / blockBytes] = head.mid(at, blockBytes);
        if (whole)
            fileEnd_ = head.size();
    }
    int count() const { return int(blocks_.size()); }

private:
    std::map<qint64, QByteArray> blocks_;
    std::optional<qint64> fileEnd_;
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

HttpRequest turnRequest(const QUrl& url, double timeoutSeconds)
{
    HttpRequest request = HttpRequest::get(url);
    request.timeoutSeconds = timeoutSeconds;
    request.resourceTimeoutSeconds = timeoutSeconds;
    request.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
    request.validateStatus = true;
    request.priority = turnReadPriority;
    request.headOnly = true;
    return request;
}

// The block at `index`; a server that ignores the range sends the file from
// its start instead, cut after one block.
HttpRequest rangeRequest(const QUrl& url, qint64 index, double timeoutSeconds)
{
    const qint64 offset = index * blockBytes;
    HttpRequest request = turnRequest(url, timeoutSeconds);
    request.headers.append({"Range", "bytes=" + QByteArray::number(offset) + '-' + QByteArray::number(offset + blockBytes - 1)});
    request.maxBodyBytes = blockBytes;
    return request;
}

// The file from its start up to `bytes`, from a server that ignores ranges.
HttpRequest headRequest(const QUrl& url, qint64 bytes, double timeoutSeconds)
{
    HttpRequest request = turnRequest(url, timeoutSeconds);
    request.maxBodyBytes = bytes;
    return request;
}

class OnlineRead : public std::enable_shared_from_this<OnlineRead> {
public:
    OnlineRead(const QUrl& url, double timeoutSeconds, std::function<void(std::optional<int>)> done)
        : url_(url), timeoutSeconds_(timeoutSeconds), done_(std::move(done))
    {
    }
    ~OnlineRead()
    {
        if (task_)
            task_->cancel();
    }

    void next()
    {
        try {
            finish(rotationOf(blocks_));
        } catch (const MissingBlock& missing) {
            if (requests_ >= maxBlocks)
                finish(0);
            else
                fetch(missing.index);
        }
    }

private:
    void fetch(qint64 index)
    {
        ++requests_;
        qint64 head = 0;
        if (rangesIgnored_) {
            // Asked again from the start: a little more each time, so that a
            // header spread over blocks does not cost a read for each.
            head = std::max((index + 1) * blockBytes, 2 * lastHead_);
            if (index * blockBytes >= maxHeadBytes) {
                finish(std::nullopt);
                return;
            }
            head = std::min(head, maxHeadBytes);
            lastHead_ = head;
        }
        const HttpRequest request = head ? headRequest(url_, head, timeoutSeconds_) : rangeRequest(url_, index, timeoutSeconds_);
        task_ = HttpClient::shared().send(request, [weak = weak_from_this(), index, head, asked = request.maxBodyBytes](const HttpResponse& response) {
            auto self = weak.lock();
            if (!self || response.errorKind == HttpErrorKind::cancelled)
                return;
            self->task_.reset();
            if (response.ok() && response.statusCode == 206 && !head) {
                self->blocks_.add(index, response.body);
                self->next();
            } else if (response.ok() && response.statusCode == 200) {
                // The file from its start, cut where it was asked to end.
                self->rangesIgnored_ = true;
                self->lastHead_ = std::max(self->lastHead_, asked);
                self->blocks_.addHead(response.body, response.body.size() < asked);
                self->next();
            } else if (response.statusCode == 416) {
                // Past the end of the file.
                self->blocks_.add(index, {});
                self->next();
            } else {
                self->finish(std::nullopt);
            }
        });
    }

    void finish(std::optional<int> rotation)
    {
        // The receiver may drop this read.
        if (auto done = std::move(done_)) {
            done_ = nullptr;
            done(rotation);
        }
    }

    QUrl url_;
    double timeoutSeconds_;
    std::function<void(std::optional<int>)> done_;
    Blocks blocks_;
    std::shared_ptr<HttpTask> task_;
    int requests_ = 0;
    bool rangesIgnored_ = false;
    qint64 lastHead_ = 0;
};

// One read per video address, however many wait for its turn: a reader that
// goes leaves the read to the others. Main thread only.
struct TurnWaiter {
    QString address;
    std::function<void(std::optional<int>)> done;
    ~TurnWaiter();
};

struct SharedRead {
    std::shared_ptr<OnlineRead> read;
    std::vector<std::weak_ptr<TurnWaiter>> waiters;
};

std::unordered_map<QString, SharedRead>& sharedReads()
{
    // Never destroyed: waiters may go after the process began to exit.
    static auto* reads = new std::unordered_map<QString, SharedRead>;
    return *reads;
}

TurnWaiter::~TurnWaiter()
{
    auto& reads = sharedReads();
    const auto it = reads.find(address);
    if (it == reads.end())
        return;
    if (std::any_of(it->second.waiters.begin(), it->second.waiters.end(), [](const auto& w) { return !w.expired(); }))
        return;
    reads.erase(it);
}

void turnRead(const QString& address, std::optional<int> rotation)
{
    auto& reads = sharedReads();
    const auto it = reads.find(address);
    if (it == reads.end())
        return;
    const SharedRead done = std::move(it->second);
    reads.erase(it);
    for (const auto& weak : done.waiters) {
        if (auto waiter = weak.lock(); waiter && waiter->done)
            std::exchange(waiter->done, nullptr)(rotation);
    }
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

std::shared_ptr<void> readVideoRotationOnline(const QUrl& url, double timeoutSeconds,
                                              std::function<void(std::optional<int>)> done)
{
    const QString address = url.adjusted(QUrl::RemoveFragment).toString();
    auto waiter = std::make_shared<TurnWaiter>();
    waiter->address = address;
    waiter->done = std::move(done);
    auto& reads = sharedReads();
    auto& shared = reads[address];
    std::erase_if(shared.waiters, [](const auto& w) { return w.expired(); });
    shared.waiters.push_back(waiter);
    if (!shared.read) {
        auto read = std::make_shared<OnlineRead>(url, timeoutSeconds, [address](std::optional<int> rotation) {
            turnRead(address, rotation);
        });
        shared.read = read;
        read->next();
    }
    return waiter;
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
    struct Answer {
        Semaphore done;
        std::atomic<int> rotation{0};
        std::shared_ptr<void> read;
    };
    auto answer = std::make_shared<Answer>();
    DispatchQueue::main().async([answer, url] {
        answer->read = readVideoRotationOnline(url, rangeTimeoutSeconds, [answer](std::optional<int> rotation) {
            answer->rotation = rotation.value_or(0);
            answer->read.reset();
            answer->done.signal();
        });
    });
    if (!answer->done.wait(int(rangeTimeoutSeconds * 1000) * maxBlocks + 5000))
        return 0;
    return answer->rotation;
}

} // namespace platform
