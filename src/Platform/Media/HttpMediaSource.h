#pragma once

#include <QIODevice>
#include <QString>
#include <QUrl>
#include <memory>

namespace platform {

// The bytes of an http(s) media address as a random-access device, for the
// media backend to read instead of opening the address itself: every byte
// comes through the HTTP client, in blocks asked for by ranged requests, so
// the client's time-outs, certificate rule, share of the host and cancelling
// hold for media as for every other download.
//
// Reads wait on the reading thread (the media backend's, never the main
// thread) until their block has come, failed, or the source was aborted. A few
// blocks are kept; older ones are asked for again when needed. A server that
// ignores ranges and sends the whole file is read whole once, up to a bound,
// into a temporary file that goes with the source.
//
// Open it, on the reading thread, before handing it over: opening waits for
// the first block, which tells the size.
class HttpMediaSource : public QIODevice {
public:
    static constexpr qint64 blockBytes = 512 * 1024;
    static constexpr int keptBlocks = 16;
    // The most of a server that ignores ranges that is taken.
    static constexpr qint64 maxWholeFileBytes = 1LL << 30;
    // A video's own bytes go ahead of the pictures waiting for its host (the
    // user waits to see it), behind the read of its turn.
    static constexpr int readPriority = 50;

    // `idleTimeoutSeconds`: the longest wait for the next bytes of a block.
    HttpMediaSource(const QUrl& url, double idleTimeoutSeconds);
    ~HttpMediaSource() override;

    // Any thread. Wakes every waiting read and fails later ones; requests
    // under way are cancelled.
    void abort();
    // Why reading failed (the client's own words, such as a refused
    // certificate); empty while nothing failed.
    QString failure() const;
    // The failure was a time-out of the client.
    bool timedOut() const;
    // A read waits for bytes from the network.
    bool isWaiting() const;

    bool open(OpenMode mode) override;
    bool isSequential() const override { return false; }
    qint64 size() const override;

    struct Feed;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<Feed> feed_;
};

} // namespace platform
