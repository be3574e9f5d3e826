/*
 * Checks the view tree: the order of subviews and how they move between parents, callbacks on
 * entering and leaving a window, hit testing past hidden, non-interactive and scrolled views, and
 * what happens to layout constraints when a view leaves a tree or is destroyed. makeView builds a
 * view with a tag, and tags() reads a parent's subviews as a list of ints, so an order can be
 * compared in one check. Constraints are made in ConstraintMaker blocks and are applied only when
 * layoutIfNeeded runs on the root. The last test sends touches along the responder chain.
 */
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Layout/LayoutConstraint.h"
#include "Platform/UI/View.h"
#include "support/GeometryPrinters.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Tag 0 is the default, and the hit-test cases use 0 to mean that nothing was hit, so the views
// tested there get nonzero tags.
std::shared_ptr<View> makeView(const Rect& frame = {}, int tag = 0)
{
    auto v = std::make_shared<View>(frame);
    v->setTag(tag);
    return v;
}

// Index 0 is the backmost subview: insertSubview at 0 puts a view first, and bringSubviewToFront
// moves it to the end.
std::vector<int> tags(const View& v)
{
    std::vector<int> out;
    for (const auto& s : v.subviews())
        out.push_back(s->tag());
    return out;
}

// Logs each move as "will:in/out" and then "did:in/out"; didMoveToWindow reads window() after the
// move, so it sees the new state.
class WindowWatcher : public View {
public:
    std::vector<std::string> events;
    void willMoveToWindow(View* w) override { events.push_back(w ? "will:in" : "will:out"); }
    void didMoveToWindow() override { events.push_back(window() ? "did:in" : "did:out"); }
};

} // namespace

TEST(ViewTest, SubviewOrderAndMoves)
{
    auto root = makeView();
    auto a = makeView({}, 1), b = makeView({}, 2), c = makeView({}, 3);
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview(c, 0);
    EXPECT_EQ(tags(*root), (std::vector<int>{3, 1, 2}));
    root->bringSubviewToFront(c.get());
    EXPECT_EQ(tags(*root), (std::vector<int>{1, 2, 3}));
    root->sendSubviewToBack(b.get());
    EXPECT_EQ(tags(*root), (std::vector<int>{2, 1, 3}));

    // Adding to another parent moves the view; adding an ancestor is refused.
    a->addSubview(c);
    EXPECT_EQ(tags(*root), (std::vector<int>{2, 1}));
    EXPECT_EQ(c->superview(), a.get());
    // root is an ancestor of c, so this call changes nothing, and c is still root's descendant.
    c->addSubview(root);
    EXPECT_EQ(root->superview(), nullptr);
    EXPECT_TRUE(c->isDescendant(root.get()));

    // Only the superview keeps c alive once the local pointer is reset, and removing it from a
    // frees the view.
    std::weak_ptr<View> weak = c;
    c.reset();
    ASSERT_FALSE(weak.expired()); // owned by its superview
    weak.lock()->removeFromSuperview();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(a->subviews().empty());
}

TEST(ViewTest, WindowCallbacksFollowAttachment)
{
    auto window = makeView(Rect(0, 0, 100, 100));
    // Marks this view as the window, so window() of its descendants returns it.
    window->setWindowRoot(true);
    auto container = makeView();
    auto watcher = std::make_shared<WindowWatcher>();
    container->addSubview(watcher);
    EXPECT_TRUE(watcher->events.empty());
    EXPECT_EQ(watcher->window(), nullptr);

    // Attaching the container to the window reaches the watcher below it, with will before did.
    window->addSubview(container);
    EXPECT_EQ(watcher->events, (std::vector<std::string>{"will:in", "did:in"}));
    EXPECT_EQ(watcher->window(), window.get());

    container->removeFromSuperview();
    EXPECT_EQ(watcher->events, (std::vector<std::string>{"will:in", "did:in", "will:out", "did:out"}));
}

