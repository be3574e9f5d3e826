/*
 * Carries push payloads from another process to the running app over a local stream socket named
 * per bundle and per home. The receiving side (listen, accept, serve) reads one frame, a 4-byte
 * big-endian length followed by a JSON object, and answers one line, "ok" or "error: ...". It then
 * posts the launch handler and the payload handler to the main queue; an empty frame is a bare
 * launch. The sending side (send, handOff, handOffLaunch, exchange) connects, writes a frame and
 * waits for that line under one deadline, sorting the outcome into delivered, refused, unconfirmed
 * or notSent. readPayloadFile reads a payload from a file or pipe under the same size limit.
 */
#include "Platform/Notifications/PushChannel.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Notifications/LocalListener.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QString tokenKey = QStringLiteral("PushChannelDeviceToken");

// For example, the payload "{}" becomes the bytes 00 00 00 02 followed by "{}", six bytes in all.
QByteArray frame(const QByteArray& payload)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    return out + payload;
}

// Why a payload can't be delivered; absent when it can.
std::optional<QString> payloadProblem(const QByteArray& json, QVariantMap* payload)
{
    // Size is checked before parsing, so oversized input is never parsed; `payload` may be null
    // when only the check is wanted, as handOff does.
    if (json.size() > PushChannel::maxPayloadBytes)
        return QStringLiteral("the payload is larger than %1 bytes").arg(PushChannel::maxPayloadBytes);
    auto object = Json::parseObject(json);
    if (!object)
        return QStringLiteral("the payload is not a JSON object");
    if (payload)
        *payload = object->toVariantMap();
    return std::nullopt;
}

} // namespace

PushChannel& PushChannel::shared()
{
    static PushChannel channel;
    return channel;
}

// Only the socket file is removed; server_ is not deleted here, so LocalListener's destructor does
// not run at this point.
PushChannel::~PushChannel()
{
    // The application may be gone by now: the file goes without the server object.
    if (server_ && !listeningPath_.isEmpty())
        ::unlink(listeningPath_.constData());
}

void PushChannel::resetForTesting()
{
    stopListening();
    std::lock_guard lock(mutex_);
    tokenHandler_ = nullptr;
    payloadHandler_ = nullptr;
    launchHandler_ = nullptr;
    registrations_ = 0;
}

void PushChannel::setTokenHandler(TokenHandler handler)
{
    std::lock_guard lock(mutex_);
    tokenHandler_ = std::move(handler);
}

void PushChannel::setPayloadHandler(PayloadHandler handler)
{
    std::lock_guard lock(mutex_);
    payloadHandler_ = std::move(handler);
}

void PushChannel::setLaunchHandler(LaunchHandler handler)
{
    std::lock_guard lock(mutex_);
    launchHandler_ = std::move(handler);
}

void PushChannel::registerForRemoteNotifications()
{
    {
        std::lock_guard lock(mutex_);
        ++registrations_;
    }
    // A failed listen (for example, another instance owns the name) does not stop the token from
    // being reported.
    listen();
    const QByteArray token = deviceToken();
    // The handler is read on that later turn, so one set after this call but before the turn still
    // receives the token.
    DispatchQueue::main().async([this, token] {
        TokenHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = tokenHandler_;
        }
        if (handler)
            handler(token);
    });
}

int PushChannel::registrationCount() const
{
    std::lock_guard lock(mutex_);
    return registrations_;
}

bool PushChannel::isListening() const { return server_ && server_->isListening(); }

void PushChannel::stopListening()
{
    if (!server_)
        return;
    // Deleting the listener closes its socket, removes its file and ends the sockets it accepted,
    // which leaves their QPointers in connections_ null.
    delete server_;
    server_ = nullptr;
    listeningPath_.clear();
}

QByteArray PushChannel::deviceToken()
{
    std::lock_guard lock(mutex_);
    auto& defaults = UserDefaults::standard();
    // A stored token is reused only if its hex decodes to exactly tokenLength bytes; otherwise
    // fresh random bytes replace it and are stored. Holding the lock keeps two callers from
    // generating different tokens.
    if (auto stored = defaults.string(tokenKey)) {
        QByteArray bytes = QByteArray::fromHex(stored->toLatin1());
        if (bytes.size() == tokenLength)
            return bytes;
    }
    QByteArray bytes(tokenLength, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    defaults.set(tokenKey, QString::fromLatin1(bytes.toHex()));
    return bytes;
}

void PushChannel::deliver(const QVariantMap& payload)
{
    PayloadHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = payloadHandler_;
    }
    if (handler)
        handler(payload);
}

