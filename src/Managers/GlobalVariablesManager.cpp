/*
 * Resolves brace placeholders. Each built-in name maps to a source function and a timing: cached
 * entries keep the first text their source gives, and the others ask their source on every read.
 * Names outside the built-in list go to VariableManager's script variables. All built-in entries
 * and the session id live in one function-local State behind one mutex, and sources are always
 * called with that mutex released. The device id is kept in user defaults and the session id in
 * memory. buildUniqueDeviceId must run before {session} gives anything but the not-found text, and
 * both ids are lengthened to their final form when first read.
 */
#include "Managers/GlobalVariablesManager.h"

#include "Constants/Constants.h"
#include "Generated/L10n.h"
#include "Managers/LocationManager.h"
#include "Managers/SectionManager.h"
#include "Managers/ShadingManager.h"
#include "Managers/VariableManager.h"
#include "Model/App.h"
#include "Model/Config/Config.h"
#include "Model/Trackers/CleverTapTracker.h"
#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/CarrierInfo.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DeviceModel.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Utils/BracePlaceholders.h"
#include "Utils/LocationText.h"

#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <chrono>
#include <mutex>

namespace player {

namespace {

// value() gives constant entries no special handling: like live entries, their source runs on
// every read.
enum class Timing {
    constant,
    // Asked on every read.
    live,
    // Kept from the first read that gave a text.
    cached,
};

// cache is only ever set for cached entries, and only while it is still empty, so a later text
// from the source never replaces it.
struct BuiltIn {
    Timing timing;
    GlobalVariablesManager::Source source;
    std::optional<QString> cache;
};

// Ids shorter than this have not reached their final form yet.
constexpr qsizetype finalIdLength = 20;
// One batch of 13 random digits is stored at first launch. updateUniqueDeviceId appends a second
// batch, giving 26 digits, which passes the 20-character final length in one step.
constexpr int deviceIdDigits = 13;

// Locale-independent: "." is the decimal separator whatever the user's locale.
QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

// Absent when the key has never been stored.
std::optional<QString> defaults(const QString& key) { return platform::UserDefaults::standard().string(key); }

// Region first: "ES-es".
std::optional<QString> languageText()
{
    // Absent unless both the region code and the language code are known. Because "language" is
    // cached only once it has a text, a locale missing either code is asked again on the next
    // read.
    const platform::Locale locale = platform::Locale::current();
    const std::optional<QString> region = locale.regionCode();
    const std::optional<QString> language = locale.languageCode();
    if (!region || !language)
        return std::nullopt;
    return *region + u'-' + *language;
}

// Builds a source that reads one member, through a pointer to member, of the last reverse-geocoded
// placemark. It is absent when there is no placemark or that member is absent.
GlobalVariablesManager::Source placemarkField(std::optional<QString> platform::Placemark::*field)
{
    return [field]() -> std::optional<QString> {
        const auto placemark = LocationManager::sharedInstance().currentPlacemark();
        return placemark ? (*placemark).*field : std::nullopt;
    };
}

// A colour of the app-wide default section style: nothing without a style or
// that shading, the empty text for a shading without a plain colour.
GlobalVariablesManager::Source defaultStyleColor(int SectionStyle::*field)
{
    // A negative shading index in the style gives nothing.
    return [field]() -> std::optional<QString> {
        const std::optional<SectionStyle> style = Section::defaultStyle();
        if (!style || (*style).*field < 0)
            return std::nullopt;
        return ShadingManager::sharedInstance().shading((*style).*field)->colorHexString();
    };
}

// Same pattern as placemarkField, reading one member of the current carrier info. Absent when no
// carrier info is available.
GlobalVariablesManager::Source carrierField(std::optional<QString> platform::CarrierInfo::*field)
{
    return [field]() -> std::optional<QString> {
        const auto carrier = platform::CarrierInfo::current();
        return carrier ? (*carrier).*field : std::nullopt;
    };
}

GlobalVariablesManager::Source constant(const QString& text)
{
    return [text] { return std::optional<QString>(text); };
}

GlobalVariablesManager::Source nothing()
{
    return [] { return std::optional<QString>(); };
}

// Builds a fresh table on each call, so resetForTesting drops every cache and every test source by
// rebuilding. Names are stored without braces; value() strips the braces before looking a name up.
QHash<QString, BuiltIn> defaultBuiltIns()
{
    using platform::DeviceModel;
    using platform::Screen;
    QHash<QString, BuiltIn> table;
    auto add = [&](const char* name, Timing timing, GlobalVariablesManager::Source source) {
        table.insert(QString::fromLatin1(name), BuiltIn{timing, std::move(source), std::nullopt});
    };
    // {session} and {instance} are live because reading them can lengthen the stored ids.
    add("session", Timing::live, [] { return std::optional<QString>(GlobalVariablesManager::fd_session()); });
    add("instance", Timing::live, [] { return std::optional<QString>(GlobalVariablesManager::fd_instance()); });
    add("location", Timing::live, []() -> std::optional<QString> {
        const auto location = LocationManager::sharedInstance().currentLocation();
        return location ? std::optional<QString>(shortDescription(*location)) : std::nullopt;
    });
    add("sectionName", Timing::live, []() -> std::optional<QString> {
        const auto section = SectionManager::sharedInstance().currentSection();
        return section ? section->sectionName : std::nullopt;
    });
    add("deviceInfo", Timing::cached, [] { return std::optional<QString>(DeviceModel::description()); });
    add("deviceType", Timing::cached, [] { return std::optional<QString>(DeviceModel::model()); });
    add("osversion", Timing::cached,
        [] { return std::optional<QString>(DeviceModel::systemName() + u' ' + DeviceModel::systemVersion()); });
    add("language", Timing::cached, languageText);
    add("screenSize", Timing::cached, [] {
        const QSizeF size = Screen::main().bounds();
        return std::optional<QString>(fixed(size.width(), 0) + u'x' + fixed(size.height(), 0));
    });
    // The connection kind changes while the app runs, so it is read live.
    add("dataConnection", Timing::live,
        [] { return std::optional<QString>(platform::NetworkMonitor::shared().description()); });
    using platform::Placemark;
    add("country", Timing::live, placemarkField(&Placemark::country));
    add("ISOCountry", Timing::live, placemarkField(&Placemark::isoCountryCode));
    add("postalCode", Timing::live, placemarkField(&Placemark::postalCode));
    add("address", Timing::live, placemarkField(&Placemark::name));
    add("locality", Timing::live, placemarkField(&Placemark::locality));
    add("sublocality", Timing::live, placemarkField(&Placemark::subLocality));
    add("adminArea", Timing::live, placemarkField(&Placemark::administrativeArea));
    add("subAdminArea", Timing::live, placemarkField(&Placemark::subAdministrativeArea));
    add("density", Timing::cached, [] { return std::optional<QString>(fixed(Screen::main().scale(), 1)); });
    // Push tokens are renewed by the notification service: read them live.
    add("token", Timing::live, [] { return defaults(Constants::UserDefaults::deviceToken); });
    add("appId", Timing::cached, [] { return App::sharedInstance().appId(); });
    add("ADSID", Timing::cached, []() -> std::optional<QString> {
        if (!platform::AdvertisingIdentifier::isTrackingEnabled())
            return std::nullopt;
        return platform::AdvertisingIdentifier::identifier();
    });
    add("carrierName", Timing::cached, carrierField(&platform::CarrierInfo::carrierName));
    add("bundleID", Timing::cached, [] { return std::optional<QString>(platform::AppEnvironment::appName()); });
    add("appBuildTime", Timing::cached,
        [] { return std::optional<QString>(QString::number(App::sharedInstance().appBuildTime())); });
    add("appVersion", Timing::cached, [] { return App::sharedInstance().version(); });
    // An ad id of -1 gives nothing, so {appAdId} reads as the not-found text and, being uncached,
    // is asked again on the next read.
    add("appAdId", Timing::cached, [] {
        const int64_t idAd = Config::idAd();
        return idAd == -1 ? std::nullopt : std::optional<QString>(QString::number(idAd));
    });
    add("defaultBackgroundColor", Timing::cached, defaultStyleColor(&SectionStyle::backgroundShading));
    add("defaultTextColor", Timing::cached, defaultStyleColor(&SectionStyle::fontShading));
    add("clevertapId", Timing::cached, [] { return CleverTapTracker::sharedInstance()->cleverTapId(); });
    add("os", Timing::constant, constant(QStringLiteral("ios")));
    add("screenInches", Timing::cached,
        [] { return std::optional<QString>(fixed(DeviceModel::screenDiagonalInches(), 1) + u'"'); });
    add("densityRatio", Timing::cached, [] { return std::optional<QString>(fixed(Screen::main().scale(), 2)); });
    add("carrierCode", Timing::cached, carrierField(&platform::CarrierInfo::mobileNetworkCode));
    add("carrierCountry", Timing::cached, carrierField(&platform::CarrierInfo::isoCountryCode));
    // With the default table {phoneNumber} always reads as the not-found text, since its source
    // never gives a value.
    add("phoneNumber", Timing::constant, nothing());
    add("mobileCode", Timing::cached, [] { return std::optional<QString>(DeviceModel::model()); });
    add("fcmToken", Timing::live, [] { return defaults(Constants::UserDefaults::fcmToken); });
    return table;
}

// Built on the first call to state(), with builtIns starting from defaultBuiltIns and no session
// id.
struct State {
    std::mutex mutex;
    QHash<QString, BuiltIn> builtIns = defaultBuiltIns();
    std::optional<QString> session;
};

State& state()
{
    static State s;
    return s;
}

// For a count of 13: one digit from 1 to 9, then twelve digits from 0 to 9. A count of zero or
// less still gives the single leading digit.
QString randomDigits(int count)
{
    auto* random = QRandomGenerator::system();
    QString digits;
    digits.reserve(count);
    // A leading digit other than 0 keeps the length when read as a number.
    digits += QChar(u'1' + random->bounded(9));
    while (digits.size() < count)
        digits += QChar(u'0' + random->bounded(10));
    return digits;
}

qint64 microsecondsSince1970()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

bool containsAny(const QString& text, const QStringList& identifiers)
{
    for (const QString& identifier : identifiers)
        if (text.contains(identifier))
            return true;
    return false;
}

} // namespace

const QStringList& GlobalVariablesManager::availableIdentifiers()
{
    static const QStringList list = {
        "{session}", "{instance}", "{location}", "{sectionName}", "{deviceInfo}", "{deviceType}", "{osversion}",
        "{language}", "{screenSize}", "{dataConnection}", "{country}", "{ISOCountry}", "{postalCode}", "{address}",
        "{locality}", "{sublocality}", "{adminArea}", "{subAdminArea}", "{density}", "{token}", "{custom_variable}",
        "{appId}", "{ADSID}", "{carrierName}", "{bundleID}", "{appBuildTime}", "{appVersion}", "{appAdId}",
        "{defaultBackgroundColor}", "{defaultTextColor}", "{clevertapId}", "{os}", "{screenInches}", "{densityRatio}",
        "{carrierCode}", "{carrierCountry}", "{phoneNumber}", "{mobileCode}", "{fcmToken}",
    };
    return list;
}

const QStringList& GlobalVariablesManager::locationIdentifiers()
{
    static const QStringList list = {"{location}"};
    return list;
}

const QStringList& GlobalVariablesManager::placemarkIdentifiers()
{
    static const QStringList list = {"{country}",  "{ISOCountry}",  "{postalCode}", "{address}",
                                     "{locality}", "{sublocality}", "{adminArea}",  "{subAdminArea}"};
    return list;
}

const QString& GlobalVariablesManager::fdNotFoundVariableValue()
{
    static const QString text = L10n::unknown();
    return text;
}

// urlEncoded selects encodeQueryValue. Otherwise an empty function is passed, and
// replaceGlobalVariablesWith treats it as leaving values unchanged.
std::optional<QString> GlobalVariablesManager::replaceGlobalVariables(const std::optional<QString>& string,
                                                                      bool urlEncoded)
{
    return replaceGlobalVariablesWith(string, urlEncoded ? encodeQueryValue : std::function<QString(const QString&)>());
}

std::optional<QString> GlobalVariablesManager::replaceGlobalVariablesWith(
    const std::optional<QString>& string, const std::function<QString(const QString&)>& encode)
{
    // Absent text, empty text and text that hasBraces rejects are returned as given, without
    // scanning for placeholders.
    if (!string || string->isEmpty() || !hasBraces(*string))
        return string;
    const QStringList& identifiers = availableIdentifiers();
    // A built-in named twice is computed once: {instance} and {session} change state when read.
    QHash<QString, QString> computed;
    return replaceBracePlaceholders(*string, [&](const QString& name) -> std::optional<QString> {
        std::optional<QString> text;
        const QString key = u'{' + name + u'}';
        // A built-in name goes through value(), which always returns a text, so a built-in always
        // gets a replacement. Any other name is asked of VariableManager, and an absent answer is
        // passed back as absent.
        if (identifiers.contains(key)) {
            auto it = computed.find(key);
            // The cache lasts for this call only: the same name in a later call is computed again.
            if (it == computed.end())
                it = computed.insert(key, value(key));
            text = *it;
        } else {
            text = VariableManager::sharedInstance().placeholderValue(name);
        }
        // Encoding applies to built-ins and script variables alike, the not-found text included.
        if (text && encode)
            text = encode(*text);
        return text;
    });
}

// Takes the key with its braces: "{appId}" becomes "appId" by dropping the first and last
// characters. A key shorter than 2 characters gives the not-found text.
QString GlobalVariablesManager::value(const QString& faldimoreKey)
{
    if (faldimoreKey.size() < 2)
        return fdNotFoundVariableValue();
    const QString name = faldimoreKey.mid(1, faldimoreKey.size() - 2);
    Source source;
    Timing timing;
    {
        std::lock_guard lock(state().mutex);
        auto it = state().builtIns.constFind(name);
        if (it == state().builtIns.constEnd())
            return fdNotFoundVariableValue();
        // A cached entry that already holds a text returns it without calling its source.
        if (it->timing == Timing::cached && it->cache)
            return *it->cache;
        source = it->source;
        timing = it->timing;
    }
    // Sources run unlocked: some of them ({session}, {instance}) come back here.
    const std::optional<QString> text = source ? source() : std::nullopt;
    if (!text)
        return fdNotFoundVariableValue();
    // Between the two locked sections another thread may have cached a text, or resetForTesting
    // may have rebuilt the table. The entry is therefore looked up again, the first text stored
    // wins, and this call still returns its own text.
    if (timing == Timing::cached) {
        std::lock_guard lock(state().mutex);
        auto it = state().builtIns.find(name);
        if (it != state().builtIns.end() && !it->cache)
            it->cache = text;
    }
    return *text;
}

bool GlobalVariablesManager::hasGlobalVariables(const std::optional<QString>& string)
{
    // A single brace on either side is enough. An empty string gives false.
    return string && (string->contains(u'{') || string->contains(u'}'));
}

bool GlobalVariablesManager::hasLocationVariables(const std::optional<QString>& string)
{
    // A plain substring match on the braced spelling.
    return string && containsAny(*string, locationIdentifiers());
}

bool GlobalVariablesManager::hasPlacemarkVariables(const std::optional<QString>& string)
{
    return string && containsAny(*string, placemarkIdentifiers());
}

// The device id is written only when none is stored, so an existing id, short or final, is kept
// across launches. The session id is restarted on every call.
void GlobalVariablesManager::buildUniqueDeviceId()
{
    // The id only has to be stable, so it is random rather than the launch
    // time, which would make it guessable.
    auto& defaults = platform::UserDefaults::standard();
    if (!defaults.string(Constants::UserDefaults::uniqueDeviceID)) {
        defaults.set(Constants::UserDefaults::uniqueDeviceID, randomDigits(deviceIdDigits));
        defaults.synchronize();
    }
    std::lock_guard lock(state().mutex);
    // A millisecond count shorter than 20 characters is lengthened by fd_session on its first
    // read.
    state().session = QString::number(QDateTime::currentMSecsSinceEpoch());
}

// An absent id, or one of 20 characters or more, is left alone. A 13-digit id becomes 26 digits.
void GlobalVariablesManager::updateUniqueDeviceId()
{
    auto& defaults = platform::UserDefaults::standard();
    const std::optional<QString> stored = defaults.string(Constants::UserDefaults::uniqueDeviceID);
    if (!stored || stored->size() >= finalIdLength)
        return;
    defaults.set(Constants::UserDefaults::uniqueDeviceID, *stored + randomDigits(deviceIdDigits));
    defaults.synchronize();
}

// Each read first tries to lengthen the id, so a 13-digit id stored at first launch already comes
// back as 26 digits on the first {instance} read.
QString GlobalVariablesManager::fd_instance()
{
    updateUniqueDeviceId();
    return defaults(Constants::UserDefaults::uniqueDeviceID).value_or(fdNotFoundVariableValue());
}

// Holds the state mutex while it may change the session id. This is why value() releases that
// mutex before calling the {session} source.
QString GlobalVariablesManager::fd_session()
{
    std::lock_guard lock(state().mutex);
    std::optional<QString>& session = state().session;
    if (!session)
        return fdNotFoundVariableValue();
    // A 13-digit millisecond count gets the microsecond count appended once. The longer result is
    // kept, so later reads return it unchanged.
    if (session->size() < finalIdLength)
        *session += QString::number(microsecondsSince1970());
    return *session;
}

// Unknown names are ignored. The cleared cache makes a cached built-in take its text from the new
// source on its next read.
void GlobalVariablesManager::setSourceForTesting(const QString& name, Source source)
{
    std::lock_guard lock(state().mutex);
    auto it = state().builtIns.find(name);
    if (it == state().builtIns.end())
        return;
    it->source = std::move(source);
    it->cache.reset();
}

void GlobalVariablesManager::resetForTesting()
{
    std::lock_guard lock(state().mutex);
    state().builtIns = defaultBuiltIns();
    state().session.reset();
}

} // namespace player
