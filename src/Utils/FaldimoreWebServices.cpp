/*
 * Registers a device's push token with the notification service. The address (the build constant,
 * or an override guarded by a mutex) and both inputs are checked first, and any failure there
 * calls the completion at once without sending anything. Otherwise a form post goes through the
 * shared HTTP client, and the response's status decides what the completion is told.
 */
#include "Utils/FaldimoreWebServices.h"

#include "Constants/Constants.h"
#include "Platform/Foundation/HttpClient.h"

#include <QUrl>
#include <mutex>

namespace player {

namespace {

// The override may be set and read from different threads, so both accesses take this lock.
std::mutex urlMutex;
std::optional<QString> urlOverride;

bool allOf(const QString& text, bool (*allowed)(QChar))
{
    // An empty text fails, so an empty token or app id is refused.
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!allowed(c))
            return false;
    return true;
}

} // namespace

QString FaldimoreWebServices::registrationText(const QString& appId, const QString& token)
{
    // The app id goes in unquoted and the token in quotes; the character checks on both keep any
    // quote or comma from changing this shape.
    return QStringLiteral("{idApp: ") + appId + QStringLiteral(", token:\"") + token +
           QStringLiteral("\", platform:\"ios\"}");
}

bool FaldimoreWebServices::isValidToken(const QString& token)
{
    return allOf(token, [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); });
}

bool FaldimoreWebServices::isValidAppId(const QString& appId)
{
    return allOf(appId, [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' ||
               c == u'_' || c == u'.';
    });
}

QString FaldimoreWebServices::registrationURL()
{
    std::lock_guard lock(urlMutex);
    return urlOverride.value_or(Constants::Faldimore::notificationRegistrationURL);
}

void FaldimoreWebServices::setRegistrationURL(const std::optional<QString>& url)
{
    std::lock_guard lock(urlMutex);
    urlOverride = url;
}

void FaldimoreWebServices::registerDeviceToken(const QString& token, const QString& appId, Completion completion)
{
    const QString text = registrationURL();
    const QUrl url(text, QUrl::StrictMode);
    // A missing, malformed or relative address fails with no reason given.
    if (text.isEmpty() || !url.isValid() || url.isRelative()) {
        completion(false, std::nullopt);
        return;
    }
    if (!isValidToken(token)) {
        completion(false, QStringLiteral("The device token is not hexadecimal."));
        return;
    }
    if (!isValidAppId(appId)) {
        completion(false, QStringLiteral("The app id holds characters it may not hold."));
        return;
    }
    auto request = platform::HttpRequest::formPost(
        url, {{QStringLiteral("op"), QStringLiteral("add")}, {QStringLiteral("data"), registrationText(appId, token)}});
    // Only the status matters, so the body is capped at the client's size for status-only
    // requests.
    request.validateStatus = true;
    request.maxBodyBytes = platform::HttpRequest::statusOnlyMaxBodyBytes;
    // The completion is captured by copy and called from the response callback with the response's
    // error on failure.
    platform::HttpClient::shared().send(request, [completion](const platform::HttpResponse& response) {
        if (response.ok())
            completion(true, std::nullopt);
        else
            completion(false, response.error);
    });
}

} // namespace player
