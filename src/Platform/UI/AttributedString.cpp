#include "Platform/UI/AttributedString.h"

#include "Platform/UI/HtmlText.h"
#include "Platform/UI/ListMarkers.h"
#include "Platform/UI/RichText.h"
#include "Platform/UI/TextLayoutWorkers.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace platform {

using namespace richtext;

namespace {

bool knownFamily(const QString& family)
{
    static const QStringList known = {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif"),
                                      QStringLiteral("DejaVu Sans Mono")};
    return known.contains(family, Qt::CaseInsensitive);
}

// Qt's style parser drops fractional pixel font sizes ("17.0px"); on our
// 72-dpi text devices a point is a pixel, so they are read as points instead.
QString withPointSizes(QString html)
{
    static const QRegularExpression fractionalPixels(QStringLiteral("(font-size\\s*:\\s*)([0-9]*\\.[0-9]+)px"),
                                                     QRegularExpression::CaseInsensitiveOption);
    return html.replace(fractionalPixels, QStringLiteral("\\1\\2pt"));
}

// Families the machine doesn't know, the platform's "-apple-system" among them,
// fall back to the system font so text measures the same everywhere. One
// edit block: each change alone would lay its paragraph out again.
void useKnownFamilies(QTextDocument& doc)
{
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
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
    cursor.endEditBlock();
}

// What Qt's import leaves for this player to finish.
void finishImport(TextDocument& doc)
{
    useKnownFamilies(doc);
    fitListMarkers(doc);
}

// Up to this many characters, a text is read and judged on the main thread.
constexpr qsizetype readInPlace = 16 * 1024;
// What of a longer text stands in, plain, until its layout is at hand: the
// first text a reader sees, past the pictures, style sheets and comments
// before it, read from no more than so many tags and runs of text.
constexpr qsizetype standInCharacters = 2000;
constexpr qsizetype standInPieces = 4096;

} // namespace

namespace richtext {

std::shared_ptr<const RichSource> prepare(const QString& html, const QFont& font, const QColor& color,
                                          const AttributedString::LocalPictures& localPictures)
{
    auto source = std::make_shared<RichSource>();
    source->font = font;
    source->color = color;
    int pictures = 0;
    // Every data: picture is set aside before the text is measured: Qt never
    // parses nor copies it, and it costs the text nothing. One too long to hold
    // a picture within the cap is refused unread.
    const HtmlForLayout form = htmlForLayout(html, [&](const QString& dataUrl) {
        // One that holds no picture shows as its alt text.
        if (!mayHoldAPicture(dataUrl))
            return QString();
        const QString name = QString::number(++pictures);
        source->inlinePictures.insert(name, dataUrl);
        return inlinePictureScheme() + u':' + name;
    });
    if (form.worthTrying()) {
        source->html = withPointSizes(form.html);
        source->localPictures = localPictures;
        source->cost = form.cost;
        source->inPlace = form.laysOutInPlace();
    } else {
        source->inlinePictures.clear();
        source->plainText = plainTextOfHtml(html);
        source->cost = plainTextCost(source->plainText);
        source->inPlace = source->cost <= HtmlLimits::maxCostInPlace;
    }
    return source;
}

void build(TextDocument& doc, const RichSource& source, double width, TextAlignment alignment, bool onWorker)
{
    doc.onWorker = onWorker;
    doc.inlinePictures = source.inlinePictures;
    doc.localPictures = source.localPictures;
    if (source.html.isEmpty()) {
        setPlainText(doc, source.plainText, source.font, source.color);
    } else {
        doc.setHtml(source.html);
        finishImport(doc);
    }
    layOutAt(doc, width);
    doc.size();
}

} // namespace richtext

void AttributedString::Text::laidOut(double width, TextAlignment alignment, const std::shared_ptr<TextDocument>& doc,
                                     bool fromWorker)
{
    std::weak_ptr<Text> weak = self;
    doc->listeners.emplace_back(self.lock(), [weak] {
        if (auto text = weak.lock())
            text->tell();
    });
    std::erase_if(layouts, [&](const Layout& l) { return l.width == width && l.alignment == alignment; });
    layouts.push_back({width, alignment, doc});
    const auto shownBy = size_t(std::count_if(listeners.begin(), listeners.end(),
                                              [](const auto& listener) { return !listener.first.expired(); }));
    if (layouts.size() > std::clamp(shownBy * widthsPerLabel, widthsKept, maxWidthsKept))
        layouts.erase(layouts.begin());
    if (fromWorker) {
        shown = doc;
        tell();
    }
}

