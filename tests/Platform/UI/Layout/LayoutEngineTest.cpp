/*
 * Drives the layout engine through real views and ConstraintMaker. It covers percentage columns,
 * multipliers on position anchors, content-area and safe-area guides, fitting sizes, and solver
 * growth under endless remaking. It also covers constraints of subtrees that leave or change
 * trees, conflict logging, a delegate that replaces constraints during a pass, and random edits
 * checked against a freshly built tree. The helper types build each fixture and keep its views.
 * Each test lays out with layoutIfNeeded and compares frames, logged messages, or the engine's
 * solver counters.
 */
#include "Platform/UI/Label.h"
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Layout/LayoutConstraint.h"
#include "Platform/UI/Layout/LayoutEngine.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"
#include "support/GeometryPrinters.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <random>

using namespace platform;

namespace {

class SizedView : public View {
public:
    explicit SizedView(double height) : height_(height) {}
    // The view has no intrinsic width, and its height can change later through setHeight.
    Size intrinsicContentSize() const override { return {noIntrinsicMetric, height_}; }
    void setHeight(double height)
    {
        height_ = height;
        // Invalidating makes the next layout read the new height rather than the one it measured
        // before.
        invalidateIntrinsicContentSize();
    }

private:
    double height_;
};

enum class Align { start, center, end };

struct Child {
    double height;
    double perWidth;
    Align align;
};

// A column: a content view stacking children edge to edge inside the column,
// placed at the top, middle or bottom when the column is taller.
struct Column {
    std::shared_ptr<View> view = std::make_shared<View>();
    std::shared_ptr<View> content = std::make_shared<View>();
    std::vector<std::shared_ptr<View>> children;

    Column(const std::vector<Child>& list, Align contentAlignment)
    {
        view->addSubview(content);
        View* col = view.get();
        content->makeConstraints([&](ConstraintMaker& make) {
            make.left().right().equalTo(col);
            // The two inequalities keep the content block inside a taller column; the switch below
            // picks where it sits within that room.
            make.top().greaterThanOrEqualTo(col);
            make.bottom().lessThanOrEqualTo(col);
            switch (contentAlignment) {
            case Align::start: make.top().equalTo(col); break;
            case Align::center: make.centerY().equalTo(col); break;
            case Align::end: make.bottom().equalTo(col); break;
            }
        });
        View* previous = nullptr;
        for (const Child& c : list) {
            auto child = std::make_shared<SizedView>(c.height);
            content->addSubview(child);
            child->makeConstraints([&](ConstraintMaker& make) {
                // Widths are a fraction of the column, not of the content, and a perWidth of 0
                // gives a zero-width child that still takes part in the stack.
                make.width().equalTo(col).multipliedBy(float(c.perWidth) / 100.0);
                switch (c.align) {
                // The expected frames show leading and trailing placing children at the left and
                // right, as start and end.
                case Align::start: make.leading().equalTo(content.get()); break;
                case Align::center: make.centerX().equalTo(content.get()); break;
                case Align::end: make.trailing().equalTo(content.get()); break;
                }
                make.top().equalTo(previous ? previous->bottomAnchor() : content->topAnchor());
            });
            previous = child.get();
            children.push_back(child);
        }
        // The content's bottom follows the last child, so its height is the sum of the children's
        // heights.
        if (previous)
            content->makeConstraints([&](ConstraintMaker& make) { make.bottom().equalTo(previous->bottomAnchor()); });
        // The column is at least as tall as its content; with nothing else setting its height, it
        // comes out exactly that tall.
        view->makeConstraints([&](ConstraintMaker& make) { make.bottom().greaterThanOrEqualTo(content.get()); });
    }
};

// A view whose edges, seen from inside, are those of a scrollable area.
class ContentAreaView : public View {
public:
    // The view registers a content-area guide and returns it, so constraints to this view's edges
    // made from inside resolve against that guide.
    ContentAreaView() : guide_(addLayoutGuide(LayoutGuide::Kind::contentArea)) {}
    LayoutGuide* contentLayoutGuide() override { return guide_; }

private:
    LayoutGuide* guide_;
};

} // namespace

TEST(LayoutEngineTest, ColumnStacksChildrenByPercentageAndAlignment)
{
    auto root = std::make_shared<View>(Rect(0, 0, 400, 800));
    Column column({{10, 100, Align::start}, {20, 50, Align::center}, {30, 25, Align::end}, {5, 0, Align::start}},
                  Align::start);
    root->addSubview(column.view);
    column.view->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.width().equalTo(400.0);
    });
    root->layoutIfNeeded();
    EXPECT_EQ(column.children[0]->frame(), Rect(0, 0, 400, 10));
    // The second child is 50% = 200 wide, centred at 100. The third is 25% = 100 wide, ending at
    // 400, so x = 300. Tops add up: 0, 10, 30, 60.
    EXPECT_EQ(column.children[1]->frame(), Rect(100, 10, 200, 20));
    EXPECT_EQ(column.children[2]->frame(), Rect(300, 30, 100, 30));
    EXPECT_EQ(column.children[3]->frame(), Rect(0, 60, 0, 5)); // zero width, still in the stack
    // The content is 10 + 20 + 30 + 5 = 65 high, and so is the column.
    EXPECT_EQ(column.content->frame(), Rect(0, 0, 400, 65));
    EXPECT_EQ(column.view->frame().height(), 65);
}

