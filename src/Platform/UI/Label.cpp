/*
 * Implements the label view: it keeps plain or attributed text with its font and style, measures
 * it for layout and paints it. Each setter that can change the text's size calls textChanged,
 * which drops the line breaker and both size caches and then asks for a new intrinsic size and a
 * redraw. sizeThatFits keeps one cache for the unlimited width and one for the last finite width,
 * and intrinsicContentSize and heightForWidth both go through it. Plain text is wrapped by a
 * TextLineBreaker and drawn line by line with QPainter; attributed text measures and draws itself.
 */
#include "Platform/UI/Label.h"

#include "Platform/UI/HtmlText.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/Table/TableViewCell.h"

#include <QFontMetricsF>
#include <cmath>

namespace platform {

namespace {

// Only horizontal alignment is mapped; natural and left both come out as left.
Qt::Alignment qtAlignment(TextAlignment a)
{
    switch (a) {
    case TextAlignment::center: return Qt::AlignHCenter;
    case TextAlignment::right: return Qt::AlignRight;
    case TextAlignment::justified: return Qt::AlignJustify;
    default: return Qt::AlignLeft;
    }
}
} // namespace

Label::Label()
{
    setUserInteractionEnabled(false);
}

QString Label::text() const
{
    return attributed_ ? attributed_->string() : text_;
}

void Label::setText(const QString& text)
{
    // Setting plain text while attributed text is shown always replaces it, even when the
    // characters are the same.
    if (!attributed_ && text == text_)
        return;
    attributed_.reset();
    text_ = text;
    textChanged();
}

void Label::setAttributedText(std::optional<AttributedString> text)
{
    // The same text bound again keeps its layouts.
    if (text && attributed_ && text->identity() == attributed_->identity())
        return;
    attributed_ = std::move(text);
    // text_ mirrors the attributed string's characters, so text() and the empty check work in both
    // modes.
    text_ = attributed_ ? attributed_->string() : QString();
    if (attributed_) {
        std::weak_ptr<View> weak = weak_from_this();
        // Pictures that arrive later, or the text's form, change its size; the
        // label may show another text by then.
        const void* identity = attributed_->identity();
        // The callback holds only a weak reference, so it does not keep the label alive. The
        // captured identity makes a callback from a text that has since been replaced do nothing.
        attributed_->whenChanged(weak.lock(), [weak, identity] {
            auto self = std::static_pointer_cast<Label>(weak.lock());
            if (!self || !self->attributed_ || self->attributed_->identity() != identity)
                return;
            self->textChanged();
            // Nobody else hears of it: a table row holding the label is measured again.
            for (View* v = self->superview(); v; v = v->superview())
                if (auto* cell = dynamic_cast<TableViewCell*>(v)) {
                    // Only the nearest enclosing table cell is told.
                    cell->invalidateRowHeight();
                    break;
                }
        });
    }
    textChanged();
}

void Label::setFont(const Font& font)
{
    if (font == font_)
        return;
    font_ = font;
    textChanged();
}

void Label::setTextColor(const Color& color)
{
    textColor_ = color;
    // A colour change affects the look but not the size, so no caches are dropped.
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<Color> color)
{
    highlightedTextColor_ = color;
    if (highlighted_)
        setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted)
{
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    if (highlightedTextColor_)
        setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment)
{
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines)
{
    if (lines == numberOfLines_)
        return;
    // A label has height-for-width only when it is not a single line, so layout is told only when
    // the count crosses 1. For example, 0 → 3 tells nothing, while 1 → 0 does. Negative counts are
    // stored as 0.
    const bool heightForWidthChanged = (std::max(0, lines) == 1) != (numberOfLines_ == 1);
    numberOfLines_ = std::max(0, lines);
    if (heightForWidthChanged)
        View::heightForWidthChanged();
    textChanged();
}

void Label::setLineBreakMode(LineBreakMode mode)
{
    lineBreakMode_ = mode;
    textChanged();
}

void Label::setPreferredMaxLayoutWidth(double width)
{
    preferredMaxLayoutWidth_ = width;
    textChanged();
}

void Label::textChanged()
{
    breaker_.reset();
    naturalSize_.reset();
    // Measured widths are cached only when positive, so −2 never matches and the next finite
    // measurement misses the cache.
    cachedWidth_ = -2;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

const TextLineBreaker& Label::breaker() const
{
    // Built lazily and kept until the text or font changes, so repeated measuring and drawing
    // reuse its word measurements.
    if (!breaker_)
        breaker_.emplace(text_, font_);
    return *breaker_;
}

namespace {
bool wraps(LineBreakMode mode, int lines)
{
    // A single line wraps only in the two wrapping modes; any other line count always wraps.
    return lines != 1 || mode == LineBreakMode::byWordWrapping || mode == LineBreakMode::byCharWrapping;
}
} // namespace

Size Label::sizeThatFits(const Size& size) const
{
    // A zero or negative width means unlimited and is stored as −1.
    const double width = size.width > 0 ? size.width : -1;
    if (width < 0 && naturalSize_)
        return *naturalSize_;
    // Only the last finite width is remembered. Calling heightForWidth(300) twice measures once,
    // but alternating between 300 and 200 measures every time.
    if (width >= 0 && std::abs(width - cachedWidth_) < 1e-9)
        return cachedSize_;
    Size result(0, 0);
    if (attributed_) {
        // A single-line attributed text is measured unwrapped and then capped at the width.
        result = attributed_->boundingSize(numberOfLines_ == 1 ? -1 : width, numberOfLines_, alignment_);
        if (width >= 0)
            result.width = std::min(result.width, width);
    } else if (!text_.isEmpty()) {
        const auto lines = breaker().layOut(width, numberOfLines_, wraps(lineBreakMode_, numberOfLines_));
        double w = lines.width;
        if (width >= 0)
            w = std::min(w, width);
        // Rounded up to whole points so the text is not clipped by a fraction.
        result = Size(std::ceil(w), std::ceil(lines.height));
    }
    if (width < 0) {
        naturalSize_ = result;
    } else {
        cachedSize_ = result;
        cachedWidth_ = width;
    }
    return result;
}

// A rich text still being read may show nothing yet; measuring it is what
// asks for its form.
bool Label::showsNothing() const
{
    return text().isEmpty() && !(attributed_ && awaitsItsForm(*attributed_));
}

Size Label::intrinsicContentSize() const
{
    if (showsNothing())
        return {0, 0};
    // Multi-line text with a preferred width reports its size wrapped at that width; otherwise the
    // label reports its unwrapped natural size.
    if (numberOfLines_ != 1 && preferredMaxLayoutWidth_ > 0)
        return sizeThatFits({preferredMaxLayoutWidth_, -1});
    return sizeThatFits({-1, -1});
}

double Label::heightForWidth(double width) const
{
    if (showsNothing())
        return 0;
    return sizeThatFits({width, -1}).height;
}

void Label::draw(Painter& painter, const Rect& rect)
{
    const Rect b = bounds();
    if (attributed_) {
        // Measured at the label's current width on each draw.
        const Size s = attributed_->boundingSize(b.width(), numberOfLines_, alignment_);
        // Centred when it fits; a text taller than the label shows from its top.
        const double y = b.y() + std::max(0.0, (b.height() - s.height) / 2);
        QPainter& p = painter.qpainter();
        p.save();
        // Lines past the limit are cut off.
        p.setClipRect(QRectF(b.x(), y, b.width(), std::min(s.height, b.height())), Qt::IntersectClip);
        attributed_->draw(p, b.x(), y, b.width(), alignment_);
        p.restore();
        return;
    }
    if (text_.isEmpty())
        return;
    const TextLineBreaker& lines = breaker();
    const auto result = lines.layOut(b.width(), numberOfLines_, wraps(lineBreakMode_, numberOfLines_));
    // Lines that don't fit the height are left out; the text block is centred.
    size_t shown = 0;
    // The first line is always shown; each further line must fit the height, with half a point of
    // slack. With a line height of 20 and a bounds height of 50, two lines are shown, since 3 × 20
    // = 60 > 50.5.
    while (shown < result.lines.size() && (shown == 0 || (shown + 1) * lines.lineHeight() <= b.height() + 0.5))
        ++shown;
    const double used = shown * lines.lineHeight();
    // When even one line is taller than the bounds, top goes above the bounds and the clip cuts
    // off both ends.
    const double top = b.y() + (b.height() - used) / 2;
    QPainter& p = painter.qpainter();
    p.save();
    p.setClipRect(b.toQt(), Qt::IntersectClip);
    p.setFont(font_.toQt());
    p.setPen((highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_).toQt());
    const QFontMetricsF metrics(font_.toQt(), Font::referenceDevice());
    for (size_t i = 0; i < shown; ++i) {
        const auto& l = result.lines[i];
        QString piece = text_.mid(l.start, l.length);
        double w = l.width;
        const bool last = i + 1 == shown;
        // Only the last shown line can be cut. That happens when the breaker truncated, when lines
        // were hidden, or when the line is wider than the bounds.
        const bool cut = last && (result.truncated || shown < result.lines.size() || l.width > b.width() + 0.5);
        // Clipping and the two wrapping modes cut the line without an ellipsis; the truncating
        // modes elide it.
        if (cut && lineBreakMode_ != LineBreakMode::byClipping && lineBreakMode_ != LineBreakMode::byWordWrapping &&
            lineBreakMode_ != LineBreakMode::byCharWrapping) {
            const Qt::TextElideMode mode = lineBreakMode_ == LineBreakMode::byTruncatingHead     ? Qt::ElideLeft
                                           : lineBreakMode_ == LineBreakMode::byTruncatingMiddle ? Qt::ElideMiddle
                                                                                                 : Qt::ElideRight;
            // The elided piece is built from all the text from this line onwards, with line breaks
            // turned into spaces, so the ellipsis stands for everything that is hidden.
            QString rest = text_.mid(l.start);
            rest.replace(u'\n', u' ');
            piece = metrics.elidedText(rest, mode, b.width());
            // Measured again so the alignment below uses the elided width.
            w = metrics.horizontalAdvance(piece);
        }
        double x = b.x();
        const Qt::Alignment a = qtAlignment(alignment_);
        if (a & Qt::AlignHCenter)
            x += (b.width() - w) / 2;
        else if (a & Qt::AlignRight)
            x += b.width() - w;
        // The baseline is the line's top plus the font's ascent.
        p.drawText(QPointF(x, top + i * lines.lineHeight() + lines.ascent()), piece);
    }
    p.restore();
    (void)rect;
}

} // namespace platform
