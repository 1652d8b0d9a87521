/*
 * Shows a ring of dots made from one dot layer that a replicator layer copies and turns, with an
 * optional title below. The ring is built at initialisation but stays invisible until an animation
 * is put on the dot. The title runs on its own repeating timer, which steps through its texts
 * using the label's tag as state. The view keeps weak references to layers, label and timer: their
 * parents and the run loop own them, so taking them out also empties the references.
 */
#include "uikit/widgets/ZQProgressDP.h"

#include <cfloat>

#include "platform/foundation/Format.h"
#include "platform/graphics/CATransform3D.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/CAMediaTimingFunction.h"

ZQProgressDP::~ZQProgressDP() {
    if (auto t = timer_.lock()) t->invalidate();
}

void ZQProgressDP::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setup();
}

bool ZQProgressDP::initWithCoder(NSCoder& coder) {
    if (!UIView::initWithCoder(coder)) return false;
    setup();
    return true;
}

void ZQProgressDP::setup() { initLoadView(); }

void ZQProgressDP::initLoadView() {
    auto dot = make<CALayer>();
    // The dot sits at the top centre and the copies turn about the replicator's centre, so the
    // ring's radius is half the height less 10: a height of 60 gives 20.
    dot->setPosition(CGPointMake(bounds().size.width / 2, 10.0));
    dot->setBackgroundColor(UIColor::grayColor()->CGColor());
    dot->setBounds(CGRectMake(0, 0, 13.0, 13.0));
    // Half of the 13-point side, which makes the square a circle.
    dot->setCornerRadius(6.5);
    dot->setMasksToBounds(true);
    // The dot's resting scale is 0, so nothing shows unless an animation is running.
    dot->setTransform(CATransform3DMakeScale(0, 0, 0));
    dotLayer_ = dot;

    auto replicator = make<CAReplicatorLayer>();
    // The frame is taken from the bounds at initialisation, and no code here moves the ring if the
    // view is resized later.
    replicator->setFrame(bounds());
    replicator->setInstanceCount(kDotCount);
    // In radians, 40 degrees: nine copies make 360 and close the ring. Change it together with the
    // dot count.
    replicator->setInstanceTransform(CATransform3DMakeRotation(0.6981317007977318, 0, 0, 1));
    // Nine of these delays add up to the 0.7 s animation, so the wave meets itself without a gap
    // as it goes round.
    replicator->setInstanceDelay(0.07777777645323011);
    replicator->addSublayer(dot);
    layer()->addSublayer(replicator);
    replayer_ = replicator;
}

void ZQProgressDP::showLoadView() {
    auto dot = dotLayer_.lock();
    // Once the ring has been dismissed its layers are gone, and showing does nothing.
    if (!dot) return;
    auto animation = CABasicAnimation::withKeyPath("transform.scale");
    // Each cycle starts at full size and shrinks to nothing, then jumps back to full size.
    animation->setFromValue(Value(1));
    animation->setToValue(Value(0.0));
    animation->setDuration(0.699999988079071);
    animation->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    animation->setRepeatCount(FLT_MAX);
    dot->addAnimationForKey(animation, "");
}

void ZQProgressDP::dimssLoadView() {
    if (auto dot = dotLayer_.lock()) dot->removeAllAnimations();
    // The parent layer owns the ring, so removing it normally frees both layers and ends the weak
    // references.
    if (auto replicator = replayer_.lock()) replicator->removeFromSuperlayer();
}

void ZQProgressDP::show() { showLoadView(); }

void ZQProgressDP::showWithTitle(const Value& text) {
    // Stored first because the label text here and at each tick is built from title().
    setTitle(text);
    show();
    auto titleLabel = makeView<UILabel>();
    titleLabel->setTextColor(UIColor::grayColor());
    titleLabel->setFont(UIFont::systemFontOfSize(15.0));
    titleLabel->setText(Value(NSStringWithFormat("%@...", title())));
    // The label is sized with three dots, its longest text, so the shorter ones fit without
    // another layout.
    titleLabel->sizeToFit();
    const CGRect ring = replayer() ? replayer()->frame() : bounds();
    CGRect frame = titleLabel->frame();
    // With a 60 x 60 ring at the origin and a label 40 wide, the label goes to x = 10, y = 68.
    frame.origin.y = CGRectGetMaxY(ring) + 8.0;
    frame.origin.x = ring.size.width / 2 - frame.size.width / 2;
    titleLabel->setFrame(frame);
    titleLabel->setTag(0);
    addSubview(titleLabel);
    label_ = titleLabel;
    auto self = std::static_pointer_cast<ZQProgressDP>(shared_from_this());
    // The timer holds the view until dismiss invalidates it.
    timer_ = NSTimer::scheduledTimerWithTimeInterval(kTitleTick, true,
                                                     [self](const std::shared_ptr<NSTimer>&) { self->changeLable(); });
}

void ZQProgressDP::changeLable() {
    auto titleLabel = label_.lock();
    if (!titleLabel) return;
    // The tag names the text to set next. It starts at 0 with three dots already showing, so the
    // first tick sets them again and two dots first appear at 0.4 s.
    switch (titleLabel->tag()) {
        case 0:
            titleLabel->setText(Value(NSStringWithFormat("%@...", title())));
            titleLabel->setTag(1);
            break;
        case 1:
            titleLabel->setText(Value(NSStringWithFormat("%@..", title())));
            titleLabel->setTag(2);
            break;
        case 2:
            titleLabel->setText(Value(NSStringWithFormat("%@.", title())));
            titleLabel->setTag(0);
            break;
        default: break;
    }
}

void ZQProgressDP::dismiss() {
    dimssLoadView();
    if (auto titleLabel = label_.lock()) titleLabel->removeFromSuperview();
    // Invalidating the timer releases its hold on the view, so a view that shows a title lives at
    // least until this call.
    if (auto t = timer_.lock()) t->invalidate();
    timer_.reset();
}

RT_REGISTER(ZQProgressDP, RT_OP("show", &ZQProgressDP::show), RT_OP("showWithTitle:", &ZQProgressDP::showWithTitle),
            RT_OP("dismiss", &ZQProgressDP::dismiss));
RT_CLASS_DEFINED(ZQProgressDP)