TEST(LayoutEngineTest, TallerColumnPlacesItsBlockAndWideChildrenOverflow)
{
    struct Case {
        Align alignment;
        double contentTop;
    };
    // In a 200-high column the 30-high content sits at 0, at (200 - 30) / 2 = 85, or at 200 - 30 =
    // 170.
    for (const Case& c : {Case{Align::start, 0}, Case{Align::center, 85}, Case{Align::end, 170}}) {
        auto root = std::make_shared<View>(Rect(0, 0, 200, 400));
        Column column({{30, 150, Align::start}, {0, 150, Align::center}}, c.alignment);
        root->addSubview(column.view);
        column.view->makeConstraints([&](ConstraintMaker& make) {
            make.left().top().equalToSuperview();
            make.width().equalTo(200.0);
            make.height().equalTo(200.0);
        });
        root->layoutIfNeeded();
        EXPECT_EQ(column.content->frame(), Rect(0, c.contentTop, 200, 30));
        EXPECT_EQ(column.children[0]->frame(), Rect(0, 0, 300, 30));   // past the trailing edge
        // 150% of 200 is 300; centred, that puts x at (200 - 300) / 2 = -50.
        EXPECT_EQ(column.children[1]->frame(), Rect(-50, 30, 300, 0)); // past both edges
    }
}

TEST(LayoutEngineTest, PositionMultipliersMeasureFromTheCommonAncestor)
{
    // A card whose strips sit at fractions of its height, wherever the card is.
    auto root = std::make_shared<View>(Rect(0, 0, 400, 1000));
    auto card = std::make_shared<View>();
    auto title = std::make_shared<View>();
    auto weekdays = std::make_shared<View>();
    root->addSubview(card);
    card->addSubview(title);
    card->addSubview(weekdays);
    std::shared_ptr<Constraint> cardHeight;
    card->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalToSuperview();
        make.top().equalToSuperview().offset(100);
        make.width().equalTo(350.0);
        cardHeight = make.height().equalTo(300.0).constraint();
    });
    title->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().top().equalTo(card.get());
        make.height().equalTo(card.get()).multipliedBy(0.1);
    });
    weekdays->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().equalTo(card.get());
        // A multiplier on a position is measured in the common ancestor's coordinates, the card's.
        // The title's bottom at 30 gives 30 x 1.02 = 30.6, not (100 + 30) x 1.02 in root terms.
        make.top().equalTo(title->bottomAnchor()).multipliedBy(1.02);
        make.height().equalTo(card.get()).multipliedBy(0.1);
    });
    root->layoutIfNeeded();
    EXPECT_EQ(title->frame(), Rect(0, 0, 350, 30));
    EXPECT_EQ(weekdays->frame(), Rect(0, 30.6, 350, 30));
    cardHeight->updateOffset(1200);
    root->layoutIfNeeded();
    // At a card height of 1200 the title is 120 high, so the strip starts at 120 x 1.02 = 122.4
    // and is 120 high.
    EXPECT_EQ(weekdays->frame(), Rect(0, 122.4, 350, 120));

    // Child edge against the parent's far edge: a fraction of the parent's size.
    auto dot = std::make_shared<View>();
    card->addSubview(dot);
    dot->makeConstraints([&](ConstraintMaker& make) {
        make.centerX().equalTo(card->rightAnchor()).multipliedBy(0.25);
        make.centerY().equalTo(card->bottomAnchor()).multipliedBy(0.5);
        make.size().equalTo(Size(10, 10));
    });
    root->layoutIfNeeded();
    // The centre x is 350 x 0.25 = 87.5 and the centre y is 1200 x 0.5 = 600; half the 10-point
    // size off each gives 82.5 and 595.
    EXPECT_EQ(dot->frame(), Rect(82.5, 595, 10, 10));
}

