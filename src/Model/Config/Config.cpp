/*
 * Keeps the configuration settings in one Settings value guarded by a mutex. load restores it from
 * user defaults, and save writes it back. prepare, on a worker thread, parses the bundle document
 * and applies it. It then fetches the remote document, or "app_updated.cfg" in its place, parses
 * it wholly into a Parsed and hands it to the main queue to apply, waiting a limited time. apply
 * updates the settings under the lock, then activates analytics and saves outside the lock. The
 * public accessors each read or write one field under that same lock.
 */
#include "Model/Config/Config.h"

#include "Constants/Constants.h"
#include "Managers/NotificationManager.h"
#include "Managers/TrackingManager.h"
#include "Model/App.h"
#include "Model/Trackers/CleverTapTracker.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/Semaphore.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace player {

namespace {

namespace Keys = Constants::Config;

// The in-memory settings. An id of -1 means none, and a serverDateTime of 0 means unknown.
struct Settings {
    bool preloadEnabled = false;
    std::optional<QString> googleAnalyticsId;
    bool googleAnalyticsAutotracking = false;
    bool hasAds = false;
    int64_t idAd = -1;
    std::optional<QString> cleverTapAccountId;
    std::optional<QString> cleverTapAccountToken;
    bool cleverTapAutotracking = false;
    int64_t idUser = -1;
    double serverDateTime = 0;
};

// This one mutex guards both `settings` and requestTimeoutOverride.
std::mutex settingsMutex;
Settings settings;
std::optional<double> requestTimeoutOverride;

// Returns a copy taken under the lock, so a caller never sees a field halfway through a write.
template <typename T>
T read(T Settings::*field)
{
    std::lock_guard lock(settingsMutex);
    return settings.*field;
}

template <typename T>
void write(T Settings::*field, const T& value)
{
    std::lock_guard lock(settingsMutex);
    settings.*field = value;
}

// --- JSON ---------------------------------------------------------------

std::optional<QJsonObject> parseObject(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Walks nested keys and gives Undefined as soon as a step is not an object. With
// {"general":{"idUser":5}} and the path general, idUser, it returns 5.
QJsonValue member(const QJsonObject& object, std::initializer_list<const char*> path)
{
    QJsonValue value = object;
    for (const char* key : path) {
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(QLatin1String(key));
    }
    return value;
}

std::optional<int64_t> integerValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Only whole numbers up to 9e15 in magnitude pass, which lies inside the range where a double
    // holds integers exactly. For example, 3.5 and 1e16 both give nothing.
    if (d != std::floor(d) || std::abs(d) > 9.0e15)
        return std::nullopt;
    return int64_t(d);
}

// Only a JSON true counts; the string "true" or the number 1 give false.
bool boolValue(const QJsonValue& value) { return value.isBool() && value.toBool(); }

std::optional<QString> textValue(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Matches without regard to case and anywhere in the key, so "accountToken" counts as a secret.
bool isSecretKey(const QString& key)
{
    const QString k = key.toLower();
    return k.contains(QLatin1String("token")) || k.contains(QLatin1String("secret"))
        || k.contains(QLatin1String("password"));
}

// Used only for logging. A secret key's whole value is replaced, even when it is an object, and
// arrays are walked for objects nested inside them.
QJsonValue redacted(const QJsonValue& value)
{
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), isSecretKey(it.key()) ? QJsonValue(QStringLiteral("<redacted>")) : redacted(*it));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const auto& v : value.toArray())
            out.append(redacted(v));
        return out;
    }
    return value;
}

void logCouldNotReadJson() { LOG_ERROR(QStringLiteral("Could not read JSON.")); }

// --- Dates ----------------------------------------------------------------

// The HTTP "Date" header: "EEE, dd MMM yyyy HH:mm:ss z" in en_US and GMT.
std::optional<double> parseHttpDate(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"EEE, dd MMM yyyy HH:mm:ss z"), icu::Locale("en_US"), status);
    if (U_FAILURE(status))
        return std::nullopt;
    // adoptTimeZone takes ownership of the zone that createTimeZone returns.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"GMT")));
    // Strict parsing rejects dates such as day 32 instead of rolling them over.
    format.setLenient(false);
    const icu::UnicodeString input(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    icu::ParsePosition position(0);
    const UDate date = format.parse(input, position);
    // The whole header must be consumed, so trailing text makes the date unreadable.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    // ICU's UDate counts milliseconds, while the settings keep seconds.
    return date / 1000.0;
}

