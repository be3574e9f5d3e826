/*
 * Undoes the codings named in a Content-Encoding value by chaining one zlib inflate stage per
 * coding. `make` turns the header into stages, and `feed` pushes raw bytes into the first stage.
 * Each stage's output runs into the next stage, and the last step counts the bytes against the
 * limit and hands them to the sink. The first failure is kept by `fail`, and every later call
 * returns it. `finish` then checks that every stage reached its stream end, and `decodeAll` wraps
 * the whole sequence for a body already in memory.
 */
#include "Platform/Foundation/ContentDecoder.h"

#include <zlib.h>

#include <QList>

#include <utility>

namespace platform {

namespace {

enum class Coding { gzip, deflate };

// The codings in the order they are to be undone; false for an unknown one.
bool parseCodings(const QByteArray& header, std::vector<Coding>& codings, QString* unknown)
{
    codings.clear();
    const QList<QByteArray> names = header.split(',');
    // Walks the list from the right because the last coding listed was applied last and must be
    // undone first: "deflate, gzip" gives the stages [gzip, deflate].
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        const QByteArray name = it->trimmed().toLower();
        // Empty entries, such as those left by a trailing comma, and "identity" add no stage, so a
        // header naming only these yields no stages and bytes go straight to the sink.
        if (name.isEmpty() || name == "identity")
            continue;
        if (name == "gzip" || name == "x-gzip")
            codings.push_back(Coding::gzip);
        else if (name == "deflate")
            codings.push_back(Coding::deflate);
        else {
            // The first unknown name stops parsing; `unknown` may be null when the caller needs no
            // name.
            if (unknown)
                *unknown = QString::fromLatin1(name);
            return false;
        }
    }
    return true;
}

} // namespace

// One inflate stream per coding; `started` is set only after inflateInit2 succeeds, so the
// destructor ends only streams that were initialised.
struct ContentDecoder::Stage {
    Coding coding;
    // Zero-initialised so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream z{};
    bool started = false;
    bool ended = false;
    // Deflate is meant to come zlib-wrapped, yet many servers send it raw; the first two bytes tell.
    QByteArray head;

    ~Stage()
    {
        if (started)
            inflateEnd(&z);
    }
};

ContentDecoder::~ContentDecoder() = default;

// Uses the same trimming and "identity" rule as parseCodings but does not check that names are
// known, so "br" counts as encoded even though make refuses it.
bool ContentDecoder::isEncoded(const QByteArray& contentEncoding)
{
    for (const QByteArray& name : contentEncoding.split(',')) {
        const QByteArray n = name.trimmed().toLower();
        if (!n.isEmpty() && n != "identity")
            return true;
    }
    return false;
}

std::unique_ptr<ContentDecoder> ContentDecoder::make(const QByteArray& contentEncoding, qint64 maxOutputBytes, Sink sink,
                                                     QString* error)
{
    std::vector<Coding> codings;
    QString unknown;
    if (!parseCodings(contentEncoding, codings, &unknown)) {
        if (error)
            *error = QStringLiteral("The reply came encoded as %1, which cannot be decoded.").arg(unknown);
        return nullptr;
    }
    // Built with new because the constructor is private, which std::make_unique cannot reach.
    std::unique_ptr<ContentDecoder> decoder(new ContentDecoder);
    for (Coding coding : codings) {
        auto stage = std::make_unique<Stage>();
        stage->coding = coding;
        decoder->stages_.push_back(std::move(stage));
    }
    decoder->limit_ = maxOutputBytes;
    decoder->sink_ = std::move(sink);
    return decoder;
}

bool ContentDecoder::decodeAll(const QByteArray& contentEncoding, const QByteArray& body, qint64 maxOutputBytes,
                               QByteArray& out, QString* error, Status* status)
{
    out.clear();
    // This sink never refuses, so the only failures are damage and the size limit.
    auto decoder = make(contentEncoding, maxOutputBytes, [&out](QByteArrayView piece) {
        out.append(piece);
        return true;
    }, error);
    // A decoder that could not be made is reported as damaged; make has already written its own
    // message into `error`.
    Status result = decoder ? decoder->feed(body) : Status::damaged;
    // finish runs only after a clean feed, so a feed failure is not replaced by a "cut short"
    // message.
    if (decoder && result == Status::ok)
        result = decoder->finish();
    if (status)
        *status = result;
    if (result == Status::ok)
        return true;
    if (decoder && error)
        *error = decoder->errorString();
    // Partial output is dropped so a caller never sees a half-decoded body on failure.
    out.clear();
    return false;
}

// Keeps only the first failure and returns the stored status, so nested run calls that fail deeper
// in the chain pass the original cause back up unchanged.
ContentDecoder::Status ContentDecoder::fail(Status status, const QString& why)
{
    if (status_ == Status::ok) {
        status_ = status;
        error_ = why;
    }
    return status_;
}

