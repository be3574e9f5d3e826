#include "Platform/Location/Geocoder.h"

#include "Platform/Foundation/DispatchQueue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// A reverse-geocoding answer is a few kilobytes; a longer one is not an answer.
constexpr qint64 maxReplyBytes = 256 * 1024;

std::mutex addressMutex;
std::optional<QUrl> address;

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
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject reply = document.object();
    std::vector<std::optional<Placemark>> places;
    if (reply.contains(QLatin1String("error")))
        return places;
    if (!reply.value(QLatin1String("address")).isObject()) {
        places.push_back(std::nullopt);
        return places;
    }
    QJsonObject a = reply.value(QLatin1String("address")).toObject();
    Placemark placemark;
    placemark.thoroughfare = field(a, {"road", "pedestrian", "footway"});
    placemark.subThoroughfare = field(a, {"house_number"});
    placemark.name = field(reply, {"name"});
    if (!placemark.name && placemark.thoroughfare)
        placemark.name = placemark.subThoroughfare ? *placemark.thoroughfare + QLatin1Char(' ') + *placemark.subThoroughfare
                                                   : *placemark.thoroughfare;
    placemark.locality = field(a, {"city", "town", "village", "hamlet", "municipality"});
    placemark.subLocality = field(a, {"suburb", "neighbourhood", "quarter", "city_district"});
    placemark.administrativeArea = field(a, {"state", "region"});
    placemark.subAdministrativeArea = field(a, {"county", "state_district", "province"});
    placemark.postalCode = field(a, {"postcode"});
    placemark.country = field(a, {"country"});
    if (auto code = field(a, {"country_code"}))
        placemark.isoCountryCode = code->toUpper();
    places.push_back(placemark);
    return places;
}

void Geocoder::reverseGeocode(double latitude, double longitude, int timeoutMs, Success onSuccess,
                              Failure onFailure)
{
    std::optional<QUrl> base = serviceAddress();
    if (!base) {
        DispatchQueue::main().async([onSuccess] {
            if (onSuccess)
                onSuccess({});
        });
        return;
    }
    if (!network_)
        network_ = std::make_unique<QNetworkAccessManager>();
    QUrl url = *base;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("lat"), QString::number(latitude, 'f', 7));
    query.addQueryItem(QStringLiteral("lon"), QString::number(longitude, 'f', 7));
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setTransferTimeout(std::max(1, timeoutMs));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("player"));
    QNetworkReply* reply = network_->get(request);
    // Qt's transfer time-out waits for silence, which a trickle never gives.
    QTimer::singleShot(std::max(1, timeoutMs), reply, [reply] { reply->abort(); });
    auto tooLarge = std::make_shared<bool>(false);
    // Bounded, the reply stops reading a little past the most an answer holds.
    reply->setReadBufferSize(2 * maxReplyBytes);
    auto check = [reply, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!*tooLarge && (reply->bytesAvailable() > maxReplyBytes || length.toLongLong() > maxReplyBytes)) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, onSuccess, onFailure, tooLarge] {
        reply->deleteLater();
        int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLarge) {
            if (onFailure)
                onFailure({LocationError::Code::network, QStringLiteral("The geocoding service sent no valid reply")});
            return;
        }
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
            if (onFailure)
                onFailure({LocationError::Code::timeout, QStringLiteral("The geocoding service did not answer in time")});
            return;
        }
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            if (onFailure)
                onFailure({LocationError::Code::network,
                           QStringLiteral("The geocoding service failed (HTTP %1)").arg(status)});
            return;
        }
        auto places = parseReply(reply->readAll());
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
