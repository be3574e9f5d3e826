/*
 * Checks the pixels that OffscreenRenderer and ViewRenderer produce: gradients at a device scale;
 * layer borders, corners and shadows; label text; clipping, alpha and hidden views; reuse of drawn
 * content and partial redraws; the colour of rich text; text size across pixel densities; and
 * renderAbove. Each test builds a small tree on a white root from whiteRoot, renders it into a
 * QImage and probes single pixels with near, which reports both colours on failure. CountingView
 * and the local Recorder override draw, so the tests can count when a view's drawing runs and see
 * which rectangle was passed to it.
 */
#include "Platform/UI/Label.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/ViewRenderer.h"
#include "Platform/UI/View.h"
#include "support/GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// A white root view, so that any pixel left unpainted by its subviews reads as white.
std::shared_ptr<View> whiteRoot(double w, double h)
{
    auto root = std::make_shared<View>(Rect(0, 0, w, h));
    root->setBackgroundColor(Color::whiteColor());
    return root;
}

// Within `tolerance` per channel.
::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 12)
{
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << " expected "
                                         << expected.name().toStdString();
}

// Counts calls to draw and paints the left half of the given rect blue, so a stretch of cached
// content shows as a wider blue area.
class CountingView : public View {
public:
    int draws = 0;
    void draw(Painter& painter, const Rect& rect) override
    {
        ++draws;
        painter.setFillColor(Color(0, 0, 1));
        painter.fillRect(Rect(0, 0, rect.width() / 2, rect.height()));
    }
};

} // namespace

TEST(OffscreenRendererTest, GradientRunsFromStartToEndAtDeviceScale)
{
    auto root = whiteRoot(100, 100);
    auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
    // The start and end points are fractions of the bounds, here top centre to bottom centre, so
    // red is at the top and blue at the bottom.
    view->layer().setGradient(LinearGradient{{Color(1, 0, 0), Color(0, 0, 1)}, {}, {0.5, 0}, {0.5, 1}});
    root->addSubview(view);
    // A scale of 2 doubles the image to 200x200 pixels; row 1 is near the start, row 198 near the
    // end and row 100 half-way, which is about (128,0,128).
    const QImage image = OffscreenRenderer::render(*root, 2);
    ASSERT_EQ(image.size(), QSize(200, 200));
    EXPECT_TRUE(near(image.pixelColor(100, 1), QColor(255, 0, 0)));
    EXPECT_TRUE(near(image.pixelColor(100, 198), QColor(0, 0, 255)));
    EXPECT_TRUE(near(image.pixelColor(100, 100), QColor(128, 0, 128)));

    // Running from the right middle to the left middle puts white at x = 99 and black at x = 0.
    view->layer().setGradient(LinearGradient{{Color(1, 1, 1), Color(0, 0, 0)}, {}, {1, 0.5}, {0, 0.5}});
    const QImage rightToLeft = OffscreenRenderer::render(*root, 1);
    EXPECT_TRUE(near(rightToLeft.pixelColor(99, 50), QColor(255, 255, 255)));
    EXPECT_TRUE(near(rightToLeft.pixelColor(0, 50), QColor(0, 0, 0)));
}

TEST(OffscreenRendererTest, BorderCornersShadowAndLabel)
{
    auto root = whiteRoot(200, 200);
    auto card = std::make_shared<View>(Rect(50, 50, 100, 100));
    card->setBackgroundColor(Color(0, 1, 0));
    card->layer().setBorderWidth(4);
    card->layer().setBorderColor(Color::black());
    card->layer().setCornerRadius(20);
    card->layer().setShadowOpacity(0.5);
    card->layer().setShadowOffset(Size(10, 10));
    card->layer().setShadowRadius(1);
    root->addSubview(card);
    auto label = std::make_shared<Label>();
    label->setFrame(Rect(0, 0, 200, 48));
    label->setFont(Font::boldSystemFont(40));
    label->setTextColor(Color(1, 0, 0));
    label->setText(QStringLiteral("HHHH"));
    root->addSubview(label);

    const QImage image = OffscreenRenderer::render(*root, 1);
    EXPECT_TRUE(near(image.pixelColor(100, 100), QColor(0, 255, 0)));   // fill
    // Pixel x = 51 lies inside the 4-point border; the looser tolerance of 40 allows for
    // antialiasing.
    EXPECT_TRUE(near(image.pixelColor(51, 100), QColor(0, 0, 0), 40));  // border
    // At (52,52), a 20-point corner radius has cut the corner away, so the white root shows.
    EXPECT_TRUE(near(image.pixelColor(52, 52), QColor(255, 255, 255))); // rounded corner
    // The shadow is offset 10 points, so it covers 60..160 on each axis; 155 is shadow and 170 is
    // past it.
    EXPECT_TRUE(near(image.pixelColor(155, 100), QColor(128, 128, 128), 30)); // shadow beside
    EXPECT_TRUE(near(image.pixelColor(100, 155), QColor(128, 128, 128), 30)); // and below
    EXPECT_TRUE(near(image.pixelColor(170, 100), QColor(255, 255, 255)));     // past it

    // Counts strongly red pixels in the label's 48 rows; more than 200 shows that the bold red
    // text was drawn.
    int red = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 200; ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_GT(red, 200);
    // The bottom-right pixel of the label stays white, so the text does not fill the whole label.
    EXPECT_TRUE(near(image.pixelColor(199, 47), QColor(255, 255, 255)));
}

