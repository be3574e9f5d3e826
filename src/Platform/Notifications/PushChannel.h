#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace platform {

class LocalListener;

// Remote notifications on a desktop, which has no push service: the device
// token is random, made once and kept in the user defaults, and payloads are
// handed to the running app over a local socket named after its folders
// (`player --push FILE` sends one). Handlers run on the main thread.
class PushChannel {
public:
    using TokenHandler = std::function<void(const QByteArray& token)>;
    using PayloadHandler = std::function<void(const QVariantMap& payload)>;
    using LaunchHandler = std::function<void()>;

    static PushChannel& shared();
    // Stops listening and forgets the handlers and the registration count.
    void resetForTesting();

    void setTokenHandler(TokenHandler handler);
    void setPayloadHandler(PayloadHandler handler);
    // Runs when a second launch on the same home handed itself over, with a
    // message or without; before the message goes to the payload handler.
    void setLaunchHandler(LaunchHandler handler);

    // Starts listening for payloads and gives the token to the token handler
    // on a later turn of the main queue. Main thread only.
    void registerForRemoteNotifications();
    int registrationCount() const;
    // Takes the socket, unless another running instance has it (or, when this
    // process owns the name, whatever listens there). Main thread only.
    bool listen();
    // The player that holds the home owns the socket's name: another process
    // listening under it is not the app of this bundle and home, and loses it.
    void setOwnsName(bool owns);
    bool isListening() const;
    void stopListening();

    // The device token: made on first use and the same afterwards.
    QByteArray deviceToken();
    static constexpr int tokenLength = 32;

    // Hands a payload to the payload handler, as one that arrived. Main thread only.
    void deliver(const QVariantMap& payload);

    // The socket of the app of the current bundle and home, in the user's
    // private runtime folder. Listening stops, and the socket file
    // goes, with stopListening (the app calls it as it ends).
    static QString serverName();
    // Payloads larger than this are refused.
    static constexpr qint64 maxPayloadBytes = 64 * 1024;
    // A sender writes its frame at once: a connection still open after this
    // long is closed, and past this many at a time the oldest gives way.
    static constexpr int connectionTimeoutMs = 5000;
    static constexpr int maxConnections = 32;

    // A payload file's JSON object; absent, with a reason, when the file can't
    // be read or holds no JSON object. `bytes` takes what was read: a pipe
    // can be read only once. A pipe nobody writes to, or that does not end,
    // is given up after `timeoutMs`.
    static std::optional<QVariantMap> readPayloadFile(const QString& path, QString* error = nullptr,
                                                      QByteArray* bytes = nullptr, int timeoutMs = 10000);

    // How handing something to the running app ended.
    enum class Delivery {
        // Nothing went out, as no app takes connections (yet): trying again is safe.
        notSent,
        // The app took it.
        delivered,
        // The app said that it does not take it; the reason says why.
        refused,
        // It went out whole, but no answer came in time, or none that could be
        // read: the app may act on it or not. Never sent again.
        unconfirmed,
    };
    // Sends the JSON object to the running app and waits, until `deadline`
    // at most, for its answer. Blocks: call it from a tool or a background
    // thread, never from the main thread of the app that listens.
    static Delivery handOff(const QByteArray& json, QString* reason, QDeadlineTimer deadline);
    // Hands a launch without a message to the running app, in the same way.
    static Delivery handOffLaunch(QString* reason, QDeadlineTimer deadline);
    // handOff, true when delivered; false, with a reason, when the text is no
    // JSON object, no app listens or it did not take the payload.
    static bool send(const QByteArray& json, QString* error = nullptr, int timeoutMs = 5000);

    // Longest answer a sender reads.
    static constexpr int maxAnswerBytes = 1024;

private:
    PushChannel() = default;
    // A process that ends without stopping (a test, a tool) leaves no socket file behind.
    ~PushChannel();
    void accept();
    void serve(QLocalSocket* socket);
    void launched();
    // Sends one frame (an empty one is a launch) and reads the answer.
    static Delivery exchange(const QByteArray& body, QString* reason, QDeadlineTimer deadline);

    mutable std::mutex mutex_;
    TokenHandler tokenHandler_;
    PayloadHandler payloadHandler_;
    LaunchHandler launchHandler_;
    int registrations_ = 0;
    LocalListener* server_ = nullptr; // main thread only
    std::deque<QPointer<QLocalSocket>> connections_; // main thread only, oldest first
    QByteArray listeningPath_;
    std::atomic<bool> ownsName_ = false;
};

} // namespace platform
