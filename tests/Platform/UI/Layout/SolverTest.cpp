#include "Platform/UI/Layout/Solver.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>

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

TEST(SolverTest, RedundantRequiredEqualityStillHoldsOnceItsTwinIsRemoved)
{
    // The same required size made twice (a view's height pinned by two builders,
    // or a scaled copy), with a soft wish pulling elsewhere: removing either copy
    // must leave the other in force.
    struct Case {
        const char* name;
        std::vector<Solver::Term> twin;
        double twinConstant;
        bool removeFirst;
    };
    const Case cases[] = {
        {"exact copy, first removed", {{0, 1}}, -33, true},
        {"exact copy, second removed", {{0, 1}}, -33, false},
        {"scaled copy, first removed", {{0, 2}}, -66, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Solver s;
        auto h = s.newVariable();
        s.addConstraint({{h, 1}}, -13, R::greaterOrEqual, weak);
        s.addConstraint({{h, 1}}, 0, R::equal, strong);
        auto first = s.addConstraint({{h, 1}}, -33, R::equal, Solver::required);
        auto second = s.addConstraint(c.twin, c.twinConstant, R::equal, Solver::required);
        ASSERT_NE(second, Solver::invalidConstraint);
        EXPECT_NEAR(s.value(h), 33, 1e-9);
        s.removeConstraint(c.removeFirst ? first : second);
        EXPECT_FALSE(s.isBroken());
        EXPECT_NEAR(s.value(h), 33, 1e-9);
        // Free again, the strong wish wins over the weak one.
        s.removeConstraint(c.removeFirst ? second : first);
        EXPECT_NEAR(s.value(h), 0, 1e-9);
    }
}

namespace {

struct RandomConstraint {
    std::vector<Solver::Term> terms;
    double constant;
    R relation;
    double strength;
    bool alive = true;
};

double violation(const Solver& s, const RandomConstraint& c)
{
    double v = c.constant;
    for (const auto& t : c.terms)
        v += t.coefficient * s.value(t.variable);
    switch (c.relation) {
    case R::equal: return std::abs(v);
    case R::lessOrEqual: return std::max(0.0, v);
    default: return std::max(0.0, -v);
    }
}

// Required constraints hold and the weighted violation of the others.
double cost(const Solver& s, const std::vector<RandomConstraint>& list, bool& requiredHeld)
{
    double total = 0;
    requiredHeld = true;
    for (const auto& c : list) {
        if (!c.alive)
            continue;
        const double v = violation(s, c);
        if (c.strength == Solver::required)
            requiredHeld = requiredHeld && v < 1e-6;
        else
            total += v * c.strength;
    }
    return total;
}

// A solver changed step by step must reach the optimum of one given the
// surviving constraints afresh, holding every required one.
void expectFreshSolveOptimum(const Solver& changed, const std::vector<RandomConstraint>& list, int variables,
                             int trial = -1)
{
    Solver fresh;
    for (int i = 0; i < variables; ++i)
        fresh.newVariable();
    for (const auto& c : list)
        if (c.alive)
            fresh.addConstraint(c.terms, c.constant, c.relation, c.strength);
    bool heldChanged = false, heldFresh = false;
    const double a = cost(changed, list, heldChanged);
    const double b = cost(fresh, list, heldFresh);
    EXPECT_TRUE(heldChanged) << "trial " << trial;
    EXPECT_TRUE(heldFresh) << "trial " << trial;
    EXPECT_NEAR(a, b, 1e-6 * std::max(1.0, b)) << "trial " << trial;
}

// Constraints of up to two variables around a hidden point, so that the
// required ones can all hold; a third are required.
std::vector<RandomConstraint> randomProblem(std::mt19937& rng, int n)
{
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
    const double strengths[] = {1e2, 1e4, 1e6};
    std::vector<double> point(n);
    for (auto& p : point)
        p = std::round(uniform(-50, 50));
    std::vector<RandomConstraint> list;
    const int count = 3 + pick(20);
    for (int k = 0; k < count; ++k) {
        RandomConstraint c;
        const int a = pick(n), b = pick(n);
        c.terms.push_back({Solver::Variable(a), 1});
        if (b != a && pick(2))
            c.terms.push_back({Solver::Variable(b), double(pick(3)) - 1.5});
        c.relation = static_cast<R>(pick(3));
        const bool req = pick(3) == 0;
        c.strength = req ? Solver::required : strengths[pick(3)];
        double at = 0;
        for (const auto& t : c.terms)
            at += t.coefficient * point[t.variable];
        const double margin = c.relation == R::equal ? 0 : std::round(uniform(0, 10));
        c.constant = req ? (c.relation == R::greaterOrEqual ? -at + margin : -at - margin) : std::round(uniform(-60, 60));
        list.push_back(c);
    }
    return list;
}

std::vector<Solver::ConstraintId> addAll(Solver& s, const std::vector<RandomConstraint>& list, int variables)
{
    for (int i = 0; i < variables; ++i)
        s.newVariable();
    std::vector<Solver::ConstraintId> ids;
    for (const auto& c : list)
        ids.push_back(s.addConstraint(c.terms, c.constant, c.relation, c.strength));
    return ids;
}

} // namespace

TEST(SolverTest, IncrementalChangesReachTheSameOptimumAsAFreshSolve)
{
    std::mt19937 rng(7);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + pick(6);
        std::vector<RandomConstraint> list = randomProblem(rng, n);
        const int count = static_cast<int>(list.size());
        Solver inc;
        const std::vector<Solver::ConstraintId> ids = addAll(inc, list, n);
        for (auto id : ids)
            ASSERT_NE(id, Solver::invalidConstraint) << "trial " << trial;
        // Change and remove soft constraints.
        for (int step = 0; step < 12; ++step) {
            const int k = pick(count);
            if (!list[k].alive || list[k].strength == Solver::required)
                continue;
            if (pick(3) == 0) {
                inc.removeConstraint(ids[k]);
                list[k].alive = false;
            } else {
                list[k].constant = std::round(uniform(-60, 60));
                ASSERT_TRUE(inc.setConstant(ids[k], list[k].constant));
            }
        }
        expectFreshSolveOptimum(inc, list, n, trial);
    }
}