QString PushChannel::serverName()
{
    // Per bundle and per home: a launch or payload meant for one app never
    // reaches another, whether they share a home or one bundle runs on two.
    // The user's runtime folder is private to the user, so no one else can
    // put a file under this name.
    // One folder spelt two ways names one socket.
    const QByteArray key = QFile::encodeName(FileManager::canonicalPath(AppEnvironment::bundlePath())) + '\0'
                           + QFile::encodeName(FileManager::canonicalPath(AppEnvironment::homeFolder()));
    // Only the first 16 hex characters (64 bits of the hash) go into the name, which keeps the
    // socket path short.
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("player-push-") + QString::fromLatin1(hash.left(16)));
}

void PushChannel::setOwnsName(bool owns)
{
    // When set, listen skips the probe for another instance and takes the name over.
    ownsName_ = owns;
}

bool PushChannel::listen()
{
    // Already listening counts as success.
    if (isListening())
        return true;
    const QString name = serverName();
    const QByteArray path = QFile::encodeName(name);
    if (!ownsName_) {
        // A successful connect means some process accepts on the name, so this one leaves the
        // socket to it.
        const int probe = LocalListener::connectTo(name, nullptr);
        if (probe >= 0) {
            ::close(probe);
            LOG_WARNING(QStringLiteral("Another running instance receives the push payloads."));
            return false;
        }
    }
    // Nothing answers (or whatever does has no right to the name), so a
    // socket of ours may go; anything else under the name is not ours to remove.
    struct stat info {};
    // lstat rather than stat, so a symbolic link at the name is judged as itself, not as its
    // target; only a socket owned by this effective user is removed.
    if (::lstat(path.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
            LOG_ERROR(QStringLiteral("Could not listen for push payloads: something else is at ") + name);
            return false;
        }
        ::unlink(path.constData());
    }
    // The listener calls accept for each connection it takes in.
    auto* server = new LocalListener([this] { accept(); });
    QString error;
    if (!server->listen(name, &error)) {
        LOG_ERROR(QStringLiteral("Could not listen for push payloads: ") + error);
        delete server;
        return false;
    }
    // server_ is set only on success, so isListening stays false after a failure.
    server_ = server;
    listeningPath_ = path;
    return true;
}

void PushChannel::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Connections already deleted leave null pointers; they are dropped first, so they do not
        // count toward maxConnections.
        std::erase_if(connections_, [](const QPointer<QLocalSocket>& open) { return open.isNull(); });
        // The oldest is the one most likely stuck: a sender's frame comes at once.
        while (qsizetype(connections_.size()) >= maxConnections) {
            // With maxConnections already open, the oldest is aborted and popped before the new
            // one joins, which keeps the count at the limit.
            if (QLocalSocket* oldest = connections_.front()) {
                oldest->abort();
                oldest->deleteLater();
            }
            connections_.pop_front();
        }
        connections_.emplace_back(socket);
        serve(socket);
    }
}

