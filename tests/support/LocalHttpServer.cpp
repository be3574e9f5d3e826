#include "support/LocalHttpServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <algorithm>
#include <utility>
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

namespace {

const char wrongCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDJDCCAgygAwIBAgIUal4JcVpSVet/WhFSibxKpFF9dycwDQYJKoZIhvcNAQEL\n"
    "BQAwFTETMBEGA1UEAwwKb3RoZXIudGVzdDAgFw0yNjEyMTYxNTEzNDBaGA8yMTI2\n"
    "MTEyMjE1MTM0MFowFTETMBEGA1UEAwwKb3RoZXIudGVzdDCCASIwDQYJKoZIhvcN\n"
    "AQEBBQADggEPADCCAQoCggEBANnJz3zShvc+NMqu0I4SLunmyLalDJ9jppBQzvTD\n"
    "AEdoM95awe4zh8BHMEmUrf0Y8pOySbQSdur5Ec6Qv52EINjMklHbtgBrgU5BehtU\n"
    "YyIC90PwaYDEawrehUP0mrak1n+Wxtf23/rNmyeu21GelQz/vS2OuxxN3fHwx6hX\n"
    "XoMJoBI73q/DCdBCLens2+NZOpvvl8WoAfobvACm0ZpCxqHKWAbddrkC279t3iec\n"
    "r9mDw0qRPEHwUBNo3ZDoV0b+UPjMff8AFqa8gzQfcOgxltv4PMqp9AxAG7EAGYjt\n"
    "xjhLe1Y4Jf9rJZNkZ3nV2Whi6mhiBNOAaOOjJzppyA6wmqECAwEAAaNqMGgwHQYD\n"
    "VR0OBBYEFEhoYpjnPOAU12QHcVBgRGB/cBLAMB8GA1UdIwQYMBaAFEhoYpjnPOAU\n"
    "12QHcVBgRGB/cBLAMA8GA1UdEwEB/wQFMAMBAf8wFQYDVR0RBA4wDIIKb3RoZXIu\n"
    "dGVzdDANBgkqhkiG9w0BAQsFAAOCAQEAwIQZERylBOH/Uve8Rfr5w6tevHXK6kC8\n"
    "Z2q/RhXAxliaq0d0SMZKxLvJ4heN3g1/U8tUq+goVb6fCuP+Uioy+v+SmGj9rPW+\n"
    "xe6xRQVFhyo3Vrq0l/7E2lis0p3X7tUeVXscExiLwujecDjkiKs/mCZEFgQYpQF0\n"
    "QyGj87UiBO3tAcoKCUyL4JGKLaV+xgw5CBXXZiq9douTq1Or5XybtsrzsghYgu1C\n"
    "SAq8KDw7lu9MXuubjhpHw0YUBXTZOv8oFjXjw77WoMQ/igpuKcbjyfOvH6ydWDKq\n"
    "i4k/SslqYndKB7oUErp9+9mK9uEMVkc6K3fh7i4mdm5J72WOrJ9Vvg==\n"
    "-----END CERTIFICATE-----\n";

const char wrongCertificateKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQDZyc980ob3PjTK\n"
    "rtCOEi7p5si2pQyfY6aQUM70wwBHaDPeWsHuM4fARzBJlK39GPKTskm0Enbq+RHO\n"
    "kL+dhCDYzJJR27YAa4FOQXobVGMiAvdD8GmAxGsK3oVD9Jq2pNZ/lsbX9t/6zZsn\n"
    "rttRnpUM/70tjrscTd3x8MeoV16DCaASO96vwwnQQi3p7NvjWTqb75fFqAH6G7wA\n"
    "ptGaQsahylgG3Xa5Atu/bd4nnK/Zg8NKkTxB8FATaN2Q6FdG/lD4zH3/ABamvIM0\n"
    "H3DoMZbb+DzKqfQMQBuxABmI7cY4S3tWOCX/ayWTZGd51dloYupoYgTTgGjjoyc6\n"
    "acgOsJqhAgMBAAECggEAFX/ADUTlEOQhpv5x1QyDeBCRsMIDSHq4Vxe7DltvnBzz\n"
    "vdf8u+x3UqpUYHceY9VCIQVhFDccaR60PM16NOz1pyEusoj7Yvg52AVLrgX7EUD0\n"
    "ss65Q35gSL7lresoGK6WBBtYvrn+q03/qn+u49RBR3q5bJVh8C3ZoogP1ZTmXg33\n"
    "EgYOb4zMjc0Bl1rY27FxeR7FHHgYhfVMwAZ/2IplhPl4Ilp3GZAkKNNqBzGj1gFY\n"
    "9N0h/YvUbjRobuA3kjTYSDzgt8+N67jTUdmYuv/bdFy/00ApfGgFYVQ3DdeQEUya\n"
    "mFZEXoRV8xnCnr8Sz51W3njhgD304+j+Prz3Y3vF1wKBgQDuHB3ph3TUCm9A8A1m\n"
    "qStA7tyjDTNhet2r2V6I7J6mag6ZDnjDLUQNRGZk5nLhtDeM7NNTY5N3gUjnkAHj\n"
    "vJbTA6gReq5PvczxdqJuLZTsvlM59CtE8B2bPOj3XqngOaN7GR1674D5/nNUTxlV\n"
    "Ws2+Ag+jlVukWa6lqyro83QVFwKBgQDqJtKyUaq9tmivCMYGjC1V6XLde7oNpkkY\n"
    "T9UAPkfdhu8LaEZA/R/dGmVH4uZ0l6YJ11uLLcmQ94zGF6q96oEI/Ap8wMWmQOQN\n"
    "fUTghEI6erSxezn7CubRhOdqk5OyC18OqhYR5OTKPcyzd0cHhJWb/tDY+kMxKiPn\n"
    "uIxxrT6RBwKBgHeA7RJTxbLWOdghotgvd2HzgBDlgzAddjvVsLiP6WAkQodW2A09\n"
    "HrZ56doiPu5AgNDd24Iyq8SCwpBVml0uPZRSdXuwUuP6om1d2U/q2J+pNiQUA9Np\n"
    "n7JV86aTgDblNsOFa2JT6iuOJVvfBxvrou8GIcs8Hu5xhFHpgnPAHDapAoGBAMXw\n"
    "7+jC1R3vV+uv9QeP9LtN0Eaf05a6XcxpoFzGSaZh7S6thcZmtUsKh1gP3lXt5PUo\n"
    "00CDAoTEYIMNes91sINR3eO8atmyvZcRsOpDpGEfXiUzUL6CZsH0IlWcUB0RM9iH\n"
    "vISABVFakPOd/7PBR2BKN29VkPu87gFzp3ZpyBx9AoGAFArAaN64YdhSJFdayJxW\n"
    "LoQYUU9rUitV9qNmCGaCqtO2ilFbsc+L6OfbdI/PTuqKOs7lYascvLkPPq6rmFjW\n"
    "o6YgPtyl+ULLwIWcFD3DFUTPvSQUm7GGzzB5mkhz/RwqJdifa2agUFCjDxhKY+vM\n"
    "Ta45qTMGP83ylYLvK95FwKw=\n"
    "-----END PRIVATE KEY-----\n";

// The server reads its certificate and key from files, kept for its life.
std::unique_ptr<httplib::Server> wrongCertificateServer()
{
    static const QString folder = [] {
        static QTemporaryDir dir;
        QFile certificate(dir.filePath("certificate.pem"));
        QFile key(dir.filePath("key.pem"));
        if (certificate.open(QIODevice::WriteOnly))
            certificate.write(wrongCertificate);
        if (key.open(QIODevice::WriteOnly))
            key.write(wrongCertificateKey);
        return dir.path();
    }();
    return std::make_unique<httplib::SSLServer>((folder + "/certificate.pem").toLocal8Bit().constData(),
                                                (folder + "/key.pem").toLocal8Bit().constData());
}

} // namespace

