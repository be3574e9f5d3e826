#include "Platform/UI/AttributedString.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/UI/HtmlText.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCache>
#include <QElapsedTimer>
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
#include <QThreadPool>
#include <cmath>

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
    std::vector<std::pair<std::weak_ptr<const void>, std::function<void()>>> listeners;

protected:
    QVariant loadResource(int type, const QUrl& url) override
    {
        if (type != QTextDocument::ImageResource)
            return QVariant();
        const QString key = url.toString();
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
    // The picture now (null when it cannot be had), or absent while it loads.
    std::optional<QImage> load(const QUrl& url)
    {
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
            // Pictures arriving together are laid out once.
            if (doc->relayoutPosted_)
                return;
            doc->relayoutPosted_ = true;
            DispatchQueue::main().async([weak] {
                if (auto doc = weak.lock())
                    doc->picturesArrived();
            });
        });
    }

    void picturesArrived()
    {
        relayoutPosted_ = false;
        // The pictures' sizes change the lines around them.
        markContentsDirty(0, characterCount());
        tellListeners();
    }

public:
    void tellListeners()
    {
        auto called = listeners;
        std::erase_if(listeners, [](const auto& l) { return l.first.expired(); });
        for (const auto& [owner, changed] : called)
            if (!owner.expired())
                changed();
    }

    // The form the text takes once a trial found it quick.
    QString htmlOnTrial;

private:
    QSet<QString> asked_;
    bool relayoutPosted_ = false;
};

std::shared_ptr<QTextDocument> newDocument(const Font& font, AttributedString::LocalPictures localPictures = {},
                                           std::shared_ptr<TextDocument> doc = std::make_shared<TextDocument>())
{
    doc->self = doc;
    doc->localPictures = std::move(localPictures);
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

void setPlainText(QTextDocument& doc, const QString& text, const Font& font, const Color& color)
{
    QTextCursor cursor(&doc);
    QTextCharFormat format;
    format.setFont(font.toQt());
    format.setForeground(color.toQt());
    cursor.insertText(text, format);
}

// Texts too costly to lay out in place are laid out once off the main thread
// first; only those Qt lays out within the budget get their form, the others
// keep their plain text. One at a time, so that hostile texts cannot take
// every core; a text's verdict is kept, so it is tried once.
class LayoutTrials {
public:
    // Measured on a worker thread; the main thread then spends about as long.
    // A sanitized build runs about three times slower throughout.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr int budgetMs = 900;
#else
    static constexpr int budgetMs = 300;
#endif

    // Kept to the process's end, as the worker threads are.
    static LayoutTrials& shared()
    {
        static auto* trials = new LayoutTrials;
        return *trials;
    }

    // Main thread. Absent while untried.
    std::optional<bool> verdict(const QString& html) const
    {
        const auto it = verdicts_.constFind(keyOf(html));
        return it == verdicts_.constEnd() ? std::nullopt : std::optional<bool>(*it);
    }

    // Main thread: gives `doc` its form from `htmlOnTrial` once the trial finds it quick.
    void tryLater(const std::shared_ptr<TextDocument>& doc, const Font& font)
    {
        const Key key = keyOf(doc->htmlOnTrial);
        auto& waiting = waiting_[key];
        waiting.push_back(doc);
        if (waiting.size() > 1)
            return;
        const QString html = doc->htmlOnTrial;
        const QFont qfont = font.toQt();
        pool_->start([this, key, html, qfont] {
            const bool quick = laysOutWithinBudget(html, qfont);
            DispatchQueue::main().async([this, key, quick] { decided(key, quick); });
        });
    }

private:
    using Key = std::pair<qsizetype, size_t>;

    LayoutTrials() { pool_->setMaxThreadCount(1); }

    static Key keyOf(const QString& html) { return {html.size(), qHash(html)}; }

    static bool laysOutWithinBudget(const QString& html, const QFont& font)
    {
        // Pictures are not loaded here: a blank one stands for each.
        class Trial : public QTextDocument {
        protected:
            QVariant loadResource(int type, const QUrl&) override
            {
                return type == QTextDocument::ImageResource ? QVariant(blankPicture()) : QVariant();
            }
        };
        QElapsedTimer clock;
        clock.start();
        QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
        Font::setPointDensity(device);
        Trial doc;
        doc.documentLayout()->setPaintDevice(&device);
        doc.setDocumentMargin(0);
        doc.setDefaultFont(font);
        doc.setUndoRedoEnabled(false);
        doc.setHtml(html);
        doc.setTextWidth(320);
        doc.size();
        return clock.elapsed() <= budgetMs;
    }

    void decided(const Key& key, bool quick)
    {
        if (verdicts_.size() >= 256)
            verdicts_.clear();
        verdicts_.insert(key, quick);
        const auto waiting = waiting_.take(key);
        for (const auto& weak : waiting)
            if (auto doc = weak.lock()) {
                if (quick)
                    giveForm(*doc);
                else
                    doc->htmlOnTrial.clear();
            }
    }

    static void giveForm(TextDocument& doc)
    {
        doc.clear();
        doc.setHtml(doc.htmlOnTrial);
        doc.htmlOnTrial.clear();
        useKnownFamilies(doc);
        doc.tellListeners();
    }

    QThreadPool* pool_ = new QThreadPool;
    QHash<Key, bool> verdicts_;
    QHash<Key, std::vector<std::weak_ptr<TextDocument>>> waiting_;
};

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
    setPlainText(*doc_, text, font, color);
}

