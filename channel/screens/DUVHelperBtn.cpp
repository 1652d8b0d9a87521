/*
 * Touch events drive a small state machine: touchesMoved counts the drag phases and moves the
 * button, endDo tells a tap from a drag, checkingDirection picks the edge and startAnimation docks
 * there. Writing status has a side effect, since its setter runs moveWhenTouchToChangesStatus,
 * which may start another move. The user-centre window, the failure block and the report timer are
 * separate state that meets in logOut(). The timer's handler keeps the timer alive by itself, so
 * stopping the reports takes a cancel and not just a dropped pointer.
 */
#include "channel/screens/DUVHelperBtn.h"

#include <cmath>

#include "channel/core/NSObject+ZQLoginAPI.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/ZQGameOverView.h"
#include "channel/screens/ZQUserCenter.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/SharedInstanceSlot.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIViewController.h"
#include "uikit/widgets/DUVWindowManager.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

constexpr const char* kRightImage = "zq_suIcon_right.png";
constexpr const char* kLeftImage = "zq_suIcon_left.png";
constexpr const char* kDragImage = "zq_suIcon_center.png";
constexpr CGFloat kWidth = 60, kHeight = 90;
constexpr CGFloat kRestAlpha = 0.5, kDragAlpha = 0.51;  // 0.51 marks the drag look as already set

// Main thread only, like every use of the button.

// The cover goes on the game's own window (the key window: the SDK's windows
// are never made key), so that it stays when a login, pay or user-centre
// window in front of the game closes; without one, on the top window.
void showGameOverCover() {
    auto cover = makeView<ZQGameOverView>(UIScreen::mainScreen()->bounds());
    auto game = UIApplication::sharedApplication()->keyWindow();
    // A hidden key window counts as none, because a cover placed on it would not be seen.
    if (!game || game->isHidden()) game = DUVWindowManager::topWindow();
    if (game) game->addSubview(cover);
}

// Safe-area insets exist from system version 11.0, hence the version test first. A bottom inset
// above zero stands for a home indicator.
bool safeAreaDocking() {
    if (DeviceProfile::shared()->systemVersionFloat() < 11.0) return false;
    auto key = UIApplication::sharedApplication()->keyWindow();
    return key && key->safeAreaInsets().bottom > 0;
}

}  // namespace

std::shared_ptr<DUVHelperBtn> DUVHelperBtn::shared() {
    auto& slot = SharedInstanceSlot<DUVHelperBtn>::instance();
    // The slot is filled only after makeView returns, so code that runs while the button is being
    // made must not call shared(): it would find the slot empty and begin another button.
    if (!slot) slot = makeView<DUVHelperBtn>();
    return slot;
}

void DUVHelperBtn::show() {
    // Tested before shared(), so a switched-off button is not even made by this call.
    if (ShareVale::sharedInstance()->isHideSuspend()) return;
    auto button = shared();
    if (button->isHidden()) button->setHidden(false);
    if (auto window = button->superview()) window->bringSubviewToFront(button);
}

// Goes through shared(), so hiding before first use makes the button and then hides it.
void DUVHelperBtn::hide() { shared()->setHidden(true); }

void DUVHelperBtn::resetSharedForTesting() {
    auto& slot = SharedInstanceSlot<DUVHelperBtn>::instance();
    if (!slot) return;
    // The event handler holds the timer too, so clearing timer_ alone would leave it firing.
    if (slot->timer_) dispatch_source_cancel(slot->timer_);
    slot->timer_ = nullptr;
    if (slot->keyWindow_) {
        slot->keyWindow_->setRootViewController(nullptr);
        slot->keyWindow_->setHidden(true);
        slot->keyWindow_.reset();
    }
    slot->removeFromSuperview();
    slot.reset();
}