TEST(LayoutEngineTest, ContentAreaAndSafeAreaGuides)
{
    auto root = std::make_shared<View>(Rect(0, 0, 375, 812));
    // Insets of 44 at the top and 34 at the bottom leave 812 - 44 - 34 = 734 for the scroller.
    root->setSafeAreaInsets({44, 0, 34, 0});
    auto scroller = std::make_shared<ContentAreaView>();
    auto content = std::make_shared<View>();
    root->addSubview(scroller);
    scroller->addSubview(content);
    scroller->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.top().bottom().equalTo(root->safeAreaLayoutGuide());
    });
    // Edges seen from inside are the scrollable area's; the width is the frame's.
    content->makeConstraints([&](ConstraintMaker& make) {
        make.edges().equalToSuperview();
        // Against the scroller as a view, width means its frame width of 375, not the content
        // area's.
        make.width().equalTo(scroller.get());
        make.height().equalTo(1500.0);
    });
    root->layoutIfNeeded();
    EXPECT_EQ(scroller->frame(), Rect(0, 44, 375, 734));
    EXPECT_EQ(content->frame(), Rect(0, 0, 375, 1500));
    // The content area grows to the content's 1500 while the frame stays 734.
    EXPECT_EQ(scroller->contentLayoutGuide()->layoutFrame(), Rect(0, 0, 375, 1500));

    root->setSafeAreaInsets({20, 0, 0, 0});
    root->layoutIfNeeded();
    // New insets of 20 and 0 are picked up by the next layout: the scroller becomes 812 - 20 = 792
    // high, starting at 20.
    EXPECT_EQ(scroller->frame(), Rect(0, 20, 375, 792));
    EXPECT_EQ(root->safeAreaLayoutGuide()->layoutFrame(), Rect(0, 20, 375, 792));
}

TEST(LayoutEngineTest, FittingSizeOfAViewFromItsContent)
{
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto cell = std::make_shared<View>(Rect(0, 0, 320, 44));
    auto title = std::make_shared<Label>();
    title->setNumberOfLines(0);
    title->setText(QStringLiteral("A title long enough to need two lines at this width"));
    root->addSubview(cell);
    cell->addSubview(title);
    title->makeConstraints([&](ConstraintMaker& make) { make.edges().equalToSuperview().inset(8); });
    // Width 320 is required and the height is free at the fitting level, so the height comes from
    // the label wrapped at 320 - 2 x 8 = 304, plus 16.
    const Size fitted = cell->systemLayoutSizeFitting(Size(320, 0), LayoutPriority::required, LayoutPriority::fittingSizeLevel);
    EXPECT_EQ(fitted.width, 320);
    EXPECT_EQ(fitted.height, title->heightForWidth(304) + 16);
    EXPECT_GT(fitted.height, 44);
    // The view keeps its own frame.
    root->layoutIfNeeded();
    // Measuring leaves the cell's own frame of 44 untouched.
    EXPECT_EQ(cell->frame(), Rect(0, 0, 320, 44));
}

TEST(LayoutEngineTest, MeasuringAndRemakingOverAndOverKeepsTheSolverBounded)
{
    // A list row measured again and again, whose picture's proportions change as it is reused.
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto cell = std::make_shared<View>(Rect(0, 0, 320, 44));
    auto title = std::make_shared<Label>();
    title->setNumberOfLines(0);
    title->setText(QStringLiteral("A title long enough to need two lines at this width"));
    auto picture = std::make_shared<View>();
    root->addSubview(cell);
    cell->addSubview(title);
    cell->addSubview(picture);
    title->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().right().equalToSuperview().inset(8);
    });
    const double titleHeight = title->heightForWidth(304);
    for (int i = 0; i < 20000; ++i) {
        // The ratio cycles through 0.5, 0.75 and 1.0.
        const double ratio = 0.5 + (i % 3) * 0.25;
        picture->remakeConstraints([&](ConstraintMaker& make) {
            make.top().equalTo(title->bottomAnchor());
            make.left().right().equalToSuperview();
            // As a table cell's: at its measured height in the table, not at the 44 it starts with.
            make.bottom().equalToSuperview().priority(LayoutPriority::defaultHigh);
            make.height().equalTo(picture->widthAnchor()).multipliedBy(ratio);
        });
        const Size fitted = cell->systemLayoutSizeFitting(Size(320, 0), LayoutPriority::required,
                                                          LayoutPriority::fittingSizeLevel);
        if (i % 1000 == 0) {
            // The picture is as wide as the cell, 320, so the fitted height is the 8-point top
            // inset, plus the title, plus 320 x ratio.
            EXPECT_EQ(fitted.height, 8 + titleHeight + 320 * ratio) << i;
        }
    }
    ASSERT_TRUE(root->layoutEngine());
    // After 20000 remakes and measurements the solver holds fewer than 10000 symbols, so replaced
    // constraints do not pile up in it.
    EXPECT_LT(root->layoutEngine()->solverSymbolCount(), size_t(10000));
    root->layoutIfNeeded();
    EXPECT_EQ(cell->frame(), Rect(0, 0, 320, 44));
    // At a real layout the bottom's high but not required priority gives way to the cell's 44
    // frame, while the picture keeps the full 320 width.
    EXPECT_EQ(picture->frame().width(), 320);
}