AttributedString AttributedString::fromHtml(const QString& html, const Font& baseFont, LocalPictures localPictures,
                                           const Color& baseColor)
{
    auto doc = std::make_shared<TextDocument>();
    int pictures = 0;
    // Every data: picture is set aside before the text is measured: Qt never
    // parses nor copies it, and it costs the text nothing. One too long to hold
    // a picture within the cap is refused unread.
    const HtmlForLayout form = htmlForLayout(html, [&](const QString& dataUrl) {
        if (!mayHoldAPicture(dataUrl))
            return QString();
        const QString name = QString::number(++pictures);
        doc->inlinePictures.insert(name, dataUrl);
        return inlinePictureScheme() + u':' + name;
    });
    AttributedString out;
    out.doc_ = newDocument(baseFont, std::move(localPictures), doc);
    std::optional<bool> quick;
    if (form.laysOutInPlace())
        quick = true;
    else if (!form.worthTrying())
        quick = false;
    else
        quick = LayoutTrials::shared().verdict(withPointSizes(form.html));
    if (quick == true) {
        doc->setHtml(withPointSizes(form.html));
        useKnownFamilies(*doc);
        return out;
    }
    setPlainText(*doc, plainTextOfHtml(html), baseFont, baseColor);
    if (!quick) {
        doc->htmlOnTrial = withPointSizes(form.html);
        LayoutTrials::shared().tryLater(doc, baseFont);
    }
    return out;
}

bool awaitsItsForm(const AttributedString& text)
{
    const auto* doc = dynamic_cast<const TextDocument*>(&text.document());
    return doc && !doc->htmlOnTrial.isEmpty();
}

void AttributedString::whenPicturesArrive(const std::shared_ptr<const void>& owner, std::function<void()> changed) const
{
    if (auto* doc = dynamic_cast<TextDocument*>(doc_.get()))
        doc->listeners.emplace_back(owner, std::move(changed));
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
    // Setting the option lays the whole text out again, even when it is the same.
    if (option.alignment() != doc.defaultTextOption().alignment()
        || option.wrapMode() != doc.defaultTextOption().wrapMode())
        doc.setDefaultTextOption(option);
    doc.setTextWidth(width);
    painter.save();
    painter.translate(x, y);
    QAbstractTextDocumentLayout::PaintContext context;
    // Only what is in sight is drawn: a text can be thousands of lines long.
    if (painter.hasClipping())
        context.clip = painter.clipBoundingRect();
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace platform