void DUVHelperBtn::initWithFrame(CGRect) {
    auto top = DUVWindowManager::topWindow();
    const CGSize size = top ? top->bounds().size : UIScreen::mainScreen()->bounds().size;
    // The two sizes are stored first because recordScreenStatus, at the end, derives the portrait
    // flag from them.
    setKeyWindowWidth(size.width);
    setKeyWindowHeight(size.height);
    // The frame passed in is ignored. With a window 844 points wide the button starts at x = 814
    // and is 60 wide, so its centre lies on the edge at 844 and half of it is outside.
    UIButton::initWithFrame(CGRectMake(size.width - kWidth / 2, 30, kWidth, kHeight));
    setAlpha(kRestAlpha);
    setImageForState(UIImage_ZQColor::sdkImageNamed(kRightImage), UIControlStateNormal);
    imageView()->setContentMode(UIViewContentModeScaleAspectFit);
    // The right inset of 30 keeps the image in the left half, which is the half on screen.
    setImageEdgeInsets(UIEdgeInsetsMake(0, 0, 0, kWidth / 2));
    if (top) top->addSubview(std::static_pointer_cast<UIView>(shared_from_this()));
    else NSLog("DUVHelperBtn: no window to show the helper button on");
    setStatus(0);
    // The action is given by name, so "endDo" has to stay in the RT_REGISTER list below.
    addTargetActionForControlEvents(shared_from_this(), "endDo", UIControlEventTouchUpInside);
    recordScreenStatus();
}

// --- dragging and docking ---------------------------------------------------------------

void DUVHelperBtn::touchesMoved(const UITouchSet& touches, UIEvent*) {
    auto touch = touches.anyObject();
    if (!touch) return;
    // Taken in the superview's coordinates, the same space as center(), so the two can be
    // subtracted.
    const CGPoint p = touch->locationInView(superview().get());
    if (touchCount() == 0) {
        setTouchCount(1);  // the first move after touch-down never moves the button
        return;
    }
    if (touchCount() == 1) {
        // The distance is measured from the button's centre, not from where the touch began. A
        // finger 15 points left of the centre that slides 20 down is hypot(15, 20) = 25 away,
        // still a tap. Once phase 2 is reached the distance is not tested again.
        if (std::hypot(p.x - center().x, p.y - center().y) < kDragThreshold) return;
        setTouchCount(2);
    }
    if (touch->view().get() != this) return;
    // The resting alpha means the drag look is not set yet, so the image is changed once and not
    // on each move. 0.5 is exact in binary, which lets == work here.
    if (alpha() == kRestAlpha) {
        setAlpha(kDragAlpha);
        setDockedImage(kDragImage, UIEdgeInsetsZero);
    }
    // endDo reads this flag to tell a drag from a tap, so it is set only after the threshold has
    // been passed.
    setIsMoving(true);
    setBtnAnimations(NoEdge);
    starMoveToCenter(p);
}

void DUVHelperBtn::endDo() {
    // Back to phase 0, so the next touch has to pass the threshold again.
    setTouchCount(0);
    recordScreenStatus();
    if (!isMoving()) {
        doShowHelperVC();
        return;
    }
    setIsMoving(false);
    setBtnAnimations(checkingDirection());
    startAnimation(btnAnimations());
}

// Near a corner the closer edge wins, and a tie goes to the side. On 844 x 390, centre (804, 370)
// gives dr = 40 and db = 20, so Bottom; (804, 195) gives Right. The sides accept exactly 60
// points, while top and bottom need less than 60.
int64_t DUVHelperBtn::checkingDirection() const {
    const float W = float(keyWindowWidth()), H = float(keyWindowHeight());
    const float cx = float(center().x), cy = float(center().y);
    const float dr = W - cx, db = H - cy;
    if (dr <= kEdge) {
        if (db < dr) return Bottom;
        if (cy < dr) return Top;
        return Right;
    }
    if (cx <= kEdge) {
        if (cy < cx) return Top;
        if (db < cx) return Bottom;
        return Left;
    }
    if (db < kEdge) return Bottom;
    if (cy < kEdge) return Top;
    return NoEdge;
}

