/*
 * Decodes and resolves the single string that follows a resource's common prefix. The getters and
 * setter guard address_ with mutex_, and resolution holds the same lock because it may write an
 * upgraded address back. A string starting with "http" is upgraded and parsed strictly; any other
 * string is looked up as a file in the bundle's data folder.
 */
#include "Model/Resource/AddressedResource.h"

#include "Constants/Constants.h"
#include "Platform/Foundation/Bundle.h"
#include "Utils/BinaryReader.h"
#include "Utils/ContainedPath.h"
#include "Utils/PathUtils.h"

namespace player {

QString upgradingFileServerAddress(const QString& address)
{
    QString result = address;
    result.replace(Constants::Faldimore::driveURLLegacyRoot, Constants::Faldimore::driveURLRoot);
    return result;
}

namespace {

std::optional<QUrl> bundleFileUrl(const QString& fileName)
{
    // Names come from the app file; they may not lead out of the data folder.
    if (!isContainedName(fileName))
        return std::nullopt;
    const QString base = deletingPathExtension(fileName);
    QString extension;
    // For "intro.mp3" the base is "intro" and the extension "mp3"; for "intro" the base is the
    // whole name, so the extension stays empty.
    if (base.size() < fileName.size() && fileName.startsWith(base + QLatin1Char('.')))
        extension = fileName.mid(base.size() + 1);
    auto path = platform::Bundle::main().pathForResource(base, extension, QStringLiteral("PlovantaData"));
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

} // namespace

bool AddressedResource::decode(BinaryReader& reader)
{
    if (!Resource::decode(reader))
        return false;
    setAddress(reader.readString());
    return true;
}

std::optional<QString> AddressedResource::address() const
{
    std::lock_guard lock(mutex_);
    return address_;
}

void AddressedResource::setAddress(const std::optional<QString>& address)
{
    std::lock_guard lock(mutex_);
    address_ = address;
}

void AddressedResource::initWithAddress(const QString& urlString)
{
    initWithUrlString(urlString);
    setAddress(urlString);
}

std::optional<QUrl> AddressedResource::resolvedUrl()
{
    std::lock_guard lock(mutex_);
    return resolveLocked();
}

std::optional<QUrl> AddressedResource::resolvedUrlOrName()
{
    const auto fallback = name();
    std::lock_guard lock(mutex_);
    // The name is stored into address_, so later calls to address() and resolvedUrl() see it as
    // well.
    if (!address_)
        address_ = fallback;
    return resolveLocked();
}

std::optional<QUrl> AddressedResource::resolveLocked()
{
    if (!address_)
        return std::nullopt;
    if (address_->startsWith(QLatin1String("http"))) {
        // Getters run on the main thread and in background completions: the
        // write-back happens under the resource's lock.
        address_ = upgradingFileServerAddress(*address_);
        QUrl url(*address_, QUrl::StrictMode);
        // An upgraded address stays stored even when it fails to parse.
        if (!url.isValid())
            return std::nullopt;
        return url;
    }
    return bundleFileUrl(*address_);
}

} // namespace player
