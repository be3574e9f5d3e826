#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Undoes a reply's Content-Encoding (gzip, deflate, either zlib-wrapped or raw,
// and lists of them) as the bytes arrive, with a bound on what it puts out. A
// body counts as whole only once every compressed stream in it has reached its
// own end: gzip's trailer (its CRC and size checked), zlib's check or
// deflate's final block.
class ContentDecoder {
public:
    enum class Status { ok, damaged, tooLarge, refusedBySink };
    // Takes each decoded piece; false stops the decoding.
    using Sink = std::function<bool(QByteArrayView)>;

    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    // Whether the header's value names any coding to undo.
    static bool isEncoded(const QByteArray& contentEncoding);
    // A decoder for the header's value; null, with `error` set, for a coding it does not know.
    static std::unique_ptr<ContentDecoder> make(const QByteArray& contentEncoding, qint64 maxOutputBytes, Sink sink,
                                                QString* error);
    // The whole of `body` decoded into `out`; false with `error` and `status` set when it is not whole or too large.
    static bool decodeAll(const QByteArray& contentEncoding, const QByteArray& body, qint64 maxOutputBytes,
                          QByteArray& out, QString* error, Status* status = nullptr);

    Status feed(QByteArrayView input);
    // Ok when every stream has ended (or nothing came at all).
    Status finish();
    QString errorString() const { return error_; }
    qint64 outputSize() const { return output_; }

private:
    struct Stage;
    ContentDecoder() = default;
    Status run(size_t stage, QByteArrayView input);
    Status fail(Status status, const QString& why);

    std::vector<std::unique_ptr<Stage>> stages_;
    Sink sink_;
    qint64 limit_ = 0;
    qint64 output_ = 0;
    qint64 input_ = 0;
    Status status_ = Status::ok;
    QString error_;
};

} // namespace platform
