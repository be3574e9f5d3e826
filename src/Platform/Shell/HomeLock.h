#pragma once

#include <QString>

namespace platform {

// One running player per home. The player that runs holds an advisory lock
// on a file in its home for as long as it lives; the system drops the lock
// when the process ends, however it ends, so a crash leaves nothing to clear.
// The file names the holder's process and bundle and whether it shows a
// window, so that a later launch can tell a player of its own app (to hand its
// launch to) from another app's or from a run that takes no launches.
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

    // The home and the bundle as the running app would use them; a run
    // without a window (offscreen, a screenshot) says so to later launches.
    HomeLock(QString homeFolder, QString bundlePath, bool showsWindow = true);
    // Lets go of the home.
    ~HomeLock();
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;

    // Takes the home unless another process holds it. Never waits. A home
    // that may only be read is taken all the same, where the lock can be
    // set, but the holder is not recorded: `error` says so.
    State tryLock();
    bool isLocked() const { return fd_ >= 0; }
    bool showsWindow() const { return showsWindow_; }

    const QString& holderBundle() const { return holderBundle_; }
    // Meaningful when `holderBundle` is known.
    bool holderShowsWindow() const { return holderShowsWindow_; }
    const QString& error() const { return error_; }
    QString filePath() const;

    // Two spellings of one folder are the same folder.
    static bool sameFolder(const QString& a, const QString& b);

private:
    QString home_;
    QString bundle_;
    bool showsWindow_ = true;
    QString holderBundle_;
    bool holderShowsWindow_ = true;
    QString error_;
    int fd_ = -1;
};

} // namespace platform