LocalHttpServer::LocalHttpServer() : LocalHttpServer(0) {}

LocalHttpServer::LocalHttpServer(int port) : LocalHttpServer(port, std::make_unique<httplib::Server>(), "http") {}

LocalHttpServer::LocalHttpServer(WrongCertificate) : LocalHttpServer(0, wrongCertificateServer(), "https") {}

LocalHttpServer::LocalHttpServer(int port, std::unique_ptr<httplib::Server> server, const char* scheme)
    : server_(std::move(server)), scheme_(scheme)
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
        // A server that answers 200 ignores the range asked for, as real ones
        // do; the library would cut the body to it all the same.
        if (reply.status != 206)
            const_cast<httplib::Request&>(in).ranges.clear();
        for (const auto& [name, value] : reply.headers)
            out.set_header(name.toStdString(), value.toStdString());
        if (reply.pieces) {
            auto first = std::make_shared<bool>(true);
            out.set_content_provider(size_t(reply.length), reply.contentType.toStdString(),
                [this, first, pieces = reply.pieces, interval = reply.chunkIntervalMs](size_t offset, size_t left, httplib::DataSink& sink) {
                    if (!std::exchange(*first, false) && interval > 0) {
                        std::unique_lock lock(mutex_);
                        if (released_.wait_for(lock, std::chrono::milliseconds(interval), [this] { return stopping_; }))
                            return false;
                    }
                    const std::optional<QByteArray> piece = pieces(qint64(offset));
                    if (!piece || piece->isEmpty())
                        return false;
                    return sink.write(piece->constData(), std::min(left, size_t(piece->size())));
                });
            return;
        }
        if (!reply.chunks) {
            out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
            return;
        }
        auto index = std::make_shared<int>(0);
        using Provide = void (*)(httplib::Response&, const std::string&, httplib::ContentProviderWithoutLength);
        const Provide send = reply.closeEnded
                                 ? Provide([](httplib::Response& out, const std::string& type, httplib::ContentProviderWithoutLength provider) {
                                       out.set_content_provider(type, std::move(provider));
                                   })
                                 : Provide([](httplib::Response& out, const std::string& type, httplib::ContentProviderWithoutLength provider) {
                                       out.set_chunked_content_provider(type, std::move(provider));
                                   });
        send(out, reply.contentType.toStdString(),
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
                if (chunk->isEmpty())
                    return false;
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
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(scheme_)).arg(port_).arg(pathAndQuery));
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
