/*
 * Builds a whole screen skeleton from constraints and checks the frames that result. The skeleton
 * has a status strip, a header, top and bottom bar stacks, a banner, a clipped background holding
 * floating images, and content. BaseScreen's constructor adds each part in turn, ties it to the
 * root or to the parts before it, and finishes with one layout pass. The tests then read frames
 * straight away, or first change a kept handle or the root frame and lay out again. Bars and
 * images are SizedViews, which set only their height; their widths come from percentages of their
 * container.
 */
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/View.h"
#include "support/GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Stands in for a bar or a picture: a view that asks for a height of its own.
class SizedView : public View {
public:
    explicit SizedView(double height) : height_(height) {}
    // With no intrinsic width, a bar's width comes only from its constraints, while its height
    // comes from here.
    Size intrinsicContentSize() const override { return {noIntrinsicMetric, height_}; }

private:
    double height_;
};

enum class HAlign { left, center, right };
enum class VAlign { top, middle, bottom };

// Describes one bar: its height in points, its width as a percent of its container (100 means full
// width), and how it sits across.
struct Bar {
    double height;
    double perWidth;
    HAlign align;
};

// Describes one floating image, sized like a bar; its vertical alignment applies only when it is
// the only image.
struct FloatingImage {
    double height;
    double perWidth;
    HAlign h;
    VAlign v;
};

