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
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtEndian>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QString tokenKey = QStringLiteral("PushChannelDeviceToken");

QByteArray frame(const QByteArray& payload)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    return out + payload;
}

// Why a payload can't be delivered; absent when it can.
std::optional<QString> payloadProblem(const QByteArray& json, QVariantMap* payload)
{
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
    listen();
    const QByteArray token = deviceToken();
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
    delete server_;
    server_ = nullptr;
    listeningPath_.clear();
}

QByteArray PushChannel::deviceToken()
{
    std::lock_guard lock(mutex_);
    auto& defaults = UserDefaults::standard();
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
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("player-push-") + QString::fromLatin1(hash.left(16)));
}

bool PushChannel::listen()
{
    if (isListening())
        return true;
    const QString name = serverName();
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(200)) {
            probe.abort();
            LOG_WARNING(QStringLiteral("Another running instance receives the push payloads."));
            return false;
        }
    }
    // Nothing answers, so a socket of ours left by a crash may go; anything
    // else under the name is not ours to remove.
    struct stat info {};
    if (::lstat(QFile::encodeName(name).constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
            LOG_ERROR(QStringLiteral("Could not listen for push payloads: something else is at ") + name);
            return false;
        }
        QLocalServer::removeServer(name);
    }
    auto* server = new LocalListener([this] { accept(); });
    QString error;
    if (!server->listen(name, &error)) {
        LOG_ERROR(QStringLiteral("Could not listen for push payloads: ") + error);
        delete server;
        return false;
    }
    server_ = server;
    listeningPath_ = QFile::encodeName(name);
    return true;
}

void PushChannel::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() < 4)
                return;
            const quint32 length = qFromBigEndian<quint32>(buffer->constData());
            if (length > quint32(maxPayloadBytes)) {
                socket->write("error: the payload is too large\n");
                socket->disconnectFromServer();
                return;
            }
            if (buffer->size() < qsizetype(4 + length))
                return;
            if (length == 0) {
                buffer->clear();
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
                DispatchQueue::main().async([this] {
                    LaunchHandler handler;
                    {
                        std::lock_guard lock(mutex_);
                        handler = launchHandler_;
                    }
                    if (handler)
                        handler();
                });
                return;
            }
            QVariantMap payload;
            const auto problem = payloadProblem(buffer->mid(4, length), &payload);
            buffer->clear();
            socket->write(problem ? ("error: " + problem->toUtf8() + "\n") : QByteArray("ok\n"));
            socket->flush();
            socket->disconnectFromServer();
            if (problem) {
                LOG_WARNING(QStringLiteral("Push payload refused: ") + *problem);
                return;
            }
            DispatchQueue::main().async([this, payload] { deliver(payload); });
        });
    }
}

std::optional<QVariantMap> PushChannel::readPayloadFile(const QString& path, QString* error, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("can't read ") + path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    QVariantMap payload;
    const QByteArray read = file.read(maxPayloadBytes + 1);
    if (bytes)
        *bytes = read;
    if (auto problem = payloadProblem(read, &payload)) {
        if (error)
            *error = *problem;
        return std::nullopt;
    }
    return payload;
}

bool PushChannel::send(const QByteArray& json, QString* error, int timeoutMs)
{
    if (auto problem = payloadProblem(json, nullptr)) {
        if (error)
            *error = *problem;
        return false;
    }
    return exchange(json, error, timeoutMs);
}

bool PushChannel::sendLaunch(QString* error, int timeoutMs)
{
    return exchange(QByteArray(), error, timeoutMs);
}

bool PushChannel::exchange(const QByteArray& body, QString* error, int timeoutMs)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return fail(QStringLiteral("no running app receives push payloads"));
    socket.write(frame(body));
    if (!socket.waitForBytesWritten(timeoutMs))
        return fail(QStringLiteral("could not send the payload: ") + socket.errorString());
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return fail(QStringLiteral("the app did not answer"));
        answer += socket.readAll();
    }
    answer = answer.left(answer.indexOf('\n'));
    if (answer != "ok")
        return fail(QString::fromUtf8(answer.startsWith("error: ") ? answer.mid(7) : answer));
    return true;
}

} // namespace platform
