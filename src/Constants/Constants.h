#pragma once

#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Device.h"

#include <QString>

// The service's hosts are settings of the build (cache variables in CMakeLists.txt).
#if !defined(PLAYER_FILE_SERVER_HOST) || !defined(PLAYER_CMS_HOST) || !defined(PLAYER_CMS_DEV_HOST) \
    || !defined(PLAYER_PUSH_REGISTRATION_HOST) || !defined(PLAYER_WEB_HOST) || !defined(PLAYER_STATISTICS_HOST)
#error "the service hosts are defined by the build"
#endif

// Names and numbers that several components must agree on.
namespace player::Constants {

// Format versions of the app-definition file.
namespace Tekra {
inline constexpr int v2_0_0 = 2;
inline constexpr int v3_0_0 = 3;
} // namespace Tekra

namespace Faldimore {
// Host name only. The file server's old plain-HTTP addresses
// ("http://" host ":8080/") use this same host.
inline const QString driveURLSource = QStringLiteral(PLAYER_FILE_SERVER_HOST);
// The file server's old plain-HTTP root and the HTTPS root that replaced it.
inline const QString driveURLLegacyRoot = QStringLiteral("http://" PLAYER_FILE_SERVER_HOST ":8080/");
inline const QString driveURLRoot = QStringLiteral("https://" PLAYER_FILE_SERVER_HOST "/");
inline const QString notificationRegistrationURL =
    QStringLiteral("https://" PLAYER_PUSH_REGISTRATION_HOST "/api/registrations");
inline const QString cms = QStringLiteral(PLAYER_CMS_HOST);
inline const QString cmsDev = QStringLiteral(PLAYER_CMS_DEV_HOST);
inline const QString bannerURL = QStringLiteral("http://" PLAYER_WEB_HOST "/banner-apps.php/");
inline const QString statisticsServerURL = QStringLiteral("https://" PLAYER_STATISTICS_HOST "/installations/");
} // namespace Faldimore

// User-default keys of the saved configuration.
namespace Config {
inline const QString appHasAdsKey = QStringLiteral("AppHasAdsKey");
inline const QString appIdAdKey = QStringLiteral("AppIdAdKey");
inline const QString appGAIIDKey = QStringLiteral("AppGAIID");
inline const QString appPreloadEnabledKey = QStringLiteral("AppPreloadEnabled");
inline const QString appCTPIDKey = QStringLiteral("AppCTPID");
inline const QString appCTPTokenKey = QStringLiteral("AppCTPToken");
inline const QString idUserKey = QStringLiteral("IdUserKey");
inline const QString serverDateKey = QStringLiteral("ServerDateKey");
} // namespace Config

// Lengths in points.
namespace Sizes {
inline constexpr double statusBarHeight = 20.0;

// Height of the status strip in any orientation but portrait: a phone hides it
// there, a tablet keeps it. Asked of the device each time, so a turn of the
// screen after the first read cannot leave a stale answer behind.
double statusBarLandscapeHeight(platform::DeviceKind kind);
double statusBarLandscapeHeight();

double menuOptionHeight(platform::DeviceKind kind);
double menuOptionHeight();

double bannerHeight(platform::DeviceKind kind);
double bannerHeight();
} // namespace Sizes

// Fractions of the screen diagonal (in points) used as system font sizes.
namespace FontSizes {
inline constexpr float tiny = 0.02f;
inline constexpr float small = 0.025f;
inline constexpr float medium = 0.035f;
inline constexpr float big = 0.045f;
inline constexpr float gigant = 0.055f;
} // namespace FontSizes

// Names on the default notification centre.
namespace Notifications {
inline const QString appDecodedSuccessfully = QStringLiteral("AppDecodedSuccessfullyNotification");
inline const QString mediaEventReceivedNotification = QStringLiteral("MPMediaEventReceivedEvent");
inline const QString locationUsageNotification = QStringLiteral("LocationUsageNotification");
inline const QString locationUpdateNotification = QStringLiteral("LocationUpdateNotification");
inline const QString placemarkUpdateNotification = QStringLiteral("PlacemarkUpdateNotification");
inline const QString myLocationAction = QStringLiteral("MyLocation");
inline const QString setAction = QStringLiteral("Set");
inline const QString collectionUpdated = QStringLiteral("CollectionUpdatedNotification");
// Rows of a result read in the background have arrived; the collection is the object.
inline const QString collectionGrew = QStringLiteral("CollectionGrewNotification");
} // namespace Notifications

// Tracking event names.
namespace Tracking {
inline const QString section = QStringLiteral("Open Section");
inline const QString dataview = QStringLiteral("Open View");
inline const QString command = QStringLiteral("command");
} // namespace Tracking

// User-default keys outside the saved configuration.
namespace UserDefaults {
inline const QString appVersion = QStringLiteral("appVersion");
inline const QString uniqueDeviceID = QStringLiteral("UniqueDeviceID");
inline const QString registeredForRemoteNotifications = QStringLiteral("plovNotificationsRegistered");
inline const QString deviceToken = QStringLiteral("deviceToken");
inline const QString fcmToken = QStringLiteral("fcmToken");
inline const QString cookies = QStringLiteral("cookies");
} // namespace UserDefaults

// Seconds.
namespace Network {
inline constexpr double timeout = 10.0;
inline constexpr double resourceTimeout = 300.0;
// The largest reply each use accepts; a larger one fails its load.
// A podcast's feed with years of show notes passes 8 MB; phones' readers take such feeds whole.
inline constexpr qint64 feedMaxBytes = 32LL << 20;
inline constexpr qint64 mediaMaxBytes = 32LL << 20;
inline constexpr qint64 configurationMaxBytes = 2LL << 20;
inline constexpr qint64 collectionMaxBytes = 128LL << 20;
} // namespace Network

namespace Ads {
inline constexpr double adBannerTimeout = 4.0;
inline const QString lastReadKey = QStringLiteral("LastReadKey");
inline const QString adConfigKey = QStringLiteral("AdConfigKey");
} // namespace Ads

// The one shared formatter: made at first use in the device's locale and time zone.
platform::DateFormatter& dateFormatter();

} // namespace player::Constants
