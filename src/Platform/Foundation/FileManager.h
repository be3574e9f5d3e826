#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

class FileManager {
public:
    static FileManager& defaultManager();

    // Both folders are created on first request.
    QString documentsDirectory() const;
    QString temporaryDirectory() const;

    bool fileExists(const QString& path) const;
    bool isDirectory(const QString& path) const;
    bool createDirectory(const QString& path) const;
    // Fails when the destination exists already.
    bool copyItem(const QString& from, const QString& to) const;
    bool moveItem(const QString& from, const QString& to) const;
    bool removeItem(const QString& path) const;
    std::optional<QByteArray> contents(const QString& path) const;
    // Writes to a temporary file beside the target and renames it into place
    // once the whole of `data` is on the disk; otherwise the target is as it
    // was and `error` says why.
    bool writeAtomically(const QString& path, const QByteArray& data, QString* error = nullptr) const;
    // Puts the file `with` in the place of `at` in one step (through a copy
    // beside `at` when they are on different file systems); `with` is gone
    // afterwards. On failure `at` is as it was.
    bool replaceItem(const QString& at, const QString& with) const;

    // One file or folder spelt two ways (links, "..", relative) gives one
    // path: the real one, or the clean absolute one of what does not exist.
    static QString canonicalPath(const QString& path);
};

class ProcessInfo {
public:
    static ProcessInfo& processInfo();
    QStringList arguments() const;
    void setArgumentsForTesting(const std::optional<QStringList>& arguments);

private:
    std::optional<QStringList> override_;
};

} // namespace platform
