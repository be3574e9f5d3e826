#pragma once

// Which site an address belongs to, as the engine judges "same site": its
// scheme and its registrable domain (the public suffix and the one label
// before it), whatever the port and the labels further in. An address whose
// host is an IP address, or has no label before a public suffix
// ("localhost"), is a site of its own.

#include <QString>
#include <QUrl>

namespace platform {

// "scheme://registrable-domain", the host in ASCII; empty for an address with no host.
QString siteOf(const QUrl& url);

} // namespace platform
