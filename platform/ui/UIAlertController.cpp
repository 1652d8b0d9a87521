/*
 * Shows a dimmed view with one or two cards and turns a tap on a row into a dismissal followed by
 * the action's handler. build makes the cards, labels and rows from the current title, message,
 * fields and actions, and layoutCard places them; an added action or field builds again, while a
 * keyboard move only asks for layout. Row taps and the return key both end in tapAction, where
 * dismissing_ lets one tap through at a time. Closures kept by rows, fields, actions and the
 * notification centre hold weak references, so none of them keeps the alert alive.
 */
#include "platform/ui/UIAlertController.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Log.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace {

constexpr CGFloat kAlertWidth = 270;
// Used at both sides of a sheet, below it, and as the gap between its two cards.
constexpr CGFloat kSheetMargin = 8;
constexpr CGFloat kRowHeight = 44;
constexpr CGFloat kSheetRowHeight = 57;
constexpr CGFloat kFieldHeight = 30;
// Side inset of labels and fields: in an alert it leaves 270 - 2 * 16 = 238 points for text.
constexpr CGFloat kPadding = 16;
constexpr CGFloat kKeyboardGap = 8;  // between a risen alert and the keyboard or the top

std::shared_ptr<UIView> makeCard() {
    auto card = makeView<UIView>();
    card->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.97, 1));
    card->layer()->setCornerRadius(13);
    // The rows run the full width of the card, so without the clip they would cover its rounded
    // corners.
    card->setClipsToBounds(true);
    return card;
}

}  // namespace

// --- UIAlertAction ----------------------------------------------------------------------------

UIAlertAction::UIAlertAction() { enabled_ = true; }

std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitleStyleHandler(Value title, UIAlertActionStyle style,
                                                                          Handler handler) {
    auto action = make<UIAlertAction>();
    // Only a string is copied; any other value, such as nil, is kept as passed.
    action->setTitle(title.isString() ? title.copy() : title);
    action->setStyle(style);
    action->handler_ = std::move(handler);
    return action;
}

// There is no listener until an alert has built a row for the action. A change before that is only
// stored, and styleRow reads it when the row is made.
void UIAlertAction::enabledDidChange() {
    if (enabledChange_) enabledChange_();
}

// --- UIAlertController ------------------------------------------------------------------------

UIAlertController::UIAlertController() {
    setModalPresentationStyle(UIModalPresentationCustom);
    setModalTransitionStyle(UIModalTransitionStyleCrossDissolve);
}

UIAlertController::~UIAlertController() {
    // The flag is set only once the view has loaded, so an alert that was never shown has nothing
    // to remove.
    if (observingKeyboard_) NSNotificationCenter::defaultCenter()->removeObserver(this);
}

