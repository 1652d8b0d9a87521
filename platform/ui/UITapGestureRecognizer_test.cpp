#include "platform/ui/UITapGestureRecognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UITestSupport.h"

namespace {

class StateObserver : public NSObject {
public:
    std::vector<int64_t> states;
    void observeValueForKeyPathOfObjectChangeContext(const std::string&, NSObject*, const Value& change,
                                                     void*) override {
        states.push_back(change.objectForKey(NSKeyValueChangeNewKey).integerValue());
    }
};

class TapTest : public UITest {
protected:
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> view;
    std::shared_ptr<UITapGestureRecognizer> tap;
    int recognized = 0;
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        view = makeView(CGRectMake(0, 100, 300, 300));
        window->addSubview(view);
        tap = make<UITapGestureRecognizer>();
        tap->addAction([this](UIGestureRecognizer& g) {
            EXPECT_EQ(g.state(), UIGestureRecognizerStateEnded);
            ++recognized;
        });
        view->addGestureRecognizer(tap);
    }
    CGPoint screenCentre() const { return view->convertPointToView({150, 150}, nullptr); }
};

TEST_F(TapTest, OneTapIsRecognisedAndObservedByState) {
    auto observer = make<StateObserver>();
    tap->addObserverForKeyPathOptionsContext(observer.get(), "state", NSKeyValueObservingOptionNew, nullptr);
    ASSERT_TRUE(driver().tap(view));
    EXPECT_EQ(recognized, 1);
    EXPECT_EQ(observer->states, (std::vector<int64_t>{3, 0}));  // ended, then reset
    tap->removeObserverForKeyPath(observer.get(), "state");
}

TEST_F(TapTest, WhatFailsATap) {
    struct Case {
        const char* name;
        uint64_t taps, touches;
        std::function<void()> gesture;
        int expected;
    } cases[] = {
        {"moved beyond the allowance", 1, 1,
         [this] {
             driver().drag(view, {{150, 150}, {150, 180}}, 0.1);
         },
         0},
        {"moved within the allowance", 1, 1,
         [this] {
             driver().drag(view, {{150, 150}, {155, 155}}, 0.1);
         },
         1},
        {"two taps in time", 2, 1,
         [this] {
             driver().tap(view);
             driver().tap(view);
         },
         1},
        {"second tap too late", 2, 1,
         [this] {
             driver().tap(view);
             advance(0.5);
             driver().tap(view);
         },
         0},
        {"one finger where two are required", 1, 2, [this] { driver().tap(view); }, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        recognized = 0;
        tap->setNumberOfTapsRequired(c.taps);
        tap->setNumberOfTouchesRequired(c.touches);
        c.gesture();
        advance(1);
        EXPECT_EQ(recognized, c.expected);
        EXPECT_EQ(tap->state(), UIGestureRecognizerStatePossible);
    }
}

TEST_F(TapTest, ATapThatFailedWaitingForASecondLetsTheViewAndOthersGo) {
    // A single tap that must wait for the double tap to fail fires only once
    // the double tap's interval ran out on the clock.
    auto single = make<UITapGestureRecognizer>();
    int singles = 0;
    single->addAction([&](UIGestureRecognizer&) { ++singles; });
    view->addGestureRecognizer(single);
    tap->setNumberOfTapsRequired(2);
    single->requireGestureRecognizerToFail(tap);
    ASSERT_TRUE(driver().tap(view));
    EXPECT_EQ(singles, 0);
    advance(UITapGestureRecognizer::kMaximumTapInterval + 0.01);
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(recognized, 0);

    singles = 0;
    ASSERT_TRUE(driver().tap(view));
    ASSERT_TRUE(driver().tap(view));
    advance(1);
    EXPECT_EQ(recognized, 1);
    EXPECT_EQ(singles, 0);
}

}  // namespace
