#pragma once

#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QString>

namespace platform {

// A font by family, size in points and weight. The system font is DejaVu Sans,
// so that text measures the same on every machine.
class Font {
public:
    enum class Weight { light = 300, regular = 400, medium = 500, semibold = 600, bold = 700 };

    Font() = default;
    Font(QString family, double pointSize, Weight weight = Weight::regular, bool italic = false);

    static QString systemFamily();
    static Font systemFont(double pointSize, Weight weight = Weight::regular);
    static Font boldSystemFont(double pointSize) { return systemFont(pointSize, Weight::bold); }
    // The font of a label that was given none.
    static Font defaultLabelFont() { return systemFont(17); }

    const QString& family() const { return family_; }
    double pointSize() const { return pointSize_; }
    Weight weight() const { return weight_; }
    bool italic() const { return italic_; }
    Font withSize(double pointSize) const { return Font(family_, pointSize, weight_, italic_); }

    double lineHeight() const;
    double ascender() const;

    // One point is one pixel of a painter at scale 1.
    QFont toQt() const;

    bool operator==(const Font& o) const = default;

    // The device that text is measured against; images painted into get the same density.
    static QPaintDevice* referenceDevice();
    static void setPointDensity(QImage& image);

private:
    QString family_ = systemFamily();
    double pointSize_ = 17;
    Weight weight_ = Weight::regular;
    bool italic_ = false;
};

} // namespace platform
