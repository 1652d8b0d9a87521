/*
 * Draws a loading bar as a stroked line whose stroke end is advanced by a repeating timer. The
 * timer is created paused, runs from startLoad, and pauses itself near the end of the line until
 * finishedLoad closes it and fills the bar. Once the timer is closed, startLoad has no effect.
 */
#include "uikit/widgets/ZQWebProgressLayer.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/CATransaction.h"
#include "platform/ui/UIScreen.h"
#include "uikit/widgets/NSTimer+ZQAddition.h"

namespace {
// Runs `change` with implicit animations off.
template <class Change>
void withoutActions(Change change) {
    // A stroke end change otherwise animates implicitly, and the bar would trail behind its ticks.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    change();
    CATransaction::commit();
}
}  // namespace

ZQWebProgressLayer::~ZQWebProgressLayer() { closeTimer(); }

std::shared_ptr<ZQWebProgressLayer> ZQWebProgressLayer::layerWithFrame(CGRect frame) {
    auto layer = make<ZQWebProgressLayer>();
    // init moves the anchor point, which a layer's frame depends on, so the frame is set
    // afterwards.
    layer->init();
    layer->setFrame(frame);
    return layer;
}

void ZQWebProgressLayer::init() {
    setAnchorPoint(CGPointMake(0, 0.5));
    setLineWidth(2.0);
    setStrokeColor(UIColor::colorWithRedGreenBlueAlpha(1.0, 0.4980392156862745, 0.0, 1.0)->CGColor());
    std::weak_ptr<ZQWebProgressLayer> weak = std::static_pointer_cast<ZQWebProgressLayer>(shared_from_this());
    timer_ = NSTimer_ZQAddition::wy_scheduledTimerWithTimeIntervalRepeatsBlock(
        kTick, true, [weak](const std::shared_ptr<NSTimer>& timer) {
            if (auto layer = weak.lock()) layer->pathChanged(timer);
        });
    NSTimer_ZQAddition::pause(*timer_);
    auto path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 0, 2.0);
    // The line spans the screen, not the layer's frame; at stroke end 0.5 on a 400-point screen,
    // 200 points are drawn.
    CGPathAddLineToPoint(path, nullptr, UIScreen::mainScreen()->bounds().size.width, 2.0);
    setPath(path);
    setStrokeEnd(0.0);
    plusWidth_ = kFastStep;
}

void ZQWebProgressLayer::startLoad() {
    if (timer_) NSTimer_ZQAddition::resumeWithTimeInterval(*timer_, kTick);
}

void ZQWebProgressLayer::pathChanged(const std::shared_ptr<NSTimer>&) {
    // Tested before stepping, so the last step may land slightly past the limit. Roughly 80 fast
    // ticks and 170 slow ones lead here, about 7.5 seconds.
    if (strokeEnd() >= kHaltAt) {
        if (timer_) NSTimer_ZQAddition::pause(*timer_);
        return;
    }
    withoutActions([&] {
        setStrokeEnd(strokeEnd() + plusWidth_);
        // Takes effect from the next tick, and nothing sets the fast step again.
        if (strokeEnd() > kSlowFrom) plusWidth_ = kSlowStep;
    });
}

void ZQWebProgressLayer::finishedLoad() {
    closeTimer();
    withoutActions([&] { setStrokeEnd(1.0); });
    std::weak_ptr<ZQWebProgressLayer> weak = std::static_pointer_cast<ZQWebProgressLayer>(shared_from_this());
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kRemovalDelay * NSEC_PER_SEC)), dispatch_get_main_queue(),
                   [weak] {
                       auto layer = weak.lock();
                       if (!layer) return;
                       layer->setHidden(true);
                       layer->removeFromSuperlayer();
                   });
}

void ZQWebProgressLayer::closeTimer() {
    // Lets the destructor run this again after finishedLoad.
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

RT_REGISTER(ZQWebProgressLayer, RT_OP("startLoad", &ZQWebProgressLayer::startLoad),
            RT_OP("finishedLoad", &ZQWebProgressLayer::finishedLoad),
            RT_OP("closeTimer", &ZQWebProgressLayer::closeTimer));
RT_CLASS_DEFINED(ZQWebProgressLayer)
