#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace player {

// Client of the service's push-token registration.
class FaldimoreWebServices {
public:
    // Success, or failure with the reason when one is known.
    using Completion = std::function<void(bool success, const std::optional<QString>& error)>;

    // Posts "op"="add" and "data"=registrationText(appId, token) as a form to
    // the registration address; a status of 200-299 is success. The completion
    // runs once, on the main queue, or at once inside the call when the address
    // is no URL (no error given) or the token or app id would not keep the
    // registration text's shape (nothing is sent then either).
    static void registerDeviceToken(const QString& token, const QString& appId, Completion completion);

    // The server's own format, which looks like JSON but is not.
    static QString registrationText(const QString& appId, const QString& token);
    // Hexadecimal digits only.
    static bool isValidToken(const QString& token);
    // Letters, digits, "-", "_" and ".": nothing that could end the unquoted id.
    static bool isValidAppId(const QString& appId);

    // The build's registration address unless replaced (tests use a local server).
    static QString registrationURL();
    static void setRegistrationURL(const std::optional<QString>& url);
};

} // namespace player
