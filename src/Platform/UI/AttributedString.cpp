#include "Platform/UI/AttributedString.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/HtmlText.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCache>
#include <QCoreApplication>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QFontMetricsF>
#include <QPointer>
#include <QTextList>
#include <QSemaphore>
#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <atomic>
#include <map>
#include <mutex>

namespace platform {

namespace {

// What a text's picture may hold: its file or download, and its pixels.
constexpr qint64 maxPictureBytes = 16LL << 20;
constexpr qint64 maxPicturePixels = 16'000'000;
// Above either, reading and decoding would hold up the window.
constexpr qint64 picturesReadInPlace = 256 * 1024;
constexpr qint64 pixelsDecodedInPlace = 1'000'000;

QImage blankPicture()
{
    static const QImage blank = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }();
    return blank;
}

// Null for bytes that are no picture or hold too many pixels.
QImage decodeBounded(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPicturePixels)
        return {};
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (qint64(image.width()) * image.height() > maxPicturePixels)
        return {};
    return image;
}

qint64 pixelsOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}

// Past this, a data: picture's text cannot hold a picture within the cap,
// whatever its encoding.
constexpr qsizetype maxDataUrlLength = maxPictureBytes / 3 * 4 + 256;

std::optional<QByteArray> dataUrlPayload(const QString& text)
{
    if (text.size() > maxDataUrlLength)
        return std::nullopt;
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const QString head = text.mid(5, comma - 5);
    const QByteArray body = QByteArray::fromPercentEncoding(text.mid(comma + 1).toLatin1());
    if (head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        auto decoded = QByteArray::fromBase64Encoding(body.trimmed());
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
    return body;
}

// Whether a data: address may hold a picture within the cap, judged on its
// first bytes: a picture's format shows in its first few.
bool mayHoldAPicture(const QString& dataUrl)
{
    const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
    if (dataUrl.size() > maxDataUrlLength || comma < 0)
        return false;
    const std::optional<QByteArray> head = dataUrlPayload(dataUrl.left(comma + 1 + 4096));
    if (!head || head->isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(*head);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).canRead();
}

QString inlinePictureScheme()
{
    return QStringLiteral("x-inline-picture");
}

// Callbacks kept while their owners live.
using Listeners = std::vector<std::pair<std::weak_ptr<const void>, std::function<void()>>>;

// Calls the listeners whose owners live, from a copy: a call may add
// listeners, or end the one who holds them.
void callLiving(Listeners& listeners)
{
    auto called = listeners;
    std::erase_if(listeners, [](const auto& l) { return l.first.expired(); });
    for (const auto& [owner, changed] : called)
        if (!owner.expired())
            changed();
}

// A text's document, which reads nothing by itself: Qt's own loading would
// open any path a text names (a device, a pipe) and read it whole on the
// main thread. Every picture it asks for is answered at once: the picture,
// or a blank one while it loads or when it cannot be had, for Qt reads the
// name as a file whenever no picture is given.
class TextDocument : public QTextDocument {
public:
    AttributedString::LocalPictures localPictures;
    // Large data: pictures, set aside before the import so that Qt never
    // parses nor copies them; refused ones are absent.
    QHash<QString, QString> inlinePictures;
    std::weak_ptr<TextDocument> self;
    Listeners listeners;
    // Built on a worker: pictures inside the text are decoded there, the
    // others are asked for once the document is on the main thread.
    bool onWorker = false;
    // Lists numbered from another number than 1, which Qt draws no marker for.
    std::vector<QPointer<QTextList>> listsNumberedFrom;

    // Main thread, once a worker's document is here: asks for the pictures the
    // worker left, and lays out again only where those that came at once stand.
    void askForPicturesLeft()
    {
        const QList<QUrl> left = std::exchange(picturesLeft_, {});
        for (const QUrl& url : left)
            if (std::optional<QImage> now = load(url); now && !now->isNull()) {
                addResource(QTextDocument::ImageResource, url, *now);
                arrived_.insert(url.toString());
            }
        if (!arrived_.isEmpty())
            relayOutArrived();
    }

protected:
    QVariant loadResource(int type, const QUrl& url) override
    {
        if (type != QTextDocument::ImageResource)
            return QVariant();
        const QString key = url.toString();
        if (onWorker)
            return loadOnWorker(url);
        if (asked_.contains(key))
            return blankPicture();
        asked_.insert(key);
        QImage image = blankPicture();
        if (std::optional<QImage> now = load(url))
            image = now->isNull() ? blankPicture() : *now;
        addResource(QTextDocument::ImageResource, url, image);
        return image;
    }

private:
    QImage loadOnWorker(const QUrl& url)
    {
        const QString scheme = url.scheme().toLower();
        std::optional<QByteArray> bytes;
        if (scheme == inlinePictureScheme()) {
            const QString dataUrl = inlinePictures.take(url.path());
            bytes = dataUrl.isEmpty() ? std::nullopt : dataUrlPayload(dataUrl);
        } else if (scheme == u"data") {
            bytes = dataUrlPayload(url.toString(QUrl::FullyEncoded));
        } else {
            picturesLeft_.append(url);
            return blankPicture();
        }
        QImage image = bytes && bytes->size() <= maxPictureBytes ? decodeBounded(*bytes) : QImage();
        if (image.isNull())
            image = blankPicture();
        addResource(QTextDocument::ImageResource, url, image);
        return image;
    }

    // The picture now (null when it cannot be had), or absent while it loads.
    std::optional<QImage> load(const QUrl& url)
    {
        asked_.insert(url.toString());
        const QString scheme = url.scheme().toLower();
        if (scheme == inlinePictureScheme()) {
            const auto it = inlinePictures.find(url.path());
            if (it == inlinePictures.end())
                return QImage();
            const QString dataUrl = *it;
            inlinePictures.erase(it);
            if (dataUrl.size() > picturesReadInPlace) {
                decodeDataLater(url, dataUrl);
                return std::nullopt;
            }
            return decodeDataInPlace(url, dataUrlPayload(dataUrl));
        }
        if (scheme == u"data")
            return decodeDataInPlace(url, dataUrlPayload(url.toString(QUrl::FullyEncoded)));
        if (scheme == u"http" || scheme == u"https") {
            if (const QImage* kept = downloadedPictures().object(url.toString()))
                return *kept;
            download(url);
            return std::nullopt;
        }
        if (!scheme.isEmpty() && scheme != u"file")
            return QImage();
        const QString name = scheme == u"file" ? url.toLocalFile() : url.path();
        const std::optional<QString> path = localPictures && !name.isEmpty() ? localPictures(name) : std::nullopt;
        if (!path)
            return QImage();
        // Only a regular file: a pipe would block, a device never end.
        const QFileInfo info(*path);
        if (!info.isFile() || info.size() > maxPictureBytes)
            return QImage();
        if (info.size() > picturesReadInPlace) {
            readLater(url, *path);
            return std::nullopt;
        }
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            return QImage();
        const QByteArray bytes = file.read(maxPictureBytes);
        if (pixelsOf(bytes) <= pixelsDecodedInPlace)
            return decodeBounded(bytes);
        decodeLater(url, bytes);
        return std::nullopt;
    }

    std::optional<QImage> decodeDataInPlace(const QUrl& url, const std::optional<QByteArray>& bytes)
    {
        if (!bytes || bytes->size() > maxPictureBytes)
            return QImage();
        if (pixelsOf(*bytes) <= pixelsDecodedInPlace)
            return decodeBounded(*bytes);
        decodeLater(url, *bytes);
        return std::nullopt;
    }

    void download(const QUrl& url)
    {
        HttpRequest request = HttpRequest::get(url);
        request.maxBodyBytes = maxPictureBytes;
        std::weak_ptr<TextDocument> weak = self;
        HttpClient::shared().send(request, [weak, url](const HttpResponse& response) {
            if (response.ok() && response.statusCode >= 200 && response.statusCode < 300)
                if (auto doc = weak.lock())
                    doc->decodeLater(url, response.body, true);
        });
    }

    void readLater(const QUrl& url, const QString& path)
    {
        std::weak_ptr<TextDocument> weak = self;
        DispatchQueue::global().async([weak, url, path] {
            QFile file(path);
            QImage image;
            if (file.open(QIODevice::ReadOnly))
                image = decodeBounded(file.read(maxPictureBytes));
            deliver(weak, url, image, false);
        });
    }

    void decodeLater(const QUrl& url, const QByteArray& bytes, bool keep = false)
    {
        std::weak_ptr<TextDocument> weak = self;
        DispatchQueue::global().async(
            [weak, url, bytes, keep] { deliver(weak, url, decodeBounded(bytes), keep); });
    }

    void decodeDataLater(const QUrl& url, const QString& dataUrl)
    {
        std::weak_ptr<TextDocument> weak = self;
        DispatchQueue::global().async([weak, url, dataUrl] {
            const std::optional<QByteArray> bytes = dataUrlPayload(dataUrl);
            if (bytes && bytes->size() <= maxPictureBytes)
                deliver(weak, url, decodeBounded(*bytes), false);
        });
    }

    // Online pictures by address, so that a text shown again shows them at once.
    static QCache<QString, QImage>& downloadedPictures()
    {
        static QCache<QString, QImage> pictures(64 * 1024);
        return pictures;
    }

    static void deliver(const std::weak_ptr<TextDocument>& weak, const QUrl& url, const QImage& image, bool keep)
    {
        if (image.isNull())
            return;
        DispatchQueue::main().async([weak, url, image, keep] {
            if (keep)
                downloadedPictures().insert(url.toString(), new QImage(image),
                                            std::max<qsizetype>(1, image.sizeInBytes() / 1024));
            auto doc = weak.lock();
            if (!doc)
                return;
            doc->addResource(QTextDocument::ImageResource, url, image);
            doc->arrived_.insert(url.toString());
            // Pictures arriving together are laid out once.
            if (doc->relayoutPosted_)
                return;
            doc->relayoutPosted_ = true;
            DispatchQueue::main().async([weak] {
                if (auto doc = weak.lock()) {
                    doc->relayoutPosted_ = false;
                    doc->relayOutArrived();
                }
            });
        });
    }

    // Only the lines around the pictures that came change: the rest of a long
    // text keeps its layout.
    void relayOutArrived()
    {
        const QSet<QString> names = std::exchange(arrived_, {});
        for (QTextBlock block = begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                if (format.isImageFormat() && names.contains(format.toImageFormat().name()))
                    markContentsDirty(fragment.position(), fragment.length());
            }
        tellListeners();
    }

public:
    void tellListeners() { callLiving(listeners); }

private:
    QSet<QString> asked_;
    QSet<QString> arrived_;
    QList<QUrl> picturesLeft_;
    bool relayoutPosted_ = false;
};

// Copies of a QFont share one private, in which Qt keeps the engines it
// loaded for the thread that last asked: two threads asking through it at
// once corrupt the heap. Each document gets a private of its own.
QFont ownedCopy(const QFont& font)
{
    QFont own(font);
    const bool kerning = own.kerning();
    own.setKerning(!kerning);
    own.setKerning(kerning);
    own.setResolveMask(font.resolveMask());
    return own;
}

void setUp(TextDocument& doc, const QFont& font, TextAlignment alignment)
{
    // Before the layout is made: it lays the empty document out at once, in
    // the application's font, shared with the main thread.
    doc.setDefaultFont(ownedCopy(font));
    doc.documentLayout()->setPaintDevice(Font::referenceDevice());
    doc.setDocumentMargin(0);
    doc.setUndoRedoEnabled(false);
    QTextOption option = doc.defaultTextOption();
    option.setAlignment(alignment == TextAlignment::center      ? Qt::AlignHCenter
                        : alignment == TextAlignment::right     ? Qt::AlignRight
                        : alignment == TextAlignment::justified ? Qt::AlignJustify
                                                                : Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
}

std::shared_ptr<TextDocument> newDocument(const QFont& font, TextAlignment alignment = TextAlignment::natural)
{
    auto doc = std::make_shared<TextDocument>();
    doc->self = doc;
    setUp(*doc, font, alignment);
    return doc;
}

// Setting the width lays the whole text out again, even when it is the same.
void layOutAt(QTextDocument& doc, double width)
{
    width = width < 0 ? -1 : width;
    if (doc.textWidth() != width)
        doc.setTextWidth(width);
}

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

void setPlainText(QTextDocument& doc, const QString& text, const QFont& font, const QColor& color)
{
    QTextCursor cursor(&doc);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    // One change for the layout, not one for each line.
    cursor.beginEditBlock();
    cursor.insertText(text, format);
    cursor.endEditBlock();
}


enum ListProperty { firstNumber = QTextFormat::UserProperty + 1, ownStyle };

QString romanNumeral(int n)
{
    static const std::pair<int, const char*> numerals[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                           {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                           {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"}, {1, "i"}};
    QString out;
    for (const auto& [value, text] : numerals)
        for (; n >= value; n -= value)
            out += QLatin1String(text);
    return out;
}

QString alphabetic(int n)
{
    QString out;
    for (; n > 0; n = (n - 1) / 26)
        out.prepend(QChar(u'a' + (n - 1) % 26));
    return out;
}

// A numbered list's marker for item `number`, as Qt writes its own.
QString markerText(const QTextListFormat& format, int style, int number)
{
    QString text;
    switch (style) {
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
        text = number > 0 ? alphabetic(number) : QString::number(number);
        break;
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        text = number > 0 && number < 5000 ? romanNumeral(number) : QString::number(number);
        break;
    default:
        text = QString::number(number);
    }
    if (style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListUpperRoman)
        text = text.toUpper();
    const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix() : QStringLiteral(".");
    return format.numberPrefix() + text + suffix;
}

bool isNumbered(int style)
{
    return style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha
        || style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman
        || style == QTextListFormat::ListUpperRoman;
}

// Qt draws a list's markers right-aligned in its indent and cuts off what
// does not fit: the indent is made as wide as the widest marker. Lists of an
// <ol start> get their markers drawn by draw() instead, from their number.
void fitListMarkers(TextDocument& doc)
{
    QSet<QTextList*> seen;
    double widest = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        if (!list || seen.contains(list))
            continue;
        seen.insert(list);
        QTextListFormat format = list->format();
        int first = 1;
        int style = format.style();
        if (const QString prefix = format.numberPrefix(); prefix.startsWith(QChar(listStartMark))) {
            first = prefix.mid(1).chopped(1).toInt();
            format.setNumberPrefix(QString());
            format.setProperty(firstNumber, first);
            format.setProperty(ownStyle, style);
            if (isNumbered(style))
                format.setStyle(QTextListFormat::ListStyleUndefined);
            list->setFormat(format);
            if (isNumbered(style))
                doc.listsNumberedFrom.emplace_back(list);
        }
        if (!isNumbered(style) || list->count() == 0)
            continue;
        const QFontMetricsF metrics(list->item(0).charFormat().font(), doc.documentLayout()->paintDevice());
        const int last = first + list->count() - 1;
        // The longest numbers are at the ends, and a roman one in between.
        for (int n : {first, last, std::max(first, std::min(last, 8)), std::max(first, std::min(last, 88))})
            widest = std::max(widest, metrics.horizontalAdvance(markerText(format, style, n)) +
                                          metrics.horizontalAdvance(QLatin1Char(' ')));
    }
    const QPaintDevice* device = doc.documentLayout()->paintDevice();
    const double scale = device ? device->logicalDpiY() / 96.0 : 1.0;
    if (widest > doc.indentWidth() * scale)
        doc.setIndentWidth(std::ceil(widest / scale) + 1);
}

void drawListMarkers(const TextDocument& doc, QPainter& painter, const QRectF& clip)
{
    for (const QPointer<QTextList>& list : doc.listsNumberedFrom) {
        if (!list)
            continue;
        const QTextListFormat format = list->format();
        const int first = format.intProperty(firstNumber);
        const int style = format.intProperty(ownStyle);
        for (int i = 0; i < list->count(); ++i) {
            const QTextBlock block = list->item(i);
            const QTextLayout* layout = block.layout();
            if (!layout || layout->lineCount() == 0)
                continue;
            const QRectF rect = doc.documentLayout()->blockBoundingRect(block);
            if (!clip.isNull() && !clip.intersects(rect.adjusted(-rect.left() - 1, 0, 0, 0)))
                continue;
            const QTextLine line = layout->lineAt(0);
            const QFont font = block.charFormat().font();
            const QFontMetricsF metrics(font, doc.documentLayout()->paintDevice());
            const QString text = markerText(format, style, first + i);
            const double x = rect.left() + line.naturalTextRect().left() - metrics.horizontalAdvance(QLatin1Char(' '))
                - metrics.horizontalAdvance(text);
            QTextCharFormat colour = block.charFormat();
            if (!colour.hasProperty(QTextFormat::ForegroundBrush) && block.begin() != block.end())
                colour = block.begin().fragment().charFormat();
            painter.save();
            painter.setFont(font);
            if (colour.hasProperty(QTextFormat::ForegroundBrush))
                painter.setPen(colour.foreground().color());
            painter.drawText(QPointF(x, rect.top() + line.y() + line.ascent()), text);
            painter.restore();
        }
    }
}

// What Qt's import leaves for this player to finish.
void finishImport(TextDocument& doc)
{
    useKnownFamilies(doc);
    fitListMarkers(doc);
}

// What Qt is given of one HTML text, shared by every layout of it: its HTML
// as written for Qt, or its plain form when Qt would take too long over it.
struct RichSource {
    QString html;
    QString plainText;
    QFont font;
    QColor color;
    AttributedString::LocalPictures localPictures;
    QHash<QString, QString> inlinePictures;
    // Cheap enough to import and lay out on the main thread.
    bool inPlace = false;
    qint64 cost = 0;
};

// Up to this many characters, a text is read and judged on the main thread.
constexpr qsizetype readInPlace = 16 * 1024;
// What of a longer text stands in, plain, until its layout is at hand.
constexpr qsizetype standInCharacters = 2000;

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
        source->cost = qint64(HtmlLimits::perCharacter * double(source->plainText.size()));
        source->inPlace = source->cost <= HtmlLimits::maxCostInPlace;
    }
    return source;
}

// A text's source, prepared once by whichever thread needs it first.
struct Preparation {
    QString html;
    QFont font;
    QColor color;
    AttributedString::LocalPictures localPictures;

    const RichSource& source()
    {
        std::call_once(once_, [this] { source_ = prepare(html, font, color, localPictures); });
        return *source_;
    }
    std::shared_ptr<const RichSource> prepared()
    {
        source();
        return source_;
    }

private:
    std::once_flag once_;
    std::shared_ptr<const RichSource> source_;
};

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

struct Layout {
    double width;
    TextAlignment alignment;
    std::shared_ptr<TextDocument> doc;
};

} // namespace

struct AttributedString::Text {
    std::shared_ptr<TextDocument> shown;
    // Shown plain while no layout of the text is at hand.
    std::shared_ptr<TextDocument> standIn;
    std::shared_ptr<Preparation> preparation;
    // The source, once known on the main thread.
    std::shared_ptr<const RichSource> rich;
    // The last few widths laid out, newest last.
    std::vector<Layout> layouts;
    std::weak_ptr<Text> self;
    Listeners listeners;

    static constexpr size_t widthsKept = 3;

    QTextDocument& at(double width, TextAlignment alignment);
    void laidOut(double width, TextAlignment alignment, const std::shared_ptr<TextDocument>& doc, bool fromWorker);
    bool awaits() const { return preparation && shown == standIn && !(rich && rich->inPlace); }
    void tell() { callLiving(listeners); }
};

namespace {

// Texts too costly to lay out in place are imported and laid out at their
// width on worker threads, the cheapest first, so that texts asked for later
// never wait behind a costly one, and never more costly ones at once than
// leave a thread for the others. A text whose every reader is gone is not laid
// out. Each layout runs on a thread of its own, which then waits, idle, for
// as long as its document lives: Qt's fonts and their FreeType faces belong
// to the thread that loaded them, and the document's lines hold them.
class LayoutWorkers {
public:
    static LayoutWorkers& shared()
    {
        static auto* workers = new LayoutWorkers;
        return *workers;
    }

    // Main thread.
    void ask(const std::shared_ptr<AttributedString::Text>& text, double width, TextAlignment alignment)
    {
        const Key key{text->preparation.get(), width, int(alignment)};
        auto it = jobs_.find(key);
        if (it == jobs_.end()) {
            // A screen is not settled while one of its texts still takes its form.
            if (!busy_)
                busy_ = Application::beginBusy();
            it = jobs_.insert(key, Job{text->preparation, {}});
            // Unread, a text is judged by its length until a worker reads it.
            const qint64 cost = text->rich ? text->rich->cost
                                           : qint64(HtmlLimits::perCharacter * double(text->preparation->html.size()));
            queue_.emplace(cost, key);
        }
        for (const auto& waiting : it->waiting)
            if (waiting.lock() == text)
                return;
        it->waiting.push_back(text);
        startSome();
    }

private:
    struct Key {
        const void* source;
        double width;
        int alignment;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.source, key.width, key.alignment); }
    struct Job {
        std::shared_ptr<Preparation> source;
        std::vector<std::weak_ptr<AttributedString::Text>> waiting;
    };

    // Past this, a text counts as costly.
    static constexpr qint64 costly = 100'000;

    LayoutWorkers()
    {
        threads_ = std::max(2, QThread::idealThreadCount() / 2);
        // Qt's fonts and the application end after the layouts under way.
        qAddPostRoutine([] { shared().waitForBuilding(); });
    }

    void startSome()
    {
        while (!queue_.empty() && running_ < threads_) {
            const auto next = queue_.begin();
            const bool isCostly = next->first > costly;
            if (isCostly && costlyRunning_ + 1 >= threads_)
                return;
            const Key key = next->second;
            queue_.erase(next);
            Job& job = jobs_[key];
            if (std::all_of(job.waiting.begin(), job.waiting.end(), [](const auto& w) { return w.expired(); })) {
                jobs_.remove(key);
                continue;
            }
            start(key, job.source, isCostly);
        }
        if (jobs_.isEmpty())
            busy_.reset();
    }

    void start(const Key& key, const std::shared_ptr<Preparation>& preparation, bool isCostly)
    {
        ++running_;
        ++building_;
        costlyRunning_ += isCostly ? 1 : 0;
        QThread* main = QThread::currentThread();
        QThread* thread = QThread::create([this, key, preparation, main, isCostly] {
            auto parking = std::make_shared<Parking>();
            {
                const std::shared_ptr<const RichSource> source = preparation->prepared();
                QThread* worker = QThread::currentThread();
                std::shared_ptr<TextDocument> doc(new TextDocument, [parking, worker](TextDocument* d) {
                    handBack(d, parking, worker);
                });
                doc->self = doc;
                setUp(*doc, source->font, TextAlignment(key.alignment));
                build(*doc, *source, key.width, TextAlignment(key.alignment), true);
                doc->onWorker = false;
                doc->moveToThread(main);
                // Handed over whole: the worker keeps no copy of its own.
                DispatchQueue::main().async([this, key, doc = std::move(doc), source, isCostly] {
                    finished(key, doc, source, isCostly);
                });
            }
            --building_;
            parking->released.acquire();
            delete parking->doc.load();
        });
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start(QThread::LowPriority);
    }

    struct Parking {
        QSemaphore released;
        std::atomic<TextDocument*> doc = nullptr;
    };

    // A long text takes a while to take apart too: it is done on its worker,
    // which only the thread the document lives on may hand it to. Qt may let
    // go of a queued call's last copy on the thread that queued it, so the
    // last reference can go on any thread.
    static void handBack(TextDocument* d, const std::shared_ptr<Parking>& parking, QThread* worker)
    {
        if (d->thread() != QThread::currentThread()) {
            DispatchQueue::main().async([d, parking, worker] { handBack(d, parking, worker); });
            return;
        }
        d->moveToThread(worker);
        parking->doc = d;
        parking->released.release();
    }

    void finished(const Key& key, const std::shared_ptr<TextDocument>& doc,
                  const std::shared_ptr<const RichSource>& source, bool isCostly)
    {
        --running_;
        costlyRunning_ -= isCostly ? 1 : 0;
        const Job job = jobs_.take(key);
        doc->askForPicturesLeft();
        for (const auto& weak : job.waiting)
            if (auto text = weak.lock()) {
                if (!text->rich)
                    text->rich = source;
                text->laidOut(key.width, TextAlignment(key.alignment), doc, true);
            }
        startSome();
    }

    // Layouts under way end before Qt's fonts do.
    // Bounded: the player's end must not hang on a layout Qt never ends.
    void waitForBuilding()
    {
        QElapsedTimer waited;
        waited.start();
        while (building_ > 0 && waited.elapsed() < 5000)
            QThread::msleep(5);
    }

    int threads_ = 2;
    int running_ = 0;
    int costlyRunning_ = 0;
    std::multimap<qint64, Key> queue_;
    QHash<Key, Job> jobs_;
    std::atomic<int> building_ = 0;
    std::shared_ptr<Application::BusyToken> busy_;
};

} // namespace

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
    if (layouts.size() > widthsKept)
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
                shown = it->doc;
                return *shown;
            }
        if (rich && rich->inPlace) {
            auto doc = newDocument(rich->font, alignment);
            build(*doc, *rich, width, alignment, false);
            laidOut(width, alignment, doc, false);
            shown = doc;
            return *shown;
        }
        LayoutWorkers::shared().ask(self.lock(), width, alignment);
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
                                                                 : plainTextOfHtml(QStringView(html).left(readInPlace));
        if (standIn.size() > standInCharacters) {
            const qsizetype lineEnd = standIn.lastIndexOf(u'\n', standInCharacters);
            standIn.truncate(lineEnd > 0 ? lineEnd : standInCharacters);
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

void AttributedString::whenPicturesArrive(const std::shared_ptr<const void>& owner, std::function<void()> changed) const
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
    drawListMarkers(static_cast<const TextDocument&>(doc), painter, context.clip);
    painter.restore();
}

} // namespace platform