void DUVHelperBtn::startAnimation(int64_t direction) {
    if (direction == NoEdge) {
        // Status 1 without a dock: the button stays where it was let go, in full.
        setStatus(1);
        return;
    }
    // Status goes to 0 before the move, so the setter's hook returns at once and does not pull the
    // button inward.
    setStatus(0);
    auto self = std::static_pointer_cast<DUVHelperBtn>(shared_from_this());
    UIView::animateWithDurationAnimations(kDockDuration, [self, direction] {
        const CGPoint c = self->center();
        switch (direction) {
            case Left:
                if (safeAreaDocking() && self->screenFlag() == 0) {
                    // The centre is moved before status becomes 1. At x = 60 the hook no longer
                    // finds the button on the left edge, so it adds no second move.
                    self->setCenter(CGPointMake(kEdge, c.y));
                    self->setStatus(1);
                } else {
                    self->setCenter(CGPointMake(0, c.y));
                    self->setDockedImage(kLeftImage, UIEdgeInsetsMake(0, kWidth / 2, 0, 0));
                    self->setAlpha(kRestAlpha);
                }
                break;
            case Top:
                // In portrait the centre stops at y = 60, and the stored direction is reset to
                // NoEdge because the button is not on an edge. Top and Bottom set neither image
                // nor alpha, so the drag look stays.
                if (self->screenFlag() == 1) {
                    self->setCenter(CGPointMake(c.x, kEdge));
                    self->setBtnAnimations(NoEdge);
                    self->setStatus(1);
                } else {
                    self->setCenter(CGPointMake(c.x, 0));
                }
                break;
            case Right:
                self->setCenter(CGPointMake(self->keyWindowWidth(), c.y));
                self->setAlpha(kRestAlpha);
                self->setDockedImage(kRightImage, UIEdgeInsetsMake(0, 0, 0, kWidth / 2));
                break;
            case Bottom: self->setCenter(CGPointMake(c.x, self->keyWindowHeight())); break;
            default: break;
        }
    });
}

void DUVHelperBtn::starMoveToCenter(CGPoint point) {
    const double distance = std::hypot(point.x - center().x, point.y - center().y);
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    // The duration follows from the distance: 300 points take 0.5 s.
    UIView::animateWithDurationAnimations(distance / kPointsPerSecond, [self, point] { self->setCenter(point); });
}

void DUVHelperBtn::moveWhenTouchToChangesStatus() {
    if (status() != 1) return;
    const CGFloat W = keyWindowWidth(), H = keyWindowHeight();
    // Exact comparison works because docking assigns these same values: 0, the stored width or the
    // stored height. A centre of (0, 195) becomes (60, 195).
    if (center().x == 0) starMoveToCenter(CGPointMake(kEdge, center().y));
    if (center().x == W) starMoveToCenter(CGPointMake(W - kEdge, center().y));
    if (center().y == H) starMoveToCenter(CGPointMake(center().x, H - kEdge));
    if (center().y == 0) starMoveToCenter(CGPointMake(center().x, kEdge));
}

void DUVHelperBtn::recordScreenStatus() {
    // The height must be strictly greater, so a square window counts as landscape.
    setScreenFlag(keyWindowHeight() > keyWindowWidth() ? 1 : 0);
    moveWhenTouchToChangesStatus();
}

void DUVHelperBtn::setDockedImage(const char* image, UIEdgeInsets insets) {
    setImageForState(UIImage_ZQColor::sdkImageNamed(image), UIControlStateNormal);
    setImageEdgeInsets(insets);
}

// --- the user centre ----------------------------------------------------------------------

void DUVHelperBtn::doShowHelperVC() {
    // Tested before anything is made, so without a user centre no empty window is left over the
    // game and the button stays visible.
    if (!ZQUserCenter::installed()) {
        NSLog("DUVHelperBtn: no user centre in this build; nothing opened");
        return;
    }
    auto window = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    window->setBackgroundColor(UIColor::whiteColor());
    auto root = make<UIViewController>();
    root->init();
    window->setRootViewController(root);
    // The window is only made visible, not key. showGameOverCover relies on this, as it takes the
    // key window for the game's own.
    window->setHidden(false);
    window->setWindowLevel(UIWindowLevelStatusBar + 1);
    keyWindow_ = window;
    setHidden(true);

    // Weak, so the callbacks handed to the user centre neither keep the button alive nor act on
    // one that has been dropped.
    std::weak_ptr<DUVHelperBtn> weak = std::static_pointer_cast<DUVHelperBtn>(shared_from_this());
    ZQUserCenter::openTabBar(
        root,
        [weak] {
            if (auto self = weak.lock()) self->logOut();
        },
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->destoryWindow();
            // Goes through show() and not setHidden(false), so a player who switched the button
            // off meanwhile does not get it back.
            show();
        });
}

