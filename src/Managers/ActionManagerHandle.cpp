/*
 * Carries out an Action. handle copies the action and fills in global and collection variables in
 * its parameter. It then either forwards the action to the subscribers registered for its type, or
 * acts itself through the section stack, device services, audio, tracking and triggers. Kinds that
 * need no parameter are settled in a first switch; the others stop when there is no parameter, and
 * a second switch sends them to handle* helpers that read the parameter without checking it. The
 * anonymous-namespace helpers find the top screen, filter subscribers by role and read the
 * parameter's text forms: integers, blank-separated words, web addresses and JSON.
 */
#include "Managers/ActionManager.h"

#include "Constants/Constants.h"
#include "Controllers/SectionViewController.h"
#include "Controllers/SectionNavigationController.h"
#include "Factories/AdFactory.h"
#include "Generated/L10n.h"
#include "Managers/AudioManager.h"
#include "Managers/CollectionManager.h"
#include "Managers/CollectionVariablesManager.h"
#include "Managers/ExternalTriggerManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/SectionManager.h"
#include "Managers/TrackingManager.h"
#include "Model/App.h"
#include "Model/Resource/AudioResource.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Resource/ImageResource.h"
#include "Model/Resource/VideoResource.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DeviceModel.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/UrlComponents.h"
#include "Platform/Services/UrlOpener.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Toast.h"
#include "Protocols/ActionableRoles.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace player {

namespace {

using Subscribers = std::vector<std::shared_ptr<Actionable>>;

// Section name that goBackInRootStack refuses to go back to.
const QString splashSectionName = QStringLiteral("splashfaldimore");

// The top view controller of the section navigation stack, or null while no navigation controller
// exists.
platform::ViewController* topScreen()
{
    auto navigation = SectionManager::sharedInstance().navigationController();
    return navigation ? navigation->topViewController() : nullptr;
}

// The view that fired the action, else the top screen's view.
std::shared_ptr<platform::View> sourceViewOf(const Action& action)
{
    if (auto view = action.sourceView.lock())
        return view;
    auto* top = topScreen();
    return top ? top->view() : nullptr;
}

// Every subscriber gets the same action object, in list order.
void deliver(const Subscribers& subscribers, const std::shared_ptr<Action>& action)
{
    for (const auto& subscriber : subscribers)
        subscriber->handle(action);
}

// Keeps, in their order, the subscribers that implement Role (wanted true) or do not (wanted
// false), so the two calls together split a list into two parts.
template <typename Role>
Subscribers withRole(const Subscribers& subscribers, bool wanted)
{
    Subscribers result;
    for (const auto& subscriber : subscribers)
        if ((dynamic_cast<Role*>(subscriber.get()) != nullptr) == wanted)
            result.push_back(subscriber);
    return result;
}

// An optional sign and ASCII digits, nothing else; anything else (or too
// large a number) is -1.
int decimalInteger(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return -1;
    bool ok = false;
    // The pattern has already ruled out blanks and stray signs, so toInt fails only on overflow,
    // e.g. "99999999999" gives -1.
    const int value = text.toInt(&ok);
    return ok ? value : -1;
}

// The same test as decimalInteger, as a yes or no, so that a real "-1" can be told apart from a
// failed read.
bool isDecimalInteger(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    text.toInt(&ok);
    return ok && pattern.match(text).hasMatch();
}

// Split at every blank and tab, keeping the empty pieces between two of them.
QStringList splitAtBlanks(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]"));
    // Example: "a  b" gives "a", "", "b", and an empty text gives one empty piece, so callers can
    // always read at(0).
    return text.split(blanks);
}

std::optional<QJsonObject> readJson(const QString& parameter)
{
    // A text that is not a JSON object gives null; the failure is logged here, so callers only
    // need to return.
    auto object = platform::Json::parseObject(parameter.toUtf8());
    if (!object)
        LOG_ERROR(QStringLiteral("Could not read JSON."));
    return object;
}

// "@name" names a bundled resource: every "@" goes.
QString resourceName(const QString& text)
{
    if (!text.startsWith(u'@'))
        return text;
    QString name = text;
    // Example: "@a@b" becomes "ab".
    name.remove(u'@');
    return name;
}

std::shared_ptr<AudioResource> audioResource(const QString& name)
{
    // A bundled audio resource of that name comes first; otherwise the name is read as a URL.
    if (auto resource = std::dynamic_pointer_cast<AudioResource>(ResourceManager::sharedInstance().resource(name)))
        return resource;
    return AudioResource::fromUrlString(name);
}

