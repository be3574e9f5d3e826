#pragma once

#include "Model/Resource/FontSize.h"
#include "Model/Resource/Resource.h"
#include "Platform/UI/Font.h"

#include <QSizeF>

namespace player {

// How large a view's text is: a size class turned into a point size in
// proportion to the screen's diagonal. The family is kept but views draw with
// the system font.
class FontResource : public Resource {
public:
    // Kept whatever decode said.
    static std::shared_ptr<FontResource> make(BinaryReader& reader);
    // An offline, nameless font built in code.
    static std::shared_ptr<FontResource> fromFamily(const QString& fontFamily, const QString& size);

    // Common prefix, family, size class.
    bool decode(BinaryReader& reader) override;

    std::optional<QString> fontFamily() const;
    void setFontFamily(const std::optional<QString>& family);
    std::optional<QString> fontSize() const;
    void setFontSize(const std::optional<QString>& size);

    // For the main screen as it is now; the diagonal does not turn with the device.
    float systemFontSize() const;
    // The point size of a size-class name on a screen of `bounds` points:
    // medium for an absent or unknown name.
    static float pointSize(const std::optional<QString>& fontSize, const QSizeF& bounds);
    // The system font at systemFontSize: what views draw with.
    platform::Font systemFont() const;

    // Makes "<family>.ttf" of the data folder known to the font database.
    bool registerFamilyFont() const;

private:
    std::optional<QString> fontFamily_;
    std::optional<QString> fontSize_;
};

} // namespace player