// Called from loadView. The flag keeps a second load from registering the handlers twice.
// shared_from_this needs an owning shared_ptr, so this cannot move into the constructor.
void UIAlertController::observeKeyboard() {
    if (observingKeyboard_) return;
    observingKeyboard_ = true;
    auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
    std::weak_ptr<UIAlertController> weak = self;
    auto moved = [weak](const NSNotification& note) {
        auto me = weak.lock();
        if (!me) return;
        // A hide stores an empty frame, which layoutCard reads as no keyboard; any other move
        // stores the frame the keyboard will end at.
        const bool hiding = note.name == UIKeyboardWillHideNotification;
        me->keyboardFrame_ =
            hiding ? CGRectZero : NSValue_UIGeometry::CGRectValue(note.userInfo[Value(UIKeyboardFrameEndUserInfoKey)]);
        if (auto view = me->viewIfLoaded()) {
            // Laying out inside the notification moves the card now rather than at the next pass.
            view->setNeedsLayout();
            view->layoutIfNeeded();
        }
    };
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserverSelectorNameObject(self, moved, UIKeyboardWillChangeFrameNotification);
    center->addObserverSelectorNameObject(self, moved, UIKeyboardWillHideNotification);
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitleMessagePreferredStyle(
    Value title, Value message, UIAlertControllerStyle style) {
    auto alert = make<UIAlertController>();
    alert->init();
    // Repeats the constructor's two settings so that they hold whatever init has assigned.
    alert->setModalPresentationStyle(UIModalPresentationCustom);
    alert->setModalTransitionStyle(UIModalTransitionStyleCrossDissolve);
    alert->setTitle(title);
    alert->setMessage(message);
    alert->setPreferredStyle(style);
    return alert;
}

// Only asks for layout. viewWillLayoutSubviews then sees that the label's text differs and builds
// again, so several changes before one pass cost a single build.
void UIAlertController::messageDidChange() {
    if (auto view = viewIfLoaded()) view->setNeedsLayout();
}

// Null and an action already added are dropped silently. A second cancel action must stay out
// because build keeps one cancelCard_, which a second would replace.
void UIAlertController::addAction(const std::shared_ptr<UIAlertAction>& action) {
    if (!action || std::find(actions_.begin(), actions_.end(), action) != actions_.end()) return;
    if (action->style() == UIAlertActionStyleCancel && std::any_of(actions_.begin(), actions_.end(), [](const auto& a) {
            return a->style() == UIAlertActionStyleCancel;
        })) {
        LogWrite("UIAlertController can only have one action with a style of UIAlertActionStyleCancel");
        return;
    }
    actions_.push_back(action);
    // The whole card is built again because one more action can change the arrangement: a third
    // one turns a side-by-side pair into a stack.
    if (isViewLoaded()) build();
}

// Null passes the check and clears the preference. The action is held weakly here, while actions_
// owns it. All rows are styled again, since the old preferred row loses its bold and an alert's
// cancel row may gain or lose it.
void UIAlertController::setPreferredAction(const std::shared_ptr<UIAlertAction>& action) {
    if (action && std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return;
    preferred_ = action;
    for (auto& a : actions_) styleRow(a);
}

void UIAlertController::addTextFieldWithConfigurationHandler(
    std::function<void(std::shared_ptr<UITextField>)> configure) {
    if (preferredStyle() != UIAlertControllerStyleAlert) {
        LogWrite("Text fields can only be added to an alert controller of style UIAlertControllerStyleAlert");
        return;
    }
    // The frame is only a starting size; layoutCard sets it again with the field's place in the
    // card.
    auto field = makeView<UITextField>(CGRectMake(0, 0, kAlertWidth - 2 * kPadding, kFieldHeight));
    field->setBorderStyle(UITextBorderStyleLine);
    field->setBackgroundColor(UIColor::whiteColor());
    field->setFont(UIFont::systemFontOfSize(13));
    textFields_.push_back(field);
    // The field owns this closure and the alert owns the field, so a strong reference to either
    // would form a cycle and neither would be freed.
    std::weak_ptr<UIAlertController> self = std::static_pointer_cast<UIAlertController>(shared_from_this());
    std::weak_ptr<UITextField> weakField = field;
    field->addActionForControlEvents(
        [self, weakField](UIControl&, UIEvent*) {
            auto alertController = self.lock();
            auto f = weakField.lock();
            if (alertController && f) alertController->returnPressedIn(*f);
        },
        UIControlEventEditingDidEndOnExit);
    // Runs after the field has its default look and is in textFields_, so the handler can override
    // the look and already finds the field in the list. A null handler is skipped.
    if (configure) configure(field);
    if (isViewLoaded()) build();
}

// Returns null before build has run and for an action that was not added. The raw pointers in
// rows_ stay valid because actions_ owns the actions and does not drop them.
std::shared_ptr<UIButton> UIAlertController::viewForAction(const UIAlertAction* action) const {
    for (auto& [a, row] : rows_)
        if (a == action) return row;
    return nullptr;
}

void UIAlertController::loadView() {
    auto view = makeView<UIView>(UIScreen::mainScreen()->bounds());
    view->setAutoresizingMask(
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    view->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.4));
    view->setOpaque(false);
    // build and layoutCard go through viewIfLoaded, so the view must be set before they run.
    setView(view);
    // A keyboard already up sends no new notification for this alert, so its frame is read here
    // before the first layout.
    if (UIKeyboardManager::isShown()) keyboardFrame_ = UIKeyboardManager::frame();
    observeKeyboard();
    build();
}

void UIAlertController::styleRow(const std::shared_ptr<UIAlertAction>& action) {
    auto row = viewForAction(action.get());
    if (!row) return;
    // In an alert the preferred action is bold, or the cancel action when there is none. In a
    // sheet the cancel row is bold even if another action is preferred.
    const bool bold =
        action == preferredAction() ||
        (!preferredAction() && action->style() == UIAlertActionStyleCancel &&
         preferredStyle() == UIAlertControllerStyleAlert) ||
        (action->style() == UIAlertActionStyleCancel && preferredStyle() == UIAlertControllerStyleActionSheet);
    const CGFloat size = preferredStyle() == UIAlertControllerStyleAlert ? 17 : 20;
    row->titleLabel()->setFont(bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size));
    auto color = action->style() == UIAlertActionStyleDestructive
                     ? UIColor::colorWithRedGreenBlueAlpha(1, 0.23, 0.19, 1)
                     : UIColor::colorWithRedGreenBlueAlpha(0, 0.48, 1, 1);
    row->setTitleColorForState(color, UIControlStateNormal);
    row->setTitleColorForState(color->colorWithAlphaComponent(0.35), UIControlStateDisabled);
    // The enabled state is read from the action each time, which is why the change handler only
    // has to call styleRow.
    row->setEnabled(action->isEnabled());
}

