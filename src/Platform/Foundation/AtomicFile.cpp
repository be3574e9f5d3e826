/*
 * Wraps `QSaveFile` so that a save either replaces the target whole or leaves it untouched. A
 * caller opens the file, makes one or more writes, then commits. Any failed step records its
 * reason, discards the temporary file and makes every later write or commit return false. The two
 * `save` helpers run that sequence for a byte array or for a readable device.
 */
#include "Platform/Foundation/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace platform {

AtomicFile::AtomicFile(const QString& path) : path_(path), file_(path) {}

// An object destroyed without a commit discards its temporary file.
AtomicFile::~AtomicFile() { cancel(); }

bool AtomicFile::open()
{
    // Clears any earlier failure so the object can be opened again.
    failed_ = false;
    error_.clear();
    // A folder that cannot be made shows up as a failed open.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // Unbuffered: a failed write shows at once, not in a flush that QSaveFile ignores.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file_.errorString());
    return true;
}

bool AtomicFile::write(const QByteArray& bytes)
{
    if (failed_ || !file_.isOpen())
        return false;
    // Cleared so that a stale `errno` is not taken as the cause of this write.
    errno = 0;
    if (file_.write(bytes) == bytes.size())
        return true;
    // A short write leaves QSaveFile without an error of its own.
    const int cause = errno;
    if (file_.error() != QFileDevice::NoError)
        return fail(file_.errorString());
    // With neither a device error nor `errno`, a write that fell short is still a failure.
    return fail(cause ? QString::fromLocal8Bit(std::strerror(cause)) : QStringLiteral("the disk took only part of it"));
}

bool AtomicFile::commit()
{
    if (failed_ || !file_.isOpen())
        return false;
    // A failed commit marks the object failed, so a later write or commit also returns false.
    if (!file_.commit()) {
        failed_ = true;
        error_ = file_.errorString();
        return false;
    }
    return true;
}

void AtomicFile::cancel()
{
    if (file_.isOpen()) {
        file_.cancelWriting();
        // The file is still open after `cancelWriting`, so this commit is needed to close it and
        // remove the temporary copy.
        file_.commit(); // after cancelWriting, only removes the temporary file
    }
}

bool AtomicFile::fail(const QString& reason)
{
    failed_ = true;
    // Guarantees `errorString` is never empty after a failure.
    error_ = reason.isEmpty() ? QStringLiteral("unknown error") : reason;
    cancel();
    return false;
}

bool AtomicFile::save(const QString& path, const QByteArray& bytes, QString* error)
{
    AtomicFile file(path);
    // Stops at the first failed step, and that step's reason becomes the error.
    const bool done = file.open() && file.write(bytes) && file.commit();
    if (!done && error)
        *error = file.errorString();
    return done;
}

bool AtomicFile::save(const QString& path, QIODevice& source, QString* error)
{
    AtomicFile file(path);
    bool done = file.open();
    while (done && !source.atEnd()) {
        // Reads at most 1 MiB at a time, so the whole source is never held in memory.
        const QByteArray chunk = source.read(1 << 20);
        done = !chunk.isEmpty() && file.write(chunk);
        // An empty read before the end counts as a read error of the source, and what was written
        // is discarded.
        if (chunk.isEmpty())
            file.fail(source.errorString());
    }
    // Skipped after any failure, which leaves the target unchanged.
    done = done && file.commit();
    if (!done && error)
        *error = file.errorString();
    return done;
}

} // namespace platform
