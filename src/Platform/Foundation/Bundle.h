#pragma once

#include <QString>
#include <optional>

namespace platform {

// The app's bundle folder: the shipped, read-only resources.
class Bundle {
public:
    static Bundle& main();

    QString bundlePath() const;
    // "<bundle>/<subfolder>/<name>.<type>" when that file exists.
    std::optional<QString> pathForResource(const QString& name, const QString& type,
                                           const std::optional<QString>& subfolder = std::nullopt) const;
    QString shortVersion() const;
};

} // namespace platform
