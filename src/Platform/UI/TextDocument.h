#pragma once

#include "Platform/UI/AttributedString.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::richtext {

// Callbacks kept while their owners live.
using Listeners = std::vector<std::pair<std::weak_ptr<const void>, std::function<void()>>>;

// Calls the listeners whose owners live, from a copy: a call may add
// listeners, or end the one who holds them.
void callLiving(Listeners& listeners);

// Whether a data: address may hold a picture within the cap, judged on its
// first bytes: a picture's format shows in its first few.
bool mayHoldAPicture(const QString& dataUrl);

// The scheme of the names data: pictures set aside before an import go by.
QString inlinePictureScheme();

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
    void askForPicturesLeft();

protected:
    QVariant loadResource(int type, const QUrl& url) override;

private:
    QImage loadOnWorker(const QUrl& url);

    // The picture now (null when it cannot be had), or absent while it loads.
    std::optional<QImage> load(const QUrl& url);

    std::optional<QImage> decodeDataInPlace(const QUrl& url, const std::optional<QByteArray>& bytes);

    void download(const QUrl& url);

    void readLater(const QUrl& url, const QString& path);

    void decodeLater(const QUrl& url, const QByteArray& bytes, bool keep = false);

    void decodeDataLater(const QUrl& url, const QString& dataUrl);

    // Online pictures by address, so that a text shown again shows them at once.
    static QCache<QString, QImage>& downloadedPictures();

    static void deliver(const std::weak_ptr<TextDocument>& weak, const QUrl& url, const QImage& image, bool keep);

    // Only the lines around the pictures that came change: the rest of a long
    // text keeps its layout.
    void relayOutArrived();

public:
    void tellListeners() { callLiving(listeners); }

private:
    QSet<QString> asked_;
    QSet<QString> arrived_;
    QList<QUrl> picturesLeft_;
    bool relayoutPosted_ = false;
};

void setUp(TextDocument& doc, const QFont& font, TextAlignment alignment);
std::shared_ptr<TextDocument> newDocument(const QFont& font, TextAlignment alignment = TextAlignment::natural);
// Setting the width lays the whole text out again, even when it is the same.
void layOutAt(QTextDocument& doc, double width);
void setPlainText(QTextDocument& doc, const QString& text, const QFont& font, const QColor& color);

} // namespace platform::richtext