// Discards the old cards, labels and rows and makes new ones; only the text fields are reused.
// Does nothing before the view is loaded, so actions may be added in advance.
void UIAlertController::build() {
    auto view = viewIfLoaded();
    if (!view) return;
    if (card_) card_->removeFromSuperview();
    if (cancelCard_) cancelCard_->removeFromSuperview();
    rows_.clear();
    card_ = makeCard();
    cancelCard_.reset();
    view->addSubview(card_);
    const bool alert = preferredStyle() == UIAlertControllerStyleAlert;
    titleLabel_.reset();
    messageLabel_.reset();
    // A nil or empty title gets no label. The shows check in viewWillLayoutSubviews uses the same
    // test; if the two disagreed, every layout pass would build again.
    if (title().isString() && !title().str().empty()) {
        titleLabel_ = makeView<UILabel>();
        titleLabel_->setNumberOfLines(0);
        titleLabel_->setTextAlignment(NSTextAlignmentCenter);
        titleLabel_->setText(title());
        titleLabel_->setFont(alert ? UIFont::boldSystemFontOfSize(17) : UIFont::boldSystemFontOfSize(13));
        titleLabel_->setTextColor(alert ? UIColor::blackColor() : UIColor::grayColor());
        card_->addSubview(titleLabel_);
    }
    if (message().isString() && !message().str().empty()) {
        messageLabel_ = makeView<UILabel>();
        messageLabel_->setNumberOfLines(0);
        messageLabel_->setTextAlignment(NSTextAlignmentCenter);
        messageLabel_->setText(message());
        messageLabel_->setFont(UIFont::systemFontOfSize(13));
        messageLabel_->setTextColor(alert ? UIColor::blackColor() : UIColor::grayColor());
        card_->addSubview(messageLabel_);
    }
    // The same field objects move over to the new card, so text already typed is kept.
    for (auto& field : textFields_) card_->addSubview(field);
    std::weak_ptr<UIAlertController> self = std::static_pointer_cast<UIAlertController>(shared_from_this());
    for (auto& action : actions_) {
        auto row = UIButton::buttonWithType(UIButtonTypeSystem);
        row->setTitleForState(action->title(), UIControlStateNormal);
        row->setAccessibilityLabel(action->title());
        std::weak_ptr<UIAlertAction> weakAction = action;
        row->addActionForControlEvents(
            [self, weakAction](UIControl&, UIEvent*) {
                auto alertController = self.lock();
                auto a = weakAction.lock();
                if (alertController && a) alertController->tapAction(a);
            },
            UIControlEventTouchUpInside);
        // This closure is stored in the action itself, so a strong capture of the action would
        // keep it alive for good. It replaces the listener set by an earlier build.
        action->setEnabledChangeHandler([self, weakAction] {
            auto alertController = self.lock();
            auto a = weakAction.lock();
            if (alertController && a) alertController->styleRow(a);
        });
        const bool separateCancel = !alert && action->style() == UIAlertActionStyleCancel;
        if (separateCancel) {
            cancelCard_ = makeCard();
            cancelCard_->setBackgroundColor(UIColor::whiteColor());
            view->addSubview(cancelCard_);
            cancelCard_->addSubview(row);
        } else {
            card_->addSubview(row);
        }
        // The pair must be stored before styleRow, which finds the row through rows_.
        rows_.push_back({action.get(), row});
        styleRow(action);
    }
    layoutCard();
}

