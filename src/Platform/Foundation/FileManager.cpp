/*
 * Wraps Qt file and directory calls in a process-wide FileManager and sends whole-file copies and
 * cross-file-system replacements through AtomicFile. ProcessInfo, also a single shared instance,
 * returns the application's command-line arguments unless a test has set a list in their place.
 */
#include "Platform/Foundation/FileManager.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

namespace platform {

namespace {

// QFile::copy renames a copy whose last block never reached a full disk.
bool copyWhole(const QString& from, const QString& to)
{
    QFile source(from);
    // Save runs only if the source opened, so a missing or unreadable source leaves the
    // destination untouched.
    return source.open(QIODevice::ReadOnly) && AtomicFile::save(to, source);
}

} // namespace

QString FileManager::canonicalPath(const QString& path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so for example "a/../b.txt" under
    // working folder /w becomes "/w/b.txt".
    return resolved.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : resolved;
}

FileManager& FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

QString FileManager::documentsDirectory() const
{
    QString path = AppEnvironment::documentsPath();
    // The result of mkpath is ignored: the path is returned even when it could not be created.
    QDir().mkpath(path);
    return path;
}

QString FileManager::temporaryDirectory() const
{
    QString path = AppEnvironment::temporaryPath();
    QDir().mkpath(path);
    return path;
}

bool FileManager::fileExists(const QString& path) const { return QFileInfo::exists(path); }

bool FileManager::isDirectory(const QString& path) const { return QFileInfo(path).isDir(); }

bool FileManager::createDirectory(const QString& path) const { return QDir().mkpath(path); }

bool FileManager::copyItem(const QString& from, const QString& to) const
{
    if (QFileInfo::exists(to))
        return false;
    return copyWhole(from, to);
}

bool FileManager::moveItem(const QString& from, const QString& to) const
{
    if (QFileInfo::exists(to))
        return false;
    return QFile::rename(from, to);
}

bool FileManager::removeItem(const QString& path) const
{
    QFileInfo info(path);
    // A directory goes with all of its contents; anything else is removed as a single file.
    if (info.isDir())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

std::optional<QByteArray> FileManager::contents(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool FileManager::writeAtomically(const QString& path, const QByteArray& data, QString* error) const
{
    return AtomicFile::save(path, data, error);
}

bool FileManager::replaceItem(const QString& at, const QString& with) const
{
    // The parent of `at` is created first so the rename has a folder to land in.
    QDir().mkpath(QFileInfo(at).absolutePath());
    if (std::rename(QFile::encodeName(with).constData(), QFile::encodeName(at).constData()) == 0)
        return true;
    // Only EXDEV (different file systems) falls back to a copy; any other failure leaves `with`
    // where it was.
    if (errno != EXDEV || !copyWhole(with, at))
        return false;
    // The source is deleted only after the copy has been saved.
    QFile::remove(with);
    return true;
}

ProcessInfo& ProcessInfo::processInfo()
{
    static ProcessInfo info;
    return info;
}

QStringList ProcessInfo::arguments() const
{
    if (override_)
        return *override_;
    // Without a QCoreApplication there are no arguments to read, so an empty list is returned.
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList{};
}

// Passing std::nullopt clears the override.
void ProcessInfo::setArgumentsForTesting(const std::optional<QStringList>& arguments) { override_ = arguments; }

} // namespace platform
