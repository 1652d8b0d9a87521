// The cashier's progress bar on the virtual clock, and its toolbar's buttons.
#include "payment/MQPWebProgress.h"

#include <gtest/gtest.h>

#include "payment/AMPayH5WapViewToolbar.h"
#include "platform/ui/UITestSupport.h"

namespace {

using WebProgressTest = UITest;

// Reads the drawn width, which can differ from progress() during an animation and after the fade.
double barWidth(const MQPWebProgress& p) { return p.progressBarView()->frame().size.width; }

}  // namespace

TEST_F(WebProgressTest, AFullBarFillsAtOnceThenFadesAndEmpties) {
    auto window = makeShownWindow();
    auto progress = makeView<MQPWebProgress>(CGRectMake(0, 0, 200, 3));
    window->addSubview(progress);
    EXPECT_FALSE(progress->isUserInteractionEnabled());
    progress->setProgress(0.5f);
    EXPECT_DOUBLE_EQ(barWidth(*progress), 100);
    progress->setProgress(1.0f);
    EXPECT_DOUBLE_EQ(barWidth(*progress), 200) << "not animated: at once";
    // Still inside the 0.1 s delay. The next step brings the total to 0.25 s, enough for the fade,
    // which has no duration here, and for the completion that empties the bar.
    advance(0.05);
    EXPECT_DOUBLE_EQ(barWidth(*progress), 200) << "the fade waits 0.1 s before it ends";
    advance(0.2);
    EXPECT_DOUBLE_EQ(progress->progressBarView()->alpha(), 0);
    EXPECT_DOUBLE_EQ(barWidth(*progress), 0);
}

TEST_F(WebProgressTest, TheBarCreepsToJustAboveNinetyPercentAndWaits) {
    auto window = makeShownWindow();
    auto progress = makeView<MQPWebProgress>(CGRectMake(0, 0, 200, 3));
    window->addSubview(progress);
    progress->startProgress();
    EXPECT_TRUE(progress->isRunning());
    // After 115 ticks the value is 0.001 + 115 * 0.006 = 0.691. The three ticks that follow take
    // it to 0.697, 0.703 and then, by the slow step, about 0.7043.
    for (int i = 0; i < 115; ++i) advance(0.02);
    EXPECT_LE(progress->progress(), 0.7f);
    advance(0.06);
    EXPECT_GT(progress->progress(), 0.7f) << "past 0.7 after 117 ticks (2.3 s)";
    // 400 ticks are well beyond the roughly 152 slow steps needed to pass 0.9.
    for (int i = 0; i < 400; ++i) advance(0.02);
    const float waiting = progress->progress();
    EXPECT_GT(waiting, 0.9f);
    EXPECT_LT(waiting, 0.902f);
    advance(1);
    // Exact equality holds because handleTimer no longer writes the value once it is above 0.9.
    EXPECT_EQ(progress->progress(), waiting) << "stays until the load ends";

    progress->stopProgress();
    EXPECT_FALSE(progress->isRunning());
    // The value jumps to 1 at once while the width is still animating. One second then covers the
    // fill and the delayed fade of 0.1 + 0.27 s.
    EXPECT_EQ(progress->progress(), 1.0f);
    advance(1);
    EXPECT_DOUBLE_EQ(barWidth(*progress), 0);

    // Released while running: its timer goes with it.
    progress->startProgress();
    // Once the window and the test let go, the weak pointer expires only if neither the timer
    // block nor an animation holds the view strongly.
    std::weak_ptr<MQPWebProgress> weak = progress;
    progress->removeFromSuperview();
    progress.reset();
    advance(0.1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(WebProgressTest, TheToolbarsButtonsRunTheirBlocks) {
    auto bar = make<AMPayH5WapViewToolbar>();
    bar->initWithFrameBundleName(CGRectMake(0, 0, 320, 44), "AmbrepaySDK.bundle");
    EXPECT_TRUE(CGRectEqualToRect(bar->shutDownButton()->frame(), CGRectMake(20, 11, 22, 22)));
    // The button is placed from the right edge: 320 - 20 - 22 = 278. Both buttons are centred in
    // height, (44 - 22) / 2 = 11.
    EXPECT_TRUE(CGRectEqualToRect(bar->refreshButton()->frame(), CGRectMake(278, 11, 22, 22)));
    int closes = 0, refreshes = 0;
    // A press without blocks must do nothing; the later count of one close shows it was not kept
    // for afterwards.
    bar->shutDownButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);  // no blocks yet
    bar->setShutDownRefresh([&] { ++closes; }, [&] { ++refreshes; });
    bar->shutDownButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    bar->refreshButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    bar->refreshButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(refreshes, 2);

    // Widening to 480 moves the refresh button to 480 - 42 = 438, while the close button keeps its
    // left margin.
    bar->setFrame(CGRectMake(0, 0, 480, 44));
    bar->layoutIfNeeded();
    EXPECT_TRUE(CGRectEqualToRect(bar->refreshButton()->frame(), CGRectMake(438, 11, 22, 22)));
    EXPECT_TRUE(CGRectEqualToRect(bar->shutDownButton()->frame(), CGRectMake(20, 11, 22, 22)));
    EXPECT_TRUE(CGRectEqualToRect(bar->bgImageView()->frame(), bar->bounds()));
}