TEST(OffscreenRendererTest, ClippingAlphaAndHiddenViews)
{
    auto root = whiteRoot(100, 100);
    auto parent = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto child = std::make_shared<View>(Rect(25, 25, 50, 50));
    child->setBackgroundColor(Color(0, 0, 0));
    parent->addSubview(child);
    root->addSubview(parent);
    // The child spans 25..75, beyond its 50x50 parent, so (60,60) is black until the parent clips
    // its bounds.
    EXPECT_TRUE(near(OffscreenRenderer::render(*root, 1).pixelColor(60, 60), QColor(0, 0, 0)));
    parent->setClipsToBounds(true);
    EXPECT_TRUE(near(OffscreenRenderer::render(*root, 1).pixelColor(60, 60), QColor(255, 255, 255)));
    parent->setAlpha(0.5);
    // The black child at half alpha over white gives about 128 grey at (30,30); hiding the parent
    // then removes it.
    EXPECT_TRUE(near(OffscreenRenderer::render(*root, 1).pixelColor(30, 30), QColor(128, 128, 128)));
    parent->setHidden(true);
    EXPECT_TRUE(near(OffscreenRenderer::render(*root, 1).pixelColor(30, 30), QColor(255, 255, 255)));
}

TEST(OffscreenRendererTest, PaintingIsKeptUntilTheViewAsksAgain)
{
    auto root = whiteRoot(100, 100);
    auto view = std::make_shared<CountingView>();
    view->setFrame(Rect(0, 0, 40, 40));
    root->addSubview(view);
    OffscreenRenderer::render(*root, 1);
    OffscreenRenderer::render(*root, 1);
    // A second render reuses the first drawing instead of calling draw again.
    EXPECT_EQ(view->draws, 1);
    // Resized with the default content mode: the old painting is stretched.
    view->setFrame(Rect(0, 0, 80, 40));
    const QImage stretched = OffscreenRenderer::render(*root, 1);
    EXPECT_EQ(view->draws, 1);
    EXPECT_TRUE(near(stretched.pixelColor(30, 20), QColor(0, 0, 255)));
    view->setNeedsDisplay();
    OffscreenRenderer::render(*root, 1);
    EXPECT_EQ(view->draws, 2);
    // With the redraw content mode, a resize calls draw again; the render just before settles the
    // count first.
    view->setContentMode(ContentMode::redraw);
    OffscreenRenderer::render(*root, 1);
    const int before = view->draws;
    view->setFrame(Rect(0, 0, 60, 40));
    OffscreenRenderer::render(*root, 1);
    EXPECT_EQ(view->draws, before + 1);
    // Another device scale paints again at its resolution.
    OffscreenRenderer::render(*root, 2);
    EXPECT_EQ(view->draws, before + 2);
}

TEST(OffscreenRendererTest, PartOfAViewIsPaintedAgainWithItsRectangle)
{
    // Records each rect it is asked to draw and fills just that rect with the current colour.
    struct Recorder : View {
        std::vector<Rect> rects;
        Color color = Color(0, 0, 1);
        void draw(Painter& painter, const Rect& rect) override
        {
            rects.push_back(rect);
            painter.setFillColor(color);
            painter.fillRect(rect);
        }
    };
    auto root = whiteRoot(100, 100);
    auto view = std::make_shared<Recorder>();
    view->setFrame(Rect(0, 0, 100, 100));
    root->addSubview(view);
    OffscreenRenderer::render(*root, 1);
    view->color = Color(1, 0, 0);
    // Only the right half is marked, so the second draw gets exactly that rect; the left half
    // keeps the first blue painting.
    view->setNeedsDisplay(Rect(50, 0, 50, 100));
    const QImage image = OffscreenRenderer::render(*root, 1);
    ASSERT_EQ(view->rects.size(), 2u);
    EXPECT_EQ(view->rects[1], Rect(50, 0, 50, 100));
    EXPECT_TRUE(near(image.pixelColor(25, 50), QColor(0, 0, 255)));
    EXPECT_TRUE(near(image.pixelColor(75, 50), QColor(255, 0, 0)));
}

