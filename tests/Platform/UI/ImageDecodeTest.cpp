/*
 * Checks that Image decodes a picture the same way from a file and from bytes in memory. Each case
 * goes through decodeBoth, which writes the bytes into a temporary directory with writeFile and
 * then decodes them both ways, so every expectation runs twice. The cases cover the formats a
 * phone shows, drawings and cut-off downloads, photo orientation, width limits on big pictures,
 * and the rule that turns points into screen pixels. The helpers from support build pictures with
 * a red left half and a blue right half, and near compares colours loosely enough for lossy
 * formats. The last test changes the global device and screen, then resets the device afterwards.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/UI/Image.h"
#include "support/PictureBytes.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <limits>
#include <gtest/gtest.h>

using namespace platform;
using testsupport::encoded;
using testsupport::halvesPicture;
using testsupport::jpegWithOrientation;
using testsupport::near;

namespace {

// Colours are checked with near, not equality, so JPEG and WEBP still match; grey is what the
// missing part of a cut-off JPEG is expected to show.
const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);
const QColor grey(128, 128, 128);

// Qt writes no GIF: a 2x1 GIF, red then blue, by hand.
QByteArray redBlueGif()
{
    return QByteArray::fromHex("474946383961" "02000100" "800000" "ff0000" "0000ff"
                               "2c" "00000000" "02000100" "00" "02" "02440a00" "3b");
}

// On a failed open or a short write this returns an empty path instead of the path of a partial
// file; no error is raised here, so the failure only shows in the fromFile decode.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Both ways into a picture: a file of the bundle and bytes from a server.
struct Decodes {
    std::shared_ptr<Image> fromFile;
    std::shared_ptr<Image> fromData;
};

// A maxPixelWidth of 0 asks for no limit. The scale of 1 passed to fromData makes the size in
// points equal to the pixel size, as fromData(…, 2, 1000) halving 40 x 20 into 20 x 10 shows.
Decodes decodeBoth(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes, int maxPixelWidth = 0)
{
    // Tests reuse the same name across calls, so each call overwrites the file from the previous
    // one.
    return {Image::fromFile(writeFile(dir, name, bytes), maxPixelWidth), Image::fromData(bytes, 1, maxPixelWidth)};
}

} // namespace

TEST(ImageDecodeTest, EveryFormatAPhoneShowsDecodesFromFileAndBytes)
{
    QTemporaryDir dir;
    const QImage picture = halvesPicture(40, 20, red, blue);
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
    };
    std::vector<Case> cases = {
        {"a.png", encoded(picture, "PNG"), {40, 20}},
        {"a.jpg", encoded(picture, "JPEG"), {40, 20}},
        {"a.gif", redBlueGif(), {2, 1}},
        {"a.webp", encoded(picture, "WEBP"), {40, 20}},
        {"a.bmp", encoded(picture, "BMP"), {40, 20}},
    };
    // HEIC only where the platform decodes it, as a phone without it would not.
    if (QImageReader::supportedImageFormats().contains("heic"))
        if (auto heic = encoded(picture, "HEIC"); !heic.isEmpty())
            cases.push_back({"a.heic", heic, {40, 20}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty encoding means the encoder failed; the case stops here rather than decoding
        // nothing.
        ASSERT_FALSE(c.bytes.isEmpty());
        const auto decodes = decodeBoth(dir, QString::fromLatin1(c.name), c.bytes);
        for (const auto& image : {decodes.fromFile, decodes.fromData}) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixels().size(), c.size);
            EXPECT_TRUE(near(image->pixels().pixel(0, 0), red));
            // For the GIF, width 2 makes this pixel (1, 0), its blue second pixel.
            EXPECT_TRUE(near(image->pixels().pixel(c.size.width() - 1, 0), blue));
        }
    }
}

TEST(ImageDecodeTest, OddFilesShowAsAPhoneShowsThem)
{
    QTemporaryDir dir;
    // A drawing is no picture to a phone, whatever readers Qt has.
    const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                         "<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>");
    // Qt may have an SVG reader, but both ways must still give no image.
    const auto drawing = decodeBoth(dir, QStringLiteral("d.svg"), svg);
    EXPECT_FALSE(drawing.fromFile);
    EXPECT_FALSE(drawing.fromData);

    // A download cut short: its top shows, the rest is grey; also when decoded smaller.
    QImage picture(256, 256, QImage::Format_RGB32);
    picture.fill(red);
    QByteArray jpeg = encoded(picture, "JPEG");
    // FF DA is the JPEG start-of-scan marker, so everything before it is headers and the cut falls
    // inside the pixel data.
    const qsizetype scan = jpeg.indexOf("\xff\xda");
    ASSERT_GT(scan, 0);
    // Keeps half of the scan data: with the scan at byte 600 of 2000, 600 + 700 = 1300 bytes
    // remain.
    jpeg.truncate(scan + (jpeg.size() - scan) / 2);
    // Width 32 checks that a smaller decode of a cut file still shows its top and greys the rest.
    for (const int width : {0, 32}) {
        SCOPED_TRACE(width);
        const auto cut = decodeBoth(dir, QStringLiteral("cut.jpg"), jpeg, width);
        for (const auto& image : {cut.fromFile, cut.fromData}) {
            ASSERT_TRUE(image);
            // size() reports the full 256 x 256 even when only 32 pixels wide were decoded, so the
            // samples below use the pixel image's own width.
            EXPECT_EQ(image->size(), Size(256, 256));
            const QImage& pixels = image->pixels();
            EXPECT_TRUE(near(pixels.pixel(pixels.width() / 2, 0), red));
            EXPECT_TRUE(near(pixels.pixel(pixels.width() / 2, pixels.height() - 1), grey));
        }
    }
}

TEST(ImageDecodeTest, PhotosComeUprightWhateverTheirWay)
{
    QTemporaryDir dir;
    // Stored as the sensor saw it: red left, blue right, 40 x 20.
    const QImage sensor = halvesPicture(40, 20, red, blue);
    struct Case {
        int orientation;
        QSize upright;
        QColor first; // top-left of the upright picture
        QColor last;  // bottom-right
    };
    // Orientations 6 and 8 are quarter turns, so the upright picture is 20 x 40. With 6, the red
    // left half ends up on top; with 8, it ends up at the bottom. Orientation 3 is a half turn,
    // which swaps the two corners.
    const Case cases[] = {
        {1, {40, 20}, red, blue},
        {3, {40, 20}, blue, red},
        {6, {20, 40}, red, blue},
        {8, {20, 40}, blue, red},
    };
    for (const auto& c : cases) {
        for (const int maxPixelWidth : {0, 10}) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", at most " << maxPixelWidth);
            const auto decodes = decodeBoth(dir, QStringLiteral("photo.jpg"), jpegWithOrientation(sensor, c.orientation),
                                            maxPixelWidth);
            for (const auto& image : {decodes.fromFile, decodes.fromData}) {
                ASSERT_TRUE(image);
                EXPECT_EQ(image->size(), Size(c.upright.width(), c.upright.height()));
                const QImage& pixels = image->pixels();
                if (maxPixelWidth > 0) {
                    // At most 10 pixels: both 40 and 20 upright widths come out 10 wide; std::min
                    // keeps a limit wider than the picture from expecting an upscale.
                    EXPECT_EQ(pixels.width(), std::min(maxPixelWidth, c.upright.width()));
                }
                EXPECT_TRUE(near(pixels.pixel(1, 1), c.first));
                EXPECT_TRUE(near(pixels.pixel(pixels.width() - 2, pixels.height() - 2), c.last));
            }
        }
    }
}

TEST(ImageDecodeTest, BigPicturesDecodeAtTheWidthAsked)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QSize size;
        const char* format;
        int quality;
    };
    // A 48-megapixel camera photo, which Qt scales as it decodes, and a picture
    // past Qt's default allocation limit, which it decodes whole first.
    const Case cases[] = {{"camera.jpg", {8064, 6048}, "JPEG", 90}, {"square.png", {6000, 6000}, "PNG", 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.size, QImage::Format_RGB32);
        picture.fill(red);
        const QByteArray bytes = encoded(picture, c.format, c.quality);
        // Drops the source before decoding: 8064 x 6048 x 4 bytes is 195,084,288 bytes that would
        // otherwise stay allocated.
        picture = QImage();
        const auto decodes = decodeBoth(dir, QString::fromLatin1(c.name), bytes, 1000);
        for (const auto& image : {decodes.fromFile, decodes.fromData}) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixels().width(), 1000);
            // size() keeps the full picture's dimensions, not the 1000 decoded pixels.
            EXPECT_NEAR(image->size().width, c.size.width(), 0.5);
            EXPECT_NEAR(image->size().height, c.size.height(), 2);
            EXPECT_EQ(image->fullPixelWidth(), c.size.width());
            // serves is true for the 1000 width that was decoded and false for 2000, which lies
            // between the decoded and the full width. It is also false for 0, which
            // pixelWidthForPoints uses to mean the whole picture.
            EXPECT_TRUE(image->serves(1000));
            EXPECT_FALSE(image->serves(2000));
            EXPECT_FALSE(image->serves(0));
            EXPECT_TRUE(near(image->pixels().pixel(500, 500), red));
        }
        // Reads only the dimensions of the file that decodeBoth wrote last under this name.
        EXPECT_EQ(Image::pixelSizeOfFile(dir.filePath(QString::fromLatin1(c.name))), c.size);
    }
    // A photo picked whole is decoded whole, past Qt's default allocation limit.
    const auto whole = Image::fromFile(dir.filePath(QStringLiteral("camera.jpg")));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixels().size(), QSize(8064, 6048));

    // A picture narrower than asked keeps its pixels and serves any width.
    const auto small = Image::fromData(encoded(halvesPicture(40, 20, red, blue), "PNG"), 2, 1000);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixels().width(), 40);
    EXPECT_EQ(small->size(), Size(20, 10));
    // All 40 pixels are present, so any width, including 0 for whole, is served.
    EXPECT_TRUE(small->serves(5000));
    EXPECT_TRUE(small->serves(0));
}

TEST(ImageDecodeTest, PointsTurnIntoScreenPixels)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Cases show 2 pixels per point on phone and tablet and 3 on notchPhone: 100.2 x 2 = 200.4
    // rounds up to 201, 0.1 x 3 = 0.3 rounds up to 1, and 1e9 x 2 is capped at 1000000. Zero,
    // negative and NaN give the screen's own pixel width for the way it is turned, and infinity
    // gives 0.
    const struct {
        DeviceKind kind;
        bool landscape;
        double points;
        int pixels;
    } cases[] = {
        {DeviceKind::phone, false, 100, 200},
        {DeviceKind::tablet, true, 100, 200},
        {DeviceKind::notchPhone, false, 100, 300},
        // Rounded up, never a pixel short; one at least, a million at most.
        {DeviceKind::phone, false, 100.2, 201},
        {DeviceKind::notchPhone, false, 0.1, 1},
        {DeviceKind::tablet, false, 1e-9, 1},
        {DeviceKind::phone, false, 1e9, 1000000},
        // No width asked: the screen's, as it is turned.
        {DeviceKind::phone, false, 0, 750},
        {DeviceKind::phone, true, -3, 1334},
        {DeviceKind::tablet, false, nan, 1536},
        {DeviceKind::tablet, true, 0, 2048},
        {DeviceKind::notchPhone, false, -0.0, 1125},
        {DeviceKind::notchPhone, true, nan, 2436},
        // Asked whole.
        {DeviceKind::phone, false, infinity, 0},
        {DeviceKind::notchPhone, true, infinity, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.kind) << (c.landscape ? " landscape " : " portrait ") << c.points);
        // Device kind and screen orientation are global, so each case sets both before asking.
        Device::current().setKind(c.kind);
        Screen::main().setLandscape(c.landscape);
        EXPECT_EQ(Image::pixelWidthForPoints(c.points), c.pixels);
    }
    // Puts the device back so later tests do not inherit the last kind set here.
    Device::current().resetForTesting();
}
