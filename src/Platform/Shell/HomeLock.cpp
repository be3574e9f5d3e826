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
#include <unistd.h>

namespace platform {

namespace {

bool processRuns(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

HomeLock::HomeLock(QString homeFolder, QString bundlePath) : home_(std::move(homeFolder)), bundle_(std::move(bundlePath))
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
    error_.clear();
    if (!QDir().mkpath(home_)) {
        error_ = QStringLiteral("can't make the folder ") + home_;
        return State::failed;
    }
    // Close-on-exec: a helper process the app starts must not keep the home after the app ends.
    const QByteArray path = QFile::encodeName(filePath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = QStringLiteral("can't open ") + filePath() + QStringLiteral(": ") + systemError();
        return State::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const QByteArray owner =
            QByteArray::number(qint64(::getpid())) + '\n' + QFile::encodeName(FileManager::canonicalPath(bundle_)) + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, owner.constData(), size_t(owner.size()), 0) != owner.size()) {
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
    char buffer[4096];
    const ssize_t length = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    // Written whole by a holder that still runs, or else not yet known.
    const QByteArray contents(buffer, length > 0 ? qsizetype(length) : 0);
    const QList<QByteArray> lines = contents.split('\n');
    if (lines.size() == 3 && lines[2].isEmpty() && !lines[1].isEmpty() && processRuns(lines[0].toLongLong()))
        holderBundle_ = QFile::decodeName(lines[1]);
    return State::held;
}

} // namespace platform
