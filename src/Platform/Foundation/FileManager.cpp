#include "Platform/Foundation/FileManager.h"

#include "Platform/Foundation/AppEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>

namespace platform {

FileManager& FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

QString FileManager::documentsDirectory() const
{
    QString path = AppEnvironment::documentsPath();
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
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to);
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

bool FileManager::writeAtomically(const QString& path, const QByteArray& data) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

bool FileManager::replaceItem(const QString& at, const QString& with) const
{
    QDir().mkpath(QFileInfo(at).absolutePath());
    if (std::rename(QFile::encodeName(with).constData(), QFile::encodeName(at).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    const QString staged = at + QStringLiteral(".part");
    QFile::remove(staged);
    if (!QFile::copy(with, staged)
        || std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(at).constData()) != 0) {
        QFile::remove(staged);
        return false;
    }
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
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList{};
}

void ProcessInfo::setArgumentsForTesting(const std::optional<QStringList>& arguments) { override_ = arguments; }

} // namespace platform
