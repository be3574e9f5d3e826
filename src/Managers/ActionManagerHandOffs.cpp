/*
 * Carries out the manager's hand-offs to the desktop: calls, messages, the browser, sharing, maps,
 * media and notifications. Addresses go to the shared UrlOpener, and handOff shows an error alert
 * over the top screen of the section navigation when nothing takes one. Confirmations and sheets
 * are presented on the top screen, or on the window's root screen for calls. When that screen is
 * missing, nothing happens. Coordinates in map addresses are written as the shortest text of the
 * 32-bit float.
 */
#include "Managers/ActionManager.h"

#include "Controllers/SectionNavigationController.h"
#include "Delegate/AppDelegate.h"
#include "Generated/L10n.h"
#include "Managers/LocationManager.h"
#include "Managers/SectionManager.h"
#include "Utils/PlovantaPath.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DeviceModel.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/UrlComponents.h"
#include "Platform/Notifications/NotificationService.h"
#include "Platform/Services/UrlOpener.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/ActivityViewController.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Toast.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>
#include <charconv>

namespace player {

namespace {

platform::ViewController* topScreen()
{
    // Null when the section manager has no navigation controller yet.
    auto navigation = SectionManager::sharedInstance().navigationController();
    return navigation ? navigation->topViewController() : nullptr;
}

platform::ViewController* windowRoot()
{
    auto* application = platform::Application::shared();
    // Null unless there is an application, its delegate is an AppDelegate, and that delegate has a
    // window.
    auto* delegate = application ? dynamic_cast<AppDelegate*>(application->delegate()) : nullptr;
    return delegate && delegate->window() ? delegate->window()->rootViewController() : nullptr;
}

// The shortest text that reads back as the same 32-bit float.
QString floatText(double value)
{
    char buffer[32];
    // Converting to float first keeps the text short: 48.8566 is written as "48.8566", not as the
    // longer text of the double. Shortest float text fits well within 32 bytes.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Driving directions on the web map the app's maps are drawn from, from where
// the device is when that is known, else from a start the user types.
QUrl webMapDirections(double latitude, double longitude)
{
    QString from;
    // Without a known location `from` stays empty, and the route starts with "%3B", so the web map
    // asks for the start. With (1.5, 2.25) here and (3, 4) as the target, the route is
    // "1.5,2.25%3B3,4".
    if (const auto here = LocationManager::sharedInstance().currentLocation())
        from = floatText(here->latitude) + u',' + floatText(here->longitude);
    QUrl url(QStringLiteral("https://www.openstreetmap.org/directions"));
    // The ";" between the ends is encoded: some servers split queries at it.
    url.setQuery(QStringLiteral("engine=fossgis_osrm_car&route=") + from + QStringLiteral("%3B") + floatText(latitude)
                 + u',' + floatText(longitude));
    return url;
}

void anchorPopover(platform::ViewController& controller, const std::shared_ptr<platform::View>& anchor)
{
    // Only tablets get a popover anchor, set to the anchor's whole bounds. Callers pass a non-null
    // anchor.
    if (platform::Device::current().isTablet())
        controller.popoverPresentationController() = {anchor, anchor->bounds()};
}

bool isWebUrl(const QUrl& url)
{
    // The scheme is compared in lower case, so "HTTPS" also passes.
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

// Only what a media player plays: media on the web or shipped in the data
// folder; never another file of the user's, which a page could name.
bool isMediaUrl(const QUrl& url)
{
    if (isWebUrl(url))
        return true;
    if (!url.isLocalFile())
        return false;
    // Canonical paths resolve links and "..", and are empty for a file that does not exist, which
    // is then refused.
    const QString folder = QFileInfo(PlovantaPath::path()).canonicalFilePath();
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // The added '/' keeps a folder "/data" from matching a file "/database/x".
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QString ActionManager::callingDeviceModel()
{
    // On a phone the message names a computer; elsewhere it names this device's model.
    return platform::Device::current().isPhone() ? QStringLiteral("computer") : platform::DeviceModel::model();
}

void ActionManager::showErrorAlert(const QString& message)
{
    auto* top = topScreen();
    // Without a top screen the alert is dropped silently.
    if (!top)
        return;
    auto alert = platform::AlertController::make(L10n::error(), message, platform::AlertControllerStyle::alert);
    alert->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::cancel));
    top->present(alert, true);
}

bool ActionManager::handOff(const QUrl& url, const std::optional<QString>& failure)
{
    if (platform::UrlOpener::shared().openUrl(url))
        return true;
    // The caller's text replaces the default message only when it is given.
    showErrorAlert(failure.value_or(L10n::cannotOpenAddress()));
    return false;
}

void ActionManager::call(const QString& phone)
{
    QString digits = phone;
    // Only spaces are removed: "555 123 4567" dials "tel:5551234567", and dashes stay in the
    // address. The alert shows the number as given.
    digits.remove(u' ');
    const auto url = platform::urlFromString(QStringLiteral("tel:") + digits);
    if (!url)
        return;
    auto* root = windowRoot();
    if (!root)
        return;
    auto alert = platform::AlertController::make(L10n::call(), phone, platform::AlertControllerStyle::alert);
    alert->addAction(platform::AlertAction::make(QStringLiteral("Yes"), platform::AlertActionStyle::defaultStyle,
                                                 [url = *url](platform::AlertAction&) {
                                                     // The failure text is built only when Yes is tapped,
                                                     // and shows only if nothing opens the address.
                                                     handOff(url, L10n::notSupportCall(callingDeviceModel()));
                                                 }));
    alert->addAction(platform::AlertAction::make(QStringLiteral("No"), platform::AlertActionStyle::cancel));
    root->present(alert, true);
}

bool ActionManager::validate(const QString& phone)
{
    // Exactly three, three and four digits with dashes: "5551234567" and "(555) 123-4567" are
    // refused.
    static const QRegularExpression pattern(QStringLiteral("^\\d{3}-\\d{3}-\\d{4}$"));
    return pattern.match(phone).hasMatch();
}

void ActionManager::sendSMS(const QString& to, const QString& message)
{
    // An invalid number does nothing, without an alert.
    if (!validate(to))
        return;
    QString text = QStringLiteral("sms:") + to;
    // An empty message adds no body. When encoding fails, the body is empty.
    if (!message.isEmpty())
        text += QStringLiteral("?body=")
                + platform::PercentEncoding::encode(message, platform::PercentEncoding::Allowed::queryValue).value_or(QString());
    if (const auto url = platform::urlFromString(text))
        handOff(*url, L10n::notSupportSms(callingDeviceModel()));
}

void ActionManager::openSafari(const std::optional<QUrl>& url)
{
    if (!url)
        return;
    // The parameter may come from a page: the browser gets web addresses only.
    if (!isWebUrl(*url)) {
        LOG_WARNING(QStringLiteral("The browser opens web addresses only, not \"%1\" ones.").arg(url->scheme()));
        return;
    }
    handOff(*url);
}

void ActionManager::share(const std::vector<ShareElement>& elements, const std::shared_ptr<platform::View>& sourceView)
{
    if (elements.empty() || !sourceView)
        return;
    std::vector<platform::ActivityItem> items;
    for (const ShareElement& element : elements) {
        if (const auto* text = std::get_if<QString>(&element)) {
            // A text that starts with "http" but does not read as an address is shared as plain
            // text.
            if (text->startsWith(QStringLiteral("http")))
                if (auto url = platform::urlFromString(*text)) {
                    items.emplace_back(*url);
                    continue;
                }
            items.emplace_back(*text);
        } else {
            items.emplace_back(std::get<std::shared_ptr<const platform::Image>>(element));
        }
    }
    // The top screen is checked after the items are built; without one nothing is presented.
    auto* top = topScreen();
    if (!top)
        return;
    auto sheet = platform::ActivityViewController::make(std::move(items));
    anchorPopover(*sheet, sourceView);
    top->present(sheet, true);
}

void ActionManager::route(double latitude, double longitude, const std::optional<QString>& name,
                          const std::shared_ptr<platform::View>& sourceView)
{
    if (!sourceView)
        return;
    auto* top = topScreen();
    if (!top)
        return;
    // A sheet with no title or message and three choices. The closures copy the coordinates, the
    // name and the view pointer, so the view stays alive as long as the sheet does.
    auto sheet = platform::AlertController::make(std::nullopt, std::nullopt, platform::AlertControllerStyle::actionSheet);
    sheet->addAction(platform::AlertAction::make(
        QStringLiteral("Apple Maps"), platform::AlertActionStyle::defaultStyle,
        [=](platform::AlertAction&) { ActionManager::sharedInstance().openInAppleMaps(latitude, longitude, name); }));
    sheet->addAction(platform::AlertAction::make(
        QStringLiteral("Google Maps"), platform::AlertActionStyle::defaultStyle,
        [=](platform::AlertAction&) { ActionManager::sharedInstance().openInGoogleMaps(latitude, longitude, sourceView); }));
    sheet->addAction(platform::AlertAction::make(L10n::cancel(), platform::AlertActionStyle::cancel));
    anchorPopover(*sheet, sourceView);
    top->present(sheet, true);
}

void ActionManager::openInAppleMaps(double latitude, double longitude, const std::optional<QString>& name)
{
    // The desktop's maps program takes a place as a "geo:" address; the
    // label is the place name, encoded so that it can't change the query.
    const QString point = floatText(latitude) + u',' + floatText(longitude);
    QString text = QStringLiteral("geo:") + point;
    if (name)
        text += QStringLiteral("?q=") + point + u'('
                + platform::PercentEncoding::encode(*name, platform::PercentEncoding::Allowed::queryValue).value_or(QString())
                + u')';
    const auto url = platform::urlFromString(text);
    // An address that does not parse opens nothing, and no alert is shown.
    if (!url)
        return;
    auto& opener = platform::UrlOpener::shared();
    // Without a program for "geo:", the directions open on the web map, and handOff shows the
    // alert if that fails too.
    if (!opener.canOpenUrl(*url)) {
        handOff(webMapDirections(latitude, longitude));
        return;
    }
    handOff(*url);
}

void ActionManager::openInGoogleMaps(double latitude, double longitude, const std::shared_ptr<platform::View>& sourceView)
{
    auto& opener = platform::UrlOpener::shared();
    // The bare scheme is the probe for whether that maps program is present.
    if (!opener.canOpenUrl(QUrl(QStringLiteral("comgooglemaps://")))) {
        LOG_ERROR(QStringLiteral("No program opens the URL scheme comgooglemaps://"));
        // The same directions on that maps service's web pages.
        QUrl web(QStringLiteral("https://www.google.com/maps/dir/"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("api"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("destination"), floatText(latitude) + u',' + floatText(longitude));
        query.addQueryItem(QStringLiteral("travelmode"), QStringLiteral("driving"));
        web.setQuery(query);
        // This is opened directly rather than through handOff, so a failure shows a toast on the
        // view instead of an alert. No view means no toast.
        if (opener.canOpenUrl(web) && opener.openUrl(web))
            return;
        if (sourceView)
            platform::Toast::show(sourceView.get(), L10n::googleMapsNotInstalled());
        return;
    }
    // The empty start address leaves the start to the maps program.
    const QString text = QStringLiteral("comgooglemaps://?saddr=&daddr=") + floatText(latitude) + u','
                         + floatText(longitude) + QStringLiteral("&directionsmode=driving");
    if (auto url = platform::urlFromString(text))
        handOff(*url);
}

void ActionManager::player(const std::optional<QUrl>& url)
{
    if (!url)
        return;
    // Parameters may come from web pages: only media addresses go to the
    // desktop, never an address that would start some other program.
    if (!isMediaUrl(*url)) {
        // Refused addresses are only logged, and the user sees nothing.
        LOG_WARNING(QStringLiteral("The player plays web and file addresses only, not \"%1\" ones.").arg(url->scheme()));
        return;
    }
    handOff(*url);
}

void ActionManager::notify(const QString& title, const QString& message)
{
    platform::LocalNotification notification;
    // The title is the identifier, so a second notification with the same title within the second
    // replaces the first.
    notification.identifier = title;
    notification.title = title;
    notification.body = message;
    // It fires one second after now. An error from the service is only logged.
    platform::NotificationService::shared().add(notification, QDateTime::currentDateTime().addSecs(1),
                                                [](const std::optional<QString>& error) {
                                                    if (error)
                                                        LOG_ERROR(QStringLiteral("Error adding local notification request: ") + *error);
                                                });
}

} // namespace player
