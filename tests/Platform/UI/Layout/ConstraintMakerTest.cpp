/*
 * Checks what ConstraintMaker builds from chained calls. Naming several attributes on one line
 * gives one LayoutConstraint per attribute, in the order named. The Constraint handle for that
 * line reaches all of them, so one updateInsets or deactivate acts on every one. Separate lines in
 * one builder are recorded on the view in order, and a line's handle holds exactly the constraints
 * of that line.
 */
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Layout/LayoutConstraint.h"
#include "Platform/UI/View.h"
#include "support/GeometryPrinters.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ConstraintMakerTest, ALineOfManyAttributesKeepsThemAllInItsHandle)
{
    // Six attributes in one line, more than a line usually names: each becomes
    // a constraint, in order, and the handle moves all of them.
    auto root = std::make_shared<View>(Rect(0, 0, 400, 300));
    auto frame = std::make_shared<View>(), inner = std::make_shared<View>();
    root->addSubview(frame);
    root->addSubview(inner);
    frame->makeConstraints([&](ConstraintMaker& make) {
        // The reference view sits 10 in from the top left and is 200 x 100.
        make.left().top().equalToSuperview().offset(10);
        make.size().equalTo(Size(200, 100));
    });
    std::shared_ptr<Constraint> line;
    inner->makeConstraints([&](ConstraintMaker& make) {
        // Each of the six attributes is tied to the same attribute of the reference view at
        // priority 500, and the one handle covers them all.
        line = make.left().top().right().bottom().width().height().equalTo(frame.get()).priority(500).constraint();
    });
    ASSERT_EQ(line->layoutConstraints().size(), 6u);
    const LayoutAttribute expected[] = {LayoutAttribute::left,  LayoutAttribute::top,   LayoutAttribute::right,
                                        LayoutAttribute::bottom, LayoutAttribute::width, LayoutAttribute::height};
    for (size_t i = 0; i < 6; ++i) {
        const auto& c = line->layoutConstraints()[i];
        EXPECT_EQ(c->firstAnchor().attribute, expected[i]) << i;
        // Tying to a view rather than to a number gives each constraint a second anchor.
        ASSERT_TRUE(c->secondAnchor().has_value()) << i;
        EXPECT_EQ(c->secondAnchor()->attribute, expected[i]) << i;
        EXPECT_EQ(c->priority(), 500) << i;
        EXPECT_TRUE(c->isActive()) << i;
    }
    root->layoutIfNeeded();
    // Nothing else constrains inner, so even at 500 the six constraints place it exactly on the
    // reference view.
    EXPECT_EQ(inner->frame(), Rect(10, 10, 200, 100));
    // Insets move the edges inwards; width and height are left to the edges.
    line->updateInsets({5, 5, 5, 5});
    EXPECT_EQ(line->layoutConstraints()[0]->constant(), 5);
    EXPECT_EQ(line->layoutConstraints()[2]->constant(), -5);
    EXPECT_EQ(line->layoutConstraints()[4]->constant(), -10);
    // Deactivating the handle deactivates every constraint it holds.
    line->deactivate();
    for (const auto& c : line->layoutConstraints())
        EXPECT_FALSE(c->isActive());
}

TEST(ConstraintMakerTest, EveryLineOfALongBuilderIsMadeInOrder)
{
    auto root = std::make_shared<View>(Rect(0, 0, 400, 300));
    auto view = std::make_shared<View>();
    root->addSubview(view);
    std::shared_ptr<Constraint> last;
    view->makeConstraints([&](ConstraintMaker& make) {
        make.left().equalToSuperview().offset(1);
        make.top().equalToSuperview().offset(2);
        make.width().equalTo(3.0);
        make.height().equalTo(4.0);
        make.width().lessThanOrEqualTo(5.0);
        last = make.height().lessThanOrEqualTo(6.0).constraint();
    });
    // The view's constraints list follows the order of the lines, so its constants read 1 to 6.
    const auto& made = view->constraints();
    ASSERT_EQ(made.size(), 6u);
    const double constants[] = {1, 2, 3, 4, 5, 6};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(made[i]->constant(), constants[i]) << i;
    ASSERT_EQ(last->layoutConstraints().size(), 1u);
    // The last line's handle holds one constraint, the same object as the view's sixth.
    EXPECT_EQ(last->layoutConstraints()[0], made[5]);
    root->layoutIfNeeded();
    // The caps of 5 and 6 already hold for the 3 x 4 size, so they change nothing.
    EXPECT_EQ(view->frame(), Rect(1, 2, 3, 4));
}
