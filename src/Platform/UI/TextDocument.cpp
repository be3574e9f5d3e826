/*
 * Answers a rich-text document's requests for pictures without letting Qt read anything itself.
 * loadResource hands back a picture at once, using a shared 1x1 transparent one until the real one
 * is ready. load chooses by scheme whether inline and data: pictures, files named through
 * localPictures, or http(s) downloads are decoded now or on the global queue. Background results
 * return through deliver, which adds the picture on the main queue, notes its name in arrived_ and
 * posts one relayOutArrived that re-lays only those fragments and then calls the listeners. A
 * document built on a worker decodes only the pictures held in its text there and queues the rest
 * in picturesLeft_ for askForPicturesLeft.
 */
#include "Platform/UI/TextDocument.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>

namespace platform::richtext {

namespace {

// What a text's picture may hold: its file or download, and its pixels.
constexpr qint64 maxPictureBytes = 16LL << 20;
// Checked against the header's size before decoding and against the decoded image after it;
// 5000x4000 is 20,000,000 pixels and is refused.
constexpr qint64 maxPicturePixels = 16'000'000;
// Above either, reading and decoding would hold up the window.
constexpr qint64 picturesReadInPlace = 256 * 1024;
// 1000x1000 is exactly the limit and still decodes in place; 1200x900, at 1,080,000 pixels, goes
// to the global queue.
constexpr qint64 pixelsDecodedInPlace = 1'000'000;

// Built once, on first call. A function-local static is initialised only once even when several
// threads call, so the worker and the main thread share it.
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
    // Reads the header first, so an image that declares too many pixels is never decoded. Formats
    // whose header gives no size are checked again after reading. setAutoTransform applies the
    // file's orientation metadata, so the size checked afterwards is the turned one.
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

// Reads only the header. It returns 0 when the size is unknown, so such bytes count as small and
// are decoded in place, where decodeBounded still caps them.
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

// Skips the five characters of "data:"; the head runs from there to the first comma. For
// "data:image/png;base64,…" the head is "image/png;base64", so the percent-decoded body is then
// base64-decoded; without ";base64" the percent-decoded bytes are the payload. Text longer than
// maxDataUrlLength (22,369,876 characters for the 16 MiB cap), text with no comma, or bad base64
// gives nothing.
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

} // namespace

// Whether a data: address may hold a picture within the cap, judged on its
// first bytes: a picture's format shows in its first few.
bool mayHoldAPicture(const QString& dataUrl)
{
    const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
    if (dataUrl.size() > maxDataUrlLength || comma < 0)
        return false;
    // Decodes only the comma plus at most 4096 characters after it, so testing a large payload
    // costs no more than its start. An empty or undecodable start is no picture.
    const std::optional<QByteArray> head = dataUrlPayload(dataUrl.left(comma + 1 + 4096));
    if (!head || head->isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(*head);
    buffer.open(QIODevice::ReadOnly);
    // canRead recognises a supported format from these bytes without decoding the image.
    return QImageReader(&buffer).canRead();
}

QString inlinePictureScheme()
{
    // Names in this scheme are keys of inlinePictures, looked up by the URL's path.
    return QStringLiteral("x-inline-picture");
}

// Calls the listeners whose owners live, from a copy: a call may add
// listeners, or end the one who holds them.
void callLiving(Listeners& listeners)
{
    // The copy is what gets called. Because pruning touches only the stored list, a listener added
    // during a call goes into that list and waits for the next round. Each owner is checked again
    // just before its call, since an earlier call may have ended it.
    auto called = listeners;
    std::erase_if(listeners, [](const auto& l) { return l.first.expired(); });
    for (const auto& [owner, changed] : called)
        if (!owner.expired())
            changed();
}

void TextDocument::askForPicturesLeft()
{
    // Taking the list empties it, so each left-over name is asked for once. Pictures that load
    // returns now are added and marked as arrived. Those still loading come later through deliver,
    // and those that cannot be had keep the blank the worker set.
    const QList<QUrl> left = std::exchange(picturesLeft_, {});
    for (const QUrl& url : left)
        if (std::optional<QImage> now = load(url); now && !now->isNull()) {
            addResource(QTextDocument::ImageResource, url, *now);
            arrived_.insert(url.toString());
        }
    if (!arrived_.isEmpty())
        relayOutArrived();
}

QVariant TextDocument::loadResource(int type, const QUrl& url)
{
    // Only pictures are answered here; other resource kinds get an empty QVariant.
    if (type != QTextDocument::ImageResource)
        return QVariant();
    const QString key = url.toString();
    if (onWorker)
        return loadOnWorker(url);
    // A name already asked for is not loaded twice. A picture that is still loading is replaced
    // later by deliver's addResource.
    if (asked_.contains(key))
        return blankPicture();
    asked_.insert(key);
    // load has three answers. A real picture is used as is; a null one (cannot be had) and an
    // absent one (still loading) both become the blank, which is added so that Qt does not ask for
    // it again.
    QImage image = blankPicture();
    if (std::optional<QImage> now = load(url))
        image = now->isNull() ? blankPicture() : *now;
    addResource(QTextDocument::ImageResource, url, image);
    return image;
}

QImage TextDocument::loadOnWorker(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    std::optional<QByteArray> bytes;
    // take removes the entry, so the large string is freed once it is decoded. A name with no
    // entry gives an empty string and ends as the blank.
    if (scheme == inlinePictureScheme()) {
        const QString dataUrl = inlinePictures.take(url.path());
        bytes = dataUrl.isEmpty() ? std::nullopt : dataUrlPayload(dataUrl);
    } else if (scheme == u"data") {
        // The fully encoded form keeps the percent escapes, which dataUrlPayload then decodes.
        bytes = dataUrlPayload(url.toString(QUrl::FullyEncoded));
    } else {
        // The worker touches no file and no network. Other schemes wait in picturesLeft_ for
        // askForPicturesLeft on the main thread.
        picturesLeft_.append(url);
        return blankPicture();
    }
    // Bytes over the 16 MiB cap, or bytes that decode to nothing, leave the blank.
    QImage image = bytes && bytes->size() <= maxPictureBytes ? decodeBounded(*bytes) : QImage();
    if (image.isNull())
        image = blankPicture();
    addResource(QTextDocument::ImageResource, url, image);
    return image;
}

std::optional<QImage> TextDocument::load(const QUrl& url)
{
    // Marked as asked here too, so a later loadResource for a name that askForPicturesLeft already
    // handled returns the blank instead of loading again.
    asked_.insert(url.toString());
    const QString scheme = url.scheme().toLower();
    if (scheme == inlinePictureScheme()) {
        const auto it = inlinePictures.find(url.path());
        // An absent entry gives a null picture; nothing is read from a file.
        if (it == inlinePictures.end())
            return QImage();
        const QString dataUrl = *it;
        // Erasing the entry frees the string once it is used. Its length in characters decides
        // whether it is decoded now or on the global queue.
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
        // A picture downloaded earlier by any document shows at once from the shared cache;
        // otherwise it is downloaded and reported as still loading.
        if (const QImage* kept = downloadedPictures().object(url.toString()))
            return *kept;
        download(url);
        return std::nullopt;
    }
    // Any other scheme gives a null picture; only file: and scheme-less names go on to the
    // resolver.
    if (!scheme.isEmpty() && scheme != u"file")
        return QImage();
    const QString name = scheme == u"file" ? url.toLocalFile() : url.path();
    // localPictures maps the name to a path. With no resolver, an empty name, or a name the
    // resolver refuses, nothing is read.
    const std::optional<QString> path = localPictures && !name.isEmpty() ? localPictures(name) : std::nullopt;
    if (!path)
        return QImage();
    // Only a regular file: a pipe would block, a device never end.
    const QFileInfo info(*path);
    if (!info.isFile() || info.size() > maxPictureBytes)
        return QImage();
    // Files over 256 KiB are read on the global queue.
    if (info.size() > picturesReadInPlace) {
        readLater(url, *path);
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    // Reads at most the cap, even if the file is larger by now.
    const QByteArray bytes = file.read(maxPictureBytes);
    // A small file with few pixels decodes now. A small file with many pixels, such as a
    // well-compressed large image, decodes on the global queue.
    if (pixelsOf(bytes) <= pixelsDecodedInPlace)
        return decodeBounded(bytes);
    decodeLater(url, bytes);
    return std::nullopt;
}

// Shared by inline and data: pictures. A missing payload, or one over the cap, is a null picture;
// the rest decode now or later by pixel count, as in load.
std::optional<QImage> TextDocument::decodeDataInPlace(const QUrl& url, const std::optional<QByteArray>& bytes)
{
    if (!bytes || bytes->size() > maxPictureBytes)
        return QImage();
    if (pixelsOf(*bytes) <= pixelsDecodedInPlace)
        return decodeBounded(*bytes);
    decodeLater(url, *bytes);
    return std::nullopt;
}

void TextDocument::download(const QUrl& url)
{
    HttpRequest request = HttpRequest::get(url);
    request.maxBodyBytes = maxPictureBytes;
    // The callback holds the document weakly, so a document gone before the response arrives gets
    // nothing. Only a 2xx response is decoded, on the global queue, with keep set so that deliver
    // puts the picture in the shared cache.
    std::weak_ptr<TextDocument> weak = self;
    HttpClient::shared().send(request, [weak, url](const HttpResponse& response) {
        if (response.ok() && response.statusCode >= 200 && response.statusCode < 300)
            if (auto doc = weak.lock())
                doc->decodeLater(url, response.body, true);
    });
}

void TextDocument::readLater(const QUrl& url, const QString& path)
{
    // Opening and decoding happen on the global queue. A file that no longer opens gives a null
    // image, which deliver drops, leaving the blank.
    std::weak_ptr<TextDocument> weak = self;
    DispatchQueue::global().async([weak, url, path] {
        QFile file(path);
        QImage image;
        if (file.open(QIODevice::ReadOnly))
            image = decodeBounded(file.read(maxPictureBytes));
        deliver(weak, url, image, false);
    });
}

void TextDocument::decodeLater(const QUrl& url, const QByteArray& bytes, bool keep)
{
    std::weak_ptr<TextDocument> weak = self;
    // The job captures the bytes by value, so it does not depend on the caller's buffer.
    DispatchQueue::global().async(
        [weak, url, bytes, keep] { deliver(weak, url, decodeBounded(bytes), keep); });
}

void TextDocument::decodeDataLater(const QUrl& url, const QString& dataUrl)
{
    std::weak_ptr<TextDocument> weak = self;
    // The payload is also parsed off the main thread. A bad or oversized payload delivers nothing.
    DispatchQueue::global().async([weak, url, dataUrl] {
        const std::optional<QByteArray> bytes = dataUrlPayload(dataUrl);
        if (bytes && bytes->size() <= maxPictureBytes)
            deliver(weak, url, decodeBounded(*bytes), false);
    });
}

QCache<QString, QImage>& TextDocument::downloadedPictures()
{
    // Cost is counted in KiB (see deliver), so the cache keeps about 64 MiB of pixels and evicts
    // the least recently used. QCache owns and deletes what it holds, and a single picture that
    // costs more than the whole limit is not kept.
    static QCache<QString, QImage> pictures(64 * 1024);
    return pictures;
}

void TextDocument::deliver(const std::weak_ptr<TextDocument>& weak, const QUrl& url, const QImage& image, bool keep)
{
    // A null image means nothing usable came; the blank already shown stays.
    if (image.isNull())
        return;
    // Everything after this runs on the main queue, which is where the document and the shared
    // cache are touched.
    DispatchQueue::main().async([weak, url, image, keep] {
        // Cached even if the document has gone, so another text showing the same address gets it
        // at once. A 512-byte picture still costs 1.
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
        // Three pictures delivered in one turn of the main queue post a single relayout, which
        // finds all three names in arrived_.
        DispatchQueue::main().async([weak] {
            if (auto doc = weak.lock()) {
                doc->relayoutPosted_ = false;
                doc->relayOutArrived();
            }
        });
    });
}

void TextDocument::relayOutArrived()
{
    // Taking the set empties it for the next batch. Every fragment of every block is walked, but
    // only image fragments named in the batch are marked dirty, and the listeners are told once
    // afterwards.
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

namespace {

// Copies of a QFont share one private, in which Qt keeps the engines it
// loaded for the thread that last asked: two threads asking through it at
// once corrupt the heap. Each document gets a private of its own.
QFont ownedCopy(const QFont& font)
{
    // QFont setters detach a shared private, so setting kerning to its opposite and back gives
    // this copy a private of its own with the same value. setKerning also marks kerning as
    // explicitly set, so the original resolve mask is put back.
    QFont own(font);
    const bool kerning = own.kerning();
    own.setKerning(!kerning);
    own.setKerning(kerning);
    own.setResolveMask(font.resolveMask());
    return own;
}

} // namespace

void setUp(TextDocument& doc, const QFont& font, TextAlignment alignment)
{
    // Before the layout is made: it lays the empty document out at once, in
    // the application's font, shared with the main thread.
    doc.setDefaultFont(ownedCopy(font));
    // Layout is measured against Font::referenceDevice, the same device TextField uses to measure
    // its caret.
    doc.documentLayout()->setPaintDevice(Font::referenceDevice());
    // With no margin, the text starts at the document's edge; no undo stack is kept.
    doc.setDocumentMargin(0);
    doc.setUndoRedoEnabled(false);
    QTextOption option = doc.defaultTextOption();
    // natural and left both map to AlignLeft.
    option.setAlignment(alignment == TextAlignment::center      ? Qt::AlignHCenter
                        : alignment == TextAlignment::right     ? Qt::AlignRight
                        : alignment == TextAlignment::justified ? Qt::AlignJustify
                                                                : Qt::AlignLeft);
    // A word longer than the line breaks anywhere instead of overflowing.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
}
std::shared_ptr<TextDocument> newDocument(const QFont& font, TextAlignment alignment)
{
    auto doc = std::make_shared<TextDocument>();
    // self lets the loading jobs hold the document weakly. A TextDocument made any other way needs
    // self set, or pictures that load later never reach it.
    doc->self = doc;
    setUp(*doc, font, alignment);
    return doc;
}

// Setting the width lays the whole text out again, even when it is the same.
void layOutAt(QTextDocument& doc, double width)
{
    // Any negative width becomes -1, Qt's value for no wrapping width, so -5 and -1 compare equal
    // and the text is not laid out again.
    width = width < 0 ? -1 : width;
    if (doc.textWidth() != width)
        doc.setTextWidth(width);
}

void setPlainText(QTextDocument& doc, const QString& text, const QFont& font, const QColor& color)
{
    // A fresh cursor sits at position 0, so the text goes in at the start and existing content is
    // not removed. The format sets the font and colour for all of the inserted text.
    QTextCursor cursor(&doc);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    // One change for the layout, not one for each line.
    cursor.beginEditBlock();
    cursor.insertText(text, format);
    cursor.endEditBlock();
}

} // namespace platform::richtext