TEST(OffscreenRendererTest, RichTextKeepsItsColour)
{
    auto root = whiteRoot(200, 60);
    auto label = std::make_shared<Label>();
    label->setFrame(Rect(0, 0, 200, 60));
    label->setNumberOfLines(0);
    // The HTML font colour has to survive into the label; more than 400 blue pixels at scale 2
    // shows that it did.
    label->setAttributedText(AttributedString::fromHtml(QStringLiteral(
        "<font color=\"#0000FF\"><span style=\"font-family: -apple-system; font-size: 30.0px;\">WWW</span></font>")));
    root->addSubview(label);
    const QImage image = OffscreenRenderer::render(*root, 2);
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            blue += c.blue() > 200 && c.red() < 60 && c.green() < 60;
        }
    EXPECT_GT(blue, 400);
}

TEST(OffscreenRendererTest, DevicesOfOtherDensitiesShowTextAtTheSameSize)
{
    auto root = whiteRoot(120, 40);
    auto label = std::make_shared<Label>();
    label->setFrame(Rect(0, 0, 120, 40));
    label->setFont(Font::boldSystemFont(30));
    label->setText(QStringLiteral("MMM"));
    root->addSubview(label);
    // Returns the rightmost column that holds a dark pixel, or -1 if there is none, as a measure
    // of how wide the text is.
    auto darkColumns = [](const QImage& image) {
        int last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 100)
                    last = x;
        return last;
    };
    const QImage reference = OffscreenRenderer::render(*root, 1);
    // A QImage with its own dots-per-metre, painted directly through ViewRenderer, stands for a
    // screen of another density.
    QImage screenLike(120, 40, QImage::Format_ARGB32_Premultiplied);
    screenLike.setDotsPerMeterX(3780); // 96 dpi
    screenLike.setDotsPerMeterY(3780);
    screenLike.fill(Qt::white);
    {
        QPainter painter(&screenLike);
        ViewRenderer::render(*root, painter);
    }
    EXPECT_GT(darkColumns(reference), 40);
    // The same rightmost dark column means the image's density did not change the size of the
    // text.
    EXPECT_EQ(darkColumns(screenLike), darkColumns(reference));
}

// What lies above a view: only what the tree paints after it, its ancestors' backgrounds left out.
TEST(ViewRendererTest, RenderAbovePaintsOnlyWhatComesAfterTheView)
{
    // Builds a tree with views before, inside and after page, including a later branch under root,
    // to check which ones renderAbove paints.
    auto root = whiteRoot(100, 100);
    auto holder = std::make_shared<View>(Rect(0, 0, 100, 100));
    holder->setBackgroundColor(Color(1, 0, 0));
    holder->setClipsToBounds(true);
    auto before = std::make_shared<View>(Rect(0, 0, 50, 50));
    before->setBackgroundColor(Color(0, 0, 1));
    auto page = std::make_shared<View>(Rect(0, 0, 100, 100));
    page->setBackgroundColor(Color(0.5, 0.5, 0.5));
    auto inside = std::make_shared<View>(Rect(60, 0, 20, 20));
    inside->setBackgroundColor(Color(0, 0, 1));
    auto after = std::make_shared<View>(Rect(50, 50, 100, 50)); // runs past the clipping holder
    after->setBackgroundColor(Color(0, 1, 0));
    auto presented = std::make_shared<View>(Rect(0, 80, 20, 20));
    presented->setBackgroundColor(Color(1, 1, 0));
    holder->addSubview(before);
    holder->addSubview(page);
    page->addSubview(inside);
    holder->addSubview(after);
    root->addSubview(holder);
    root->addSubview(presented);

    // A transparent start makes every pixel that renderAbove leaves alone read as alpha 0.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        ViewRenderer::renderAbove(*root, painter, *page);
    }
    // Each case gives a probe point and the colour expected there, or nullopt when the pixel must
    // stay transparent.
    const struct {
        QPoint at;
        std::optional<QColor> shows; // none: left transparent
    } cases[] = {
        {{10, 10}, std::nullopt},        // a view before the page
        {{65, 5}, std::nullopt},         // the page's own subview
        {{30, 30}, std::nullopt},        // the page and its ancestors' backgrounds
        {{75, 75}, QColor(0, 255, 0)},   // a later sibling
        {{10, 90}, QColor(255, 255, 0)}, // a later branch of the tree
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        const QColor pixel = image.pixelColor(c.at);
        if (c.shows)
            EXPECT_TRUE(near(pixel, *c.shows));
        else
            EXPECT_EQ(pixel.alpha(), 0);
    }
}
