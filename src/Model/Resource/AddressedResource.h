#pragma once

#include "Model/Resource/Resource.h"

#include <QUrl>

namespace player {

// The file server's old plain-HTTP root ("http://" host ":8080/") replaced by
// its HTTPS root, wherever it occurs.
QString upgradingFileServerAddress(const QString& address);

// Base of the kinds whose record body is one string: an address, a bundle
// file name or an archive name.
class AddressedResource : public Resource {
public:
    // Common prefix, then the string; false only when the prefix failed.
    bool decode(BinaryReader& reader) override;

protected:
    std::optional<QString> address() const;
    void setAddress(const std::optional<QString>& address);
    void initWithAddress(const QString& urlString);

    // An "http" address is upgraded, stored back and parsed; anything else
    // names a file in the bundle's data folder. Absent when there is nothing.
    std::optional<QUrl> resolvedUrl();
    // As resolvedUrl, with the resource's name standing in for an absent address.
    std::optional<QUrl> resolvedUrlOrName();

private:
    std::optional<QUrl> resolveLocked();
    std::optional<QString> address_;
};

} // namespace player
