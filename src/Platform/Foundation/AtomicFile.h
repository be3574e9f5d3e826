#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

namespace platform {

// A file written whole or not at all. The bytes go to a temporary file beside
// the target, which takes the target's place only once every write has
// succeeded; on any failure the target stays as it was and the temporary file
// goes. QSaveFile alone is not enough: it renames a
// file whose writes came up short on a full disk and says it succeeded.
// Not thread-safe; one writer per object.
class AtomicFile {
public:
    explicit AtomicFile(const QString& path);
    // Discards what was written unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the target's folder when needed.
    bool open();
    // False when not all the bytes were written, now or before.
    bool write(const QByteArray& bytes);
    // Puts the file in place; false, with the target unchanged, after any failure.
    bool commit();
    void cancel();

    QString fileName() const { return path_; }
    // Why the last step failed.
    QString errorString() const { return error_; }

    // The whole of `bytes` as the file at `path`, in one step.
    static bool save(const QString& path, const QByteArray& bytes, QString* error = nullptr);
    // What is left to read of `source`, likewise.
    static bool save(const QString& path, QIODevice& source, QString* error = nullptr);

private:
    bool fail(const QString& reason);

    QString path_;
    QSaveFile file_;
    QString error_;
    bool failed_ = false;
};

} // namespace platform
