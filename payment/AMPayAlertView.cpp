/*
 * Wraps one alert question behind a single interface, backed by a UIAlertController or, failing
 * that, the older UIAlertView. Taps, explicit dismissals and the resign-active notice all end in
 * tellDelegate, which queues the answer on the main queue and stops observing. The button and
 * notification callbacks hold the wrapper weakly, so they don't keep it alive. Instances must come
 * from the static initialisers, because the setup relies on shared_from_this.
 */
#include "payment/AMPayAlertView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/runtime/Class.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

RT_REGISTER(AMPayAlertView);
RT_CLASS_DEFINED(AMPayAlertView)

std::shared_ptr<AMPayAlertView> AMPayAlertView::init() {
    // A shared_ptr has to own the object before internalInit runs; shared_from_this would fail
    // inside a constructor.
    auto alert = make<AMPayAlertView>();
    alert->internalInit();
    return alert;
}

void AMPayAlertView::internalInit() {
    alertView_.reset();
    alertController_.reset();
    bottomController_.reset();
    cancelButtonIndex_ = -1;
    std::weak_ptr<AMPayAlertView> weak = std::static_pointer_cast<AMPayAlertView>(shared_from_this());
    // The lambda locks a weak pointer, so a notice that outlives the wrapper does nothing.
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        std::static_pointer_cast<AMPayAlertView>(shared_from_this()),
        [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->applicationEnterBackground();
        },
        UIApplicationWillResignActiveNotification);
}

std::shared_ptr<AMPayAlertView> AMPayAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
    const Value& title, const Value& message, std::weak_ptr<AMPayAlertViewDelegate> delegate, const Value& cancelTitle,
    std::vector<Value> otherTitles) {
    auto alert = init();
    alert->delegate_ = std::move(delegate);
    if (NSClassFromString("UIAlertController")) {
        alert->alertController_ = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
            title, message, UIAlertControllerStyleAlert);
        // Cancel goes in before the other titles and so takes index 0. Without a cancel title the
        // first other button gets 0 and cancelButtonIndex_ stays -1.
        if (cancelTitle.isString()) alert->actionWithTitleStyle(cancelTitle, kStyleCancel);
    }
    if (!alert->alertController_) {
        alert->alertView_ = make<UIAlertView>();
        alert->alertView_->initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
            title, message, std::weak_ptr<UIAlertViewDelegate>(alert), cancelTitle.isString() ? cancelTitle : Value());
    }
    for (const Value& t : otherTitles) alert->actionWithTitleStyle(t, kStyleDefault);
    return alert;
}

// Takes the alert down without going through tellDelegate: an owner that lets go gets no answer,
// and shared_from_this would throw at this point.
AMPayAlertView::~AMPayAlertView() {
    stopObserving();
    if (alertController_) {
        alertController_->dismissViewControllerAnimatedCompletion(false, nullptr);
        takeWindowAway();
    } else if (alertView_) {
        alertView_->setDelegate({});
        alertView_->dismissWithClickedButtonIndexAnimated(alertView_->cancelButtonIndex(), false);
    }
}

// Early returns leave totalIndex_ alone, so the numbering has no gaps: the titles "No", nil, "Yes"
// return 0, -1, 1. The older view numbers its own buttons, so -1 comes back there even when the
// button was added.
long AMPayAlertView::actionWithTitleStyle(const Value& title, long style) {
    if (!title.isString()) return -1;
    if (alertController_) {
        Class actionClass = NSClassFromString("UIAlertAction");
        if (!actionClass || !actionClass->respondsToSelector("actionWithTitle:style:handler:")) return -1;
        // Copied into the handler by value, since totalIndex_ moves on with the next button.
        const long index = totalIndex_;
        std::weak_ptr<AMPayAlertView> weak = std::static_pointer_cast<AMPayAlertView>(shared_from_this());
        UIAlertAction::Handler handler = [weak, index](std::shared_ptr<UIAlertAction>) {
            if (auto self = weak.lock()) self->clickedButtonAtIndex(index);
        };
        auto action = actionClass
                          ->performClassSelector(
                              "actionWithTitle:style:handler:",
                              {title, Value(int64_t(style)), rt::ValueTraits<UIAlertAction::Handler>::toValue(handler)})
                          .as<UIAlertAction>();
        if (!action) return -1;
        if (style == kStyleCancel) cancelButtonIndex_ = index;
        alertController_->addAction(action);
        ++totalIndex_;
        return index;
    }
    if (alertView_) alertView_->addButtonWithTitle(title);
    return -1;
}