std::optional<QUrl> mediaUrl(const QString& name)
{
    // Audio is tried before video; a name of any other kind, or an unknown name, gives no URL.
    auto resource = ResourceManager::sharedInstance().resource(name);
    if (auto audio = std::dynamic_pointer_cast<AudioResource>(resource))
        return audio->audioUrl();
    if (auto video = std::dynamic_pointer_cast<VideoResource>(resource))
        return video->videoUrl();
    return std::nullopt;
}

// A web address as people write it: "http://" in front unless it has its
// scheme; a blank or an accented letter is encoded as a browser would.
std::optional<platform::UrlComponents> webComponents(const QString& parameter)
{
    const bool hasScheme = parameter.startsWith(QStringLiteral("http://")) || parameter.startsWith(QStringLiteral("https://"));
    const QString text = hasScheme ? parameter : QStringLiteral("http://") + parameter;
    // The strict parse comes first. Only when it fails is QUrl tried in tolerant mode, and its
    // fully encoded text is parsed strictly again, so any result comes from the strict parser.
    if (auto components = platform::UrlComponents::fromString(text))
        return components;
    const QUrl lenient(text, QUrl::TolerantMode);
    if (!lenient.isValid() || lenient.host().isEmpty())
        return std::nullopt;
    return platform::UrlComponents::fromString(lenient.toString(QUrl::FullyEncoded));
}

std::optional<QUrl> httpUrl(const QString& parameter)
{
    const auto components = webComponents(parameter);
    return components ? std::optional<QUrl>(components->url()) : std::nullopt;
}

// The texts of the subscribed text fields by reference; a later field of the
// same reference wins.
QHash<QString, QString> textEntries(const Subscribers& subscribers)
{
    QHash<QString, QString> entries;
    for (const auto& subscriber : subscribers)
        if (auto* field = dynamic_cast<TextEntryActionable*>(subscriber.get())) {
            auto reference = field->entryReference();
            auto text = field->entryText();
            // A field that lacks either its reference or its text is skipped.
            if (reference && text)
                entries.insert(*reference, *text);
        }
    return entries;
}

// Returns true when some subscriber got the action; when there is none, the miss is only logged.
bool handledBySubscribers(ActionType type, const std::shared_ptr<Action>& action)
{
    const Subscribers list = ActionManager::sharedInstance().subscribers({type});
    if (list.empty()) {
        LOG_INFO(QStringLiteral("No screen or view takes the %1 action now.").arg(ActionTypes::caseName(type)));
        return false;
    }
    deliver(list, action);
    return true;
}

} // namespace