std::optional<QDateTime> dateFromSeconds(double seconds)
{
    // Written as !(seconds > 0) so that NaN is rejected along with 0 (unknown) and -1
    // (unreadable).
    if (!(seconds > 0))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
}

void logServerDate(double seconds)
{
    const auto date = dateFromSeconds(seconds);
    LOG_DEBUG(QStringLiteral("Server date: ")
              + (date ? date->toString(QStringLiteral("HH:mm dd/MM/yyyy")) : QStringLiteral("-")));
}

// --- Where the documents are -------------------------------------------------

std::optional<QByteArray> localConfigData()
{
    const auto path = platform::Bundle::main().pathForResource(QStringLiteral("config"), QStringLiteral("cfg"),
                                                               QStringLiteral("PlovantaData/config"));
    if (!path)
        return std::nullopt;
    return platform::FileManager::defaultManager().contents(*path);
}

// The configuration carries the analytics credentials: only https, or plain
// http to this machine for tests and local development.
bool isAllowedAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

std::optional<QUrl> remoteAddress()
{
    auto url = App::sharedInstance().configUrl();
    if (!url)
        return std::nullopt;
    if (!isAllowedAddress(*url)) {
        LOG_ERROR(QStringLiteral("The configuration address is not https; the remote configuration is not fetched."));
        return std::nullopt;
    }
    return url;
}

// The folder of the remote copy followed by "app_updated.cfg".
std::optional<QUrl> updatedAddress()
{
    // Trailing slashes are dropped, then the last path segment is replaced. "/cfg/app.cfg" becomes
    // "/cfg/app_updated.cfg", and "/cfg/" becomes "/app_updated.cfg".
    auto url = App::sharedInstance().configUrl();
    if (!url || !isAllowedAddress(*url))
        return std::nullopt;
    QString path = url->path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    path = path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("app_updated.cfg");
    // An empty path has no slash and yields "app_updated.cfg", which needs the leading slash
    // added.
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    QUrl updated = *url;
    updated.setPath(path);
    // Query and fragment belong to the remote copy, not to its fallback.
    updated.setQuery(QString());
    updated.setFragment(QString());
    if (!updated.isValid())
        return std::nullopt;
    return updated;
}

// --- Fetching (loader thread) -------------------------------------------------

struct Fetched {
    QByteArray body;
    std::optional<QString> dateHeader;
};

// Sends a GET and waits for its reply, which arrives on the main queue. Only a
// 2xx reply with a body counts; anything else (an error page too) is nothing.
std::optional<Fetched> fetch(const QUrl& url)
{
    const double timeout = Config::requestTimeout();
    platform::HttpClient client(timeout, timeout);
    auto request = platform::HttpRequest::get(url);
    request.validateStatus = true;
    request.maxBodyBytes = Constants::Network::configurationMaxBytes;

    // The state is shared with the callback, which may still run after this function has given up
    // waiting.
    struct State {
        platform::Semaphore done;
        std::mutex mutex;
        std::optional<Fetched> result;
    };
    auto state = std::make_shared<State>();
    client.send(request, [state](const platform::HttpResponse& response) {
        {
            std::lock_guard lock(state->mutex);
            // The status range is checked as well as response.ok(), and an empty body is treated
            // as no reply.
            if (response.ok() && response.statusCode >= 200 && response.statusCode < 300
                && !response.body.isEmpty())
                state->result = Fetched{response.body, response.header("Date")};
        }
        state->done.signal();
    });
    // The client answers within its time-out; the margin only guards against a lost reply.
    if (!state->done.wait(int(timeout * 1000) + 5000))
        return std::nullopt;
    // A reply may still be arriving, so the result is read under the same lock the callback writes
    // it with.
    std::lock_guard lock(state->mutex);
    return state->result;
}

// --- One document ---------------------------------------------------------------

// Everything one document sets, worked out before anything is applied, so a
// document is applied and saved whole or not at all.
struct Parsed {
    // Each default matches what the settings hold when the document lacks the value.
    int64_t idUser = -1;
    bool preloadEnabled = false;
    bool hasAds = false;
    int64_t idAd = -1;
    std::optional<QJsonObject> backends; // present only when it has entries
    std::optional<double> serverDateTime;
};