TEST(LayoutEngineTest, ConstraintsOfASubtreeThatLeavesBeforeLayoutGoWithIt)
{
    testsupport::LogCapture log;
    auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto screen = std::make_shared<View>(Rect(0, 0, 300, 300));
    root->addSubview(screen);
    root->layoutIfNeeded();
    // Built while shown, taken off before any layout pass ran.
    auto row = std::make_shared<View>();
    screen->addSubview(row);
    row->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().right().equalToSuperview();
        make.height().equalTo(30.0);
    });
    // The row's constraints were made while the subtree was in the tree, but no layout pass ran
    // before it left; the test expects the subtree to take them with it and log nothing.
    screen->removeFromSuperview();
    root->layoutIfNeeded();
    EXPECT_EQ(log.count("no common ancestor"), 0);

    root->addSubview(screen);
    root->layoutIfNeeded();
    // Back in the tree, the row is laid out from the same constraints: 300 wide and 30 high.
    EXPECT_EQ(row->frame(), Rect(0, 0, 300, 30));

    // Views of two trees still say so.
    auto stranger = std::make_shared<View>();
    // The stranger shares no ancestor with the row, so this constraint is reported once.
    row->makeConstraints([&](ConstraintMaker& make) { make.width().equalTo(stranger.get()); });
    root->layoutIfNeeded();
    EXPECT_EQ(log.count("no common ancestor"), 1);
}

TEST(LayoutEngineTest, ConflictingRequiredInequalityBreaksWithoutLosingTheRest)
{
    testsupport::LogCapture log;
    auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto a = std::make_shared<View>();
    root->addSubview(a);
    a->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.width().equalTo(100.0);
        make.height().equalTo(40.0);
        // A required width of at least 250 contradicts the required width of 100; the test expects
        // one conflict to be logged and every other constraint to keep holding.
        make.width().greaterThanOrEqualTo(250.0);
        make.height().lessThanOrEqualTo(80.0);
    });
    root->layoutIfNeeded();
    // The width stays 100 and the height 40, so the inequality is the one that gave way.
    EXPECT_EQ(a->frame(), Rect(0, 0, 100, 40));
    EXPECT_EQ(log.count("Unable to simultaneously satisfy constraints"), 1);
}

TEST(LayoutEngineTest, KeptHandlesChangedTogetherConflictOnlyWhenTheyStillDisagree)
{
    // Two views of one width, each width held by its own handle: moving both
    // handles to a new value disagrees only between the two calls.
    testsupport::LogCapture log;
    auto root = std::make_shared<View>(Rect(0, 0, 400, 300));
    auto a = std::make_shared<View>(), b = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    std::shared_ptr<Constraint> widthA, widthB;
    a->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.height().equalTo(10.0);
        widthA = make.width().equalTo(100.0).constraint();
    });
    b->makeConstraints([&](ConstraintMaker& make) {
        make.left().bottom().equalToSuperview();
        make.height().equalTo(10.0);
        make.width().equalTo(a.get());
        // b's width is tied both to a's width and to its own handle, so the two handles must
        // agree.
        widthB = make.width().equalTo(100.0).constraint();
    });
    root->layoutIfNeeded();
    widthA->updateOffset(200);
    widthB->updateOffset(200);
    // Between the two updateOffset calls the handles disagree, but no pass runs until both are at
    // 200, so nothing is logged.
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame().width(), 200);
    EXPECT_EQ(b->frame().width(), 200);
    EXPECT_EQ(log.count("Unable to simultaneously satisfy constraints"), 0);

    // Both handles still count: one moved alone is a real conflict, and the
    // one broken is the one that moved.
    widthB->updateOffset(50);
    root->layoutIfNeeded();
    EXPECT_EQ(log.count("Unable to simultaneously satisfy constraints"), 1);
    // Moving only widthB to 50 is logged once, and its constraint is the one dropped: both views
    // stay at 200.
    EXPECT_EQ(a->frame().width(), 200);
    EXPECT_EQ(b->frame().width(), 200);
}