// The frame of a screen built the way section screens build theirs: status strip,
// header, top bars, bottom bars, banner area, background with floating images and
// content, tied together by constraints at priorities 1000, 750 and 500.
struct BaseScreen {
    std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 375, 667));
    std::shared_ptr<View> status = std::make_shared<View>();
    std::shared_ptr<View> header = std::make_shared<View>();
    std::shared_ptr<View> topBars = std::make_shared<View>();
    std::shared_ptr<View> bottomBars = std::make_shared<View>();
    std::shared_ptr<View> banner = std::make_shared<View>();
    std::shared_ptr<View> background = std::make_shared<View>();
    std::shared_ptr<View> content = std::make_shared<View>();
    // topBarViews and bottomBarViews are kept in top-to-bottom order so tests can index them as
    // the bars were given.
    std::vector<std::shared_ptr<View>> topBarViews, bottomBarViews, images;
    // Holds the required constraint between the bottom bars' bottom and the root's bottom; tests
    // move its offset to lift the whole bottom area.
    std::shared_ptr<Constraint> bottomConstraint;

    // Pins one horizontal anchor chosen by the alignment, then sets the width as a fraction of the
    // container: a perWidth of 50 gives 0.5 x 375 = 187.5.
    static void placeHorizontally(ConstraintMaker& make, View* container, HAlign align, double perWidth)
    {
        switch (align) {
        case HAlign::left: make.left().equalTo(container->leftAnchor()); break;
        case HAlign::center: make.centerX().equalTo(container->centerXAnchor()); break;
        case HAlign::right: make.right().equalTo(container->rightAnchor()); break;
        }
        make.width().equalTo(container->widthAnchor()).multipliedBy(float(perWidth) / 100.0);
    }

    BaseScreen(const std::vector<Bar>& top, const std::vector<Bar>& bottom, const std::vector<FloatingImage>& floating,
               double headerHeight = 0)
    {
        // A raw pointer to the root is used so the builder lambdas can name it as a target.
        View* r = root.get();
        root->addSubview(status);
        status->makeConstraints([&](ConstraintMaker& make) {
            // At 750 the strip sits 20 high at the top unless a stronger constraint pulls it
            // elsewhere.
            make.left().right().top().equalTo(r).priority(750);
            make.height().equalTo(20.0).priority(750);
        });
        root->addSubview(header);
        // The header hangs under the strip; without a header view nothing sets its height, and the
        // tests see it come out at 0.
        header->makeConstraints([&](ConstraintMaker& make) {
            make.top().equalTo(status->bottomAnchor());
            make.left().right().equalTo(r);
        });
        if (headerHeight > 0) {
            auto headerView = std::make_shared<SizedView>(headerHeight);
            header->addSubview(headerView);
            // Filling the header's edges makes the SizedView's intrinsic height the header's
            // height.
            headerView->makeConstraints([&](ConstraintMaker& make) { make.edges().equalToSuperview(); });
        }
        // Each top bar's top hangs from the previous bar's bottom, and the first from the
        // container's top.
        View* previous = nullptr;
        for (const Bar& bar : top) {
            auto v = std::make_shared<SizedView>(bar.height);
            topBars->addSubview(v);
            v->makeConstraints([&](ConstraintMaker& make) {
                placeHorizontally(make, topBars.get(), bar.align, bar.perWidth);
                make.top().equalTo(previous ? previous->bottomAnchor() : topBars->topAnchor());
            });
            previous = v.get();
            topBarViews.push_back(v);
        }
        root->addSubview(topBars);
        topBars->makeConstraints([&](ConstraintMaker& make) {
            make.top().equalTo(header->bottomAnchor());
            make.left().right().equalTo(r);
            // The container's bottom follows the last bar at 750, so it hugs the stack. With no
            // bars nothing sets its height, and it comes out at 0.
            if (previous)
                make.bottom().equalTo(previous->bottomAnchor()).priority(750);
        });
        previous = nullptr;
        // Bottom bars are built from the last one up, so each bar's bottom sits on the top of the
        // bar below it. Inserting at the front keeps bottomBarViews in the order given.
        for (auto it = bottom.rbegin(); it != bottom.rend(); ++it) {
            auto v = std::make_shared<SizedView>(it->height);
            bottomBars->addSubview(v);
            v->makeConstraints([&](ConstraintMaker& make) {
                placeHorizontally(make, bottomBars.get(), it->align, it->perWidth);
                make.bottom().equalTo(previous ? previous->topAnchor() : bottomBars->bottomAnchor());
            });
            previous = v.get();
            bottomBarViews.insert(bottomBarViews.begin(), v);
        }
        root->addSubview(bottomBars);
        bottomBars->makeConstraints([&](ConstraintMaker& make) {
            // The bottom edge is required at offset 0 and its handle is kept; the top below
            // follows the topmost bar at 750.
            bottomConstraint = make.bottom().equalTo(r).constraint();
            make.left().right().equalTo(r);
            // With no bottom bars the top falls back to the container's own bottom, which gives a
            // height of 0.
            make.top().equalTo(previous ? previous->topAnchor() : bottomBars->bottomAnchor()).priority(750);
        });
        root->addSubview(banner);
        banner->makeConstraints([&](ConstraintMaker& make) {
            make.left().right().equalTo(r);
            // The banner has no height constraint and sits directly on the bottom bars; the tests
            // see it 0 high.
            make.bottom().equalTo(bottomBars->topAnchor());
        });
        // Clipping keeps floating images from drawing outside the background. Inserting at index 0
        // puts it behind every other subview.
        background->setClipsToBounds(true);
        root->insertSubview(background, 0);
        background->makeConstraints([&](ConstraintMaker& make) {
            make.top().equalTo(topBars->bottomAnchor());
            make.left().right().equalTo(r);
            make.bottom().equalTo(bottomBars->topAnchor());
        });
        View* bg = background.get();
        previous = nullptr;
        // Each image pins the edge named by its alignment and keeps the other edges inside the
        // background with inequalities, then takes a percentage of the background's width.
        for (const FloatingImage& image : floating) {
            auto v = std::make_shared<SizedView>(image.height);
            background->addSubview(v);
            v->makeConstraints([&](ConstraintMaker& make) {
                switch (image.h) {
                case HAlign::left:
                    make.left().equalTo(bg);
                    make.right().lessThanOrEqualTo(bg);
                    break;
                case HAlign::center:
                    make.left().greaterThanOrEqualTo(bg);
                    make.centerX().equalTo(bg);
                    make.right().lessThanOrEqualTo(bg);
                    break;
                case HAlign::right:
                    make.right().equalTo(bg);
                    make.left().greaterThanOrEqualTo(bg);
                    break;
                }
                make.width().equalTo(bg).multipliedBy(image.perWidth / 100.0);
                // Only a lone image uses its vertical alignment; two or more are stacked from the
                // background's top, one under another.
                if (floating.size() == 1) {
                    switch (image.v) {
                    case VAlign::top: make.top().equalTo(bg); break;
                    case VAlign::middle: make.centerY().equalTo(bg); break;
                    case VAlign::bottom: make.bottom().equalTo(bg); break;
                    }
                } else {
                    make.top().equalTo(previous ? previous->bottomAnchor() : bg->topAnchor());
                }
            });
            previous = v.get();
            images.push_back(v);
        }
        root->addSubview(content);
        content->makeConstraints([&](ConstraintMaker& make) {
            make.top().equalTo(topBars->bottomAnchor());
            // The sides of the content follow the root's safe area guide rather than the root's
            // own edges.
            make.left().right().equalTo(r->safeAreaLayoutGuide());
            make.bottom().equalTo(banner->topAnchor());
            // At 500, this pull towards the root's full height is the weakest constraint here, so
            // the bars' 750 hugging decides where the content ends.
            make.height().equalTo(r).priority(500);
        });
        // Bringing the bar containers to the front makes them draw over the content and
        // background.
        root->bringSubviewToFront(topBars.get());
        root->bringSubviewToFront(bottomBars.get());
        // The constructor lays out once, so tests can read frames as soon as the screen is built.
        root->layoutIfNeeded();
    }
};

} // namespace

