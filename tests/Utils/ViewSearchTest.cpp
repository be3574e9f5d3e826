/*
 * Checks three view-tree searches: superviewOf walks up from a view's parent for the first
 * ancestor of a type, subviewOf searches descendants depth first without the root itself, and
 * viewControllerOf follows the responder chain to a view's controller. Each gives null when
 * nothing matches.
 */
#include "Utils/ViewSearch.h"

#include <gtest/gtest.h>

using namespace player;
using platform::View;

namespace {
// Two empty view types, so searches by type can tell the views apart.
class Marked : public View {};
class Other : public View {};
} // namespace

TEST(ViewSearchTest, SuperviewSearchSkipsTheViewItself)
{
    auto outer = std::make_shared<Marked>();
    auto middle = std::make_shared<Other>();
    auto inner = std::make_shared<Marked>();
    outer->addSubview(middle);
    middle->addSubview(inner);
    EXPECT_EQ(superviewOf<Marked>(*inner), outer.get());
    EXPECT_EQ(superviewOf<Other>(*inner), middle.get());

    auto lone = std::make_shared<Marked>();
    EXPECT_EQ(superviewOf<Marked>(*lone), nullptr);
}

TEST(ViewSearchTest, SubviewSearchIsDepthFirst)
{
    auto root = std::make_shared<Marked>();
    auto first = std::make_shared<Other>();
    auto deep = std::make_shared<Marked>();
    auto second = std::make_shared<Marked>();
    root->addSubview(first);
    first->addSubview(deep);
    root->addSubview(second);
    // deep, under first, is found before second, which is shallower but comes later.
    EXPECT_EQ(subviewOf<Marked>(*root), deep);
    EXPECT_EQ(subviewOf<Other>(*root), first);
    EXPECT_EQ(subviewOf<Marked>(*deep), nullptr);
}

TEST(ViewSearchTest, ViewControllerFollowsTheResponderChain)
{
    auto controller = std::make_shared<platform::ViewController>();
    auto root = controller->view();
    auto child = std::make_shared<Other>();
    root->addSubview(child);
    EXPECT_EQ(viewControllerOf(*child), controller.get());

    auto lone = std::make_shared<Other>();
    EXPECT_EQ(viewControllerOf(*lone), nullptr);
}