TEST(SolverTest, RemovingRequiredConstraintsReachesTheSameOptimumAsAFreshSolve)
{
    // A required equality that brings in a new variable defines it; removing one,
    // whether a later constraint named its variable or not, must free just that.
    std::mt19937 rng(23);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    int removedRequired = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + pick(6);
        std::vector<RandomConstraint> list = randomProblem(rng, n);
        Solver inc;
        const std::vector<Solver::ConstraintId> ids = addAll(inc, list, n);
        for (int step = 0; step < 6; ++step) {
            const int k = pick(static_cast<int>(list.size()));
            if (!list[k].alive)
                continue;
            inc.removeConstraint(ids[k]);
            list[k].alive = false;
            removedRequired += list[k].strength == Solver::required;
        }
        ASSERT_FALSE(inc.isBroken()) << "trial " << trial;
        expectFreshSolveOptimum(inc, list, n, trial);
    }
    EXPECT_GT(removedRequired, 100);
}

TEST(SolverTest, LongStackKeepsItsChainAndOptimumThroughChanges)
{
    // A stack as a long column builds it: each top is the bottom before it, the
    // whole capped, and each height made of two parts with soft wishes, tied in
    // last. Every row below the first then holds the errors of all parts above,
    // so rows run to hundreds of cells and each error sits in a hundred rows.
    constexpr int n = 150;
    auto top = [](int i) { return Solver::Variable(4 * i); };
    auto height = [](int i) { return Solver::Variable(4 * i + 1); };
    auto part = [](int i, int k) { return Solver::Variable(4 * i + 2 + k); };
    std::vector<RandomConstraint> list;
    std::vector<size_t> wishes;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 2; ++k) {
            wishes.push_back(list.size());
            list.push_back({{{part(i, k), 1}}, -double(5 + (i + k) % 7), R::equal, (i + k) % 3 == 0 ? strong : weak});
        }
    }
    list.push_back({{{top(0), 1}}, 0, R::equal, Solver::required});
    for (int i = 1; i < n; ++i)
        list.push_back({{{top(i), 1}, {top(i - 1), -1}, {height(i - 1), -1}}, 0, R::equal, Solver::required});
    const size_t cap = list.size();
    list.push_back({{{top(n - 1), 1}, {height(n - 1), 1}}, -1400, R::lessOrEqual, Solver::required});
    for (int i = 0; i < n; ++i)
        list.push_back({{{height(i), 1}, {part(i, 0), -1}, {part(i, 1), -1}}, 0, R::equal, Solver::required});

    Solver inc;
    for (int i = 0; i < 4 * n; ++i)
        inc.newVariable();
    std::vector<Solver::ConstraintId> ids;
    for (const auto& c : list) {
        ids.push_back(inc.addConstraint(c.terms, c.constant, c.relation, c.strength));
        ASSERT_NE(ids.back(), Solver::invalidConstraint);
    }
    std::mt19937 rng(11);
    for (int step = 0; step < 80; ++step) {
        const size_t k = wishes[rng() % wishes.size()];
        if (!list[k].alive)
            continue;
        if (step % 4 == 0) {
            inc.removeConstraint(ids[k]);
            list[k].alive = false;
        } else {
            list[k].constant = -double(2 + rng() % 12);
            ASSERT_TRUE(inc.setConstant(ids[k], list[k].constant));
        }
        if (step % 10 == 9) {
            list[cap].constant = -double(1000 + rng() % 800);
            ASSERT_TRUE(inc.setConstant(ids[cap], list[cap].constant));
        }
    }
    expectFreshSolveOptimum(inc, list, 4 * n);
    // The chain itself is exact: every top is the sum of the heights above it.
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(inc.value(top(i)), sum, 1e-6) << "item " << i;
        sum += inc.value(height(i));
    }
}

