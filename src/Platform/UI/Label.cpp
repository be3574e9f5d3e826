#include "Platform/UI/Label.h"

#include "Platform/UI/Painter.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <cmath>

namespace platform {

namespace {
constexpr double unlimited = 1e7;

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

struct Label::Lines {
    struct Line {
        int start = 0;
        int length = 0;
        double width = 0;
        double y = 0;
        double height = 0;
        double ascent = 0;
    };
    std::vector<Line> lines;
    bool truncated = false;
    Size size;
};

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
    if (!attributed_ && text == text_)
        return;
    attributed_.reset();
    text_ = text;
    textChanged();
}

void Label::setAttributedText(std::optional<AttributedString> text)
{
    attributed_ = std::move(text);
    text_ = attributed_ ? attributed_->string() : QString();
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
    cachedWidth_ = -2;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

Label::Lines Label::layOut(double width) const
{
    Lines out;
    if (text_.isEmpty())
        return out;
    const double lineWidth = width < 0 ? unlimited : std::max(width, 0.0);
    QTextLayout layout(text_, font_.toQt(), Font::referenceDevice());
    QTextOption option;
    const bool wraps = lineBreakMode_ == LineBreakMode::byWordWrapping || lineBreakMode_ == LineBreakMode::byCharWrapping ||
                       numberOfLines_ != 1;
    option.setWrapMode(!wraps ? QTextOption::NoWrap
                       : lineBreakMode_ == LineBreakMode::byCharWrapping ? QTextOption::WrapAnywhere
                                                                         : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    double maxWidth = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (numberOfLines_ > 0 && static_cast<int>(out.lines.size()) == numberOfLines_) {
            out.truncated = true;
            break;
        }
        line.setLineWidth(lineWidth);
        Lines::Line l;
        l.start = line.textStart();
        l.length = line.textLength();
        l.width = line.naturalTextWidth();
        l.y = y;
        l.height = line.height();
        l.ascent = line.ascent();
        y += l.height;
        maxWidth = std::max(maxWidth, l.width);
        out.lines.push_back(l);
    }
    layout.endLayout();
    if (!out.lines.empty()) {
        const auto& last = out.lines.back();
        if (last.start + last.length < text_.size())
            out.truncated = true;
    }
    out.size = Size(std::ceil(std::min(maxWidth, lineWidth)), std::ceil(y));
    return out;
}

Size Label::sizeThatFits(const Size& size) const
{
    const double width = size.width > 0 ? size.width : -1;
    if (attributed_) {
        Size s = attributed_->boundingSize(numberOfLines_ == 1 ? -1 : width);
        if (numberOfLines_ == 1 && width >= 0)
            s.width = std::min(s.width, width);
        return s;
    }
    if (std::abs(width - cachedWidth_) < 1e-9)
        return cachedSize_;
    cachedSize_ = layOut(width).size;
    cachedWidth_ = width;
    return cachedSize_;
}

Size Label::intrinsicContentSize() const
{
    if (text().isEmpty())
        return {0, 0};
    if (numberOfLines_ != 1 && preferredMaxLayoutWidth_ > 0)
        return sizeThatFits({preferredMaxLayoutWidth_, -1});
    return sizeThatFits({-1, -1});
}

double Label::heightForWidth(double width) const
{
    if (text().isEmpty())
        return 0;
    return sizeThatFits({width, -1}).height;
}

void Label::draw(Painter& painter, const Rect& rect)
{
    const Rect b = bounds();
    if (attributed_) {
        const Size s = attributed_->boundingSize(b.width());
        const double y = b.y() + (b.height() - s.height) / 2;
        QPainter& p = painter.qpainter();
        p.save();
        p.setClipRect(b.toQt(), Qt::IntersectClip);
        attributed_->draw(p, b.x(), y, b.width(), alignment_);
        p.restore();
        return;
    }
    if (text_.isEmpty())
        return;
    const Lines lines = layOut(numberOfLines_ == 1 && lineBreakMode_ != LineBreakMode::byWordWrapping ? -1 : b.width());
    // Lines that don't fit the height are left out; the text block is centred.
    double used = 0;
    size_t shown = 0;
    for (const auto& l : lines.lines) {
        if (shown > 0 && used + l.height > b.height() + 0.5)
            break;
        used += l.height;
        ++shown;
    }
    const double top = b.y() + (b.height() - used) / 2;
    QPainter& p = painter.qpainter();
    p.save();
    p.setClipRect(b.toQt(), Qt::IntersectClip);
    p.setFont(font_.toQt());
    p.setPen(textColor_.toQt());
    const QFontMetricsF metrics(font_.toQt(), Font::referenceDevice());
    for (size_t i = 0; i < shown; ++i) {
        const auto& l = lines.lines[i];
        QString piece = text_.mid(l.start, l.length);
        const bool last = i + 1 == shown;
        const bool cut = last && (lines.truncated || shown < lines.lines.size() || l.width > b.width() + 0.5);
        if (cut && lineBreakMode_ != LineBreakMode::byClipping && lineBreakMode_ != LineBreakMode::byWordWrapping &&
            lineBreakMode_ != LineBreakMode::byCharWrapping) {
            const Qt::TextElideMode mode = lineBreakMode_ == LineBreakMode::byTruncatingHead     ? Qt::ElideLeft
                                           : lineBreakMode_ == LineBreakMode::byTruncatingMiddle ? Qt::ElideMiddle
                                                                                                 : Qt::ElideRight;
            const QString rest = text_.mid(l.start).trimmed();
            piece = metrics.elidedText(rest.section(u'\n', 0, 0) + (rest.contains(u'\n') ? QStringLiteral("…") : QString()),
                                       mode, b.width());
        }
        piece = piece.trimmed();
        const double w = metrics.horizontalAdvance(piece);
        double x = b.x();
        const Qt::Alignment a = qtAlignment(alignment_);
        if (a & Qt::AlignHCenter)
            x += (b.width() - w) / 2;
        else if (a & Qt::AlignRight)
            x += b.width() - w;
        p.drawText(QPointF(x, top + l.y + l.ascent), piece);
    }
    p.restore();
    (void)rect;
}

} // namespace platform