namespace {

// A screen that keeps its column centred while it is shorter than the visible
// area and top-aligned otherwise, deciding on every layout pass of its root view.
class CentringScreen : public ViewLayoutDelegate {
public:
    // The root is created at 320 x 480 and is the view whose layout passes call back into this
    // screen.
    std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 320, 480));
    std::shared_ptr<ContentAreaView> scroller = std::make_shared<ContentAreaView>();
    std::shared_ptr<View> content = std::make_shared<View>();
    std::vector<std::shared_ptr<View>> options;
    // passes counts the callbacks, so a test can check that at least one pass ran.
    int passes = 0;

    explicit CentringScreen(int count)
    {
        root->setLayoutDelegate(this);
        root->addSubview(scroller);
        scroller->addSubview(content);
        scroller->makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview(); });
        View* previous = nullptr;
        for (int i = 0; i < count; ++i) {
            auto option = std::make_shared<SizedView>(60);
            content->addSubview(option);
            option->makeConstraints([&](ConstraintMaker& make) {
                make.left().equalTo(content.get()).offset(5);
                make.right().equalTo(content.get()).offset(-5);
                make.top().equalTo(previous ? previous->bottomAnchor() : content->topAnchor()).offset(10);
            });
            previous = option.get();
            options.push_back(option);
        }
        // The screen starts top-aligned; the first pass then decides whether to centre.
        topAligned();
    }
    // Clearing the delegate in the destructor body happens before the members, root among them,
    // are destroyed, so root holds no pointer to a half-destroyed screen.
    ~CentringScreen() override { root->setLayoutDelegate(nullptr); }

    void topAligned()
    {
        // The content fills the scroll area from its top at the root's width. Its bottom is fixed
        // 10 below the last option, so the options decide its height and the low-priority pull
        // towards the root's height gives way.
        content->remakeConstraints([&](ConstraintMaker& make) {
            make.edges().equalTo(scroller.get());
            make.width().equalTo(root.get());
            make.height().equalTo(root.get()).priority(LayoutPriority::defaultLow);
            make.bottom().equalTo(options.back()->bottomAnchor()).offset(10);
        });
    }
    void centred()
    {
        // The content is centred vertically in the scroller. Its height still comes from the
        // options, through the bottom constraint.
        content->remakeConstraints([&](ConstraintMaker& make) {
            make.bottom().equalTo(options.back()->bottomAnchor()).offset(10);
            make.leading().trailing().equalTo(scroller.get());
            make.width().equalTo(root.get());
            make.centerY().equalTo(scroller.get());
        });
    }
    void viewDidLayoutSubviews() override
    {
        ++passes;
        // Content is laid out first so its height is current before it is compared with the
        // scroller's.
        content->setNeedsLayout();
        content->layoutIfNeeded();
        // The remakes happen inside the root's pass and are expected to take effect by the end of
        // layoutIfNeeded.
        if (scroller->frame().height() > content->frame().height())
            centred();
        else
            topAligned();
    }
};

} // namespace

TEST(LayoutEngineTest, ScreensReplaceConstraintsDuringALayoutPass)
{
    CentringScreen shortMenu(2); // 2 × 60 + 3 × 10 = 150 in 480
    shortMenu.root->layoutIfNeeded();
    EXPECT_GE(shortMenu.passes, 1);
    // The 150-high content in 480 is centred at (480 - 150) / 2 = 165.
    EXPECT_EQ(shortMenu.content->frame(), Rect(0, 165, 320, 150));
    // Each option is inset 5 from each side, 320 - 10 = 310 wide, and the first starts 10 down.
    EXPECT_EQ(shortMenu.options[0]->frame(), Rect(5, 10, 310, 60));

    CentringScreen longMenu(8); // 8 × 60 + 9 × 10 = 570
    longMenu.root->layoutIfNeeded();
    // 570 is more than 480, so the content stays at the top and the content area takes its full
    // 570.
    EXPECT_EQ(longMenu.content->frame(), Rect(0, 0, 320, 570));
    EXPECT_EQ(longMenu.scroller->contentLayoutGuide()->layoutFrame().size, Size(320, 570));

    // Rotated, the short menu gets taller than the visible area and goes back to the top.
    shortMenu.root->setFrame(Rect(0, 0, 480, 120));
    shortMenu.root->layoutIfNeeded();
    // At 120 high the scroller is shorter than the 150 content, so the next pass switches to
    // top-aligned, at the new 480 width.
    EXPECT_EQ(shortMenu.content->frame(), Rect(0, 0, 480, 150));
}