// y runs down inside the main card and ends as its height. Frames are worked out from the current
// bounds, insets and keyboard on each call, so it can run at every layout pass.
void UIAlertController::layoutCard() {
    auto view = viewIfLoaded();
    if (!view || !card_) return;
    const CGRect b = view->bounds();
    const bool alert = preferredStyle() == UIAlertControllerStyleAlert;
    // A sheet in a view 375 points wide gets 375 - 2 * 8 = 359.
    const CGFloat width = alert ? kAlertWidth : b.size.width - 2 * kSheetMargin;
    const CGFloat rowHeight = alert ? kRowHeight : kSheetRowHeight;
    CGFloat y = 0;
    const bool hasHeader = titleLabel_ || messageLabel_ || !textFields_.empty();
    if (hasHeader) y = alert ? 20 : 14;
    // Places a label at y and moves y below it. In an alert with a title 21 points high and one
    // field, y goes 20, then 45 after the title; the field spans 53 to 83, and the rows begin at
    // 99.
    auto line = [&](const std::shared_ptr<UILabel>& label) {
        if (!label) return;
        const CGFloat h =
            std::ceil(std::max<CGFloat>(0, label->sizeThatFits(CGSizeMake(width - 2 * kPadding, 0)).height));
        label->setFrame(CGRectMake(kPadding, y, width - 2 * kPadding, h));
        y += h + 4;
    };
    line(titleLabel_);
    line(messageLabel_);
    for (auto& field : textFields_) {
        y += 8;
        field->setFrame(CGRectMake(kPadding, y, width - 2 * kPadding, kFieldHeight));
        y += kFieldHeight;
    }
    if (hasHeader) y += alert ? 16 : 14;
    // The rows of the main card: cancel last (alerts with more than two
    // actions), or side by side with the cancel action first (exactly two).
    std::vector<std::pair<const UIAlertAction*, std::shared_ptr<UIButton>>> mainRows, cancelRows;
    for (auto& r : rows_) {
        const bool cancel = r.first->style() == UIAlertActionStyleCancel;
        (cancel ? cancelRows : mainRows).push_back(r);
    }
    // Two rows share a line even when neither is a cancel action; they then keep the order in
    // which they were added.
    const bool sideBySide = alert && rows_.size() == 2;
    if (sideBySide) {
        auto ordered = cancelRows;
        ordered.insert(ordered.end(), mainRows.begin(), mainRows.end());
        // Each row takes half of 270, so they start at 0 and 135. y grows by one row height, not
        // two.
        for (size_t i = 0; i < ordered.size(); ++i)
            ordered[i].second->setFrame(CGRectMake(width / 2 * static_cast<CGFloat>(i), y, width / 2, rowHeight));
        y += rowHeight;
    } else {
        auto ordered = mainRows;
        // A sheet leaves its cancel row out here: it lies in cancelCard_ and must not add to this
        // card's height.
        if (alert) ordered.insert(ordered.end(), cancelRows.begin(), cancelRows.end());
        for (auto& r : ordered) {
            r.second->setFrame(CGRectMake(0, y, width, rowHeight));
            y += rowHeight;
        }
    }
    const CGFloat cardHeight = y;
    if (alert) {
        // Centred in the room the keyboard leaves; when that is too short,
        // as high as the safe area allows.
        CGFloat top = 0, bottom = b.size.height;
        // The stored frame is in screen terms, so it is converted before being compared with the
        // view's own bounds.
        const CGRect keyboard =
            keyboardFrame_.size.height > 0 ? view->convertRectFromView(keyboardFrame_, nullptr) : CGRectZero;
        if (keyboard.size.height > 0 && keyboard.origin.y < bottom) {
            top = view->safeAreaInsets().top + kKeyboardGap;
            bottom = keyboard.origin.y - kKeyboardGap;
        }
        // With top 28 and bottom 192, a card 150 high sits at 28 + 7 = 35. One 180 high would come
        // out at 20 and is held at 28, so its title stays in view and the excess runs off
        // downwards.
        const CGFloat cardTop = std::max(top, std::round(top + (bottom - top - cardHeight) / 2));
        card_->setFrame(CGRectMake(std::round((b.size.width - width) / 2), cardTop, width, cardHeight));
        return;
    }
    // bottom moves upwards as cards are placed. In a view 667 high without insets it starts at
    // 659, the cancel card takes 602 to 659, and the main card ends at 594.
    CGFloat bottom = b.size.height - kSheetMargin - view->safeAreaInsets().bottom;
    if (cancelCard_) {
        cancelCard_->setFrame(CGRectMake(kSheetMargin, bottom - rowHeight, width, rowHeight));
        for (auto& r : cancelRows) r.second->setFrame(CGRectMake(0, 0, width, rowHeight));
        bottom -= rowHeight + kSheetMargin;
    }
    card_->setFrame(CGRectMake(kSheetMargin, bottom - cardHeight, width, cardHeight));
}

