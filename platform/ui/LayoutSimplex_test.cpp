/*
 * Builds small systems of constraints, solves them and checks the values and errors that come out.
 * Each test declares its unknowns first, since constraints name them by index, then adds
 * constraints, and reads results only after solve() has returned true. Every solver is a local
 * object, so no state passes between tests.
 */
#include "platform/ui/LayoutSimplex.h"

#include <gtest/gtest.h>

namespace {

using R = LayoutSimplex::Relation;

TEST(LayoutSimplexTest, EqualitiesChainThroughUnknowns) {
    // x = 10; y = x + 20; z = 2y - 5
    LayoutSimplex s;
    const int x = s.addVariable(), y = s.addVariable(), z = s.addVariable();
    // The constant stands on the left side with the terms, so x = 10 is written as x - 10 = 0.
    s.addConstraint({{x, 1}}, -10, R::Equal, 0);
    s.addConstraint({{y, 1}, {x, -1}}, -20, R::Equal, 0);
    s.addConstraint({{z, 1}, {y, -2}}, 5, R::Equal, 0);
    ASSERT_TRUE(s.solve());
    EXPECT_NEAR(s.value(x), 10, 1e-9);
    EXPECT_NEAR(s.value(y), 30, 1e-9);
    EXPECT_NEAR(s.value(z), 55, 1e-9);
}

TEST(LayoutSimplexTest, AHigherLevelWinsOverAnyAmountOfLowerError) {
    // w wants 100 at level 1 and 300 at level 2 (many times over); level 1 wins.
    LayoutSimplex s;
    const int w = s.addVariable();
    s.addConstraint({{w, 1}}, -100, R::Equal, 1);
    // At w = 100 these ten copies add up to an error of 2000, while w = 300 would cost only 200 at
    // level 1; the levels are compared in order, never summed.
    for (int i = 0; i < 10; ++i) s.addConstraint({{w, 1}}, -300, R::Equal, 2);
    ASSERT_TRUE(s.solve());
    EXPECT_NEAR(s.value(w), 100, 1e-9);
}

TEST(LayoutSimplexTest, InequalitiesBoundAndSoftOnesGiveWay) {
    struct Case {
        const char* name;
        double lowerBound;  // w >= lowerBound (required)
        double wish;        // w == wish (optional)
        double expected;
    } cases[] = {
        {"the wish inside the bound", 50, 80, 80},
        {"the wish below the bound", 50, 20, 50},
        {"the wish on the bound", 50, 50, 50},
    };
    for (const auto& c : cases) {
        LayoutSimplex s;
        const int w = s.addVariable();
        s.addConstraint({{w, 1}}, -c.lowerBound, R::GreaterOrEqual, 0);
        const size_t wish = s.addConstraint({{w, 1}}, -c.wish, R::Equal, 1);
        ASSERT_TRUE(s.solve()) << c.name;
        EXPECT_NEAR(s.value(w), c.expected, 1e-9) << c.name;
        // With the bound at 50 and the wish at 20, w stops at 50 and the wish is missed by 30; in
        // the other cases the error is 0.
        EXPECT_NEAR(s.error(wish), std::max(0.0, c.lowerBound - c.wish), 1e-9) << c.name;
    }
}

TEST(LayoutSimplexTest, ConflictingRequiredConstraintsKeepTheLeastViolation) {
    LayoutSimplex s;
    const int w = s.addVariable();
    const size_t a = s.addConstraint({{w, 1}}, -100, R::Equal, 0);
    const size_t b = s.addConstraint({{w, 1}}, -200, R::LessOrEqual, 0);
    const size_t c = s.addConstraint({{w, 1}}, -150, R::LessOrEqual, 0);
    ASSERT_TRUE(s.solve());
    EXPECT_NEAR(s.value(w), 100, 1e-9);
    EXPECT_NEAR(s.error(a) + s.error(b) + s.error(c), 0, 1e-9);

    LayoutSimplex t;
    const int v = t.addVariable();
    const size_t lo = t.addConstraint({{v, 1}}, -100, R::GreaterOrEqual, 0);
    const size_t hi = t.addConstraint({{v, 1}}, -60, R::LessOrEqual, 0);
    ASSERT_TRUE(t.solve());
    // Any v from 60 to 100 gives the same total, such as 20 + 20 at v = 80, so the sum is checked
    // and not v itself.
    EXPECT_NEAR(t.error(lo) + t.error(hi), 40, 1e-9);
}

TEST(LayoutSimplexTest, CentringBetweenTwoEdgesAndDegenerateSystemsFinish) {
    // Two views side by side filling 300 with equal widths and a gap of 20.
    LayoutSimplex s;
    const int x1 = s.addVariable(), w1 = s.addVariable(), x2 = s.addVariable(), w2 = s.addVariable();
    s.addConstraint({{x1, 1}}, 0, R::Equal, 0);
    s.addConstraint({{x2, 1}, {x1, -1}, {w1, -1}}, -20, R::Equal, 0);
    s.addConstraint({{x2, 1}, {w2, 1}}, -300, R::Equal, 0);
    s.addConstraint({{w1, 1}, {w2, -1}}, 0, R::Equal, 0);
    // Many redundant copies make the problem degenerate.
    for (int i = 0; i < 30; ++i) s.addConstraint({{w1, 1}, {w2, -1}}, 0, R::Equal, 0);
    // Rows whose constant is zero allow pivots that gain nothing; after more than 20 of those in a
    // row solve() picks the entering variable by smallest index.
    for (int i = 0; i < 30; ++i) s.addConstraint({{w1, 1}}, 0, R::GreaterOrEqual, 1);
    ASSERT_TRUE(s.solve());
    // x2 = w1 + 20 and x2 + w2 = 300 with equal widths give 2 * w1 = 280.
    EXPECT_NEAR(s.value(w1), 140, 1e-9);
    EXPECT_NEAR(s.value(x2), 160, 1e-9);
}

}  // namespace