// Entry point for every action; a null action is ignored.
void ActionManager::handle(const std::shared_ptr<Action>& original)
{
    if (!original)
        return;
    // The work happens on a copy, so the variable replacement below leaves the caller's action
    // unchanged.
    auto action = original->copy();
    // A set action keeps its parameter as written; every other kind has global variables replaced
    // first, then collection variables.
    if (action->parameter && action->actionType != ActionType::set) {
        auto replaced = GlobalVariablesManager::replaceGlobalVariables(action->parameter, false);
        action->parameter = CollectionVariablesManager::replaceCollectionVariables(replaced, false);
    }
    const ActionType type = action->actionType;
    const std::optional<QString>& parameter = action->parameter;

    // Opening from a screen of one record opens the record it shows, and
    // what this action opens takes that choice along.
    std::optional<CollectionResource::ChoiceHandOff> handOff;
    if (type == ActionType::section || type == ActionType::view) {
        // The hand-off lives in a local optional, so it lasts until handle returns.
        if (auto collection = CollectionManager::current())
            handOff.emplace(collection);
        if (auto* screen = dynamic_cast<DataViewSectionActionable*>(topScreen()))
            screen->chooseShownRecord();
    }

    switch (type) {
    case ActionType::back: {
        // Back goes to the subscribers when there are any, and data views among them take it
        // alone. Only when nobody has subscribed does the root section stack go back.
        const Subscribers list = subscribers({ActionType::back});
        if (!list.empty()) {
            const Subscribers dataViews = withRole<DataViewActionable>(list, true);
            deliver(dataViews.empty() ? list : dataViews, action);
            return;
        }
        goBackInRootStack();
        return;
    }
    case ActionType::myLocation: {
        auto& center = platform::NotificationCenter::defaultCenter();
        // Location usage is announced before the action itself is posted.
        center.post(Constants::Notifications::locationUsageNotification,
                    {{QStringLiteral("consumer"), QStringLiteral("My Location action")}});
        center.post(Constants::Notifications::myLocationAction);
        return;
    }
    case ActionType::filter: {
        // Search boxes get the filter before all the other subscribers; with no subscriber at all,
        // the miss is only logged.
        const Subscribers list = subscribers({ActionType::filter});
        if (list.empty())
            LOG_INFO(QStringLiteral("No screen or view takes the filter action now."));
        deliver(withRole<SearchBoxActionable>(list, true), action);
        deliver(withRole<SearchBoxActionable>(list, false), action);
        return;
    }
    // These kinds work only through a subscriber.
    case ActionType::buy:
    case ActionType::unbuy:
    case ActionType::cart:
    case ActionType::checkout:
    case ActionType::next:
    case ActionType::prev:
        handledBySubscribers(type, action);
        return;
    // Stop works with or without a parameter, so it is handled before the parameter check.
    case ActionType::stop:
        stopAudio(parameter);
        return;
    case ActionType::interstitial:
    case ActionType::videoAd:
        // Ads need a SectionViewController on top; any other top screen, or none, does nothing.
        // shared_from_this needs that screen to be owned by a shared_ptr.
        if (auto* screen = dynamic_cast<SectionViewController*>(topScreen())) {
            auto shared = std::static_pointer_cast<SectionViewController>(screen->shared_from_this());
            if (type == ActionType::interstitial)
                AdFactory::showInterstitial(shared);
            else
                AdFactory::showVideo(shared);
        }
        return;
    default:
        break;
    }

    // The remaining kinds that act need their parameter.
    if (!parameter)
        return;
    const QString& text = *parameter;

    switch (type) {
    case ActionType::section:
        // A text that is not an integer reaches the lookup as -1.
        SectionManager::sharedInstance().openSection(SectionManager::sharedInstance().sectionById(decimalInteger(text)));
        break;
    case ActionType::call:
        // The call is tracked before the device check, so refused calls are tracked as well.
        TrackingManager::sharedInstance().autoTrack(Constants::Tracking::command, QStringLiteral("call"), text);
        // A desktop without a dialler is treated as a device that can't call.
        if (!platform::Device::current().isPhone() || !platform::UrlOpener::shared().canOpenUrl(QUrl(QStringLiteral("tel:"))))
            showErrorAlert(L10n::notSupportCall(callingDeviceModel()));
        else
            call(text);
        break;
    case ActionType::sms:
        handleSms(action);
        break;
    case ActionType::browser:
        handleBrowser(text);
        break;
    case ActionType::submit:
        handleSubmit(text);
        break;
    case ActionType::view:
        handleView(text);
        break;
    case ActionType::route:
        handleRoute(action);
        break;
    case ActionType::share:
        handleShare(action);
        break;
    case ActionType::set: {
        const Subscribers list = subscribers({ActionType::set});
        // A set parameter that contains a blank goes to the subscribers when there are any. A
        // single word, or a parameter with no subscriber, is applied here, and setAction is posted
        // after it.
        if (!list.empty() && text.contains(u' ')) {
            deliver(list, action);
            break;
        }
        set(text);
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
        break;
    }
    case ActionType::play:
        playAudio(text);
        break;
    case ActionType::player:
        handlePlayer(text);
        break;
    case ActionType::track:
        TrackingManager::sharedInstance().track(text);
        break;
    case ActionType::enableTrigger: {
        // Enable uses only the name before the first ';', so "t1;x" enables t1; disable uses the
        // whole text.
        const qsizetype separator = text.indexOf(u';');
        if (auto trigger = ExternalTriggerManager::sharedInstance().externalTrigger(separator < 0 ? text : text.left(separator)))
            trigger->enable();
        break;
    }
    case ActionType::disableTrigger:
        if (auto trigger = ExternalTriggerManager::sharedInstance().externalTrigger(text))
            trigger->disable();
        break;
    case ActionType::notification:
        // Without an app name, nothing is notified.
        if (auto name = App::sharedInstance().name())
            notify(*name, text);
        break;
    case ActionType::toast:
        // With neither a firing view nor a top screen, no toast appears.
        if (auto view = sourceViewOf(*action))
            platform::Toast::show(view.get(), text);
        break;
    case ActionType::camera:
    case ActionType::gallery:
        pickImage(type, text);
        break;
    case ActionType::file:
        pickDocument(text, sourceViewOf(*action));
        break;
    default:
        // The kinds that do nothing.
        break;
    }
}

