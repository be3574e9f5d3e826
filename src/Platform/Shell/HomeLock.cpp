#include "Platform/Shell/HomeLock.h"

#include "Platform/Foundation/FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool processRuns(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString systemError(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

const QByteArray windowKind = "window";
const QByteArray windowlessKind = "windowless";

} // namespace

HomeLock::HomeLock(QString homeFolder, QString bundlePath, bool showsWindow)
    : home_(std::move(homeFolder)), bundle_(std::move(bundlePath)), showsWindow_(showsWindow)
{
}

HomeLock::~HomeLock()
{
    if (fd_ < 0)
        return;
    // The next holder writes its own name; none should read ours meanwhile.
    [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0);
    ::close(fd_);
}

QString HomeLock::filePath() const
{
    return home_ + QStringLiteral("/player.lock");
}

bool HomeLock::sameFolder(const QString& a, const QString& b)
{
    return FileManager::canonicalPath(a) == FileManager::canonicalPath(b);
}

HomeLock::State HomeLock::tryLock()
{
    if (fd_ >= 0)
        return State::locked;
    holderBundle_.clear();
    holderShowsWindow_ = true;
    error_.clear();
    if (!QDir().mkpath(home_)) {
        error_ = QStringLiteral("can't make the folder ") + home_;
        return State::failed;
    }
    // Close-on-exec: a helper process the app starts must not keep the home
    // after the app ends. Never through a link: the file is truncated and written.
    const QByteArray path = QFile::encodeName(filePath());
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | flags, 0600);
    bool writable = true;
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        // A home the user may only read still runs one player at a time: the
        // lock is set on the file as it is, or on the folder when there is none.
        const int cause = errno;
        writable = false;
        fd = ::open(path.constData(), O_RDONLY | flags);
        if (fd < 0 && errno == ENOENT)
            fd = ::open(QFile::encodeName(home_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            error_ = QStringLiteral("can't write ") + filePath() + QStringLiteral(": ") + systemError(cause);
    }
    if (fd < 0) {
        error_ = QStringLiteral("can't open ") + filePath() + QStringLiteral(": ")
                 + (errno == ELOOP ? QStringLiteral("it is a link, not a file") : systemError());
        return State::failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || (!writable && S_ISDIR(info.st_mode)))) {
        ::close(fd);
        error_ = QStringLiteral("can't open ") + filePath() + QStringLiteral(": it is not a regular file");
        return State::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The bundle's path is encoded: any byte may stand in it, a line break too.
        const QByteArray owner = QByteArray::number(qint64(::getpid())) + '\n'
                                 + QFile::encodeName(FileManager::canonicalPath(bundle_)).toPercentEncoding() + '\n'
                                 + (showsWindow_ ? windowKind : windowlessKind) + '\n';
        if (writable
            && (::ftruncate(fd, 0) != 0 || ::pwrite(fd, owner.constData(), size_t(owner.size()), 0) != owner.size())) {
            // The lock holds without the name; a later launch only waits longer to learn whose home it is.
            error_ = QStringLiteral("can't write ") + filePath() + QStringLiteral(": ") + systemError();
        }
        fd_ = fd;
        return State::locked;
    }
    if (errno != EWOULDBLOCK) {
        error_ = QStringLiteral("can't lock ") + filePath() + QStringLiteral(": ") + systemError();
        ::close(fd);
        return State::failed;
    }
    char buffer[8192];
    const ssize_t length = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    // Written whole by a holder that still runs, or else not yet known.
    const QByteArray contents(buffer, length > 0 ? qsizetype(length) : 0);
    const QList<QByteArray> lines = contents.split('\n');
    if (lines.size() == 4 && lines[3].isEmpty() && !lines[1].isEmpty()
        && (lines[2] == windowKind || lines[2] == windowlessKind) && processRuns(lines[0].toLongLong())) {
        holderBundle_ = QFile::decodeName(QByteArray::fromPercentEncoding(lines[1]));
        holderShowsWindow_ = lines[2] == windowKind;
    }
    return State::held;
}

} // namespace platform
