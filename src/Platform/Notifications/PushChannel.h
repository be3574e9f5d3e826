#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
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
    // Runs when a second launch on the same home handed itself over.
    void setLaunchHandler(LaunchHandler handler);

    // Starts listening for payloads and gives the token to the token handler
    // on a later turn of the main queue. Main thread only.
    void registerForRemoteNotifications();
    int registrationCount() const;
    // Takes the socket, unless another running instance has it. Main thread only.
    bool listen();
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

    // A payload file's JSON object; absent, with a reason, when the file can't
    // be read or holds no JSON object. `bytes` takes what was read: a pipe
    // can be read only once.
    static std::optional<QVariantMap> readPayloadFile(const QString& path, QString* error = nullptr,
                                                      QByteArray* bytes = nullptr);
    // Sends the JSON object to the running app and waits for its answer.
    // Blocks: call it from a tool or a background thread, never from the main
    // thread of the app that listens. False, with a reason, when the text is
    // no JSON object, no app listens or it refused the payload.
    static bool send(const QByteArray& json, QString* error = nullptr, int timeoutMs = 5000);
    // Hands a launch without a message to the running app; false, with a
    // reason, when none listens.
    static bool sendLaunch(QString* error = nullptr, int timeoutMs = 5000);

private:
    PushChannel() = default;
    // A process that ends without stopping (a test, a tool) leaves no socket file behind.
    ~PushChannel();
    void accept();
    // Sends one frame (an empty one is a launch) and reads the answer.
    static bool exchange(const QByteArray& body, QString* error, int timeoutMs);

    mutable std::mutex mutex_;
    TokenHandler tokenHandler_;
    PayloadHandler payloadHandler_;
    LaunchHandler launchHandler_;
    int registrations_ = 0;
    LocalListener* server_ = nullptr; // main thread only
    QByteArray listeningPath_;
};

} // namespace platform
