#pragma once

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/ThreadedMediaPlayer.h"
#include "Platform/Media/VideoPlayer.h"
#include "support/LocalHttpServer.h"

#include <QImage>
#include <QUrl>
#include <gtest/gtest.h>

namespace testsupport {

// A video's first frame as its thumbnail reader answers it; null when it fails.
inline QImage readFirstFrame(const QUrl& url)
{
    QImage result;
    bool answered = false;
    auto reader = platform::VideoPlayer::firstFrame(url, [&](QImage frame) {
        result = std::move(frame);
        answered = true;
    });
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return answered; }));
    return result;
}

// A video as a file server serves it: asked for a byte range, the answer is
// 206 with that range alone and its Content-Range (the server cuts both from
// the whole body), else 200 with the whole.
inline LocalHttpServer::Reply videoReply(const LocalHttpServer::Request& request, const QByteArray& bytes)
{
    LocalHttpServer::Reply reply;
    reply.contentType = "video/mp4";
    reply.body = bytes;
    if (request.headers.contains(QStringLiteral("range")))
        reply.status = 206;
    return reply;
}

// Media openings give up after `ms` while it lives.
class OpenTimeout {
public:
    explicit OpenTimeout(int ms) { platform::ThreadedMediaPlayer::setOpenTimeoutMsForTesting(ms); }
    ~OpenTimeout() { platform::ThreadedMediaPlayer::setOpenTimeoutMsForTesting(saved_); }
    OpenTimeout(const OpenTimeout&) = delete;
    OpenTimeout& operator=(const OpenTimeout&) = delete;

private:
    int saved_ = platform::ThreadedMediaPlayer::openTimeoutMs();
};

} // namespace testsupport
