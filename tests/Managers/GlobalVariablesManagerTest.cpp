/*
 * Tests GlobalVariablesManager, which expands brace placeholders such as "{os}" or "{var.name}" in
 * text and answers single lookups through value(). Its values come from many shared sources:
 * device, screen, locale, network, user defaults, the decoded app header, the tracker, config, the
 * current section, location and geocoder. SetUp and TearDown reset those singletons and restore
 * the default QLocale. Some values are kept after their first successful read and others are read
 * again each time. Unknown or unavailable ones give the localized not-found text.
 * setSourceForTesting swaps a built-in's source so tests can inject values or count reads.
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
#include "Utils/BinaryReader.h"
#include "support/HeaderWriter.h"
#include "support/ShadingWriter.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Platform/Location/Geocoder.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/TestHome.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace player;

namespace {

using GVM = GlobalVariablesManager;

class GlobalVariablesManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GVM::resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
        App::sharedInstance().resetForTesting();
        CleverTapTracker::sharedInstance()->resetForTesting();
        savedLocale = QLocale();
    }
    void TearDown() override
    {
        QLocale::setDefault(savedLocale);
        platform::Locale::setCurrentForTesting(std::nullopt);
        platform::NetworkMonitor::shared().simulateConnectionForTesting(std::nullopt);
        LocationManager::sharedInstance().resetForTesting();
        platform::Screen::main().setLandscape(false);
        platform::Device::current().resetForTesting();
        GVM::resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
        App::sharedInstance().resetForTesting();
        CleverTapTracker::sharedInstance()->resetForTesting();
    }
    // The text given for any placeholder whose value is unknown or unavailable.
    static QString notFound() { return GVM::fdNotFoundVariableValue(); }
    static std::optional<QString> defaults(const QString& key) { return platform::UserDefaults::standard().string(key); }
    // The pattern is anchored at both ends, so the text must be non-empty and contain only ASCII
    // digits.
    static bool allDigits(const QString& text)
    {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        return digits.match(text).hasMatch();
    }

    testsupport::TestHome home;
    QLocale savedLocale;
};

TEST_F(GlobalVariablesManagerTest, NotFoundTextIsTheLocalizedUnknown)
{
    EXPECT_EQ(notFound(), L10n::unknown());
    EXPECT_FALSE(notFound().isEmpty());
}

TEST_F(GlobalVariablesManagerTest, IdentifierLists)
{
    const QStringList& all = GVM::availableIdentifiers();
    // The list has exactly 39 entries in a fixed order: "{session}" first, "{fcmToken}" last,
    // "{sectionName}" at index 3 and "{os}" at index 31.
    ASSERT_EQ(all.size(), 39);
    EXPECT_EQ(all.first(), "{session}");
    EXPECT_EQ(all.last(), "{fcmToken}");
    EXPECT_EQ(all.indexOf("{sectionName}"), 3);
    EXPECT_EQ(all.indexOf("{os}"), 31);
    EXPECT_EQ(GVM::locationIdentifiers(), QStringList{"{location}"});
    // Every placemark identifier must also appear among the available identifiers.
    for (const QString& placemark : GVM::placemarkIdentifiers())
        EXPECT_TRUE(all.contains(placemark)) << placemark.toStdString();
}

TEST_F(GlobalVariablesManagerTest, Replacement)
{
    // var.x holds the text "{os}", so cases can check that an inserted value is not expanded a
    // second time.
    VariableManager::sharedInstance().put("var.x", "{os}");
    VariableManager::sharedInstance().put("var.name", "John Smith & Co");
    GVM::setSourceForTesting("sectionName", [] { return std::optional<QString>("{os}"); });

    struct Case {
        QString text;
        bool urlEncoded;
        QString expected;
    };
    // Percent-encoded braces in either hex case are decoded and replaced. Names are case
    // sensitive, and unknown or unclosed ones stay. Known but unavailable sources give the
    // not-found text, an unset "var." name gives "null", and "{{os}}" keeps its outer braces
    // around "ios".
    const Case cases[] = {
        {"", false, ""},
        {"Hello", false, "Hello"},
        {"a%20b", false, "a%20b"},
        // Escapes around the placeholders keep their meaning.
        {"a%20b {os}", false, "a%20b ios"},
        {"?q=%26x&os={os}", true, "?q=%26x&os=ios"},
        {"50% {os}", false, "50% ios"},
        {"{custom_variable}|{phoneNumber}", false, notFound() + "|" + notFound()},
        {"{APPID} {unknown} {os", false, "{APPID} {unknown} {os"},
        {"{os}{os}", false, "iosios"},
        {"{{os}}", false, "{ios}"},
        {"%7Bos%7D/%7bos%7d", false, "ios/ios"},
        {"{var.never}", false, "null"},
        // Inserted values are never read again, whichever family they come from.
        {"{var.x}", false, "{os}"},
        {"{var.x} {os}", false, "{os} ios"},
        {"{sectionName}", false, "{os}"},
        {"{sectionName} {os}", false, "{os} ios"},
        {"n={var.name}", false, "n=John Smith & Co"},
        {"n={var.name}", true, "n=John%20Smith%20%26%20Co"},
        {"s={sectionName}&os={os}", true, "s=%7Bos%7D&os=ios"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GVM::replaceGlobalVariables(c.text, c.urlEncoded), c.expected)
            << c.text.toStdString() << (c.urlEncoded ? " (encoded)" : "");
    // Absent text gives an absent result rather than an empty string.
    EXPECT_EQ(GVM::replaceGlobalVariables(std::nullopt, false), std::nullopt);
}

TEST_F(GlobalVariablesManagerTest, EncodedValuesCannotAddQueryParameters)
{
    GVM::setSourceForTesting("sectionName", [] { return std::optional<QString>("a=1&b=2#c%"); });
    // With encoding, "=", "&", "#" and "%" in the value are escaped, so the query still carries
    // only the parameters s and t.
    EXPECT_EQ(GVM::replaceGlobalVariables("http://h/p?s={sectionName}&t=1", true),
              "http://h/p?s=a%3D1%26b%3D2%23c%25&t=1");
}

TEST_F(GlobalVariablesManagerTest, ValuesAreComputedOnlyForBuiltInsInTheTextAndOncePerCall)
{
    int reads = 0;
    GVM::setSourceForTesting("sectionName", [&] {
        ++reads;
        return std::optional<QString>("S");
    });
    // The sectionName source is never read for text that doesn't name it. Two uses of
    // "{sectionName}" in one call read it only once.
    EXPECT_EQ(GVM::replaceGlobalVariables("{var.a} {os} {appId}", false), "null ios " + notFound());
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(GVM::replaceGlobalVariables("{sectionName}-{sectionName}", false), "S-S");
    EXPECT_EQ(reads, 1);
}

TEST_F(GlobalVariablesManagerTest, DeviceValues)
{
    struct Case {
        platform::DeviceKind kind;
        QString key;
        QString expected;
    };
    const Case cases[] = {
        {platform::DeviceKind::phone, "{os}", "ios"},
        {platform::DeviceKind::phone, "{screenSize}", "375x667"},
        {platform::DeviceKind::phone, "{density}", "2.0"},
        {platform::DeviceKind::phone, "{densityRatio}", "2.00"},
        {platform::DeviceKind::phone, "{screenInches}", "4.7\""},
        {platform::DeviceKind::tablet, "{screenSize}", "768x1024"},
        {platform::DeviceKind::tablet, "{screenInches}", "9.7\""},
        {platform::DeviceKind::notchPhone, "{density}", "3.0"},
        {platform::DeviceKind::notchPhone, "{densityRatio}", "3.00"},
    };
    for (const Case& c : cases) {
        // Resets before each case so a value kept from the previous device kind cannot answer for
        // the next one.
        GVM::resetForTesting();
        platform::Device::current().setKind(c.kind);
        EXPECT_EQ(GVM::value(c.key), c.expected) << c.key.toStdString();
    }
    // "{deviceType}" and "{mobileCode}" give the same text, and none of these three device values
    // falls back to not-found.
    EXPECT_EQ(GVM::value("{deviceType}"), GVM::value("{mobileCode}"));
    EXPECT_NE(GVM::value("{deviceType}"), notFound());
    EXPECT_NE(GVM::value("{osversion}"), notFound());
    EXPECT_NE(GVM::value("{deviceInfo}"), notFound());
}

TEST_F(GlobalVariablesManagerTest, NumbersIgnoreACommaLocale)
{
    // The German default locale uses a comma as its decimal point, yet the numbers below still use
    // a dot. Their formatting does not follow the default QLocale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_EQ(QLocale().decimalPoint(), ",");
    EXPECT_EQ(GVM::value("{density}"), "2.0");
    EXPECT_EQ(GVM::value("{densityRatio}"), "2.00");
    EXPECT_EQ(GVM::value("{screenInches}"), "4.7\"");
    EXPECT_EQ(GVM::value("{screenSize}"), "375x667");
    GVM::setSourceForTesting("appBuildTime", [] { return std::optional<QString>(QString::number(1234567)); });
    // A large injected number comes back without any group separators.
    EXPECT_EQ(GVM::value("{appBuildTime}"), "1234567");
}

TEST_F(GlobalVariablesManagerTest, AppHeaderAndTrackerValues)
{
    // Before any app header is decoded, the app values are unknown, and so is the tracker id
    // before it is set.
    EXPECT_EQ(GVM::value("{appId}"), notFound());
    EXPECT_EQ(GVM::value("{appVersion}"), notFound());
    EXPECT_EQ(GVM::value("{clevertapId}"), notFound());

    testsupport::AppFileWriter writer;
    testsupport::HeaderFields header;
    header.appId = "4711";
    // The header has no version and a negative build time, so "{appVersion}" stays not-found and
    // "{appBuildTime}" reads "-5".
    header.version = std::nullopt;
    header.buildTime = -5;
    testsupport::writeHeader(writer, header);
    BinaryReader reader(writer.data());
    ASSERT_TRUE(App::sharedInstance().decodeAppProperties(reader));
    CleverTapTracker::sharedInstance()->setCleverTapId("ct-1");

    EXPECT_EQ(GVM::value("{appId}"), "4711");
    EXPECT_EQ(GVM::value("{appBuildTime}"), "-5");
    EXPECT_EQ(GVM::value("{appVersion}"), notFound());
    EXPECT_EQ(GVM::value("{clevertapId}"), "ct-1");
}

TEST_F(GlobalVariablesManagerTest, DefaultStyleColours)
{
    Section::setDefaultStyle(std::nullopt);
    // With no default style set, the background colour is unknown.
    EXPECT_EQ(GVM::value("{defaultBackgroundColor}"), notFound());

    testsupport::AppFileWriter w;
    // Shading 0 is a solid colour and shading 1 is a default fixture without a plain colour.
    testsupport::writeShadingTable(w, {testsupport::ShadingFixture::solid(QColor(0x11, 0x22, 0x33)),
                                       testsupport::ShadingFixture{}});
    BinaryReader reader(w.data());
    ASSERT_TRUE(ShadingManager::sharedInstance().decode(reader));
    SectionStyle style;
    style.backgroundShading = 0;
    style.fontShading = 1; // a shading without a plain colour
    Section::setDefaultStyle(style);
    const QString background = GVM::value("{defaultBackgroundColor}");
    EXPECT_EQ(background, ShadingManager::sharedInstance().shading(0)->colorHexString());
    EXPECT_TRUE(background.startsWith("#112233", Qt::CaseInsensitive)) << background.toStdString();
    // A font shading that exists but has no plain colour gives an empty string, not the not-found
    // text.
    EXPECT_EQ(GVM::value("{defaultTextColor}"), "");

    // Resets so the new style is read again rather than answered from the value kept earlier. A
    // font shading of -1 then gives not-found.
    GVM::resetForTesting();
    style.fontShading = -1;
    Section::setDefaultStyle(style);
    EXPECT_EQ(GVM::value("{defaultTextColor}"), notFound());

    Section::setDefaultStyle(std::nullopt);
    ShadingManager::sharedInstance().resetForTesting();
}

TEST_F(GlobalVariablesManagerTest, AdIdIsUnknownUntilTheConfigurationGivesOne)
{
    Config::resetForTesting();
    // The ad id is unknown until the config provides one.
    EXPECT_EQ(GVM::value("{appAdId}"), notFound());
    Config::setIdAd(42);
    EXPECT_EQ(GVM::value("{appAdId}"), "42");
    // Once "42" has been given, a later id does not change the answer.
    Config::setIdAd(7);
    EXPECT_EQ(GVM::value("{appAdId}"), "42");
    Config::resetForTesting();
}

TEST_F(GlobalVariablesManagerTest, LanguageIsRegionThenLanguage)
{
    platform::Locale::setCurrentForTesting("es_ES");
    // The region code comes first, then a dash, then the language code: "es_ES" becomes "ES-es".
    EXPECT_EQ(GVM::value("{language}"), "ES-es");

    GVM::resetForTesting();
    platform::Locale::setCurrentForTesting("de");
    EXPECT_EQ(GVM::value("{language}"), notFound());
    // Nothing was kept, so a later locale shows.
    platform::Locale::setCurrentForTesting("de_AT");
    EXPECT_EQ(GVM::value("{language}"), "AT-de");
    platform::Locale::setCurrentForTesting("fr_FR");
    // Once a language has been given, a later locale change does not alter it.
    EXPECT_EQ(GVM::value("{language}"), "AT-de");
}

TEST_F(GlobalVariablesManagerTest, CachedValuesKeepTheirFirstText)
{
    EXPECT_EQ(GVM::value("{screenSize}"), "375x667");
    // "{screenSize}" is kept after its first read, so switching the screen to landscape leaves it
    // unchanged.
    platform::Screen::main().setLandscape(true);
    EXPECT_EQ(GVM::value("{screenSize}"), "375x667");

    std::optional<QString> appId;
    int reads = 0;
    GVM::setSourceForTesting("appId", [&] {
        ++reads;
        return appId;
    });
    EXPECT_EQ(GVM::value("{appId}"), notFound());
    EXPECT_EQ(GVM::value("{appId}"), notFound());
    EXPECT_EQ(reads, 2); // nothing was remembered
    appId = "app-1";
    EXPECT_EQ(GVM::value("{appId}"), "app-1");
    appId = "app-2";
    // A found value is kept, so the source is not read again and the count stays at 3.
    EXPECT_EQ(GVM::value("{appId}"), "app-1");
    EXPECT_EQ(reads, 3);
}

TEST_F(GlobalVariablesManagerTest, LiveValuesFollowTheirSources)
{
    auto& defaults = platform::UserDefaults::standard();
    // Token values are read live from user defaults, so each change shows at once.
    EXPECT_EQ(GVM::value("{token}"), notFound());
    defaults.set(Constants::UserDefaults::deviceToken, "t1");
    EXPECT_EQ(GVM::value("{token}"), "t1");
    defaults.set(Constants::UserDefaults::deviceToken, "t2");
    EXPECT_EQ(GVM::value("{token}"), "t2");

    defaults.set(Constants::UserDefaults::fcmToken, "f1");
    EXPECT_EQ(GVM::value("{fcmToken}"), "f1");
    defaults.set(Constants::UserDefaults::fcmToken, "f2");
    EXPECT_EQ(GVM::value("{fcmToken}"), "f2");

    auto& network = platform::NetworkMonitor::shared();
    // The data connection follows the simulated network state on each lookup.
    network.simulateConnectionForTesting(platform::ConnectionKind::wifi);
    EXPECT_EQ(GVM::value("{dataConnection}"), network.description(platform::ConnectionKind::wifi));
    network.simulateConnectionForTesting(platform::ConnectionKind::none);
    EXPECT_EQ(GVM::value("{dataConnection}"), network.description(platform::ConnectionKind::none));

}

TEST_F(GlobalVariablesManagerTest, SectionNameFollowsTheCurrentSection)
{
    auto& sections = SectionManager::sharedInstance();
    sections.resetForTesting();
    // With no current section, the section name is unknown.
    EXPECT_EQ(GVM::value("{sectionName}"), notFound());
    auto home = std::make_shared<Section>(0);
    home->sectionName = "Home";
    sections.setCurrentSection(home);
    EXPECT_EQ(GVM::value("{sectionName}"), "Home");
    auto unnamed = std::make_shared<Section>(1);
    sections.setCurrentSection(unnamed);
    // A section with no name gives the not-found text rather than the previous section's name.
    EXPECT_EQ(GVM::value("{sectionName}"), notFound());
    sections.resetForTesting();
}

// Answers every lookup at once with one place.
class FixedGeocoder : public platform::Geocoder {
public:
    explicit FixedGeocoder(platform::Placemark placemark) : placemark_(std::move(placemark)) {}
    // Ignores the coordinates and any other lookup argument, and calls onSuccess at once with the
    // stored place. It never reports a failure.
    void reverseGeocode(double, double, int, Success onSuccess, Failure) override { onSuccess({placemark_}); }

private:
    platform::Placemark placemark_;
};

TEST_F(GlobalVariablesManagerTest, PositionAndPlaceFollowTheLocationService)
{
    auto& locations = LocationManager::sharedInstance();
    locations.resetForTesting();
    // Before any location fix, every location and placemark key gives not-found.
    for (const QString& key : GVM::locationIdentifiers() + GVM::placemarkIdentifiers())
        EXPECT_EQ(GVM::value(key), notFound()) << key.toStdString();

    platform::Location here;
    here.latitude = 41.3851;
    here.longitude = 2.1734;
    locations.setSource(std::make_shared<platform::FixedLocationSource>(here));
    bool located = false;
    locations.getLocation([&](const auto&, const auto&) { located = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return located; }));
    // The location is the latitude and longitude joined by a comma.
    EXPECT_EQ(GVM::value("{location}"), "41.3851,2.1734");
    // A fix alone gives no place names; they need a completed reverse geocode.
    EXPECT_EQ(GVM::value("{locality}"), notFound());

    platform::Placemark place;
    place.name = "Carrer Major 1";
    place.country = "Spain";
    place.isoCountryCode = "ES";
    place.postalCode = "08870";
    place.locality = "Sitges";
    place.administrativeArea = "Catalonia";
    locations.setGeocoder(std::make_shared<FixedGeocoder>(place));
    bool placed = false;
    locations.getPlacemark([&](const auto&, const auto&) { placed = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return placed; }));
    // "{address}" comes from the placemark's name, and the other keys each map to one placemark
    // field.
    EXPECT_EQ(GVM::replaceGlobalVariables("{address}|{postalCode} {locality}|{ISOCountry}|{country}|{adminArea}", false),
              "Carrer Major 1|08870 Sitges|ES|Spain|Catalonia");
    // Placemark fields left unset give the not-found text.
    EXPECT_EQ(GVM::value("{sublocality}"), notFound());
    EXPECT_EQ(GVM::value("{subAdminArea}"), notFound());
}

TEST_F(GlobalVariablesManagerTest, SourcesThisDeviceLacksGiveTheNotFoundText)
{
    // The empty key is included and also gives not-found.
    for (const char* key : {"{ADSID}", "{carrierName}", "{carrierCode}",
                            "{carrierCountry}", "{phoneNumber}", "{custom_variable}", "{x}", ""})
        EXPECT_EQ(GVM::value(key), notFound()) << key;
}

TEST_F(GlobalVariablesManagerTest, FirstLaunchMakesARandomDeviceIdAndATimedSession)
{
    // Before any id is built, both the device id and the session are unknown.
    EXPECT_EQ(GVM::fd_instance(), notFound());
    EXPECT_EQ(GVM::fd_session(), notFound());

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Building stores a 13-digit id in user defaults. The session has 29 digits and begins with a
    // millisecond timestamp taken no earlier than before. Reading "{instance}" gives a 26-digit id
    // that starts with the stored 13 digits and is written back in its place.
    GVM::buildUniqueDeviceId();
    const std::optional<QString> stored = defaults(Constants::UserDefaults::uniqueDeviceID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 13);
    EXPECT_TRUE(allDigits(*stored));

    const QString session = GVM::value("{session}");
    EXPECT_EQ(session.size(), 29);
    EXPECT_TRUE(allDigits(session));
    EXPECT_GE(session.left(13).toLongLong(), before);
    EXPECT_EQ(GVM::fd_session(), session);

    const QString instance = GVM::value("{instance}");
    EXPECT_EQ(instance.size(), 26);
    EXPECT_TRUE(allDigits(instance));
    EXPECT_TRUE(instance.startsWith(*stored));
    EXPECT_EQ(defaults(Constants::UserDefaults::uniqueDeviceID), instance);
    EXPECT_EQ(GVM::fd_instance(), instance);

    // The next launch keeps the device id and starts a new session.
    GVM::resetForTesting();
    // Reloads the defaults so the next build reads the stored id back, as a new launch would.
    platform::UserDefaults::standard().reload();
    GVM::buildUniqueDeviceId();
    EXPECT_EQ(GVM::fd_instance(), instance);
    EXPECT_NE(GVM::fd_session(), session);
}

TEST_F(GlobalVariablesManagerTest, DeviceIdsDifferBetweenInstallationsAndLongIdsStay)
{
    auto& defaults = platform::UserDefaults::standard();
    GVM::buildUniqueDeviceId();
    const QString first = GVM::fd_instance();
    // Removing the stored id makes the next build produce a new, different one.
    defaults.remove(Constants::UserDefaults::uniqueDeviceID);
    GVM::buildUniqueDeviceId();
    EXPECT_NE(GVM::fd_instance(), first);

    // A stored 20-digit id is kept exactly as stored, neither cut nor extended.
    defaults.set(Constants::UserDefaults::uniqueDeviceID, "12345678901234567890");
    GVM::buildUniqueDeviceId();
    EXPECT_EQ(GVM::fd_instance(), "12345678901234567890");
}

TEST_F(GlobalVariablesManagerTest, PlaceholderTests)
{
    struct Case {
        std::optional<QString> text;
        bool global, location, placemark;
    };
    // A lone "}" already counts as a global variable. "{Location}" fails the location test because
    // names are case sensitive. A placemark name counts as global but not as a location.
    const Case cases[] = {
        {std::nullopt, false, false, false},
        {"", false, false, false},
        {"plain", false, false, false},
        {"}", true, false, false},
        {"at {location}", true, true, false},
        {"{Location}", true, false, false},
        {"in {locality}, {country}", true, false, true},
        // Tests look at the text as given, without decoding it.
        {"%7Blocation%7D", false, false, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.text.value_or("<absent>").toStdString();
        EXPECT_EQ(GVM::hasGlobalVariables(c.text), c.global) << name;
        EXPECT_EQ(GVM::hasLocationVariables(c.text), c.location) << name;
        EXPECT_EQ(GVM::hasPlacemarkVariables(c.text), c.placemark) << name;
    }
}

} // namespace