TEST(BaseScreenLayoutTest, WithoutHeaderOrBarsTheContentFillsBelowTheStrip)
{
    BaseScreen s({}, {}, {});
    EXPECT_EQ(s.status->frame(), Rect(0, 0, 375, 20));
    EXPECT_EQ(s.header->frame(), Rect(0, 20, 375, 0));
    EXPECT_EQ(s.topBars->frame(), Rect(0, 20, 375, 0));
    // With no header and no bars, the content takes everything below the strip: 667 - 20 = 647.
    EXPECT_EQ(s.content->frame(), Rect(0, 20, 375, 647));
    EXPECT_EQ(s.background->frame(), Rect(0, 20, 375, 647));
    EXPECT_EQ(s.banner->frame(), Rect(0, 667, 375, 0));
    EXPECT_EQ(s.bottomBars->frame(), Rect(0, 667, 375, 0));
}

TEST(BaseScreenLayoutTest, BarsStackUnderTheHeaderAndAtTheBottom)
{
    // There are two top bars of 30 and 40, two bottom bars of 25 and 35, and a 50-point header.
    BaseScreen s({{30, 100, HAlign::left}, {40, 100, HAlign::left}}, {{25, 100, HAlign::left}, {35, 100, HAlign::left}},
                 {}, 50);
    EXPECT_EQ(s.header->frame(), Rect(0, 20, 375, 50));
    // A then B below it, under the header; the container hugs them at 750 against the content's 500.
    EXPECT_EQ(s.topBars->frame(), Rect(0, 70, 375, 70));
    EXPECT_EQ(s.topBarViews[0]->frame(), Rect(0, 0, 375, 30));
    EXPECT_EQ(s.topBarViews[1]->frame(), Rect(0, 30, 375, 40));
    // C directly above D, D at the bottom of the screen.
    EXPECT_EQ(s.bottomBars->frame(), Rect(0, 607, 375, 60));
    EXPECT_EQ(s.bottomBarViews[0]->frame(), Rect(0, 0, 375, 25));
    EXPECT_EQ(s.bottomBarViews[1]->frame(), Rect(0, 25, 375, 35));
    // The content runs from the top bars' bottom at 140 to the zero-height banner at 607: 467
    // high.
    EXPECT_EQ(s.content->frame(), Rect(0, 140, 375, 467));
    EXPECT_EQ(s.banner->frame(), Rect(0, 607, 375, 0));
    EXPECT_EQ(s.background->frame(), Rect(0, 140, 375, 467));
}