ContentDecoder::Status ContentDecoder::feed(QByteArrayView input)
{
    if (status_ != Status::ok)
        return status_;
    // Counts raw bytes so that finish can tell an empty body from one that stopped early.
    input_ += input.size();
    return run(0, input);
}

ContentDecoder::Status ContentDecoder::run(size_t index, QByteArrayView input)
{
    if (status_ != Status::ok)
        return status_;
    // Past the last stage the bytes are decoded output.
    if (index == stages_.size()) {
        output_ += input.size();
        // The piece is counted before the check, so a piece that would cross the limit never
        // reaches the sink: with a limit of 100 and 80 already out, a 30-byte piece makes 110 and
        // fails.
        if (output_ > limit_)
            return fail(Status::tooLarge, QStringLiteral("The reply decodes to more than %1 bytes.").arg(limit_));
        if (!input.isEmpty() && !sink_(input))
            return fail(Status::refusedBySink, QStringLiteral("The decoded reply could not be kept."));
        return Status::ok;
    }
    Stage& stage = *stages_[index];
    QByteArray held;
    // Stages start lazily on their first input, because a deflate stage must see its first bytes
    // before choosing how to inflate.
    if (!stage.started) {
        // 15 is the largest window, and adding 16 makes zlib accept only a gzip wrapper.
        int windowBits = 15 + 16; // gzip only
        if (stage.coding == Coding::deflate) {
            stage.head += input.toByteArray();
            // Fewer than two bytes so far: they stay buffered in `head` and nothing is inflated
            // yet.
            if (stage.head.size() < 2)
                return Status::ok;
            const auto cmf = quint8(stage.head[0]), flg = quint8(stage.head[1]);
            // A zlib header has compression method 8, a window field of at most 7, and CMF·256+FLG
            // divisible by 31: 0x78 0x9C gives 30876 = 31·996, so it is wrapped.
            const bool wrapped = (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
            // 15 expects a zlib header and check value; -15 inflates raw deflate data with no
            // wrapper.
            windowBits = wrapped ? 15 : -15;
            // `held` owns the buffered bytes while `input` views them for the rest of this call.
            held = std::exchange(stage.head, QByteArray());
            input = held;
        }
        if (inflateInit2(&stage.z, windowBits) != Z_OK)
            return fail(Status::damaged, QStringLiteral("The reply could not be decoded."));
        stage.started = true;
    }
    QByteArrayView rest = input;
    // Each recursion level has its own 64 KiB output buffer on the stack.
    char buffer[64 * 1024];
    while (!rest.isEmpty()) {
        if (stage.ended) {
            // Several gzip members make one body; anything else after the end is not of it.
            if (stage.coding == Coding::gzip && quint8(rest[0]) == 0x1f) {
                inflateReset(&stage.z);
                stage.ended = false;
            } else {
                return fail(Status::damaged, QStringLiteral("The compressed reply goes on past its end."));
            }
        }
        stage.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
        // avail_in is a uInt, so the count handed to zlib is capped at 1 GiB.
        stage.z.avail_in = uInt(qMin<qsizetype>(rest.size(), 1 << 30));
        const qsizetype given = stage.z.avail_in;
        int result = Z_OK;
        // Keeps inflating while zlib fills the whole output buffer, because more output may still
        // be pending for the same input.
        do {
            stage.z.next_out = reinterpret_cast<Bytef*>(buffer);
            stage.z.avail_out = sizeof buffer;
            result = inflate(&stage.z, Z_NO_FLUSH);
            if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR)
                return fail(Status::damaged, QStringLiteral("The compressed reply is damaged (%1).")
                                                 .arg(QString::fromLatin1(stage.z.msg ? stage.z.msg : "bad data")));
            const qsizetype produced = qsizetype(sizeof buffer - stage.z.avail_out);
            // Output goes downstream before the stream end is checked, so the last piece of a
            // stream is not lost; a downstream failure returns the stored status.
            if (produced > 0 && run(index + 1, QByteArrayView(buffer, produced)) != Status::ok)
                return status_;
            if (result == Z_STREAM_END) {
                stage.ended = true;
                break;
            }
        } while (stage.z.avail_out == 0);
        // Advances past only the bytes zlib consumed, so any bytes after a stream end are still in
        // `rest`.
        rest = rest.sliced(given - stage.z.avail_in);
        if (!stage.ended && stage.z.avail_in == 0)
            break;
    }
    return Status::ok;
}

// Called once no more input will come; a stage that never started, such as a deflate stage that
// saw fewer than two bytes, is not ended and so fails here.
ContentDecoder::Status ContentDecoder::finish()
{
    if (status_ != Status::ok)
        return status_;
    // A reply with no body bytes at all counts as whole even when codings were named.
    if (input_ == 0)
        return Status::ok;
    for (const auto& stage : stages_)
        if (!stage->ended)
            return fail(Status::damaged, QStringLiteral("The compressed reply was cut short."));
    return Status::ok;
}

} // namespace platform