TEST(SolverTest, ChainOfPositionsStaysSmallAndFollowsChanges)
{
    // Each top is the bottom above it and each height a soft wish, as a long
    // column builds them; the end of the chain is named once more, capped.
    constexpr int n = 2000;
    Solver s;
    std::vector<Solver::Variable> top, height;
    for (int i = 0; i < n; ++i) {
        top.push_back(s.newVariable());
        height.push_back(s.newVariable());
    }
    const auto total = s.newVariable();
    std::vector<Solver::ConstraintId> links, wishes;
    links.push_back(s.addConstraint({{top[0], 1}}, -5, R::equal, Solver::required));
    for (int i = 0; i < n; ++i) {
        wishes.push_back(s.addConstraint({{height[i], 1}}, -10, R::equal, i % 2 ? strong : weak));
        if (i > 0)
            links.push_back(s.addConstraint({{top[i], 1}, {top[i - 1], -1}, {height[i - 1], -1}}, 0, R::equal,
                                            Solver::required));
    }
    s.addConstraint({{total, 1}, {top[n - 1], -1}, {height[n - 1], -1}}, 0, R::equal, Solver::required);
    const auto cap = s.addConstraint({{total, 1}}, -(5 + 10.0 * n), R::lessOrEqual, Solver::required);
    // Cells grow with the items, not with their square.
    EXPECT_LT(s.tableauSize(), size_t(20 * n));

    auto expectChain = [&](double first, int freedLink) {
        double at = first;
        for (int i = 0; i < n; ++i) {
            if (i != freedLink) {
                ASSERT_NEAR(s.value(top[i]), at, 1e-6) << "item " << i;
            }
            at = s.value(top[i]) + s.value(height[i]);
        }
        EXPECT_NEAR(s.value(total), at, 1e-6);
    };
    expectChain(5, -1);
    EXPECT_NEAR(s.value(total), 5 + 10.0 * n, 1e-6);

    // The first top moves: everything below follows, and the cap takes the
    // weak heights' shortfall first.
    ASSERT_TRUE(s.setConstant(links[0], -25));
    expectChain(25, -1);
    EXPECT_NEAR(s.value(total), 5 + 10.0 * n, 1e-6);
    EXPECT_NEAR(s.value(height[1]), 10, 1e-6);
    ASSERT_TRUE(s.setConstant(cap, -(25 + 10.0 * n)));
    expectChain(25, -1);
    EXPECT_NEAR(s.value(total), 25 + 10.0 * n, 1e-6);

    // A link taken out frees its top; the rest of the chain holds.
    s.removeConstraint(links[n / 2]);
    ASSERT_FALSE(s.isBroken());
    expectChain(25, n / 2);
    ASSERT_TRUE(s.setConstant(wishes[n - 1], -40));
    EXPECT_NEAR(s.value(height[n - 1]), 40, 1e-6);
    expectChain(25, n / 2);
}