namespace {

struct Item {
    double height;
    double perWidth;
    Align align;
};

// A column whose children come and go: each child's top follows the one before it.
struct ChangingColumn {
    std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 400, 2000));
    std::shared_ptr<View> column = std::make_shared<View>();
    std::vector<std::shared_ptr<SizedView>> children;
    std::shared_ptr<Constraint> width;
    // currentWidth is kept so that remaking the column's constraints, which replaces the width
    // handle, reuses the latest width.
    double currentWidth;
    // items runs alongside children, index for index, and holds what each child was built from.
    std::vector<Item> items;

    explicit ChangingColumn(const std::vector<Item>& list, double columnWidth) : currentWidth(columnWidth)
    {
        root->addSubview(column);
        column->makeConstraints([&](ConstraintMaker& make) {
            make.left().top().equalToSuperview();
            width = make.width().equalTo(columnWidth).constraint();
        });
        for (const auto& item : list)
            insert(children.size(), item);
    }

    // This remakes child i against its current predecessor. For the last child it also remakes the
    // column, so the column's bottom follows the new last child and the width handle is made again
    // at currentWidth.
    void place(size_t i)
    {
        SizedView* child = children[i].get();
        View* previous = i > 0 ? children[i - 1].get() : nullptr;
        // Copied, so the builder lambda reads a value that later edits to items cannot change.
        const Item item = items[i];
        child->remakeConstraints([&](ConstraintMaker& make) {
            make.width().equalTo(column.get()).multipliedBy(item.perWidth / 100.0);
            switch (item.align) {
            case Align::start: make.left().equalTo(column.get()); break;
            case Align::center: make.centerX().equalTo(column.get()); break;
            case Align::end: make.right().equalTo(column.get()); break;
            }
            make.top().equalTo(previous ? previous->bottomAnchor() : column->topAnchor());
        });
        if (i + 1 == children.size())
            column->remakeConstraints([&](ConstraintMaker& make) {
                make.left().top().equalToSuperview();
                width = make.width().equalTo(currentWidth).constraint();
                make.bottom().equalTo(child->bottomAnchor());
            });
    }

    void insert(size_t at, const Item& item)
    {
        auto child = std::make_shared<SizedView>(item.height);
        column->addSubview(child);
        children.insert(children.begin() + long(at), child);
        items.insert(items.begin() + long(at), item);
        // Only the new child and the one after it need placing again, because only their
        // predecessors changed.
        for (size_t i = at; i < children.size() && i <= at + 1; ++i)
            place(i);
    }

    void remove(size_t at)
    {
        children[at]->removeFromSuperview();
        children.erase(children.begin() + long(at));
        items.erase(items.begin() + long(at));
        // With no children left there is nothing to place, and the column keeps its last
        // constraints.
        if (children.empty())
            return;
        // Removing from the middle gives the next child a new predecessor; removing the last makes
        // the new last child the one the column's bottom must follow.
        if (at < children.size())
            place(at);
        else
            place(children.size() - 1);
    }

    void setWidth(double w)
    {
        currentWidth = w;
        // currentWidth is saved first so a later remake of the column uses the new width too.
        width->updateOffset(w);
    }

};

} // namespace

TEST(LayoutEngineTest, IncrementalChangesLayOutAsAFreshTreeWould)
{
    // A fixed seed makes every run make the same edits, so a failure can be repeated.
    std::mt19937 rng(11);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Heights run from 5 to 64, widths from 0 to 140% in steps of 10, and the alignment is any of
    // the three.
    auto randomItem = [&]() { return Item{double(5 + pick(60)), double(pick(15) * 10), static_cast<Align>(pick(3))}; };
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<Item> start;
        for (int i = 0, n = 1 + pick(8); i < n; ++i)
            start.push_back(randomItem());
        ChangingColumn changing(start, 300);
        changing.root->layoutIfNeeded();
        for (int step = 0; step < 15; ++step) {
            switch (pick(4)) {
            case 0:
                changing.insert(size_t(pick(int(changing.children.size()) + 1)), randomItem());
                break;
            case 1:
                // At least one child is kept, so the column always has a last child for its
                // bottom.
                if (changing.children.size() > 1)
                    changing.remove(size_t(pick(int(changing.children.size()))));
                break;
            case 2: {
                const size_t i = size_t(pick(int(changing.children.size())));
                // Heights changed here run from 0 to 79, so a child can shrink to nothing.
                changing.items[i].height = double(pick(80));
                changing.children[i]->setHeight(changing.items[i].height);
                break;
            }
            default:
                changing.setWidth(double(100 + pick(300)));
                break;
            }
            // Laying out after only some edits mixes edits applied one by one with edits batched
            // into a single pass.
            if (pick(2))
                changing.root->layoutIfNeeded();
        }
        changing.root->layoutIfNeeded();

        // A column built in one go from the final items and width is the reference for every
        // frame.
        ChangingColumn fresh(changing.items, changing.currentWidth);
        fresh.root->layoutIfNeeded();
        ASSERT_EQ(fresh.children.size(), changing.children.size());
        for (size_t i = 0; i < fresh.children.size(); ++i)
            EXPECT_EQ(changing.children[i]->frame(), fresh.children[i]->frame()) << "trial " << trial << " child " << i;
        EXPECT_EQ(changing.column->frame(), fresh.column->frame()) << "trial " << trial;
    }
}

TEST(LayoutEngineTest, ViewsWithTheirOwnGuideMemberTearDownCleanly)
{
    // Like a scroll view that keeps its content area as a member, destroyed
    // before the base view's destructor runs.
    struct Scroller : View {
        // The guide is a member, so it is destroyed before the View part of the scroller.
        LayoutGuide area{this, LayoutGuide::Kind::contentArea};
        LayoutGuide* contentLayoutGuide() override { return &area; }
    };
    auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto scroller = std::make_shared<Scroller>();
    auto content = std::make_shared<View>();
    root->addSubview(scroller);
    scroller->addSubview(content);
    scroller->makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview(); });
    content->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().equalTo(scroller->area.topAnchor());
        make.right().bottom().equalTo(scroller->area.rightAnchor());
        // Content of 300 x 400 stretches the content area to the same size.
        make.size().equalTo(Size(300, 400));
    });
    root->layoutIfNeeded();
    EXPECT_EQ(scroller->area.layoutFrame().size, Size(300, 400));
    std::weak_ptr<View> gone = scroller;
    // Dropping both owners must destroy the scroller, including its member guide.
    scroller.reset();
    root.reset();
    EXPECT_TRUE(gone.expired());
    // The content made six constraints; the four tied to the guide leave with it, and the two of
    // its own size remain.
    EXPECT_TRUE(content->constraints().size() == 2); // its own size survives; the guide's are gone
}

