#include "Platform/UI/Layout/Solver.h"

#include <gtest/gtest.h>

using platform::Solver;
using R = Solver::Relation;

namespace {
constexpr double strong = 1e6;
constexpr double weak = 1e2;
} // namespace

TEST(SolverTest, RequiredEqualitiesAndWeightedPreferences)
{
    Solver s;
    auto x = s.newVariable(), y = s.newVariable();
    // x + y = 100, x >= 30, prefer x = 10 (weak), y = 50 (strong)
    ASSERT_NE(s.addConstraint({{x, 1}, {y, 1}}, -100, R::equal, Solver::required), Solver::invalidConstraint);
    ASSERT_NE(s.addConstraint({{x, 1}}, -30, R::greaterOrEqual, Solver::required), Solver::invalidConstraint);
    s.addConstraint({{x, 1}}, -10, R::equal, weak);
    auto pref = s.addConstraint({{y, 1}}, -50, R::equal, strong);
    EXPECT_NEAR(s.value(x), 50, 1e-9);
    EXPECT_NEAR(s.value(y), 50, 1e-9);
    // y's preference moves to 90: x can't go below 30, so y stops at 70.
    ASSERT_TRUE(s.setConstant(pref, -90));
    EXPECT_NEAR(s.value(y), 70, 1e-9);
    EXPECT_NEAR(s.value(x), 30, 1e-9);
    s.removeConstraint(pref);
    EXPECT_NEAR(s.value(x), 30, 1e-9); // the weak wish for 10 is capped by x >= 30
    EXPECT_EQ(s.constraintCount(), 3u);
}

TEST(SolverTest, ConflictingRequiredConstraintIsRejected)
{
    Solver s;
    auto w = s.newVariable();
    ASSERT_NE(s.addConstraint({{w, 1}}, -100, R::equal, Solver::required), Solver::invalidConstraint);
    EXPECT_EQ(s.addConstraint({{w, 1}}, -200, R::equal, Solver::required), Solver::invalidConstraint);
    EXPECT_NEAR(s.value(w), 100, 1e-9);
}

TEST(SolverTest, ChangingConstantsMatchesAFreshSolve)
{
    // A chain of views: each left = previous right, width = 10 + i; the first is pinned.
    auto build = [](Solver& s, std::vector<Solver::Variable>& left, std::vector<Solver::Variable>& width,
                    std::vector<Solver::ConstraintId>& widthIds, const std::vector<double>& widths) {
        for (size_t i = 0; i < widths.size(); ++i) {
            left.push_back(s.newVariable());
            width.push_back(s.newVariable());
        }
        s.addConstraint({{left[0], 1}}, -5, R::equal, Solver::required);
        for (size_t i = 0; i < widths.size(); ++i) {
            widthIds.push_back(s.addConstraint({{width[i], 1}}, -widths[i], R::equal, Solver::required));
            if (i > 0)
                s.addConstraint({{left[i], 1}, {left[i - 1], -1}, {width[i - 1], -1}}, 0, R::equal, Solver::required);
            // a soft wish that every view sits at 0 is overruled
            s.addConstraint({{left[i], 1}}, 0, R::equal, weak);
        }
    };
    std::vector<double> widths = {10, 20, 30, 40, 50};
    Solver a;
    std::vector<Solver::Variable> la, wa;
    std::vector<Solver::ConstraintId> ia;
    build(a, la, wa, ia, widths);
    widths = {15, 5, 30, 0, 7};
    for (size_t i = 0; i < widths.size(); ++i)
        ASSERT_TRUE(a.setConstant(ia[i], -widths[i]));
    Solver b;
    std::vector<Solver::Variable> lb, wb;
    std::vector<Solver::ConstraintId> ib;
    build(b, lb, wb, ib, widths);
    for (size_t i = 0; i < widths.size(); ++i) {
        EXPECT_NEAR(a.value(la[i]), b.value(lb[i]), 1e-9) << i;
        EXPECT_NEAR(a.value(wa[i]), widths[i], 1e-9) << i;
    }
    EXPECT_NEAR(a.value(la[4]), 5 + 15 + 5 + 30 + 0, 1e-9);
}

TEST(SolverTest, InequalityConstantChangeReopensSoftConstraint)
{
    Solver s;
    auto h = s.newVariable();
    auto cap = s.addConstraint({{h, 1}}, -40, R::lessOrEqual, Solver::required); // h <= 40
    s.addConstraint({{h, 1}}, -100, R::equal, strong);                          // wants 100
    EXPECT_NEAR(s.value(h), 40, 1e-9);
    ASSERT_TRUE(s.setConstant(cap, -70));
    EXPECT_NEAR(s.value(h), 70, 1e-9);
    ASSERT_TRUE(s.setConstant(cap, -150));
    EXPECT_NEAR(s.value(h), 100, 1e-9);
    ASSERT_TRUE(s.setConstant(cap, -20));
    EXPECT_NEAR(s.value(h), 20, 1e-9);
    s.removeConstraint(cap);
    EXPECT_NEAR(s.value(h), 100, 1e-9);
}
