#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/Size.h"
#include "Platform/UI/TextAlignment.h"

#include <QString>
#include <QTextDocument>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Styled text: runs of fonts and colours, with line breaks, as Qt's rich-text
// document holds them. Copies share the same text and its layouts.
class AttributedString {
public:
    AttributedString();
    // One run of plain text.
    AttributedString(const QString& text, const Font& font, const Color& color);

    // The path of the app's own file that a picture's name in a text means
    // (the name as written, relative or absolute), or absent when the name
    // leads anywhere else.
    using LocalPictures = std::function<std::optional<QString>(const QString& name)>;

    // Imports an HTML document (fonts with colour, family and pixel size, line
    // breaks, entities...). Text without a font of its own gets `baseFont`; the
    // family "-apple-system" and unknown families are the system font. Pictures
    // come from inside the text (data:), the network through the app's client,
    // or the regular files `localPictures` allows; nothing else is read. Large
    // and online pictures arrive later, and the text is laid out anew then.
    // HTML past HtmlLimits shows as plain text in `baseFont` and `baseColor`.
    // HTML too costly to lay out in place shows so at each width until a worker
    // has laid it out there (awaitsItsForm). The same HTML asked again shares
    // the text and the layouts already made.
    static AttributedString fromHtml(const QString& html, const Font& baseFont = Font::systemFont(12),
                                     LocalPictures localPictures = {}, const Color& baseColor = Color::black());
    // Runs `changed` on the main thread each time a picture of the text
    // arrives or it takes its form, for as long as `owner` lives; one per
    // owner, the latest.
    void whenChanged(const std::shared_ptr<const void>& owner, std::function<void()> changed) const;

    QString string() const;
    bool isEmpty() const { return string().isEmpty(); }
    // The same for every copy of one text.
    const void* identity() const { return text_.get(); }

    // Layout at a width (negative: unlimited), in points; maxLines > 0 counts only
    // that many lines. Each width and alignment is laid out once.
    Size boundingSize(double width, int maxLines = 0, TextAlignment alignment = TextAlignment::natural) const;
    // The colour of the character at `position`, the font family and pixel size there.
    Color colorAt(int position) const;
    QString familyAt(int position) const;
    double pointSizeAt(int position) const;

    // Draws into rect (the painter's coordinates are points), wrapping at its width.
    void draw(class QPainter& painter, double x, double y, double width, TextAlignment alignment) const;

    // The document last laid out (or shown meanwhile).
    const QTextDocument& document() const;

    struct Text;

private:
    std::shared_ptr<Text> text_;
};

} // namespace platform
