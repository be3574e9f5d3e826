#pragma once

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/TextDocument.h"

#include <QColor>
#include <QFont>
#include <mutex>

// What the files of AttributedString share of a text: its source, as Qt is
// given it, and the layouts made of it.
namespace platform::richtext {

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

std::shared_ptr<const RichSource> prepare(const QString& html, const QFont& font, const QColor& color,
                                          const AttributedString::LocalPictures& localPictures);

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

// Imports the source into `doc` and lays it out at `width`.
void build(TextDocument& doc, const RichSource& source, double width, TextAlignment alignment, bool onWorker);

struct Layout {
    double width;
    TextAlignment alignment;
    std::shared_ptr<TextDocument> doc;
};

} // namespace platform::richtext

namespace platform {

struct AttributedString::Text {
    std::shared_ptr<richtext::TextDocument> shown;
    // Shown plain while no layout of the text is at hand.
    std::shared_ptr<richtext::TextDocument> standIn;
    std::shared_ptr<richtext::Preparation> preparation;
    // The source, once known on the main thread.
    std::shared_ptr<const richtext::RichSource> rich;
    // The last few widths laid out, the latest used last.
    std::vector<richtext::Layout> layouts;
    std::weak_ptr<Text> self;
    richtext::Listeners listeners;

    // The widths a label asks in one pass (its natural width, the width it
    // is measured at, the one it draws at) for each label that shows the
    // text, at least widthsKept and at most maxWidthsKept: kept for fewer
    // than its labels ask, the text would be laid out again for one of them
    // whenever another's arrives, for good.
    static constexpr size_t widthsPerLabel = 3;
    static constexpr size_t widthsKept = 3;
    static constexpr size_t maxWidthsKept = 8;

    QTextDocument& at(double width, TextAlignment alignment);
    void laidOut(double width, TextAlignment alignment, const std::shared_ptr<richtext::TextDocument>& doc, bool fromWorker);
    bool awaits() const { return preparation && shown == standIn && !(rich && rich->inPlace); }
    void tell() { richtext::callLiving(listeners); }
};

} // namespace platform
