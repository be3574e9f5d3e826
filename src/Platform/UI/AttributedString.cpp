#include "Platform/UI/AttributedString.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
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

std::optional<QByteArray> dataUrlPayload(const QUrl& url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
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

// A text's document, which reads nothing by itself: Qt's own loading would
// open any path a text names (a device, a pipe) and read it whole on the
// main thread. Every picture it asks for is answered at once: the picture,
// or a blank one while it loads or when it cannot be had, for Qt reads the
// name as a file whenever no picture is given.
class TextDocument : public QTextDocument {
public:
    AttributedString::LocalPictures localPictures;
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
        if (scheme == u"data") {
            const std::optional<QByteArray> bytes = dataUrlPayload(url);
            if (!bytes || bytes->size() > maxPictureBytes)
                return QImage();
            if (pixelsOf(*bytes) <= pixelsDecodedInPlace)
                return decodeBounded(*bytes);
            decodeLater(url, *bytes);
            return std::nullopt;
        }
        if (scheme == u"http" || scheme == u"https") {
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

    void download(const QUrl& url)
    {
        HttpRequest request = HttpRequest::get(url);
        request.maxBodyBytes = maxPictureBytes;
        std::weak_ptr<TextDocument> weak = self;
        HttpClient::shared().send(request, [weak, url](const HttpResponse& response) {
            if (response.ok() && response.statusCode >= 200 && response.statusCode < 300)
                if (auto doc = weak.lock())
                    doc->decodeLater(url, response.body);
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
            deliver(weak, url, image);
        });
    }

    void decodeLater(const QUrl& url, const QByteArray& bytes)
    {
        std::weak_ptr<TextDocument> weak = self;
        DispatchQueue::global().async([weak, url, bytes] { deliver(weak, url, decodeBounded(bytes)); });
    }

    static void deliver(const std::weak_ptr<TextDocument>& weak, const QUrl& url, const QImage& image)
    {
        if (image.isNull())
            return;
        DispatchQueue::main().async([weak, url, image] {
            auto doc = weak.lock();
            if (!doc)
                return;
            doc->addResource(QTextDocument::ImageResource, url, image);
            // The picture's size changes the lines around it.
            doc->markContentsDirty(0, doc->characterCount());
            auto listeners = doc->listeners;
            std::erase_if(doc->listeners, [](const auto& l) { return l.first.expired(); });
            for (const auto& [owner, changed] : listeners)
                if (!owner.expired())
                    changed();
        });
    }

    QSet<QString> asked_;
};

std::shared_ptr<QTextDocument> newDocument(const Font& font, AttributedString::LocalPictures localPictures = {})
{
    auto doc = std::make_shared<TextDocument>();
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

AttributedString AttributedString::fromHtml(const QString& html, const Font& baseFont, LocalPictures localPictures)
{
    AttributedString out;
    out.doc_ = newDocument(baseFont, std::move(localPictures));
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
    doc.setDefaultTextOption(option);
    doc.setTextWidth(width);
    painter.save();
    painter.translate(x, y);
    QAbstractTextDocumentLayout::PaintContext context;
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace platform
