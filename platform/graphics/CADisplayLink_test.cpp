/*
 * Checks display links by advancing a VirtualClockScope and counting the callbacks made meanwhile.
 * The steps of each test build on the link's earlier state, so their order matters. The callbacks
 * capture locals by reference while run-loop timers can keep a link alive, so links are
 * invalidated before the locals go away.
 */
#include "platform/graphics/CADisplayLink.h"

#include <gtest/gtest.h>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/Testing.h"

TEST(CADisplayLinkTest, FiresOncePerFrameOnTheVirtualClock) {
    VirtualClockScope clock;
    int frames = 0;
    std::vector<double> stamps;
    auto link = CADisplayLink::displayLinkWithBlock([&](const std::shared_ptr<CADisplayLink>& l) {
        ++frames;
        stamps.push_back(l->timestamp());
    });
    link->addToRunLoopForMode(NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
    link->addToRunLoopForMode(NSRunLoop::mainRunLoop(), NSDefaultRunLoopMode);  // still once per frame
    clock.advance(1.0);
    // The tolerance of one covers the start and end falling between frame boundaries.
    EXPECT_NEAR(frames, 60, 1);
    // An assert, because the next line indexes stamps[1].
    ASSERT_GE(stamps.size(), 2u);
    EXPECT_NEAR(stamps[1] - stamps[0], 1.0 / 60, 1e-6);
    // Timestamps are seconds of machine uptime: after hours, a double keeps ~1e-11 s.
    EXPECT_NEAR(link->targetTimestamp() - link->timestamp(), link->duration(), 1e-9);

    link->setPaused(true);
    int before = frames;
    clock.advance(0.5);
    EXPECT_EQ(frames, before);
    link->setPaused(false);
    clock.advance(0.5);
    EXPECT_NEAR(frames - before, 30, 1);

    // 60 / 20 gives every third frame, hence about 20 callbacks in a second.
    link->setPreferredFramesPerSecond(20);
    before = frames;
    clock.advance(1.0);
    EXPECT_NEAR(frames - before, 20, 1);

    link->invalidate();
    EXPECT_FALSE(link->isValid());
    before = frames;
    clock.advance(0.5);
    EXPECT_EQ(frames, before);
}

TEST(CADisplayLinkTest, ModesAndTargets) {
    VirtualClockScope clock;
    int frames = 0;
    auto target = std::make_shared<int>(7);
    std::weak_ptr<int> watch = target;
    auto link =
        CADisplayLink::displayLinkWithTargetSelector(target, [&](const std::shared_ptr<CADisplayLink>&) { ++frames; });
    target.reset();
    EXPECT_FALSE(watch.expired());  // the link keeps its target
    // Only the tracking mode: the main loop running its default mode never fires it.
    link->addToRunLoopForMode(NSRunLoop::mainRunLoop(), UITrackingRunLoopMode);
    clock.advance(0.2);
    EXPECT_EQ(frames, 0);
    // Removal ends only this registration; the link stays valid and can be added again.
    link->removeFromRunLoopForMode(NSRunLoop::mainRunLoop(), UITrackingRunLoopMode);
    link->addToRunLoopForMode(NSRunLoop::mainRunLoop(), NSDefaultRunLoopMode);
    clock.advance(0.2);
    EXPECT_GT(frames, 0);
    // A callback may invalidate its own link.
    auto self = CADisplayLink::displayLinkWithBlock([&](const std::shared_ptr<CADisplayLink>& l) { l->invalidate(); });
    self->addToRunLoopForMode(NSRunLoop::mainRunLoop(), NSDefaultRunLoopMode);
    clock.advance(0.1);
    EXPECT_FALSE(self->isValid());
    link->invalidate();
    // The link itself is still held here, so the target can only have gone because invalidate
    // released it.
    EXPECT_TRUE(watch.expired());
}
