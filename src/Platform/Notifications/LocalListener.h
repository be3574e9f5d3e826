#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

class QLocalSocket;
class QObject;
class QSocketNotifier;
class QTimer;

namespace platform {

// Listens on a local socket that only this user may connect to, as
// QLocalServer does, but outlives a process that has run out of descriptors:
// it says so once, stops accepting for a moment and accepts again when
// descriptors come back, where QLocalServer deletes its socket file and stops
// for good. Main thread only.
class LocalListener {
public:
    explicit LocalListener(std::function<void()> newConnection);
    // Closes the socket, removes its file and ends the connections it accepted.
    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // False, with a reason, when the socket can't be made at `path`.
    bool listen(const QString& path, QString* error);
    bool isListening() const { return fd_ >= 0; }

    // The next accepted connection, or null. It lives until it is deleted or
    // the listener goes.
    QLocalSocket* nextPendingConnection();

    // How long accepting pauses after running out of descriptors.
    static constexpr int retryMs = 250;

    // A non-blocking socket connected to the listener at `path`, or -1 with a
    // reason when none takes connections there now (none listens, or its
    // queue is full). Never waits. A path too long for a socket address is
    // reached through its folder, as `listen` does.
    static int connectTo(const QString& path, QString* error);

private:
    void acceptPending();

    std::function<void()> newConnection_;
    std::unique_ptr<QObject> connections_; // parent of the accepted sockets
    std::deque<QLocalSocket*> pending_;
    QString path_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> retry_;
    bool starved_ = false;
};

} // namespace platform
