#pragma once

#include <QIODevice>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// The bytes of an http(s) media address as a random-access device, for the
// media backend to read instead of opening the address itself: every byte
// comes through the HTTP client, so that the client's time-outs, certificate
// rule, share of the host and cancelling hold for media as for every other
// download.
//
// Bytes are handed out as they arrive: a read waits, on the reading thread
// (the media backend's, never the main thread), only for bytes not there yet.
// A server that answers ranges is read in blocks, of which a few are kept;
// older ones are asked for again when needed. A read cut short is asked again
// from the byte it reached, a few times, before the source fails. A server
// that ignores ranges is read once per address, into a temporary copy that
// grows as it comes and that every source of that address reads; it goes with
// the last of them, or a minute later for a clip. A file too large to keep
// is read as a stream: only a window around the furthest read is held, and
// the server is read no faster than it is played.
// A body without a length (a chunked or close-ended reply, a live stream) is
// kept on disk as it comes, as far as a copy may be, and read anywhere within
// what has come: a read past it waits for it; beyond that bound, or where the
// disk can't take it (no folder, read-only, nearly full), only the window of
// a stream is held. A copy runs only so far ahead of its readers. Its file
// has no name: nothing of it outlives the process, however it ends.
//
// Open it, on the reading thread, before handing it over: opening waits for
// the first bytes, which tell the size.
class HttpMediaSource : public QIODevice {
public:
    static constexpr qint64 blockBytes = 512 * 1024;
    static constexpr int keptBlocks = 16;
    // The most of a server that ignores ranges that is kept on disk; a larger
    // file is played as a stream.
    static constexpr qint64 maxCopyBytes = 1LL << 30;
    // What a stream holds in memory.
    static constexpr qint64 streamWindowBytes = 8LL << 20;
    // Tries of a read cut short before the source fails.
    static constexpr int maxRetries = 4;
    // A video's own bytes go ahead of the pictures waiting for its host (the
    // user waits to see it).
    static constexpr int readPriority = 50;
    // Where copies are kept while played: a folder of the home's temporary
    // folder that holds nothing else.
    static QString copiesFolder();

    // `idleTimeoutSeconds`: the longest wait for the next bytes of a read.
    HttpMediaSource(const QUrl& url, double idleTimeoutSeconds);
    ~HttpMediaSource() override;

    // Any thread. Wakes every waiting read and fails later ones; requests
    // under way are cancelled unless another source shares them.
    void abort();
    // Why reading failed (the client's own words, such as a refused
    // certificate); empty while nothing failed.
    QString failure() const;
    // The failure was a time-out of the client.
    bool timedOut() const;
    // A read waits for bytes from the network.
    bool isWaiting() const;
    // When bytes last came from the network for it (or it was made).
    std::chrono::steady_clock::time_point lastBytes() const;
    // Only a window of its bytes is held (too large to keep, or sent without
    // a length past what may be kept): it can't go back to its start.
    bool isStream() const;
    // The media backend has opened the media: later reads far ahead are the
    // user's seeks, not a look for an index.
    void setOpened();
    // Runs once, on the thread that saw it, when reading failed for good (at
    // once when it has already).
    void setFailureHandler(std::function<void(const QString&)> handler);

    bool open(OpenMode mode) override;
    // Without a length the size is unknown (-1) until the end has come, but
    // for an ISO media file whose index came first (see MediaCopy).
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool isSequential() const override { return false; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

    // Named copies left by a player of an older make: removed at start,
    // before any media is read.
    static void removeLeftCopies();
    // Main thread: copies kept a while after their last source are let go.
    static void letKeptCopiesGoForTesting();
    static bool hasWholeCopyForTesting(const QUrl& url);

    struct Feed;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<Feed> feed_;
};

} // namespace platform