// The analytics section of "app_updated.cfg", for documents that lack one.
std::optional<QJsonObject> updatedBackends(const std::optional<QByteArray>& prefetched)
{
    // Bytes already fetched as the fallback are reused, so "app_updated.cfg" is not requested
    // twice.
    std::optional<QByteArray> data = prefetched;
    if (!data) {
        if (auto url = updatedAddress())
            if (auto fetched = fetch(*url))
                data = fetched->body;
    }
    if (!data)
        return std::nullopt;
    auto object = parseObject(*data);
    if (!object) {
        logCouldNotReadJson();
        return std::nullopt;
    }
    // A missing or non-object "backends" gives an empty object, which the caller treats as none.
    return object->value(QLatin1String("backends")).toObject();
}

// `updatedData`: the bytes of "app_updated.cfg" when they are at hand already.
std::optional<Parsed> parseDocument(const QByteArray& data, bool isLocal, const std::optional<QString>& dateHeader,
                                    const std::optional<QByteArray>& updatedData)
{
    // Fails only when the bytes are not a JSON object. Missing members fall back to their defaults
    // instead.
    const auto document = parseObject(data);
    if (!document) {
        logCouldNotReadJson();
        return std::nullopt;
    }
    LOG_DEBUG(QStringLiteral("********* ") + (isLocal ? QStringLiteral("Local") : QStringLiteral("Remote"))
              + QStringLiteral(" AppConfig *********\n")
              + QString::fromUtf8(QJsonDocument(redacted(*document).toObject()).toJson(QJsonDocument::Indented)));

    Parsed parsed;
    if (dateHeader)
        parsed.serverDateTime = parseHttpDate(*dateHeader).value_or(-1.0);
    // A missing or non-integer idUser gives -1.
    parsed.idUser = integerValue(member(*document, {"general", "idUser"})).value_or(-1);
    parsed.preloadEnabled = boolValue(member(*document, {"general", "preloadOnlineResources"}));
    parsed.hasAds = boolValue(member(*document, {"adConfig", "adSupported", "ios"}));

    // A remote document may switch ads off, but on only where the bundle copy
    // allows them; a bundle copy that can't be read allows nothing.
    if (!isLocal && parsed.hasAds) {
        // When no bundle copy is found at all, the remote flag stands.
        if (auto local = localConfigData()) {
            auto localDocument = parseObject(*local);
            if (!localDocument) {
                logCouldNotReadJson();
                parsed.hasAds = false;
            } else if (!boolValue(member(*localDocument, {"adConfig", "adSupported", "ios"}))) {
                parsed.hasAds = false;
            }
        }
    }

    parsed.idAd = integerValue(member(*document, {"adConfig", "idAd"})).value_or(-1);

    // A document without its own analytics section borrows the one from "app_updated.cfg".
    QJsonObject backends = document->value(QLatin1String("backends")).toObject();
    if (backends.isEmpty())
        backends = updatedBackends(updatedData).value_or(QJsonObject());
    if (!backends.isEmpty())
        parsed.backends = backends;
    return parsed;
}

void activateAnalytics(const QString& accountId, const QString& token, bool autotracking)
{
    // Created anew for every document with credentials. Registration below compares against
    // whatever sharedInstance returns.
    CleverTapTracker::createInstance(accountId, token, autotracking);
    // Every credentialed document activates the tracker, but it is registered once.
    auto tracker = CleverTapTracker::sharedInstance();
    auto& manager = TrackingManager::sharedInstance();
    bool registered = false;
    for (const auto& t : manager.trackers())
        registered = registered || t == tracker;
    if (!registered)
        manager.add(tracker);
    NotificationManager::sharedInstance().registerNotifications();
}

