#pragma once

#include <QString>

namespace platform {

// One running player per home. The player that runs holds an advisory lock
// on a file in its home for as long as it lives; the system drops the lock
// when the process ends, however it ends, so a crash leaves nothing to clear.
// The file names the holder's process and bundle, so that a later launch can
// tell a player of its own app (to hand its launch to) from another app's.
class HomeLock {
public:
    enum class State {
        // This object holds the home.
        locked,
        // Another process holds it; `holderBundle` says whose it is when the
        // holder has written that yet (an empty text when not).
        held,
        // The lock file could not be made or locked; see `error`.
        failed,
    };

    // The home and the bundle as the running app would use them.
    HomeLock(QString homeFolder, QString bundlePath);
    // Lets go of the home.
    ~HomeLock();
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;

    // Takes the home unless another process holds it. Never waits.
    State tryLock();
    bool isLocked() const { return fd_ >= 0; }

    const QString& holderBundle() const { return holderBundle_; }
    const QString& error() const { return error_; }
    QString filePath() const;

    // Two spellings of one folder are the same folder.
    static bool sameFolder(const QString& a, const QString& b);

private:
    QString home_;
    QString bundle_;
    QString holderBundle_;
    QString error_;
    int fd_ = -1;
};

} // namespace platform