// A tree's views go before its engine; a subtree someone still holds must come
// out of that teardown free of it, ready for another tree.
TEST(LayoutEngineTest, ASubtreeKeptPastItsRootLaysOutInAnotherTree)
{
    auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto kept = std::make_shared<View>();
    auto inner = std::make_shared<View>();
    auto sibling = std::make_shared<View>();
    root->addSubview(kept);
    root->addSubview(sibling);
    kept->addSubview(inner);
    kept->makeConstraints([](ConstraintMaker& make) { make.top().left().equalToSuperview(); });
    inner->makeConstraints([](ConstraintMaker& make) {
        make.edges().equalToSuperview();
        make.size().equalTo(Size(50, 60));
    });
    sibling->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(kept->bottomAnchor());
        make.left().equalToSuperview();
        make.size().equalTo(Size(10, 10));
    });
    root->layoutIfNeeded();
    // The kept view is 60 high through its inner view, so the sibling starts at 60.
    EXPECT_EQ(sibling->frame(), Rect(0, 60, 10, 10));
    sibling.reset();
    root.reset();
    // Tearing down the root leaves the kept view without a superview.
    EXPECT_EQ(kept->superview(), nullptr);

    auto other = std::make_shared<View>(Rect(0, 0, 100, 100));
    other->addSubview(kept);
    // Only this new pin places the kept view; the expected frame shows that the constraints to the
    // old root no longer act.
    kept->makeConstraints([](ConstraintMaker& make) { make.left().top().equalToSuperview().offset(5); });
    other->layoutIfNeeded();
    EXPECT_EQ(kept->frame(), Rect(5, 5, 50, 60));
    // The inner view's constraints survived the teardown and still size the kept view to 50 x 60.
    EXPECT_EQ(inner->frame(), Rect(0, 0, 50, 60));
}

// The content area of a scroll view that left the tree must leave the engine
// too: the scroll view is freed with it. (A memory checker shows the fault at
// once; a plain run may only corrupt the heap.)
TEST(LayoutEngineTest, RemovedScrollViewsLeaveNoContentAreaBehind)
{
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    std::weak_ptr<View> lastContent;
    for (int i = 0; i < 20; ++i) {
        auto scroll = std::make_shared<ScrollView>();
        root->addSubview(scroll);
        scroll->makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview(); });
        // Each content view is one point taller than the one before: 7, 8, and so on.
        auto content = std::make_shared<SizedView>(7 + i);
        scroll->addSubview(content);
        content->makeConstraints([](ConstraintMaker& make) {
            make.edges().equalToSuperview();
            make.width().equalTo(100.0);
        });
        root->layoutIfNeeded();
        // The scroll view's content size follows its content: 100 wide and 7 + i high.
        EXPECT_EQ(scroll->contentSize(), Size(100, 7 + i));
        // Nineteen scroll views leave the tree, and only the last stays.
        if (i < 19)
            scroll->removeFromSuperview();
        lastContent = content;
    }
    root->layoutIfNeeded();
    ASSERT_FALSE(lastContent.expired());
    // The last content, i = 19, is 7 + 19 = 26 high.
    EXPECT_EQ(lastContent.lock()->frame(), Rect(0, 0, 100, 26));
}

// A screen whose content hangs from a guide it keeps as a member, as a scroll view
// keeps its content area, 8 points inside its edges.
class InsetScreen : public View {
public:
    // Members are initialized before the constructor body runs, so inner already exists here even
    // though it is declared below.
    InsetScreen()
    {
        // The guide sits 8 inside each edge: +8 at the left and top, -8 at the right and bottom.
        LayoutConstraint::activate({
            LayoutConstraint::make(inner.leftAnchor(), LayoutRelation::equal, leftAnchor(), 1, 8),
            LayoutConstraint::make(inner.topAnchor(), LayoutRelation::equal, topAnchor(), 1, 8),
            LayoutConstraint::make(inner.rightAnchor(), LayoutRelation::equal, rightAnchor(), 1, -8),
            LayoutConstraint::make(inner.bottomAnchor(), LayoutRelation::equal, bottomAnchor(), 1, -8),
        });
    }
    LayoutGuide inner{this, LayoutGuide::Kind::plain};
};