void UIAlertController::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    // A title or message changed after the view was made.
    auto shows = [](const std::shared_ptr<UILabel>& label, const Value& text) {
        // True when the label agrees with the text: a label needs a wanted, equal text, and no
        // label needs a text that is nil or empty.
        const bool wanted = text.isString() && !text.str().empty();
        return label ? wanted && label->text().str() == text.str() : !wanted;
    };
    // build ends in layoutCard, so nothing is left to do after it.
    if (!shows(titleLabel_, title()) || !shows(messageLabel_, message())) return build();
    layoutCard();
}

void UIAlertController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // The keyboard this brings up is reported to observeKeyboard's handler, which moves the card
    // above it.
    if (!textFields_.empty()) textFields_.front()->becomeFirstResponder();
}

// The loop bound is i + 1 < size rather than i < size - 1, which would wrap round for an empty
// list. The last field is not matched and falls through to the action.
void UIAlertController::returnPressedIn(UITextField& field) {
    // The return key goes on to the next field; in the last it takes the
    // preferred action, else the one default action there is.
    for (size_t i = 0; i + 1 < textFields_.size(); ++i)
        if (textFields_[i].get() == &field) {
            textFields_[i + 1]->becomeFirstResponder();
            return;
        }
    std::shared_ptr<UIAlertAction> action = preferredAction();
    if (!action) {
        for (auto& a : actions_) {
            if (a->style() != UIAlertActionStyleDefault) continue;
            if (action) return;  // two of them: which one is not for the key to guess
            action = a;
        }
    }
    // tapAction still refuses a disabled action. A disabled preferred action is not replaced by a
    // default one, so the key then does nothing.
    if (action) tapAction(action);
}

// Ignores a disabled action, one that is not this alert's, and any tap while a dismissal runs.
// These checks leave dismissing_ untouched, so a refused tap does not block the next.
void UIAlertController::tapAction(const std::shared_ptr<UIAlertAction>& action) {
    if (!action || !action->isEnabled() || dismissing_) return;
    if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return;
    // Still coming in: the tap is ignored (a dismissal now would be refused
    // and the handler lost).
    if (isBeingPresented()) return;
    dismissing_ = true;
    // The strong reference keeps the alert and its fields alive until the handler has run, even if
    // the presenter lets go of it at the dismissal.
    auto keep = std::static_pointer_cast<UIAlertController>(shared_from_this());
    for (auto& field : textFields_)
        if (field->isFirstResponder()) field->resignFirstResponder();
    auto finish = [keep, action] {
        // Cleared before the handler runs, so a handler that shows the same alert again finds it
        // taking taps.
        keep->dismissing_ = false;
        if (action->handler()) action->handler()(action);
    };
    if (!presentingViewController()) {
        // Not presented (shown by hand): nothing to dismiss, the handler still runs.
        NSRunLoop::mainRunLoop()->performBlock(finish);
        return;
    }
    dismissViewControllerAnimatedCompletion(true, finish);
    // Refused (another transition runs): the alert stays and takes taps again.
    if (!isBeingDismissed()) dismissing_ = false;
}

// Registration lets code find the class and call its factory by selector name at run time.
RT_REGISTER(UIAlertAction, RT_CLASS_OP("actionWithTitle:style:handler:", &UIAlertAction::actionWithTitleStyleHandler));
RT_CLASS_DEFINED(UIAlertAction)
RT_REGISTER(UIAlertController,
            RT_CLASS_OP("alertControllerWithTitle:message:preferredStyle:",
                        &UIAlertController::alertControllerWithTitleMessagePreferredStyle),
            RT_OP("addAction:", &UIAlertController::addAction));
RT_CLASS_DEFINED(UIAlertController)