TEST(ViewTest, HitTestingFindsTheFrontmostInteractiveView)
{
    auto root = makeView(Rect(0, 0, 200, 200), 1);
    auto back = makeView(Rect(0, 0, 100, 100), 2);
    auto front = makeView(Rect(50, 50, 100, 100), 3);
    auto inner = makeView(Rect(10, 10, 20, 20), 4);
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(inner);

    struct Case {
        Point p;
        int tag;
    };
    // (60,60) is (10,10) in front and lies in inner; (100,100) is in front but outside inner;
    // (150,20) is above front and right of back, so root; (200,10) lies on root's right edge,
    // which is not inside, so nothing is hit.
    const Case cases[] = {{{10, 10}, 2}, {{60, 60}, 4}, {{100, 100}, 3}, {{150, 20}, 1}, {{200, 10}, 0}};
    for (const auto& c : cases) {
        View* hit = root->hitTest(c.p, nullptr);
        EXPECT_EQ(hit ? hit->tag() : 0, c.tag) << c.p.x << "," << c.p.y;
    }
    front->setHidden(true);
    // A hidden front is skipped, so back, behind it, takes the point.
    EXPECT_EQ(root->hitTest({60, 60}, nullptr)->tag(), 2);
    front->setHidden(false);
    inner->setUserInteractionEnabled(false);
    // A non-interactive inner is skipped, but its parent front still takes the point.
    EXPECT_EQ(root->hitTest({60, 60}, nullptr)->tag(), 3);
    // A scrolled view: its bounds origin shifts what lies under a point.
    front->setBounds(Rect(0, 20, 100, 100));
    inner->setUserInteractionEnabled(true);
    EXPECT_EQ(root->hitTest({65, 55}, nullptr)->tag(), 4);
    // (65,35) becomes (15,5), which is above the bounds' top edge at 20, so front misses it and
    // back takes it.
    EXPECT_EQ(root->hitTest({65, 35}, nullptr)->tag(), 2); // above the scrolled-in region
    // inner's (10,10) in front, minus the bounds origin (0,20), plus front's origin (50,50), gives
    // (60,40).
    EXPECT_EQ(inner->convertPointTo({0, 0}, nullptr), Point(60, 40));
    EXPECT_EQ(root->convertPointTo({60, 40}, inner.get()), Point(0, 0));
}

TEST(ViewTest, RemovingAViewEndsItsConstraintsToTheRestOfTheTree)
{
    auto root = makeView(Rect(0, 0, 300, 300));
    auto box = makeView();
    auto child = makeView();
    root->addSubview(box);
    box->addSubview(child);
    box->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalToSuperview().offset(10);
        make.width().height().equalTo(100.0);
    });
    child->makeConstraints([&](ConstraintMaker& make) { make.edges().equalToSuperview().inset(5); });
    root->layoutIfNeeded();
    EXPECT_EQ(box->frame(), Rect(10, 10, 100, 100));
    // The child is inset 5 on each side of the 100 by 100 box: (5, 5, 90, 90).
    EXPECT_EQ(child->frame(), Rect(5, 5, 90, 90));

    box->removeFromSuperview();
    // Constraints to the old superview are gone, the inner ones stay.
    // Its width and height and the child's four edges remain.
    EXPECT_EQ(box->constraints().size(), 6u);
    // Each constraint left has no second anchor or one that is not the old superview.
    for (const auto& c : box->constraints())
        EXPECT_NE(c->secondAnchor() ? c->secondAnchor()->item : nullptr, static_cast<LayoutItem*>(root.get()));
    // The frame set by hand lasts only until layout, which applies the box's own constraints
    // again.
    box->setFrame(Rect(0, 0, 60, 40));
    box->layoutIfNeeded();
    EXPECT_EQ(box->frame().size, Size(100, 100)); // still sized by its own constraints
    EXPECT_EQ(child->frame(), Rect(5, 5, 90, 90));

    // A second tree adopts the subtree with its constraints.
    auto other = makeView(Rect(0, 0, 500, 500));
    other->layoutIfNeeded();
    other->addSubview(box);
    box->makeConstraints([&](ConstraintMaker& make) { make.right().bottom().equalToSuperview(); });
    other->layoutIfNeeded();
    // Pinned right and bottom to a 500 by 500 view, the 100 by 100 box starts at 500 - 100 = 400.
    EXPECT_EQ(box->frame(), Rect(400, 400, 100, 100));
}