// Every field is overwritten, with defaults for values the document lacks, except serverDateTime,
// which changes only when a header came with the document.
void apply(const Parsed& parsed)
{
    std::optional<std::pair<QString, QString>> credentials;
    bool autotracking = false;
    {
        std::lock_guard lock(settingsMutex);
        if (parsed.serverDateTime)
            settings.serverDateTime = *parsed.serverDateTime;
        settings.idUser = parsed.idUser;
        settings.preloadEnabled = parsed.preloadEnabled;
        settings.hasAds = parsed.hasAds;
        settings.idAd = parsed.idAd;
        // Without a backends section the analytics settings keep their previous values.
        if (parsed.backends) {
            const QJsonObject& backends = *parsed.backends;
            settings.cleverTapAccountId = textValue(member(backends, {"cleverTap", "accountID"}));
            settings.cleverTapAccountToken = textValue(member(backends, {"cleverTap", "accountToken"}));
            settings.cleverTapAutotracking = boolValue(member(backends, {"cleverTap", "autotracking"}));
            // Analytics starts only when both the account id and the token are present.
            if (settings.cleverTapAccountId && settings.cleverTapAccountToken)
                credentials.emplace(*settings.cleverTapAccountId, *settings.cleverTapAccountToken);
            autotracking = settings.cleverTapAutotracking;
        }
    }
    // The lock is released by now. save takes settingsMutex itself, and the tracker calls should
    // not run while the settings are held.
    if (parsed.serverDateTime)
        logServerDate(*parsed.serverDateTime);
    if (credentials)
        activateAnalytics(credentials->first, credentials->second, autotracking);
    Config::save();
}

// The remote copy, or "app_updated.cfg" in its place when it can't be had.
// Also returns the fallback's bytes, which serve again when the document lacks
// an analytics section.
struct RemoteDocument {
    Fetched fetched;
    std::optional<QByteArray> updatedData;
};

// Tries the remote copy first and then "app_updated.cfg". The fallback's body is also returned as
// updatedData, so parseDocument does not fetch it again.
std::optional<RemoteDocument> fetchRemoteDocument()
{
    auto url = remoteAddress();
    if (!url)
        return std::nullopt;
    // Without a network there is nothing to ask; this machine itself is always there.
    if (url->host() != QLatin1String("127.0.0.1") && !platform::NetworkMonitor::shared().isReachable())
        return std::nullopt;
    if (auto fetched = fetch(*url))
        return RemoteDocument{*fetched, std::nullopt};
    auto fallback = updatedAddress();
    if (!fallback)
        return std::nullopt;
    if (auto fetched = fetch(*fallback))
        return RemoteDocument{*fetched, fetched->body};
    return std::nullopt;
}

} // namespace

// Keys absent from the defaults give -1 for ids. The token and both autotracking flags are not
// restored and keep their current values.
void Config::load()
{
    auto& defaults = platform::UserDefaults::standard();
    auto integerOrNone = [&](const QString& key) { return defaults.contains(key) ? defaults.integerForKey(key) : -1; };
    std::lock_guard lock(settingsMutex);
    settings.preloadEnabled = defaults.boolForKey(Keys::appPreloadEnabledKey);
    settings.googleAnalyticsId = defaults.string(Keys::appGAIIDKey);
    settings.hasAds = defaults.boolForKey(Keys::appHasAdsKey);
    settings.idAd = integerOrNone(Keys::appIdAdKey);
    settings.cleverTapAccountId = defaults.string(Keys::appCTPIDKey);
    settings.idUser = integerOrNone(Keys::idUserKey);
    settings.serverDateTime = defaults.doubleForKey(Keys::serverDateKey);
}

void Config::save()
{
    // Copies the settings under the lock, then writes user defaults without holding it.
    Settings s;
    {
        std::lock_guard lock(settingsMutex);
        s = settings;
    }
    auto& defaults = platform::UserDefaults::standard();
    auto setText = [&](const QString& key, const std::optional<QString>& value) {
        if (value)
            defaults.set(key, *value);
        else
            defaults.remove(key);
    };
    defaults.set(Keys::appPreloadEnabledKey, s.preloadEnabled);
    setText(Keys::appGAIIDKey, s.googleAnalyticsId);
    defaults.set(Keys::appHasAdsKey, s.hasAds);
    defaults.set(Keys::appIdAdKey, qint64(s.idAd));
    setText(Keys::appCTPIDKey, s.cleverTapAccountId);
    // Never kept on disk; also clears a token an older version stored.
    defaults.remove(Keys::appCTPTokenKey);
    defaults.set(Keys::idUserKey, qint64(s.idUser));
    defaults.set(Keys::serverDateKey, s.serverDateTime);
    defaults.synchronize();
}