TEST(BaseScreenLayoutTest, BarWidthIsAPercentageOfTheScreenAndIsNotClamped)
{
    struct Case {
        double perWidth;
        HAlign align;
        Rect expected;
    };
    // 50% of 375 is 187.5, centred at (375 - 187.5) / 2 = 93.75 or right-aligned at 375 - 187.5.
    // 150% is 562.5, centred at (375 - 562.5) / 2 = -93.75.
    const Case cases[] = {
        {50, HAlign::center, Rect(93.75, 0, 187.5, 44)},
        {50, HAlign::right, Rect(187.5, 0, 187.5, 44)},
        {150, HAlign::left, Rect(0, 0, 562.5, 44)},
        {150, HAlign::center, Rect(-93.75, 0, 562.5, 44)},
    };
    for (const auto& c : cases) {
        BaseScreen s({{44, c.perWidth, c.align}}, {}, {});
        EXPECT_EQ(s.topBarViews[0]->frame(), c.expected) << c.perWidth;
        // The container keeps the root's 375 width whatever its bar's width, and is 44 high.
        EXPECT_EQ(s.topBars->frame(), Rect(0, 20, 375, 44));
    }
}

TEST(BaseScreenLayoutTest, FloatingImagesArePlacedInTheBackground)
{
    BaseScreen single({}, {{50, 100, HAlign::left}}, {{80, 40, HAlign::right, VAlign::bottom}});
    // The background runs from the strip to the bottom bar: 20 ... 617.
    ASSERT_EQ(single.background->frame(), Rect(0, 20, 375, 597));
    // The image is 40% of 375 = 150 wide, right-aligned at 375 - 150 = 225, with its bottom at
    // 597, so its top is at 597 - 80 = 517.
    EXPECT_EQ(single.images[0]->frame(), Rect(225, 517, 150, 80));

    BaseScreen middle({}, {}, {{100, 20, HAlign::center, VAlign::middle}});
    // The image is 20% = 75 wide, centred at x = (375 - 75) / 2 = 150. The background is 647 high,
    // so the image is centred at y = (647 - 100) / 2 = 273.5.
    EXPECT_EQ(middle.images[0]->frame(), Rect(150, 273.5, 75, 100));

    // Two or more stack from the top, each placed horizontally by its own alignment.
    BaseScreen two({}, {}, {{80, 40, HAlign::right, VAlign::bottom}, {60, 20, HAlign::left, VAlign::middle}});
    // The first image sits at the top despite its bottom alignment; the second starts at 80, under
    // it.
    EXPECT_EQ(two.images[0]->frame(), Rect(225, 0, 150, 80));
    EXPECT_EQ(two.images[1]->frame(), Rect(0, 80, 75, 60));
}

TEST(BaseScreenLayoutTest, KeptBottomHandleLiftsTheBottomArea)
{
    BaseScreen s({}, {{50, 100, HAlign::left}}, {});
    ASSERT_EQ(s.bottomBars->frame(), Rect(0, 617, 375, 50));
    // Moving the bottom edge up by 216 puts the bar's bottom at 451 and its top at 401. The
    // content then ends at 401: 401 - 20 = 381.
    s.bottomConstraint->updateOffset(-216);
    s.root->layoutIfNeeded();
    EXPECT_EQ(s.bottomBars->frame(), Rect(0, 401, 375, 50));
    EXPECT_EQ(s.content->frame(), Rect(0, 20, 375, 381));
    s.bottomConstraint->updateOffset(0);
    s.root->layoutIfNeeded();
    // Back at offset 0, the content ends at the bar's top at 617 again: 597 high.
    EXPECT_EQ(s.content->frame(), Rect(0, 20, 375, 597));
}

TEST(BaseScreenLayoutTest, RotatingTheRootRelaysOutIncrementally)
{
    BaseScreen s({{30, 50, HAlign::center}}, {}, {});
    // In the rotated 667 x 375 frame the bar is 50% of 667 = 333.5 wide, at (667 - 333.5) / 2 =
    // 166.75. The content runs from 20 + 30 = 50 to 375, which is 325.
    s.root->setFrame(Rect(0, 0, 667, 375));
    s.root->layoutIfNeeded();
    EXPECT_EQ(s.topBarViews[0]->frame(), Rect(166.75, 0, 333.5, 30));
    EXPECT_EQ(s.content->frame(), Rect(0, 50, 667, 325));
}