TEST(LayoutEngineTest, ASubtreeLeavingATreeTakesAllItsRecordsAlong)
{
    // The screen leaves a tree whose engine lives on, and is destroyed. The engine
    // must forget every item of it, member guides included: a record left behind
    // would be read and written at the next layout.
    enum class Leave { removed, movedToAnotherTree };
    for (const Leave leave : {Leave::removed, Leave::movedToAnotherTree}) {
        SCOPED_TRACE(static_cast<int>(leave));
        auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
        auto stays = std::make_shared<View>();
        root->addSubview(stays);
        stays->makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview().inset(10); });
        root->layoutIfNeeded();
        // The engine's constraint count before the screen arrives; everything the screen added
        // must be gone afterwards.
        const size_t before = root->layoutEngine()->solverConstraintCount();
        {
            auto screen = std::make_shared<InsetScreen>();
            auto scroller = std::make_shared<ScrollView>();
            auto content = std::make_shared<View>();
            root->addSubview(screen);
            screen->addSubview(scroller);
            scroller->addSubview(content);
            screen->makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview(); });
            scroller->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(&screen->inner); });
            content->makeConstraints([&](ConstraintMaker& make) {
                make.edges().equalToSuperview();
                make.width().equalTo(scroller.get());
                make.height().equalTo(900.0);
            });
            root->layoutIfNeeded();
            // The guide's insets leave 320 - 16 = 304 by 480 - 16 = 464 for the scroller.
            ASSERT_EQ(scroller->frame(), Rect(8, 8, 304, 464));
            ASSERT_EQ(scroller->contentLayoutGuide()->layoutFrame(), Rect(0, 0, 304, 900));
            if (leave == Leave::removed) {
                screen->removeFromSuperview();
            } else {
                auto other = std::make_shared<View>(Rect(0, 0, 200, 200));
                other->addSubview(screen);
                // Inside the 200 x 200 tree the scroller becomes 200 - 16 = 184 wide.
                screen->makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview(); });
                other->layoutIfNeeded();
                EXPECT_EQ(scroller->contentLayoutGuide()->layoutFrame(), Rect(0, 0, 184, 900));
            }
        }
        // All owners of the screen went out of scope with the block, and the first engine's count
        // is back where it was.
        EXPECT_EQ(root->layoutEngine()->solverConstraintCount(), before);
        root->setFrame(Rect(0, 0, 480, 320));
        root->layoutIfNeeded();
        // Laying out again at 480 x 320 must still place the remaining view correctly: 480 - 20 =
        // 460 by 320 - 20 = 300.
        EXPECT_EQ(stays->frame(), Rect(10, 10, 460, 300));
    }
}

TEST(LayoutEngineTest, ALongStackLeavesInTimeAndWhatStaysLaysOutAsBefore)
{
    // Taken out one constraint at a time, the thousands of a long column each
    // reworked the rows that sum its heights: seconds for the whole.
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto stays = std::make_shared<View>();
    root->addSubview(stays);
    stays->makeConstraints([](ConstraintMaker& make) {
        make.left().top().right().equalToSuperview().inset(10);
        make.height().equalTo(40.0);
    });
    root->layoutIfNeeded();
    const size_t before = root->layoutEngine()->solverConstraintCount();
    std::vector<Child> items(3000);
    double lastTop = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // Heights cycle from 10 to 16, and every third child is full width while the rest are
        // half.
        items[i] = {double(10 + i % 7), i % 3 ? 50.0 : 100.0, Align::start};
        // lastTop sums the heights of every child but the last, which is where the last child
        // starts.
        if (i + 1 < items.size())
            lastTop += items[i].height;
    }
    // The control is the solver's own work in building and laying out the
    // column once, counted in cells and terms gone through, as the leaving is.
    const auto* engine = root->layoutEngine();
    // solverCellsVisited is a running total, so differences measure the work between two points.
    const uint64_t built = engine->solverCellsVisited();
    Column column(items, Align::start);
    root->addSubview(column.view);
    column.view->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.top().equalTo(stays->bottomAnchor());
    });
    root->layoutIfNeeded();
    const uint64_t building = engine->solverCellsVisited() - built;
    // Child 2999 is half of 320 = 160 wide, since 2999 % 3 is not 0, and 10 + 2999 % 7 = 13 high.
    ASSERT_EQ(column.children.back()->frame(), Rect(0, lastTop, 160, 13));

    const uint64_t start = engine->solverCellsVisited();
    column.view->removeFromSuperview();
    const uint64_t took = engine->solverCellsVisited() - start;
    // Removing the column must cost the solver less than building and laying it out did.
    EXPECT_LT(took, building) << took << " cells gone through to leave, " << building << " to build";

    root->setFrame(Rect(0, 0, 480, 320));
    root->layoutIfNeeded();
    EXPECT_EQ(stays->frame(), Rect(10, 10, 460, 40));
    // After the column leaves, the remaining view still lays out at 460 x 40 and the constraint
    // count is back to its earlier value.
    EXPECT_EQ(root->layoutEngine()->solverConstraintCount(), before);
}
