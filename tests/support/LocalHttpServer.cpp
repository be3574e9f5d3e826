#include "support/LocalHttpServer.h"

#include <QUrlQuery>
#include <httplib.h>

namespace testsupport {

namespace {
QString formDecode(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(t.toUtf8());
}
} // namespace

LocalHttpServer::LocalHttpServer() : LocalHttpServer(0) {}

LocalHttpServer::LocalHttpServer(int port) : server_(std::make_unique<httplib::Server>())
{
    // One request per connection: a kept-alive connection would hold a worker
    // and delay the server's end.
    server_->set_keep_alive_max_count(1);
    auto dispatch = [this](const httplib::Request& in, httplib::Response& out) {
        Request request;
        request.method = QString::fromStdString(in.method);
        request.path = QString::fromStdString(in.path);
        for (const auto& [name, value] : in.params)
            request.query.insert(QString::fromStdString(name), QString::fromStdString(value));
        for (const auto& [name, value] : in.headers)
            request.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);
        if (request.headers.value(QStringLiteral("content-type")).startsWith(u"application/x-www-form-urlencoded")) {
            for (const QString& pair : QString::fromUtf8(request.body).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
                qsizetype eq = pair.indexOf(QLatin1Char('='));
                request.form.insert(formDecode(pair.left(eq < 0 ? pair.size() : eq)),
                                    eq < 0 ? QString() : formDecode(pair.mid(eq + 1)));
            }
        }
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            log_.push_back(request);
            handler = handlers_.value(request.path);
            for (auto it = prefixHandlers_.cbegin(); !handler && it != prefixHandlers_.cend(); ++it)
                if (request.path.startsWith(it.key()))
                    handler = it.value();
        }
        Reply reply;
        if (handler) {
            reply = handler(request);
        } else {
            reply.status = 404;
            reply.body = "not found";
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name.toStdString(), value.toStdString());
        if (!reply.chunks) {
            out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
            return;
        }
        auto index = std::make_shared<int>(0);
        out.set_chunked_content_provider(reply.contentType.toStdString(),
            [this, index, chunks = reply.chunks, interval = reply.chunkIntervalMs](size_t, httplib::DataSink& sink) {
                if (*index > 0 && interval > 0) {
                    std::unique_lock lock(mutex_);
                    if (released_.wait_for(lock, std::chrono::milliseconds(interval), [this] { return stopping_; }))
                        return false;
                }
                const std::optional<QByteArray> chunk = chunks((*index)++);
                if (!chunk) {
                    sink.done();
                    return true;
                }
                return sink.write(chunk->constData(), size_t(chunk->size()));
            });
    };
    for (const char* pattern : {".*"}) {
        server_->Get(pattern, dispatch);
        server_->Post(pattern, dispatch);
        server_->Put(pattern, dispatch);
        server_->Delete(pattern, dispatch);
    }
    if (port == 0)
        port_ = server_->bind_to_any_port("127.0.0.1");
    else
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    thread_ = std::thread([this] {
        if (port_ > 0)
            server_->listen_after_bind();
        stopped_ = true;
    });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    release();
    // stop() before the accept loop runs would be lost.
    while (!stopped_ && !server_->is_running())
        std::this_thread::yield();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

QUrl LocalHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery));
}

void LocalHttpServer::on(const QString& path, Handler handler)
{
    std::lock_guard lock(mutex_);
    handlers_.insert(path, std::move(handler));
}

void LocalHttpServer::reply(const QString& path, int status, const QByteArray& body,
                            const QList<QPair<QByteArray, QByteArray>>& headers)
{
    on(path, [status, body, headers](const Request&) {
        Reply r;
        r.status = status;
        r.body = body;
        r.headers = headers;
        return r;
    });
}

void LocalHttpServer::serveEndless(const QString& path)
{
    on(path, [](const Request&) {
        Reply reply;
        // A type the server does not compress: compressed, the body would be
        // slow to make and the client would stop it as a bomb by itself.
        reply.contentType = "application/octet-stream";
        reply.chunks = [block = QByteArray(64 * 1024, 'x')](int) { return std::optional<QByteArray>(block); };
        return reply;
    });
}

void LocalHttpServer::onPrefix(const QString& prefix, Handler handler)
{
    std::lock_guard lock(mutex_);
    prefixHandlers_.insert(prefix, std::move(handler));
}

std::vector<LocalHttpServer::Request> LocalHttpServer::allRequests() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

int LocalHttpServer::requestCount(const QString& path) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : log_)
        n += r.path == path ? 1 : 0;
    return n;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests(const QString& path) const
{
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const auto& r : log_)
        if (r.path == path)
            out.push_back(r);
    return out;
}

LocalHttpServer::Handler LocalHttpServer::held(Handler handler)
{
    return [this, handler = std::move(handler)](const Request& request) {
        {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return isReleased_; });
        }
        return handler(request);
    };
}

void LocalHttpServer::release()
{
    {
        std::lock_guard lock(mutex_);
        isReleased_ = true;
    }
    released_.notify_all();
}

} // namespace testsupport
