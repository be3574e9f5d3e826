#include "Platform/UI/AttributedString.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <cmath>

namespace platform {

namespace {
std::shared_ptr<QTextDocument> newDocument(const Font& font)
{
    auto doc = std::make_shared<QTextDocument>();
    doc->documentLayout()->setPaintDevice(Font::referenceDevice());
    doc->setDocumentMargin(0);
    doc->setDefaultFont(font.toQt());
    doc->setUndoRedoEnabled(false);
    return doc;
}

bool knownFamily(const QString& family)
{
    static const QStringList known = {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif"),
                                      QStringLiteral("DejaVu Sans Mono")};
    return known.contains(family, Qt::CaseInsensitive);
}

QTextCharFormat formatAt(const QTextDocument& doc, int position)
{
    QTextCursor cursor(const_cast<QTextDocument*>(&doc));
    cursor.setPosition(std::clamp(position + 1, 0, std::max(0, doc.characterCount() - 1)));
    return cursor.charFormat();
}
} // namespace

AttributedString::AttributedString() : doc_(newDocument(Font::systemFont(12))) {}

AttributedString::AttributedString(const QString& text, const Font& font, const Color& color) : doc_(newDocument(font))
{
    QTextCursor cursor(doc_.get());
    QTextCharFormat format;
    format.setFont(font.toQt());
    format.setForeground(color.toQt());
    cursor.insertText(text, format);
}

AttributedString AttributedString::fromHtml(const QString& html, const Font& baseFont)
{
    AttributedString out;
    out.doc_ = newDocument(baseFont);
    // Qt's style parser drops fractional pixel font sizes ("17.0px"); on our 72-dpi
    // text devices a point is a pixel, so they are read as points instead.
    static const QRegularExpression fractionalPixels(QStringLiteral("(font-size\\s*:\\s*)([0-9]*\\.[0-9]+)px"),
                                                     QRegularExpression::CaseInsensitiveOption);
    QString source = html;
    source.replace(fractionalPixels, QStringLiteral("\\1\\2pt"));
    out.doc_->setHtml(source);
    // Families the machine doesn't know, the platform's "-apple-system" among them,
    // fall back to the system font so text measures the same everywhere.
    QTextCursor cursor(out.doc_.get());
    for (QTextBlock block = out.doc_->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat format = fragment.charFormat();
            const QStringList families = format.fontFamilies().toStringList();
            const QString family = families.isEmpty() ? QString() : families.first();
            if (!family.isEmpty() && knownFamily(family))
                continue;
            format.setFontFamilies({Font::systemFamily()});
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
    return out;
}

QString AttributedString::string() const
{
    return doc_->toPlainText();
}

Size AttributedString::boundingSize(double width, int maxLines) const
{
    QTextDocument& doc = *doc_;
    doc.setTextWidth(width < 0 ? -1 : width);
    const double ideal = std::ceil(width < 0 ? doc.idealWidth() : std::min(doc.idealWidth(), width));
    double height = doc.size().height();
    if (maxLines > 0) {
        int lines = 0;
        for (QTextBlock block = doc.begin(); block.isValid() && lines < maxLines; block = block.next()) {
            const QTextLayout* layout = block.layout();
            const double top = doc.documentLayout()->blockBoundingRect(block).top();
            for (int i = 0; layout && i < layout->lineCount() && lines < maxLines; ++i, ++lines) {
                const QTextLine line = layout->lineAt(i);
                height = top + line.y() + line.height();
            }
        }
    }
    return {ideal, std::ceil(height)};
}

Color AttributedString::colorAt(int position) const
{
    const QTextCharFormat f = formatAt(*doc_, position);
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        return Color::fromQt(f.foreground().color());
    return Color::black();
}

QString AttributedString::familyAt(int position) const
{
    const QTextCharFormat f = formatAt(*doc_, position);
    const QStringList families = f.fontFamilies().toStringList();
    return families.isEmpty() ? doc_->defaultFont().family() : families.first();
}

double AttributedString::pointSizeAt(int position) const
{
    const QFont font = formatAt(*doc_, position).font();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() > 0 ? font.pointSizeF() : doc_->defaultFont().pointSizeF();
}

void AttributedString::draw(QPainter& painter, double x, double y, double width, TextAlignment alignment) const
{
    QTextDocument& doc = *doc_;
    QTextOption option = doc.defaultTextOption();
    option.setAlignment(alignment == TextAlignment::center      ? Qt::AlignHCenter
                        : alignment == TextAlignment::right     ? Qt::AlignRight
                        : alignment == TextAlignment::justified ? Qt::AlignJustify
                                                                : Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setTextWidth(width);
    painter.save();
    painter.translate(x, y);
    QAbstractTextDocumentLayout::PaintContext context;
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace platform
