#include "Platform/Notifications/LocalListener.h"

#include "Platform/Foundation/Logger.h"

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Runs `use` with the socket address of `path`. A path longer than an
// address holds (a deep runtime folder) is spelt through an open descriptor
// of its folder, which is short; errno tells why when that can't be done.
bool withAddress(const QString& path, const std::function<bool(const sockaddr_un&)>& use)
{
    QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    int folder = -1;
    if (encoded.size() >= qsizetype(sizeof(address.sun_path))) {
        const qsizetype slash = encoded.lastIndexOf('/');
        folder = ::open(slash > 0 ? encoded.left(slash).constData() : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return false;
        encoded = "/proc/self/fd/" + QByteArray::number(folder) + '/' + encoded.mid(slash + 1);
        if (encoded.size() >= qsizetype(sizeof(address.sun_path))) {
            ::close(folder);
            errno = ENAMETOOLONG;
            return false;
        }
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const bool done = use(address);
    const int cause = errno;
    if (folder >= 0)
        ::close(folder);
    errno = cause;
    return done;
}

} // namespace

LocalListener::LocalListener(std::function<void()> newConnection)
    : newConnection_(std::move(newConnection)), connections_(std::make_unique<QObject>())
{
}

LocalListener::~LocalListener()
{
    pending_.clear();
    connections_.reset();
    notifier_.reset();
    retry_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(QFile::encodeName(path_).constData());
    }
}

bool LocalListener::listen(const QString& path, QString* error)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (fd_ >= 0)
        return fail(QStringLiteral("already listening"));
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(systemError(errno));
    if (!withAddress(path, [fd](const sockaddr_un& address) {
            return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        })) {
        const int cause = errno;
        ::close(fd);
        return fail(systemError(cause));
    }
    // Connecting needs write access: the user alone has it.
    if (::chmod(encoded.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int cause = errno;
        ::close(fd);
        ::unlink(encoded.constData());
        return fail(systemError(cause));
    }
    fd_ = fd;
    path_ = path;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { acceptPending(); });
    retry_ = std::make_unique<QTimer>();
    retry_->setSingleShot(true);
    retry_->setInterval(retryMs);
    // Still pending connections wake the notifier again at once.
    QObject::connect(retry_.get(), &QTimer::timeout, retry_.get(), [this] { notifier_->setEnabled(true); });
    return true;
}

// The sanitizer's check of an object's dynamic type opens a pipe, which fails
// exactly when this runs out of descriptors: that check is off here.
#if defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
void LocalListener::acceptPending()
{
    // A handful per turn, so that the rest of the app keeps its share of the loop.
    for (int i = 0; i < 16; ++i) {
        const int socketFd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socketFd < 0) {
            const int cause = errno;
            if (cause == EINTR || cause == ECONNABORTED)
                continue;
            if (cause == EAGAIN || cause == EWOULDBLOCK)
                return;
            // Out of descriptors, most likely: the connection stays queued
            // and is taken once something has let go of one.
            if (!starved_)
                LOG_ERROR(QStringLiteral("Could not accept a push connection: ") + systemError(cause)
                          + QStringLiteral("; still listening, and accepting again when descriptors come back."));
            starved_ = true;
            notifier_->setEnabled(false);
            retry_->start();
            return;
        }
        if (starved_) {
            starved_ = false;
            LOG_INFO(QStringLiteral("Accepting push connections again."));
        }
        auto* socket = new QLocalSocket(connections_.get());
        if (!socket->setSocketDescriptor(socketFd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(socketFd);
            delete socket;
            continue;
        }
        pending_.push_back(socket);
        QObject::connect(socket, &QObject::destroyed, connections_.get(), [this, socket] {
            std::erase(pending_, socket);
        });
        if (newConnection_)
            newConnection_();
    }
}

int LocalListener::connectTo(const QString& path, QString* error)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || !withAddress(path, [fd](const sockaddr_un& address) {
            // A local connection is made or refused at once; a full queue is EAGAIN.
            return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        })) {
        if (error)
            *error = systemError(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

QLocalSocket* LocalListener::nextPendingConnection()
{
    if (pending_.empty())
        return nullptr;
    QLocalSocket* socket = pending_.front();
    pending_.pop_front();
    return socket;
}

} // namespace platform
