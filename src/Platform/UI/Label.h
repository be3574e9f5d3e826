#pragma once

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/TextAlignment.h"
#include "Platform/UI/TextLineBreaker.h"
#include "Platform/UI/View.h"

#include <optional>

namespace platform {

// Read-only text: plain text in one font and colour, or attributed text. The text
// wraps at the label's width up to numberOfLines (0: any number), is centred
// vertically, and gives the label its intrinsic size; a label of more than one
// line takes its height from its width.
class Label : public View {
public:
    Label();

    // The plain text; with attributed text, its characters.
    QString text() const;
    void setText(const QString& text);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);

    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    // Used instead of the text colour while the label is highlighted (a touched table row).
    const std::optional<Color>& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    // The width multi-line text wraps at for the intrinsic size; 0: its natural width.
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double width);

    // The size the text takes within `size` (a negative width: unlimited).
    Size sizeThatFits(const Size& size) const;

    Size intrinsicContentSize() const override;
    bool hasHeightForWidth() const override { return numberOfLines_ != 1; }
    double heightForWidth(double width) const override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    bool redrawsOnSizeChange() const override { return true; }

private:
    const TextLineBreaker& breaker() const;
    bool showsNothing() const;
    void textChanged();

    QString text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::defaultLabelFont();
    Color textColor_ = Color::labelDefault();
    std::optional<Color> highlightedTextColor_;
    bool highlighted_ = false;
    TextAlignment alignment_ = TextAlignment::natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::byTruncatingTail;
    double preferredMaxLayoutWidth_ = 0;
    // The text's words, measured once per text and font.
    mutable std::optional<TextLineBreaker> breaker_;
    mutable std::optional<Size> naturalSize_;
    mutable double cachedWidth_ = -2;
    mutable Size cachedSize_;
};

} // namespace platform