void ActionManager::goBackInRootStack()
{
    // Never back into the splash section or a timed section: they would move on by themselves.
    auto previous = SectionManager::sharedInstance().previousSection();
    // Having no previous section also keeps the stack where it is.
    if (!previous || previous->sectionName == splashSectionName || previous->timerTime != 0)
        return;
    SectionManager::sharedInstance().goBack();
}

void ActionManager::handleSms(const std::shared_ptr<Action>& action)
{
    // Checked before the parameter is read, so an unsupported device only gets the alert.
    if (!platform::Device::current().isPhone() || !platform::UrlOpener::shared().canOpenUrl(QUrl(QStringLiteral("sms:")))) {
        showErrorAlert(L10n::notSupportSms(callingDeviceModel()));
        return;
    }
    // The first word is the number and the rest, joined with blanks, is the message: "555
    // hi\tthere" gives "555" and "hi there". Doubled blanks survive, because the split keeps empty
    // pieces.
    QStringList pieces = splitAtBlanks(*action->parameter);
    QString number = pieces.takeFirst();
    QString message = pieces.join(u' ');
    const Subscribers list = subscribers({ActionType::sms});
    const auto entries = textEntries(list);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // Every {reference} in the number or the message takes that field's text, e.g. "{name}"
        // becomes "Ann" when the field named name holds Ann.
        const QString placeholder = u'{' + it.key() + u'}';
        number.replace(placeholder, it.value());
        message.replace(placeholder, it.value());
    }
    sendSMS(number, message);
}

void ActionManager::handleBrowser(const QString& parameter)
{
    TrackingManager::sharedInstance().autoTrack(Constants::Tracking::command, QStringLiteral("browser"), parameter);
    // A mailto text is percent-encoded for a query and handed off only if it still reads as a
    // mailto URL the system can open; otherwise the e-mail alert shows. Any other text goes
    // through httpUrl, which may yield no URL.
    if (parameter.startsWith(QStringLiteral("mailto"))) {
        const QString encoded =
            platform::PercentEncoding::encode(parameter, platform::PercentEncoding::Allowed::urlQuery).value_or(QString());
        const auto url = platform::urlFromString(encoded);
        auto& opener = platform::UrlOpener::shared();
        if (url && url->scheme() == QStringLiteral("mailto") && opener.canOpenUrl(*url))
            handOff(*url, L10n::notSupportEmail());
        else
            showErrorAlert(L10n::notSupportEmail());
        return;
    }
    openSafari(httpUrl(parameter));
}

void ActionManager::handleSubmit(const QString& parameter)
{
    auto components = webComponents(parameter);

    QList<platform::UrlQueryItem> items;
    const auto appId = App::sharedInstance().appId();
    // A host counts when it is non-empty and appears anywhere in the parameter.
    const auto namesServiceHost = [&](const QString& host) { return !host.isEmpty() && parameter.contains(host); };
    // idApp is added only when the address names one of those hosts and the app has an id.
    if (appId && (namesServiceHost(Constants::Faldimore::cms) || namesServiceHost(Constants::Faldimore::cmsDev)))
        items.append({QStringLiteral("idApp"), *appId});

    const Subscribers list = subscribers({ActionType::submit});
    const Subscribers fields = withRole<TextEntryActionable>(list, true);
    // The query items are set only when some text field has subscribed; without one, idApp is not
    // added and the address goes on as written.
    if (!fields.empty()) {
        for (const auto& subscriber : fields) {
            auto* field = dynamic_cast<TextEntryActionable*>(subscriber.get());
            auto reference = field->entryReference();
            auto text = field->entryText();
            if (reference && text)
                items.append({*reference, *text});
        }
        if (components)
            components->setQueryItems(items);
    }
    // An address that cannot be parsed passes on no URL.
    openSafari(components ? std::optional<QUrl>(components->url()) : std::nullopt);
}

void ActionManager::handleView(const QString& parameter)
{
    auto* screen = dynamic_cast<DataViewSectionActionable*>(topScreen());
    if (!screen) {
        LOG_INFO(QStringLiteral("No data-view section on screen takes the view action."));
        return;
    }
    const QStringList pieces = splitAtBlanks(parameter);
    // Only exactly "name index" seeks the current collection, e.g. "detail 3" seeks to 3; a third
    // word or an index that is not an integer only pushes.
    if (pieces.size() == 2 && isDecimalInteger(pieces.at(1)))
        if (auto collection = CollectionManager::current())
            collection->seek(pieces.at(1).toInt());
    // The split never returns an empty list, so at(0) is the whole text when there is no blank.
    screen->push(pieces.at(0));
}