void DUVHelperBtn::logOut() {
    // The rule first: whatever the failure block sets off (the game reloads
    // and asks for a login) must find the session logged out.
    if (timer_) {
        dispatch_source_cancel(timer_);
        timer_ = nullptr;
    }
    ShareVale::sharedInstance()->setLoginStyle(2);
    if (failedBlock_) {
        // A copy is called, because the game may log in again from inside the block and replace
        // failedBlock_ while it is running.
        auto block = failedBlock_;
        block(Value("注销"), Value("-9"));
    }
    destoryWindow();
}

void DUVHelperBtn::destoryWindow() {
    // The local pointer keeps the window alive through the animation. The completion clears
    // keyWindow_ only if it still names this window, so one opened within those 0.3 s is not lost.
    auto window = keyWindow_;
    if (!window) return;
    std::weak_ptr<DUVHelperBtn> weak = std::static_pointer_cast<DUVHelperBtn>(shared_from_this());
    UIView::animateWithDurationAnimationsCompletion(
        0.3, [window] { window->setBackgroundColor(UIColor::clearColor()); },
        [weak, window](bool) {
            if (auto root = window->rootViewController()) root->removeFromParentViewController();
            window->setRootViewController(nullptr);
            window->setHidden(true);
            if (auto self = weak.lock(); self && self->keyWindow_ == window) self->keyWindow_.reset();
        });
}

// --- the online-time report --------------------------------------------------------------

void DUVHelperBtn::startTimer() {
    NSLog("开启定时器");
    requestTimer();
}

void DUVHelperBtn::requestTimer() {
    // One timer only: the one a previous login started would report on, for
    // the next account too, with nothing left to stop it.
    if (timer_) dispatch_source_cancel(timer_);
    auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0,
                                        dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0));
    timer_ = timer;
    // The first tick comes at once, finds 0 and only counts. The second, 120 s later, finds 1 and
    // sends the first report, so the login itself causes none.
    auto ticks = std::make_shared<int64_t>(0);  // read and changed on the main queue only
    dispatch_source_set_timer(timer, dispatch_time(DISPATCH_TIME_NOW, 0), kReportInterval * NSEC_PER_SEC, 0);
    // The handler holds the timer: it lives until it is cancelled.
    dispatch_source_set_event_handler(timer, [timer, ticks] {
        dispatch_async(dispatch_get_main_queue(), [timer, ticks] {
            if (dispatch_source_testcancel(timer)) return;  // a tick already on its way when it stopped
            if (*ticks >= 1) {
                // The block ignores its argument: being called at all means the day's play time is
                // used up.
                NSObject_ZQLoginAPI::doUploadUserOlineTimeBlock([timer](const Value&) {
                    // A logout stopped this timer while its report was out: that
                    // player is gone, and the next one has not played at all.
                    if (dispatch_source_testcancel(timer)) return;
                    // The timer is cancelled but timer_ keeps it, so timer() is not null
                    // afterwards. Cancelling it once more at a logout has no further effect.
                    dispatch_source_cancel(timer);
                    showGameOverCover();
                });
            }
            ++*ticks;
        });
    });
    // A dispatch source is created suspended, so nothing fires until this call, which comes after
    // the interval and handler are set.
    dispatch_resume(timer);
}

RT_REGISTER(DUVHelperBtn, RT_OP("endDo", &DUVHelperBtn::endDo), RT_OP("doShowHelperVC", &DUVHelperBtn::doShowHelperVC),
            RT_OP("destoryWindow", &DUVHelperBtn::destoryWindow), RT_OP("startTimer", &DUVHelperBtn::startTimer),
            RT_OP("recordScreenStatus", &DUVHelperBtn::recordScreenStatus),
            RT_CLASS_OP("shared", &DUVHelperBtn::shared), RT_CLASS_OP("show", &DUVHelperBtn::show),
            RT_CLASS_OP("hide", &DUVHelperBtn::hide));
RT_CLASS_DEFINED(DUVHelperBtn)