void PushChannel::serve(QLocalSocket* socket)
{
    // abort drops unsent data; deleteLater is used because this may run inside one of the socket's
    // own signals.
    auto close = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The timer is parented to the socket, so it goes with the socket; a sender that never
    // completes a frame is cut off after connectionTimeoutMs.
    QTimer::singleShot(connectionTimeoutMs, socket, close);
    // Holds one frame at most, whatever the sender writes.
    socket->setReadBufferSize(4 + maxPayloadBytes);
    // Shared by every readyRead of this connection; each connection carries a single frame.
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer, answered] {
        // Once answered, further bytes are read and dropped.
        if (*answered) {
            socket->readAll();
            return;
        }
        auto answer = [socket, answered](const QByteArray& line) {
            *answered = true;
            socket->write(line + '\n');
            socket->flush();
            socket->disconnectFromServer();
        };
        // Takes only the missing header bytes, so nothing past the frame is consumed; with 3 bytes
        // in, it waits for the next readyRead.
        if (buffer->size() < 4)
            buffer->append(socket->read(4 - buffer->size()));
        if (buffer->size() < 4)
            return;
        const quint32 length = qFromBigEndian<quint32>(buffer->constData());
        // Checked before the body is read, so an over-long frame is refused without buffering it.
        if (length > quint32(maxPayloadBytes)) {
            answer("error: the payload is too large");
            return;
        }
        // Asks only for the rest of this frame: length 10 with 6 bytes buffered (4 of header, 2 of
        // body) reads up to 8.
        buffer->append(socket->read(4 + qint64(length) - buffer->size()));
        if (buffer->size() < qsizetype(4 + length))
            return;
        // A zero-length frame is a launch with no payload.
        if (length == 0) {
            answer("ok");
            DispatchQueue::main().async([this] { launched(); });
            return;
        }
        QVariantMap payload;
        const auto problem = payloadProblem(buffer->mid(4), &payload);
        buffer->clear();
        // The answer goes out before the main-queue work, so the sender's confirmation does not
        // wait for the handlers.
        answer(problem ? "error: " + problem->toUtf8() : QByteArray("ok"));
        if (problem) {
            LOG_WARNING(QStringLiteral("Push payload refused: ") + *problem);
            return;
        }
        // The message came with a launch, which brings the app forward first.
        DispatchQueue::main().async([this, payload] {
            // Launch first, then the payload, in one task, so the payload handler always runs
            // after the launch handler.
            launched();
            deliver(payload);
        });
    });
}

void PushChannel::launched()
{
    LaunchHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = launchHandler_;
    }
    // Copied under the lock and called outside it, so the handler may set handlers again.
    if (handler)
        handler();
}

std::optional<QVariantMap> PushChannel::readPayloadFile(const QString& path, QString* error, QByteArray* bytes,
                                                        int timeoutMs)
{
    auto fail = [&](const QString& reason) -> std::optional<QVariantMap> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    auto cannotRead = [&](int cause) {
        return fail(QStringLiteral("can't read ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(cause)));
    };
    // Not blocking: opening a pipe waits for a writer, who may never come.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cannotRead(errno);
    // Closes the descriptor on every return below.
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* open) {
        ::close(*open);
        delete open;
    });
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return cannotRead(errno);
    // A directory opens, but it is refused with the message for EISDIR.
    if (S_ISDIR(info.st_mode))
        return cannotRead(EISDIR);
    // One deadline covers the whole read, however many chunks it takes.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray read;
    char chunk[16384];
    for (;;) {
        // A pipe that no writer has opened yet reads as ended; it waits here
        // for one instead.
        pollfd ready{fd, POLLIN, 0};
        // Each poll waits at most one second, so the deadline is checked again at least that
        // often.
        const int polled = ::poll(&ready, 1, int(std::min<qint64>(deadline.remainingTime(), 1000)));
        if (polled < 0 && errno != EINTR)
            return cannotRead(errno);
        // A timeout or EINTR keeps waiting until the deadline; the message then tells whether
        // anything arrived.
        if (polled <= 0) {
            if (!deadline.hasExpired())
                continue;
            return fail(read.isEmpty() ? QStringLiteral("nothing was written to %1 within %2 s").arg(path).arg(timeoutMs / 1000.0)
                                       : QStringLiteral("what was written to %1 did not end within %2 s").arg(path).arg(timeoutMs / 1000.0));
        }
        // Reads at most maxPayloadBytes + 1 in total: once the limit is reached, the next read
        // asks for one byte, which is enough for payloadProblem to report the input as too large.
        const ssize_t got = ::read(fd, chunk, size_t(std::min<qint64>(sizeof chunk, maxPayloadBytes + 1 - read.size())));
        if (got < 0) {
            // EAGAIN means the non-blocking read found nothing yet; the loop polls again.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return cannotRead(errno);
        }
        // End of file, or the pipe's writer has closed.
        if (got == 0)
            break;
        read.append(chunk, qsizetype(got));
        if (read.size() > maxPayloadBytes)
            break;
    }
    // The raw bytes are handed back even when they are refused just below.
    if (bytes)
        *bytes = read;
    QVariantMap payload;
    if (auto problem = payloadProblem(read, &payload))
        return fail(*problem);
    return payload;
}

PushChannel::Delivery PushChannel::handOff(const QByteArray& json, QString* reason, QDeadlineTimer deadline)
{
    // Checked here, so a malformed payload is refused without connecting and never reaches the
    // app.
    if (auto problem = payloadProblem(json, nullptr)) {
        if (reason)
            *reason = *problem;
        return Delivery::refused;
    }
    return exchange(json, reason, deadline);
}

