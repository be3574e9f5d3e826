#pragma once

#include "Model/Action/Action.h"
#include "Platform/UI/DocumentPickerViewController.h"
#include "Platform/UI/ImagePickerController.h"
#include "Protocols/Actionable.h"
#include "Protocols/Decodable.h"

#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace platform {
class Image;
class View;
class ViewController;
} // namespace platform

namespace player {

// The one action manager: the inline action records read from the file, the
// action-labels block, and the registry of screens and views that take
// actions of chosen kinds.
class ActionManager : public Decodable,
                      public platform::ImagePickerController::Delegate,
                      public platform::DocumentPickerViewController::Delegate {
public:
    static ActionManager& sharedInstance();
    void resetForTesting();

    // The action-labels block. Always true.
    bool decode(BinaryReader& reader) override;

    // Registers the subscriber for each kind, once per kind, keeping the order
    // of subscription. The registry holds it strongly until it unsubscribes.
    void subscribe(const std::shared_ptr<Actionable>& subscriber, const std::vector<ActionType>& actionTypes);
    // Removes the subscriber from every kind; harmless when it is not registered.
    void unsubscribe(const Actionable* subscriber);
    void unsubscribe(const std::shared_ptr<Actionable>& subscriber) { unsubscribe(subscriber.get()); }
    // A snapshot of the subscribers of the kinds, concatenated in the order given.
    std::vector<std::shared_ptr<Actionable>> subscribers(const std::vector<ActionType>& actionTypes) const;

    // Reads one inline action record, keeps it and returns it.
    std::shared_ptr<Action> addAction(BinaryReader& reader);
    void addAction(const std::shared_ptr<Action>& action);

    // While one lives on a thread, the actions added there are kept in it and
    // handed to the manager in one step when it ends: a file holds hundreds
    // of thousands of them, and one lock each is a good part of loading.
    // A discarding batch keeps nothing: for records decoded only to be checked.
    class Batch {
    public:
        enum class Mode { keep, discard };
        explicit Batch(Mode mode = Mode::keep);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Forgets the actions added so far.
        void drop() { pending_.clear(); }

    private:
        friend class ActionManager;
        std::vector<std::shared_ptr<Action>> pending_;
        Batch* previous_;
        Mode mode_;
    };

    // Carries out the assignment "target=value" of a set action: "{var.x}" or
    // "{cookie.x}" stores a script variable, "(field)" or "(collection.field)"
    // writes a field of a record. Anything else does nothing. Main thread.
    void set(const QString& parameter);

    // Carries out one action: the one place where actions happen. Works on a
    // copy whose parameter has its placeholders replaced (but for set), then
    // does what the kind asks or hands the copy to the subscribers of its kind.
    // Subscribers may unsubscribe and dispatch again from inside their
    // handle(). How subscribers are told apart: Protocols/ActionableRoles.h.
    // Main thread.
    void handle(const std::shared_ptr<Action>& action);

    // Runs a script: one action per statement, in order, each dispatched
    // before the next starts. A script the tokenizer rejects runs nothing.
    void handleSource(const std::optional<QString>& source);
    // One text of a statement in placeholder form: quotes dropped, var./cookie.
    // as "{…}", system.x as "{x}", db.x as "(x)".
    static QString adaptFunctionScript(const QString& parameter);

    // Hand-offs to the desktop, all on the main thread.
    // Asks on the window's root screen, then dials "tel:" + the digits.
    void call(const QString& phone);
    // The message composer (the desktop's "sms:" program), for a number of the form 555-123-4567.
    void sendSMS(const QString& to, const QString& message);
    static bool validate(const QString& phone);
    // The address in the desktop's browser; nothing without one.
    void openSafari(const std::optional<QUrl>& url);
    // The share sheet on the top screen, anchored at `sourceView`. Texts that
    // begin with "http" and read as an address are shared as addresses.
    using ShareElement = std::variant<QString, std::shared_ptr<const platform::Image>>;
    void share(const std::vector<ShareElement>& elements, const std::shared_ptr<platform::View>& sourceView);
    // The sheet choosing a maps program for driving directions to the point.
    void route(double latitude, double longitude, const std::optional<QString>& name,
               const std::shared_ptr<platform::View>& sourceView);
    // The desktop's maps program, at a "geo:" address; without one, the same
    // directions on a web map in the browser.
    void openInAppleMaps(double latitude, double longitude, const std::optional<QString>& name);
    // The other maps program, when the desktop has one for its scheme; else its
    // directions on the web, and only when the browser can't either, a toast.
    void openInGoogleMaps(double latitude, double longitude, const std::shared_ptr<platform::View>& sourceView);
    // The media in the desktop's player.
    void player(const std::optional<QUrl>& url);
    // A local notification one second from now; a later one of the same title replaces it.
    void notify(const QString& title, const QString& message);

    // The pickers' answers: a picture is stored as a JPEG file in the documents
    // folder and its file name goes to the variable of the last camera or
    // gallery action; a document's address to that of the last file action.
    void imagePickerDidFinishPicking(platform::ImagePickerController& picker,
                                     const platform::ImagePickerController::MediaInfo& info) override;
    void imagePickerDidCancel(platform::ImagePickerController& picker) override;
    void documentPickerDidPickDocument(platform::DocumentPickerViewController& picker, const QUrl& url) override;
    void documentPickerWasCancelled(platform::DocumentPickerViewController& picker) override;

    // The app's one way to another program (its own actions' and its pages'):
    // hands the address to the desktop; when nothing takes it, an error alert
    // with `failure` (by default, that nothing can open the address) says so.
    static bool handOff(const QUrl& url, const std::optional<QString>& failure = std::nullopt);

    std::vector<std::shared_ptr<Action>> actions() const;
    QStringList labels() const;
    std::optional<QString> overloadLabel() const;
    std::optional<QString> cancelLabel() const;

    // Completions of the camera, gallery and file pickers; main thread only.
    std::function<void(const QString&)> onCameraActionFinished;
    std::function<void(const QString&)> onGalleryActionFinished;
    std::function<void(const QString&)> onFileActionFinished;

private:
    ActionManager() = default;

    void goBackInRootStack();
    // An error alert with one OK over the top screen.
    static void showErrorAlert(const QString& message);
    // Who can't call or text: a tablet as such, and where the device is a
    // phone, the computer that lacks the program.
    static QString callingDeviceModel();
    void handleSms(const std::shared_ptr<Action>& action);
    void handleBrowser(const QString& parameter);
    void handleSubmit(const QString& parameter);
    void handleView(const QString& parameter);
    void handleRoute(const std::shared_ptr<Action>& action);
    void handleShare(const std::shared_ptr<Action>& action);
    void handlePlayer(const QString& parameter);
    void playAudio(const QString& parameter);
    void stopAudio(const std::optional<QString>& parameter);
    void pickImage(ActionType type, const QString& variable);
    void pickDocument(const QString& variable, const std::shared_ptr<platform::View>& anchor);

    // Actions are added on the loader thread, subscriptions on the main thread.
    mutable std::mutex mutex_;
    // Every action added, in order. Equal records read from a file share one
    // action, so the hundreds of thousands added name a few thousand: each is
    // kept once and the order as positions among them. In chunks: a vector
    // grown that large would hold up to as much again unused.
    void keepAction(const std::shared_ptr<Action>& action);
    std::vector<std::shared_ptr<Action>> distinctActions_;
    std::unordered_map<const Action*, uint32_t> distinctPositions_;
    std::deque<uint32_t> actions_;
    QStringList labels_;
    std::optional<QString> overloadLabel_;
    std::optional<QString> cancelLabel_;
    std::unordered_map<ActionType, std::vector<std::shared_ptr<Actionable>>> subscribers_;
};

} // namespace player
