/*
 * Builds Qt fonts from a family, size, weight and italic flag. It measures them against one 1×1
 * image set to the point density, so line height and ascent do not depend on any screen.
 */
#include "Platform/UI/Font.h"

#include <QFontMetricsF>
#include <QImage>

namespace platform {

Font::Font(QString family, double pointSize, Weight weight, bool italic)
    : family_(std::move(family)), pointSize_(pointSize), weight_(weight), italic_(italic)
{
}

QString Font::systemFamily()
{
    return QStringLiteral("DejaVu Sans");
}

Font Font::systemFont(double pointSize, Weight weight)
{
    return Font(systemFamily(), pointSize, weight);
}

QPaintDevice* Font::referenceDevice()
{
    // Created on first use and kept for the rest of the program; every lineHeight and ascender
    // call measures against it.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        setPointDensity(image);
        return image;
    }();
    return &device;
}

void Font::setPointDensity(QImage& image)
{
    // 72 dots per inch.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
}

QFont Font::toQt() const
{
    QFont f(family_);
    // Measured and painted on 72-dpi devices, so a font point is one point of the view tree.
    f.setPointSizeF(pointSize_ > 0 ? pointSize_ : 1);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Passes the enum's number unchanged as the QFont weight.
    f.setWeight(static_cast<QFont::Weight>(static_cast<int>(weight_)));
    f.setItalic(italic_);
    return f;
}

double Font::lineHeight() const
{
    return QFontMetricsF(toQt(), referenceDevice()).height();
}

double Font::ascender() const
{
    return QFontMetricsF(toQt(), referenceDevice()).ascent();
}

} // namespace platform
