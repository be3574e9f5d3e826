#pragma once

#include <QString>

namespace player {

// File-path joins: an empty base yields the component; otherwise exactly one
// "/" between the two, runs of "/" collapsed and a trailing "/" dropped.
// Being a file-path operation it also collapses the "//" after a URL scheme.
QString appendingPathComponent(const QString& base, const QString& component);

// Removes the extension of the last path component. A trailing "/" is dropped
// first; a leading "." (".profile") is not an extension.
QString deletingPathExtension(const QString& path);

} // namespace player