PushChannel::Delivery PushChannel::handOffLaunch(QString* reason, QDeadlineTimer deadline)
{
    // An empty body makes a zero-length frame, which the receiving side treats as a launch.
    return exchange(QByteArray(), reason, deadline);
}

bool PushChannel::send(const QByteArray& json, QString* error, int timeoutMs)
{
    QString reason;
    const Delivery delivery = handOff(json, &reason, QDeadlineTimer(timeoutMs));
    // Unconfirmed gets a prefix, because the app may still have acted on it.
    if (delivery != Delivery::delivered && error)
        *error = delivery == Delivery::unconfirmed ? QStringLiteral("it may not have been delivered: ") + reason : reason;
    return delivery == Delivery::delivered;
}

PushChannel::Delivery PushChannel::exchange(const QByteArray& body, QString* reason, QDeadlineTimer deadline)
{
    auto end = [reason](Delivery delivery, const QString& why) {
        if (reason)
            *reason = why;
        return delivery;
    };
    // Waits for the socket until the one deadline of the whole exchange.
    auto wait = [&deadline](int fd, short events) {
        // Returns true once the socket is ready, or false on a poll error or once the deadline has
        // passed.
        for (;;) {
            pollfd ready{fd, events, 0};
            const int polled = ::poll(&ready, 1, int(std::min<qint64>(deadline.remainingTime(), 1000)));
            if (polled > 0)
                return true;
            if ((polled < 0 && errno != EINTR) || deadline.hasExpired())
                return false;
        }
    };
    QString error;
    // connectTo never waits: it fails at once when nothing listens or the listener's queue is
    // full.
    const int fd = LocalListener::connectTo(serverName(), &error);
    if (fd < 0)
        return end(Delivery::notSent, QStringLiteral("no running app receives push payloads (%1)").arg(error));
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* open) {
        ::close(*open);
        delete open;
    });

    // A frame cut short is never acted on: until it is out whole, nothing went out.
    const QByteArray out = frame(body);
    // Loops over partial sends; MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising
    // SIGPIPE.
    for (qsizetype written = 0; written < out.size();) {
        const ssize_t sent = ::send(fd, out.constData() + written, size_t(out.size() - written), MSG_NOSIGNAL);
        if (sent > 0) {
            written += sent;
        } else if (sent < 0 && errno == EAGAIN) {
            if (!wait(fd, POLLOUT))
                return end(Delivery::notSent, QStringLiteral("the app did not take it in time"));
        } else if (!(sent < 0 && errno == EINTR)) {
            // Any other error, or a send of 0 bytes, ends as notSent.
            return end(Delivery::notSent, QStringLiteral("could not send it: ") + QString::fromLocal8Bit(std::strerror(errno)));
        }
    }

    // One line, of a bounded length, by the same deadline.
    QByteArray answer;
    // From here on the frame is out whole, so every failure is unconfirmed rather than notSent.
    while (!answer.contains('\n')) {
        if (answer.size() >= maxAnswerBytes)
            return end(Delivery::unconfirmed, QStringLiteral("the app answered something that is not an answer"));
        if (!wait(fd, POLLIN))
            return end(Delivery::unconfirmed, QStringLiteral("the app did not answer in time"));
        char chunk[256];
        // Never asks for more than the room left under maxAnswerBytes, so the check above always
        // ends the loop.
        const ssize_t got = ::recv(fd, chunk, size_t(std::min<qsizetype>(sizeof chunk, maxAnswerBytes - answer.size())), 0);
        if (got == 0)
            return end(Delivery::unconfirmed, QStringLiteral("the app closed the connection without answering"));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return end(Delivery::unconfirmed, QStringLiteral("the app's answer could not be read: ")
                                                  + QString::fromLocal8Bit(std::strerror(errno)));
        }
        answer.append(chunk, qsizetype(got));
    }
    // Whatever follows the first newline is ignored.
    answer.truncate(answer.indexOf('\n'));
    if (answer == "ok")
        return end(Delivery::delivered, {});
    // "error: " is 7 characters long, so the reason starts at index 7.
    if (answer.startsWith("error: "))
        return end(Delivery::refused, QString::fromUtf8(answer.mid(7)));
    return end(Delivery::unconfirmed, QStringLiteral("the app answered something that is not an answer"));
}

} // namespace platform
