#include "Views/Element/LineElementView.h"

#include "Factories/ElementFactory.h"
#include "Model/Section/Section.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "support/ElementViewHost.h"

#include <gtest/gtest.h>

using namespace player;

namespace {

// A line strip 90 points wide at the top of a clear 90 x 20 stage, rendered at scale 1.
QImage render(LineStyle style)
{
    auto line = testsupport::element<LineElement>();
    line->style = style;
    auto stage = std::make_shared<platform::View>(platform::Rect(0, 0, 90, 20));
    auto view = ElementFactory::elementView(line);
    stage->addSubview(view);
    view->makeConstraints([](platform::ConstraintMaker& make) { make.top().left().right().equalToSuperview(); });
    return platform::OffscreenRenderer::render(*stage, 1);
}

bool painted(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).alpha() > 40;
}

class LineElementViewTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Section::setDefaultStyle(std::nullopt);
        ShadingManager::sharedInstance().resetForTesting();
    }
};

} // namespace

TEST_F(LineElementViewTest, StripIsSevenPointsHighAndNoneDrawsNothing)
{
    testsupport::ElementViewHost host(200);
    auto none = testsupport::element<LineElement>();
    auto view = ElementFactory::elementView(none);
    host.show(view);
    EXPECT_EQ(host.frameOf(*view).height(), 7);
    EXPECT_TRUE(view->subviews().empty());
    const QImage image = render(LineStyle::none);
    for (int x = 0; x < 90; ++x)
        ASSERT_FALSE(painted(image, x, 3)) << x;
}

TEST_F(LineElementViewTest, ColourComesFromTheDefaultSectionStyleOrIsBlack)
{
    QColor middle = render(LineStyle::solid).pixelColor(45, 3);
    EXPECT_EQ(middle.rgb(), QColor(Qt::black).rgb());

    testsupport::ElementViewHost::loadShadings({testsupport::ShadingFixture::solid(Qt::red)});
    SectionStyle style;
    Section::setDefaultStyle(style); // no line shading: still black
    EXPECT_EQ(render(LineStyle::solid).pixelColor(45, 3).rgb(), QColor(Qt::black).rgb());
    style.lineDownShading = 0;
    Section::setDefaultStyle(style);
    const QImage image = render(LineStyle::solid);
    EXPECT_EQ(image.pixelColor(45, 3).rgb(), QColor(Qt::red).rgb());
    EXPECT_FALSE(painted(image, 45, 0));
    EXPECT_FALSE(painted(image, 45, 6));
}

TEST_F(LineElementViewTest, DashesAndDotsFollowTheirPatterns)
{
    const QImage dashed = render(LineStyle::dashed);
    // 3 on, 6 off from the left; the way back over the closed path adds
    // dashes 3 long ending 3 before each one, leaving gaps of 3.
    for (int x : {0, 2, 6, 8, 9, 11, 18})
        EXPECT_TRUE(painted(dashed, x, 3)) << x;
    for (int x : {3, 5, 12, 14, 21})
        EXPECT_FALSE(painted(dashed, x, 3)) << x;

    const QImage dotted = render(LineStyle::dotted);
    // Round dots 2 across, their centres 4 apart.
    for (int x : {3, 4, 7, 8, 11, 12})
        EXPECT_TRUE(painted(dotted, x, 3)) << x;
    for (int x : {1, 5, 9, 13})
        EXPECT_FALSE(painted(dotted, x, 3)) << x;
    EXPECT_TRUE(painted(dotted, 4, 2) && painted(dotted, 4, 4)) << "2 points across";
}

TEST_F(LineElementViewTest, ShadedLineCastsAShadowDownAndRight)
{
    const QImage solid = render(LineStyle::solid);
    const QImage shaded = render(LineStyle::shaded);
    EXPECT_TRUE(painted(shaded, 45, 3));
    // The shadow, 5 points below the line and blurred, shows in the strip's
    // lower part; a solid line has none.
    EXPECT_GT(shaded.pixelColor(48, 6).alpha(), 0);
    EXPECT_EQ(solid.pixelColor(48, 6).alpha(), 0);
}