QTextDocument& AttributedString::Text::at(double width, TextAlignment alignment)
{
    width = width < 0 ? -1 : width;
    if (alignment == TextAlignment::natural)
        alignment = TextAlignment::left;
    if (preparation) {
        for (auto it = layouts.begin(); it != layouts.end(); ++it)
            if (it->width == width && it->alignment == alignment) {
                // The least lately used goes first: one in use is never
                // evicted by a width asked for once.
                std::rotate(it, it + 1, layouts.end());
                shown = layouts.back().doc;
                return *shown;
            }
        if (rich && rich->inPlace) {
            auto doc = newDocument(rich->font, alignment);
            build(*doc, *rich, width, alignment, false);
            laidOut(width, alignment, doc, false);
            shown = doc;
            return *shown;
        }
        layOutOnWorker(self.lock(), width, alignment);
        shown = standIn;
    }
    layOutAt(*shown, width);
    return *shown;
}

namespace {

// Texts shown lately, by what they were made of, so that a text bound again
// (a list row reused, a "Set") is not imported and laid out again. The oldest
// go first.
QCache<QString, std::shared_ptr<AttributedString::Text>>& recentTexts()
{
    // Kept to the process's end: a document from a worker ends before its thread does.
    static auto* texts = new QCache<QString, std::shared_ptr<AttributedString::Text>>(1024);
    return *texts;
}

QTextCharFormat formatAt(const QTextDocument& doc, int position)
{
    QTextCursor cursor(const_cast<QTextDocument*>(&doc));
    cursor.setPosition(std::clamp(position + 1, 0, std::max(0, doc.characterCount() - 1)));
    return cursor.charFormat();
}
} // namespace

AttributedString::AttributedString() : text_(std::make_shared<Text>())
{
    text_->self = text_;
    text_->shown = newDocument(Font::systemFont(12).toQt());
}

AttributedString::AttributedString(const QString& text, const Font& font, const Color& color) : AttributedString()
{
    text_->shown = newDocument(font.toQt());
    setPlainText(*text_->shown, text, font.toQt(), color.toQt());
}

AttributedString AttributedString::fromHtml(const QString& html, const Font& baseFont, LocalPictures localPictures,
                                           const Color& baseColor)
{
    const QString key = baseFont.toQt().key() + u'\n' + baseColor.toQt().name(QColor::HexArgb) + u'\n'
        + (localPictures ? u'1' : u'0') + u'\n' + html;
    AttributedString out;
    if (auto* kept = recentTexts().object(key)) {
        out.text_ = *kept;
        return out;
    }
    Text& text = *out.text_;
    auto preparation = std::make_shared<Preparation>();
    preparation->html = html;
    preparation->font = baseFont.toQt();
    preparation->color = baseColor.toQt();
    preparation->localPictures = std::move(localPictures);
    text.preparation = preparation;
    // A long text is read on a worker too; its beginning stands in meanwhile.
    if (html.size() <= readInPlace)
        text.rich = preparation->prepared();
    if (text.rich && text.rich->inPlace) {
        text.at(-1, TextAlignment::natural);
    } else {
        QString standIn = text.rich && text.rich->html.isEmpty() ? text.rich->plainText
                                                                 : plainTextOfHtmlHead(html, standInCharacters + 1, standInPieces);
        if (standIn.size() > standInCharacters) {
            const qsizetype lineEnd = standIn.lastIndexOf(u'\n', standInCharacters);
            standIn.truncate(lineEnd > 0 ? lineEnd : standInCharacters);
        }
        // It is laid out in place, at every width: as much as is small at Qt's
        // worst rate for its scripts.
        const auto inPlace = [](QStringView text) {
            return plainTextCost(text, HtmlLimits::perComplexCharacterInPlace) <= HtmlLimits::maxCostInPlace;
        };
        if (!inPlace(standIn)) {
            qsizetype fits = 0;
            for (qsizetype tooMany = standIn.size(); tooMany - fits > 1;) {
                const qsizetype middle = (fits + tooMany) / 2;
                (inPlace(QStringView(standIn).left(middle)) ? fits : tooMany) = middle;
            }
            if (fits > 0 && standIn[fits].isLowSurrogate())
                --fits;
            standIn.truncate(fits);
        }
        text.standIn = newDocument(preparation->font);
        setPlainText(*text.standIn, standIn, preparation->font, preparation->color);
        text.shown = text.standIn;
    }
    // At most 32 texts are kept, fewer long ones: each layout a worker made
    // holds its thread.
    recentTexts().insert(key, new std::shared_ptr<Text>(out.text_), std::max<qsizetype>(32, html.size() / 1024));
    return out;
}