void Config::prepare()
{
    // prepare waits for work posted to the main queue, so on the main thread it could only time
    // out.
    if (platform::isMainThread()) {
        LOG_ERROR(QStringLiteral("The configuration can't be prepared on the main thread."));
        return;
    }
    // The bundle copy is applied on this thread, and before the remote copy, so the remote values
    // win.
    if (auto local = localConfigData())
        if (auto parsed = parseDocument(*local, true, std::nullopt, std::nullopt))
            apply(*parsed);

    auto remote = fetchRemoteDocument();
    if (!remote)
        return;
    auto parsed = parseDocument(remote->fetched.body, false, remote->fetched.dateHeader, remote->updatedData);
    if (!parsed)
        return;

    // The remote document is applied on the main queue while this thread waits.
    struct State {
        platform::Semaphore applied;
        std::atomic<bool> abandoned{false};
    };
    auto state = std::make_shared<State>();
    // The parsed settings are copied into the task, which may run after prepare has returned.
    platform::DispatchQueue::main().async([state, parsed = *parsed] {
        // Set once prepare stops waiting, so a late task does nothing. It is atomic because it is
        // written on this thread and read on the main one.
        if (state->abandoned)
            return;
        apply(parsed);
        state->applied.signal();
    });
    // The main queue gets the same time limit as one request.
    if (!state->applied.wait(int(requestTimeout() * 1000))) {
        state->abandoned = true;
        LOG_ERROR(QStringLiteral("The remote configuration was not applied in time."));
    }
}

// Each accessor locks settingsMutex for the single field it touches.
bool Config::preloadEnabled() { return read(&Settings::preloadEnabled); }
void Config::setPreloadEnabled(bool enabled) { write(&Settings::preloadEnabled, enabled); }
std::optional<QString> Config::googleAnalyticsId() { return read(&Settings::googleAnalyticsId); }
void Config::setGoogleAnalyticsId(const std::optional<QString>& id) { write(&Settings::googleAnalyticsId, id); }
bool Config::googleAnalyticsAutotracking() { return read(&Settings::googleAnalyticsAutotracking); }
void Config::setGoogleAnalyticsAutotracking(bool autotracking)
{
    write(&Settings::googleAnalyticsAutotracking, autotracking);
}
bool Config::hasAds() { return read(&Settings::hasAds); }
void Config::setHasAds(bool hasAds) { write(&Settings::hasAds, hasAds); }
int64_t Config::idAd() { return read(&Settings::idAd); }
void Config::setIdAd(int64_t idAd) { write(&Settings::idAd, idAd); }
std::optional<QString> Config::cleverTapAccountId() { return read(&Settings::cleverTapAccountId); }
void Config::setCleverTapAccountId(const std::optional<QString>& id) { write(&Settings::cleverTapAccountId, id); }
std::optional<QString> Config::cleverTapAccountToken() { return read(&Settings::cleverTapAccountToken); }
void Config::setCleverTapAccountToken(const std::optional<QString>& token)
{
    write(&Settings::cleverTapAccountToken, token);
}
bool Config::cleverTapAutotracking() { return read(&Settings::cleverTapAutotracking); }
void Config::setCleverTapAutotracking(bool autotracking) { write(&Settings::cleverTapAutotracking, autotracking); }
int64_t Config::idUser() { return read(&Settings::idUser); }
void Config::setIdUser(int64_t idUser) { write(&Settings::idUser, idUser); }
double Config::serverDateTime() { return read(&Settings::serverDateTime); }
void Config::setServerDateTime(double seconds) { write(&Settings::serverDateTime, seconds); }
std::optional<QDateTime> Config::serverDate() { return dateFromSeconds(serverDateTime()); }

double Config::requestTimeout()
{
    std::lock_guard lock(settingsMutex);
    // The test override, when set, takes precedence over the network default.
    return requestTimeoutOverride.value_or(Constants::Network::timeout);
}

void Config::setRequestTimeoutForTesting(std::optional<double> seconds)
{
    std::lock_guard lock(settingsMutex);
    requestTimeoutOverride = seconds;
}

// Restores the defaults in memory only; user defaults are left as they are.
void Config::resetForTesting()
{
    std::lock_guard lock(settingsMutex);
    settings = Settings();
    requestTimeoutOverride.reset();
}

} // namespace player
