/*
 * Drives an edge pan recogniser with simulated drags on a shown window and checks when it begins.
 * The fixture's action records each state it is called with, the start edge at Began and the
 * latest translation, and the tests judge a drag from those records alone. One recogniser serves
 * every row of the case table, so the records are cleared before each drag and the recogniser must
 * have returned to Possible after it.
 */
#include "platform/ui/UIScreenEdgePanGestureRecognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UITestSupport.h"

namespace {

class EdgePanTest : public UITest {
protected:
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIScreenEdgePanGestureRecognizer> pan;
    std::vector<UIGestureRecognizerState> states;
    CGPoint lastTranslation{};
    UIRectEdge seen = UIRectEdgeNone;
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        pan = make<UIScreenEdgePanGestureRecognizer>();
        pan->addAction([this](UIGestureRecognizer& g) {
            states.push_back(g.state());
            if (g.state() == UIGestureRecognizerStateBegan) seen = pan->startEdge();
            lastTranslation = pan->translationInView(window.get());
        });
        window->addGestureRecognizer(pan);
    }
};

TEST_F(EdgePanTest, BeginsOnlyAtAWatchedEdgeMovingAwayFromIt) {
    const CGRect b = window->bounds();
    // Points near the right and bottom edges are built from the real window size, so the cases
    // hold for whatever size the shown window has.
    const CGFloat w = b.size.width, h = b.size.height;
    struct Case {
        std::string name;
        UIRectEdge edges;
        std::vector<CGPoint> points;
        bool begins;
        UIRectEdge edge;
    };
    const Case cases[] = {
        {"left edge, rightwards", UIRectEdgeLeft, {{4, 300}, {60, 300}, {200, 310}}, true, UIRectEdgeLeft},
        {"middle of the screen", UIRectEdgeLeft, {{120, 300}, {200, 300}, {260, 300}}, false, UIRectEdgeNone},
        {"left edge, upwards", UIRectEdgeLeft, {{4, 300}, {8, 200}, {10, 100}}, false, UIRectEdgeNone},
        {"left edge, towards it", UIRectEdgeLeft, {{20, 300}, {0, 300}}, false, UIRectEdgeNone},
        {"right edge unwatched", UIRectEdgeLeft, {{w - 4, 300}, {w - 100, 300}}, false, UIRectEdgeNone},
        {"right edge, leftwards",
         UIRectEdgeLeft | UIRectEdgeRight,
         {{w - 4, 300}, {w - 100, 300}},
         true,
         UIRectEdgeRight},
        {"bottom edge, upwards", UIRectEdgeAll, {{150, h - 2}, {150, h - 80}}, true, UIRectEdgeBottom},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        pan->setEdges(c.edges);
        // Cleared so that an edge left from an earlier case cannot satisfy this one.
        seen = UIRectEdgeNone;
        ASSERT_TRUE(driver().dragAt(c.points, 0.2));
        if (c.begins) {
            // Stops the test here when nothing was recorded, because front() and back() on an
            // empty vector are undefined.
            ASSERT_FALSE(states.empty());
            EXPECT_EQ(states.front(), UIGestureRecognizerStateBegan);
            EXPECT_EQ(states.back(), UIGestureRecognizerStateEnded);
            EXPECT_EQ(seen, c.edge);
            // Translation counts from the touch-down point, not from where the pan was recognised:
            // the first case ends at 200 - 4 = 196. The bottom case moves straight up, so it
            // expects 0.
            EXPECT_EQ(lastTranslation.x, c.points.back().x - c.points.front().x);
        } else {
            EXPECT_TRUE(states.empty());
        }
        EXPECT_EQ(pan->state(), UIGestureRecognizerStatePossible);  // reset for the next gesture
    }
}

// The delegate is asked before the edge pan begins, as for any pan.
class Refusing : public UIGestureRecognizerDelegate {
public:
    int asked = 0;
    bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override {
        ++asked;
        return false;
    }
};

TEST_F(EdgePanTest, ItsDelegateDecidesWhetherItBegins) {
    pan->setEdges(UIRectEdgeLeft);
    auto refusing = std::make_shared<Refusing>();
    pan->setDelegate(refusing);
    // Almost the same path as the left edge case that begins above, so the empty record below
    // comes from the refusal.
    ASSERT_TRUE(driver().dragAt({{4, 300}, {60, 300}, {200, 300}}, 0.2));
    // One refusal settles the whole drag; the later points do not ask again.
    EXPECT_EQ(refusing->asked, 1);
    EXPECT_TRUE(states.empty());
    // Never asked for a touch away from the edge.
    ASSERT_TRUE(driver().dragAt({{150, 300}, {250, 300}}, 0.2));
    EXPECT_EQ(refusing->asked, 1);
}

}  // namespace
