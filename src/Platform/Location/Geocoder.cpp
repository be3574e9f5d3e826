/*
 * Reverse geocoding over HTTP. reverseGeocode reads the process-wide service address under a
 * mutex, adds the lat, lon and format query items, and sends one uncached, size-limited,
 * time-bounded request through the shared HttpClient. It maps transport errors, non-200 statuses
 * and unparsable bodies to a LocationError. parseReply turns a reply body into zero or one places.
 * With no address the success handler gets an empty list on a later turn of the main queue.
 */
#include "Platform/Location/Geocoder.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// A reverse-geocoding answer is a few kilobytes; a longer one is not an answer.
constexpr qint64 maxReplyBytes = 256 * 1024;

// Guards the address that the static setter and getter share.
std::mutex addressMutex;
std::optional<QUrl> address;

// Returns the first non-empty string among the keys, in the order given; an absent or non-string
// value converts to an empty string and is skipped.
std::optional<QString> field(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        QString value = object.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

} // namespace

Geocoder::Geocoder() = default;
Geocoder::~Geocoder() = default;

void Geocoder::setServiceAddress(const std::optional<QUrl>& newAddress)
{
    std::lock_guard lock(addressMutex);
    address = newAddress;
}

std::optional<QUrl> Geocoder::serviceAddress()
{
    std::lock_guard lock(addressMutex);
    return address;
}

std::optional<std::vector<std::optional<Placemark>>> Geocoder::parseReply(const QByteArray& body)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Malformed JSON or a top-level array is not a reply: nullopt, which reverseGeocode reports as
    // an invalid reply.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject reply = document.object();
    std::vector<std::optional<Placemark>> places;
    // An "error" member means nothing is at the position: an empty list, which counts as success.
    if (reply.contains(QLatin1String("error")))
        return places;
    // An object without an "address" object still counts as one place, but one with no placemark.
    if (!reply.value(QLatin1String("address")).isObject()) {
        places.push_back(std::nullopt);
        return places;
    }
    QJsonObject a = reply.value(QLatin1String("address")).toObject();
    Placemark placemark;
    placemark.thoroughfare = field(a, {"road", "pedestrian", "footway"});
    placemark.subThoroughfare = field(a, {"house_number"});
    placemark.name = field(reply, {"name"});
    // Fallback name: road "High Street" with house_number "12" gives "High Street 12"; without a
    // number it is just the road.
    if (!placemark.name && placemark.thoroughfare)
        placemark.name = placemark.subThoroughfare ? *placemark.thoroughfare + QLatin1Char(' ') + *placemark.subThoroughfare
                                                   : *placemark.thoroughfare;
    placemark.locality = field(a, {"city", "town", "village", "hamlet", "municipality"});
    placemark.subLocality = field(a, {"suburb", "neighbourhood", "quarter", "city_district"});
    placemark.administrativeArea = field(a, {"state", "region"});
    placemark.subAdministrativeArea = field(a, {"county", "state_district", "province"});
    placemark.postalCode = field(a, {"postcode"});
    placemark.country = field(a, {"country"});
    // A lower-case code such as "de" becomes "DE".
    if (auto code = field(a, {"country_code"}))
        placemark.isoCountryCode = code->toUpper();
    places.push_back(placemark);
    return places;
}

void Geocoder::reverseGeocode(double latitude, double longitude, int timeoutMs, Success onSuccess,
                              Failure onFailure)
{
    // The address is read once, so a setServiceAddress during this call cannot change the lookup
    // halfway.
    std::optional<QUrl> base = serviceAddress();
    if (!base) {
        // Even with nothing to ask, the handler runs on a later turn of the main queue, after this
        // call returns, as a network answer would.
        DispatchQueue::main().async([onSuccess] {
            if (onSuccess)
                onSuccess({});
        });
        return;
    }
    QUrl url = *base;
    // Building the query from the URL keeps any items already in the configured address and
    // appends the new ones after them.
    QUrlQuery query(url);
    // Fixed notation with 7 decimals avoids exponent form and resolves about 1 cm of latitude.
    query.addQueryItem(QStringLiteral("lat"), QString::number(latitude, 'f', 7));
    query.addQueryItem(QStringLiteral("lon"), QString::number(longitude, 'f', 7));
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    url.setQuery(query);
    HttpRequest request = HttpRequest::get(url);
    // The lookup's own time bounds the silence and the whole transfer alike.
    const double seconds = std::max(1, timeoutMs) / 1000.0;
    request.timeoutSeconds = seconds;
    request.resourceTimeoutSeconds = seconds;
    request.maxBodyBytes = maxReplyBytes;
    // The address of a position is personal and asked for when the position
    // may have changed: never kept, never an old answer.
    request.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
    request.storesReply = false;
    request.headers.append(qMakePair(QByteArray("User-Agent"), QByteArray("player")));
    HttpClient::shared().send(request, [onSuccess, onFailure](const HttpResponse& response) {
        // Transport errors are sorted first: a timeout maps to timeout, an oversize body to an
        // invalid reply, and anything else to a network failure carrying the status code.
        switch (response.errorKind) {
        case HttpErrorKind::none:
            break;
        case HttpErrorKind::timedOut:
            if (onFailure)
                onFailure({LocationError::Code::timeout, QStringLiteral("The geocoding service did not answer in time")});
            return;
        case HttpErrorKind::tooLarge:
            if (onFailure)
                onFailure({LocationError::Code::network, QStringLiteral("The geocoding service sent no valid reply")});
            return;
        default:
            if (onFailure)
                onFailure({LocationError::Code::network,
                           QStringLiteral("The geocoding service failed (HTTP %1)").arg(response.statusCode)});
            return;
        }
        // A transfer without error can still carry a non-200 status, which is a failure too.
        if (response.statusCode != 200) {
            if (onFailure)
                onFailure({LocationError::Code::network,
                           QStringLiteral("The geocoding service failed (HTTP %1)").arg(response.statusCode)});
            return;
        }
        auto places = parseReply(response.body);
        if (!places) {
            if (onFailure)
                onFailure({LocationError::Code::network, QStringLiteral("The geocoding service sent no valid reply")});
            return;
        }
        if (onSuccess)
            onSuccess(*places);
    });
}

} // namespace platform