TEST(ViewTest, ConflictingRequiredConstraintIsLoggedOnceAndBroken)
{
    testsupport::LogCapture log;
    auto root = makeView(Rect(0, 0, 300, 300));
    auto v = makeView();
    root->addSubview(v);
    v->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.width().equalTo(100.0);
        make.height().equalTo(50.0);
    });
    // A second required width of 200 that conflicts with the width of 100 made above; this check
    // shows the newer one is the one broken.
    auto conflicting = LayoutConstraint::make(v->widthAnchor(), LayoutRelation::equal, std::nullopt, 1, 200);
    conflicting->activate();
    root->layoutIfNeeded();
    EXPECT_EQ(v->frame(), Rect(0, 0, 100, 50));
    EXPECT_TRUE(conflicting->isBroken());
    EXPECT_EQ(log.count("Unable to simultaneously satisfy constraints"), 1);

    // Later passes neither repeat the message nor lose the other constraints.
    v->updateConstraints([](ConstraintMaker& make) { make.height().equalTo(70.0); });
    root->layoutIfNeeded();
    EXPECT_EQ(v->frame(), Rect(0, 0, 100, 70));
    EXPECT_EQ(log.count("Unable to simultaneously satisfy constraints"), 1);

    // Once the conflict is gone the constraint holds again.
    conflicting->deactivate();
    // Remaking drops the width of 100, so when the conflicting constraint is activated again its
    // 200 applies.
    v->remakeConstraints([](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.height().equalTo(10.0);
    });
    conflicting->activate();
    root->layoutIfNeeded();
    EXPECT_FALSE(conflicting->isBroken());
    EXPECT_EQ(v->frame(), Rect(0, 0, 200, 10));
}

TEST(ViewTest, DestroyedViewLeavesNoDanglingConstraints)
{
    auto root = makeView(Rect(0, 0, 300, 300));
    auto a = makeView(), b = makeView();
    root->addSubview(a);
    root->addSubview(b);
    a->makeConstraints([&](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.size().equalTo(Size(30, 40));
    });
    b->makeConstraints([&](ConstraintMaker& make) {
        // b sits to the right of a and takes a's size, so it ends at (30, 0, 30, 40); these two
        // constraints also refer to a.
        make.left().equalTo(a->rightAnchor());
        make.top().equalToSuperview();
        make.size().equalTo(a.get());
    });
    root->layoutIfNeeded();
    EXPECT_EQ(b->frame(), Rect(30, 0, 30, 40));
    const size_t before = a->constraints().size();
    b->removeFromSuperview();
    // Removing b takes the constraints that tie it to a off a's list.
    EXPECT_LT(a->constraints().size(), before);
    b.reset();
    root->layoutIfNeeded();
    // Layout after b is destroyed still works and leaves a's frame as before.
    EXPECT_EQ(a->frame(), Rect(0, 0, 30, 40));
}

TEST(ViewTest, TouchesTravelUpTheResponderChain)
{
    // A Responder that is not a View, placed in the chain where a controller goes.
    struct Catcher : Responder {
        int began = 0;
        void touchesBegan(const TouchSet&, Event*) override { ++began; }
    };
    struct Handler : View {
        int ended = 0;
        void touchesEnded(const TouchSet&, Event*) override { ++ended; }
    };
    auto root = std::make_shared<Handler>();
    auto middle = makeView();
    auto leaf = makeView();
    root->addSubview(middle);
    middle->addSubview(leaf);
    // leaf and middle do not handle touchesEnded, so it passes from leaf to middle to root.
    leaf->touchesEnded({}, nullptr);
    EXPECT_EQ(root->ended, 1);

    // A screen controller sets itself as the next responder of its root view.
    Catcher controller;
    middle->setNextResponder(&controller);
    leaf->touchesBegan({}, nullptr);
    leaf->touchesEnded({}, nullptr);
    EXPECT_EQ(controller.began, 1);
    // Catcher does not handle touchesEnded and has no next responder, so the touch stops there and
    // root's count stays 1.
    EXPECT_EQ(root->ended, 1); // the controller ends the chain here
    // Cleared so middle no longer points at a local that is about to go out of scope.
    middle->setNextResponder(nullptr);
}
