#pragma once

#include "Model/Section/Section.h"

#include <QUrl>

namespace player {

// One web page: a remote address, or an unpacked web archive of the data folder.
class WebSection : public Section {
public:
    explicit WebSection(int sectionId)
        : Section(sectionId)
    {
    }

    bool decode(BinaryReader& reader) override;

    // `urlString` without surrounding blanks and tabs, as a URL; none when absent or invalid.
    std::optional<QUrl> url() const;

    std::optional<QString> urlString;
    // Without a leading "@".
    std::optional<QString> resourceName;
    bool allowZoom = false;
    bool allowJavascript = false;
    // Applies to this section's web view only; the web screen sets its cookie policy from it.
    bool allowCookies = false;
};

} // namespace player