bool awaitsItsForm(const AttributedString& text)
{
    return static_cast<const AttributedString::Text*>(text.identity())->awaits();
}

void AttributedString::whenChanged(const std::shared_ptr<const void>& owner, std::function<void()> changed) const
{
    // A label showing the text again (a row scrolled back) replaces its own.
    for (auto& [known, call] : text_->listeners)
        if (!known.owner_before(owner) && !owner.owner_before(known)) {
            call = std::move(changed);
            return;
        }
    text_->listeners.emplace_back(owner, std::move(changed));
}

const QTextDocument& AttributedString::document() const
{
    return *text_->shown;
}

QString AttributedString::string() const
{
    return text_->shown->toPlainText();
}

Size AttributedString::boundingSize(double width, int maxLines, TextAlignment alignment) const
{
    QTextDocument& doc = text_->at(width, alignment);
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
    const QTextCharFormat f = formatAt(*text_->shown, position);
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        return Color::fromQt(f.foreground().color());
    return Color::black();
}

QString AttributedString::familyAt(int position) const
{
    const QTextCharFormat f = formatAt(*text_->shown, position);
    const QStringList families = f.fontFamilies().toStringList();
    return families.isEmpty() ? text_->shown->defaultFont().family() : families.first();
}

double AttributedString::pointSizeAt(int position) const
{
    const QFont font = formatAt(*text_->shown, position).font();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() > 0 ? font.pointSizeF() : text_->shown->defaultFont().pointSizeF();
}

void AttributedString::draw(QPainter& painter, double x, double y, double width, TextAlignment alignment) const
{
    QTextDocument& doc = text_->at(width, alignment);
    if (!text_->preparation || text_->shown == text_->standIn) {
        // A plain text is laid out in place: a new alignment lays it out again.
        QTextOption option = doc.defaultTextOption();
        option.setAlignment(alignment == TextAlignment::center      ? Qt::AlignHCenter
                            : alignment == TextAlignment::right     ? Qt::AlignRight
                            : alignment == TextAlignment::justified ? Qt::AlignJustify
                                                                    : Qt::AlignLeft);
        if (option.alignment() != doc.defaultTextOption().alignment())
            doc.setDefaultTextOption(option);
    }
    painter.save();
    painter.translate(x, y);
    QAbstractTextDocumentLayout::PaintContext context;
    // Qt draws a list's bullets in the palette's text colour, not the text's.
    if (text_->preparation)
        context.palette.setColor(QPalette::Text, text_->preparation->color);
    // Only what is in sight is drawn: a text can be thousands of lines long,
    // and a painter's clip (or the lack of one) may reach far past its device.
    std::optional<QRectF> sight;
    if (const QPaintDevice* device = painter.device()) {
        bool invertible = false;
        const QTransform toText = painter.combinedTransform().inverted(&invertible);
        if (invertible)
            sight = toText.mapRect(QRectF(0, 0, device->width(), device->height()));
    }
    if (painter.hasClipping())
        sight = sight ? *sight & painter.clipBoundingRect() : painter.clipBoundingRect();
    if (sight && sight->isEmpty()) {
        painter.restore();
        return;
    }
    if (sight)
        context.clip = *sight;
    doc.documentLayout()->draw(&painter, context);
    drawListMarkers(static_cast<const TextDocument&>(doc), painter, context.clip,
                    context.palette.color(QPalette::Text));
    painter.restore();
}

} // namespace platform
