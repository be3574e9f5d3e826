#pragma once

#include <QString>
#include <optional>

namespace player {

// Names from the app file and from actions ("photo.jpg", "img/a.png") are
// joined to one of our folders. A name that is empty, absolute, or whose ".."
// climbs out of the folder yields absent, so no record can read or write
// outside the data and documents folders.
std::optional<QString> containedPath(const QString& folder, const QString& name);

// True when `name` is relative and stays inside whatever folder it is joined to.
bool isContainedName(const QString& name);

} // namespace player