void ActionManager::handleRoute(const std::shared_ptr<Action>& action)
{
    const QStringList words = splitAtBlanks(*action->parameter);
    // The first word must be "lat,lon", e.g. "45.5,-73.6 Home". A second word is the place name,
    // and any later words are dropped.
    const QStringList parts = words.at(0).split(u',');
    if (parts.size() != 2)
        return;
    bool latitudeOk = false;
    bool longitudeOk = false;
    const double latitude = parts.at(0).toDouble(&latitudeOk);
    const double longitude = parts.at(1).toDouble(&longitudeOk);
    // "nan" and "inf" read as numbers but name no place.
    if (!latitudeOk || !longitudeOk || !std::isfinite(latitude) || !std::isfinite(longitude))
        return;
    const std::optional<QString> name = words.size() >= 2 ? std::optional<QString>(words.at(1)) : std::nullopt;
    route(latitude, longitude, name, sourceViewOf(*action));
}

void ActionManager::handleShare(const std::shared_ptr<Action>& action)
{
    const QString& parameter = *action->parameter;
    auto anchor = sourceViewOf(*action);
    // A shared photo goes whole, not at the size a screen shows it.
    const double width = std::numeric_limits<double>::infinity();
    auto& resources = ResourceManager::sharedInstance();
    // An "@" name must be an image resource, or nothing is shared, and only a successful load is
    // shared. Only the first character is removed here, unlike in resourceName.
    if (parameter.startsWith(u'@')) {
        auto image = std::dynamic_pointer_cast<ImageResource>(resources.resource(parameter.mid(1)));
        if (!image)
            return;
        // The anchor is captured by value, so it stays alive until the image arrives.
        image->image(width, [anchor](bool success, ImageResource::Picture picture) {
            if (success && picture)
                ActionManager::sharedInstance().share({picture}, anchor);
        });
        return;
    }
    // A bare name that names an image is shared as soon as a picture arrives, whatever the success
    // flag; any other text is shared as text.
    if (auto image = std::dynamic_pointer_cast<ImageResource>(resources.resource(parameter))) {
        image->image(width, [anchor](bool, ImageResource::Picture picture) {
            if (picture)
                ActionManager::sharedInstance().share({picture}, anchor);
        });
        return;
    }
    share({parameter}, anchor);
}

void ActionManager::handlePlayer(const QString& parameter)
{
    // Tried in this order: bundled name, strict URL, tolerant URL, then JSON with a resource key.
    if (parameter.startsWith(u'@')) {
        if (auto url = mediaUrl(resourceName(parameter)))
            player(url);
        return;
    }
    if (auto url = platform::urlFromString(parameter)) {
        player(url);
        return;
    }
    // An address with a blank or an accented letter, encoded as a browser
    // would, as `browser` and `submit` take it; JSON is no address.
    if (!parameter.trimmed().startsWith(u'{')) {
        const QUrl lenient(parameter.trimmed(), QUrl::TolerantMode);
        if (lenient.isValid() && !lenient.isEmpty()) {
            player(platform::urlFromString(lenient.toString(QUrl::FullyEncoded)));
            return;
        }
    }
    auto object = readJson(parameter);
    if (!object)
        return;
    auto resource = platform::Json::string(*object, QStringLiteral("resource"));
    if (!resource)
        return;
    // Only one leading "@" is stripped here.
    player(mediaUrl(resource->startsWith(u'@') ? resource->mid(1) : *resource));
}

void ActionManager::playAudio(const QString& parameter)
{
    auto object = readJson(parameter);
    if (!object)
        return;
    auto resource = platform::Json::string(*object, QStringLiteral("resource"));
    if (!resource)
        return;
    // loop is false unless the JSON says otherwise.
    const bool loop = platform::Json::boolean(*object, QStringLiteral("loop")).value_or(false);
    AudioManager::sharedInstance().play(audioResource(resourceName(*resource)), loop, true);
}

void ActionManager::stopAudio(const std::optional<QString>& parameter)
{
    auto& audio = AudioManager::sharedInstance();
    // No parameter, JSON that cannot be read, or a missing resource key all stop every sound.
    if (!parameter) {
        audio.stopAll();
        return;
    }
    auto object = readJson(*parameter);
    auto resource = object ? platform::Json::string(*object, QStringLiteral("resource")) : std::nullopt;
    if (!resource) {
        audio.stopAll();
        return;
    }
    audio.stop(audioResource(resourceName(*resource)));
}

} // namespace player
