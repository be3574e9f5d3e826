/*
 * Holds the app's header properties as a process-wide singleton, with one mutex guarding every
 * field. decodeAppProperties reads them from the start of the definition file in fixed order: a
 * 10-character format tag, name, id, version, config URL, build time and language count, then 8
 * reserved bytes. The decoded flag is atomic, and setting it to true posts a notification.
 * checkWasUpdated compares the bundle version with the one stored by the last run, then stores the
 * current one.
 */
#include "Model/App.h"

#include "Constants/Constants.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Utils/BinaryReader.h"

namespace player {

namespace {
// Ten characters, such as "TEKRA_3.00".
constexpr qint64 formatTagLength = 10;
constexpr qint64 reservedLength = 8;
} // namespace

App& App::sharedInstance()
{
    static App app;
    return app;
}

void App::resetForTesting()
{
    // Clears every field, so each getter returns none or zero until the next decode.
    std::lock_guard lock(mutex_);
    tekraVersion_.reset();
    appId_.reset();
    name_.reset();
    version_.reset();
    configUrlString_.reset();
    appBuildTime_ = 0;
    numberOfLanguages_ = 0;
    wasUpdated_ = false;
    isDecoded_ = false;
}

bool App::decodeAppProperties(BinaryReader& reader)
{
    const QString tag = reader.readStringOf(formatTagLength).value_or(QString());
    {
        std::lock_guard lock(mutex_);
        // An unknown tag clears the version, but decoding goes on.
        if (tag == QLatin1String("TEKRA_2.00"))
            tekraVersion_ = Constants::Tekra::v2_0_0;
        else if (tag == QLatin1String("TEKRA_3.00"))
            tekraVersion_ = Constants::Tekra::v3_0_0;
        else
            tekraVersion_.reset();
    }
    // Each value is stored as soon as it is read, so a short file keeps what it had.
    auto store = [this](auto& field, auto value) {
        // Locking per field lets readers on other threads see some fields new and some old while
        // decoding runs.
        std::lock_guard lock(mutex_);
        field = value;
    };
    store(name_, reader.readString());
    store(appId_, reader.readString());
    store(version_, reader.readString());
    store(configUrlString_, reader.readString());
    store(appBuildTime_, reader.readInt());
    store(numberOfLanguages_, reader.readByte());
    try {
        // Only the skip's failure is caught, and the fields read before it stay stored when false
        // is returned.
        reader.skipBytes(reservedLength);
    } catch (BinaryReaderError error) {
        LOG_ERROR(QStringLiteral("Could't skip bytes. Reason: ") + describe(error));
        return false;
    }
    return true;
}

std::optional<QUrl> App::configUrl() const
{
    auto text = configUrlString();
    if (!text)
        return std::nullopt;
    // Strict parsing, and a relative text such as "config.json" gives none.
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

bool App::checkWasUpdated()
{
    const QString current = platform::Bundle::main().shortVersion();
    auto& defaults = platform::UserDefaults::standard();
    const auto saved = defaults.string(Constants::UserDefaults::appVersion);
    // The current version is written on each call, so a second call in the same run returns false;
    // a first run with nothing saved returns true.
    defaults.set(Constants::UserDefaults::appVersion, current);
    defaults.synchronize();
    return !saved || *saved != current;
}

void App::setIsDecoded(bool decoded)
{
    isDecoded_.store(decoded);
    // Posted on every call with true; false posts nothing.
    if (decoded)
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::appDecodedSuccessfully);
}

std::optional<int> App::tekraVersion() const
{
    std::lock_guard lock(mutex_);
    return tekraVersion_;
}

std::optional<QString> App::appId() const
{
    std::lock_guard lock(mutex_);
    return appId_;
}

std::optional<QString> App::name() const
{
    std::lock_guard lock(mutex_);
    return name_;
}

std::optional<QString> App::version() const
{
    std::lock_guard lock(mutex_);
    return version_;
}

std::optional<QString> App::configUrlString() const
{
    std::lock_guard lock(mutex_);
    return configUrlString_;
}

int32_t App::appBuildTime() const
{
    std::lock_guard lock(mutex_);
    return appBuildTime_;
}

int8_t App::numberOfLanguages() const
{
    std::lock_guard lock(mutex_);
    return numberOfLanguages_;
}

void App::setAppId(const std::optional<QString>& appId)
{
    std::lock_guard lock(mutex_);
    appId_ = appId;
}

void App::setName(const std::optional<QString>& name)
{
    std::lock_guard lock(mutex_);
    name_ = name;
}

void App::setVersion(const std::optional<QString>& version)
{
    std::lock_guard lock(mutex_);
    version_ = version;
}

void App::setConfigUrlString(const std::optional<QString>& url)
{
    std::lock_guard lock(mutex_);
    configUrlString_ = url;
}

} // namespace player