// The clear controller and the window are built on demand and reused; if a tap has released the
// window, another call builds a new one. After dismissWithClickedButtonIndexAnimated both alerts
// are gone and this does nothing.
void AMPayAlertView::show() {
    if (alertController_) {
        if (!bottomController_) {
            bottomController_ = make<UIViewController>();
            bottomController_->view()->setBackgroundColor(UIColor::clearColor());
        }
        if (!window_) {
            window_ = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
            window_->setWindowLevel(UIWindowLevelAlert);
            window_->setBackgroundColor(UIColor::clearColor());
            window_->setOpaque(false);  // never where the SDK lays its screens
            window_->setRootViewController(bottomController_);
        }
        window_->setHidden(false);
        bottomController_->presentViewControllerAnimatedCompletion(alertController_, true, nullptr);
        return;
    }
    if (alertView_) alertView_->show();
}

// The queued block holds the wrapper strongly, so the reference passed to the delegate stays valid
// even if the owner lets go first. The delegate is held weakly and is skipped if it has gone by
// then.
void AMPayAlertView::tellDelegate(long index) {
    auto self = std::static_pointer_cast<AMPayAlertView>(shared_from_this());
    std::weak_ptr<AMPayAlertViewDelegate> delegate = delegate_;
    dispatch_async(dispatch_get_main_queue(), [self, delegate, index] {
        if (auto d = delegate.lock()) d->alertViewClickedButtonAtIndex(*self, index);
    });
    // Once there is an answer, a later resign-active notice must not produce a second one.
    stopObserving();
}

void AMPayAlertView::alertViewClickedButtonAtIndex(UIAlertView&, int64_t index) { clickedButtonAtIndex(long(index)); }

void AMPayAlertView::clickedButtonAtIndex(long index) {
    tellDelegate(index);
    // The platform has taken the alert away: its clear window would only catch taps.
    if (alertController_ && (!bottomController_ || !bottomController_->presentedViewController())) takeWindowAway();
}

// Harmless to repeat, as a missing window ends it early. The isViewLoaded test avoids creating a
// view merely to remove it.
void AMPayAlertView::takeWindowAway() {
    if (bottomController_ && bottomController_->isViewLoaded()) bottomController_->view()->removeFromSuperview();
    if (!window_) return;
    window_->setRootViewController(nullptr);
    window_->setHidden(true);
    window_.reset();
}

// The controller path dismisses without animation whatever the flag says; only the older view uses
// it. The answer is queued first, and the alert pointers are dropped last.
void AMPayAlertView::dismissWithClickedButtonIndexAnimated(long index, bool animated) {
    tellDelegate(index);
    if (alertController_) {
        alertController_->dismissViewControllerAnimatedCompletion(false, nullptr);
        takeWindowAway();
        bottomController_.reset();
        alertController_.reset();
    } else if (alertView_) {
        // Cutting the delegate first keeps this dismissal from coming back as another click.
        alertView_->setDelegate({});
        alertView_->dismissWithClickedButtonIndexAnimated(index, animated);
        alertView_.reset();
    }
}

// Runs on resigning active, which is earlier than entering the background. The dismissal is queued
// rather than done inside the notification, and the cancel index is read before the alert pointers
// are reset.
void AMPayAlertView::applicationEnterBackground() {
    std::weak_ptr<AMPayAlertView> weak = std::static_pointer_cast<AMPayAlertView>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock()) self->dismissWithClickedButtonIndexAnimated(self->cancelButtonIndex(), false);
    });
}

long AMPayAlertView::cancelButtonIndex() const {
    if (alertController_) return cancelButtonIndex_;
    if (alertView_) return long(alertView_->cancelButtonIndex());
    return -1;
}

void AMPayAlertView::stopObserving() { NSNotificationCenter::defaultCenter()->removeObserver(this); }
