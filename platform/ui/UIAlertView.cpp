/*
 * Builds, shows and dismisses an alert that lives in its own window. Button titles and text fields
 * are kept as state; build() turns them, with the title and message, into subviews, and
 * layoutSubviews() stacks those and derives the alert's height and centred frame. show() adds the
 * alert to the shown list and fades its window in. Taps and calls from code both end in dismiss(),
 * which fades out and undoes what show() set up. visible_ and dismissing_ guard these steps, and a
 * button or style change while visible rebuilds the subviews at once.
 */
#include "platform/ui/UIAlertView.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace {

constexpr CGFloat kWidth = 270;
constexpr CGFloat kAlertRowHeight = 44;
constexpr CGFloat kAlertFieldHeight = 30;
constexpr CGFloat kAlertPadding = 16;

// Each entry owns its alert, so a shown alert survives its creator letting go. show() appends and
// the last step of dismiss() erases.
std::vector<std::shared_ptr<UIAlertView>>& shownAlerts() {
    static NeverDestroyed<std::vector<std::shared_ptr<UIAlertView>>> list;
    return *list;
}

}  // namespace

// -1 means no cancel button; 0 would name the first button.
UIAlertView::UIAlertView() { cancelButtonIndex_ = -1; }
UIAlertView::~UIAlertView() = default;

void UIAlertView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::colorWithWhiteAlpha(0.97, 1));
    layer()->setCornerRadius(13);
    setClipsToBounds(true);
}

void UIAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
    const Value& title, const Value& message, std::weak_ptr<UIAlertViewDelegate> delegate,
    const Value& cancelButtonTitle, const std::vector<Value>& others) {
    // The height starts at 0 because it depends on the content; layoutSubviews() sets it.
    initWithFrame(CGRectMake(0, 0, kWidth, 0));
    setTitle(title);
    setMessage(message);
    delegate_ = std::move(delegate);
    // Added before the others so that it becomes button 0. Without a cancel title the others are
    // numbered from 0.
    if (cancelButtonTitle.isString()) setCancelButtonIndex(addButtonWithTitle(cancelButtonTitle));
    for (auto& t : others) addButtonWithTitle(t);
}

int64_t UIAlertView::addButtonWithTitle(const Value& title) {
    if (!title.isString()) return -1;
    buttons_.push_back(title.copy());
    // Before show() storing the title is enough, since show() builds the views.
    if (visible_) build();
    return static_cast<int64_t>(buttons_.size()) - 1;
}

Value UIAlertView::buttonTitleAtIndex(int64_t index) const {
    if (index < 0 || index >= numberOfButtons()) return Value();
    return buttons_[static_cast<size_t>(index)];
}

int64_t UIAlertView::firstOtherButtonIndex() const {
    // With the cancel button at 0 this gives 1; with it at -1 or 2 it gives 0.
    for (int64_t i = 0; i < numberOfButtons(); ++i)
        if (i != cancelButtonIndex_) return i;
    return -1;
}

std::shared_ptr<UITextField> UIAlertView::textFieldAtIndex(int64_t index) const {
    if (index < 0 || index >= static_cast<int64_t>(fields_.size())) return nullptr;
    return fields_[static_cast<size_t>(index)];
}

// Null for -1 and, until build() has run, for every index. Callers rely on this to pass an index
// that may mean "none".
std::shared_ptr<UIButton> UIAlertView::buttonView(int64_t index) const {
    if (index < 0 || index >= static_cast<int64_t>(buttonViews_.size())) return nullptr;
    return buttonViews_[static_cast<size_t>(index)];
}

// Returns a copy, so a caller may dismiss alerts while looping over the result.
std::vector<std::shared_ptr<UIAlertView>> UIAlertView::visibleAlertViews() { return shownAlerts(); }

void UIAlertView::styleDidChange() {
    // A style change makes new fields, so text typed into the old ones goes with them.
    fields_.clear();
    int count = 0;
    bool secureLast = false;
    switch (alertViewStyle_) {
        case UIAlertViewStyleSecureTextInput: count = 1, secureLast = true; break;
        case UIAlertViewStylePlainTextInput: count = 1; break;
        case UIAlertViewStyleLoginAndPasswordInput: count = 2, secureLast = true; break;
        default: break;
    }
    // The alert owns the field and the field keeps this handler, so a strong capture would be a
    // cycle that never frees either.
    std::weak_ptr<UIAlertView> self = std::static_pointer_cast<UIAlertView>(shared_from_this());
    for (int i = 0; i < count; ++i) {
        auto field = makeView<UITextField>(CGRectMake(0, 0, kWidth - 2 * kAlertPadding, kAlertFieldHeight));
        field->setBorderStyle(UITextBorderStyleLine);
        field->setBackgroundColor(UIColor::whiteColor());
        field->setFont(UIFont::systemFontOfSize(13));
        // With two fields only i == 1 is secure; with one, i == 0 is the last and is secure only
        // if secureLast is set.
        if (secureLast && i == count - 1) field->setSecureTextEntry(true);
        if (count == 2) field->setPlaceholder(Value(i == 0 ? "Login" : "Password"));
        field->addActionForControlEvents(
            [self](UIControl&, UIEvent*) {
                if (auto alert = self.lock()) alert->updateFirstOtherButton();
            },
            UIControlEventEditingChanged);
        fields_.push_back(field);
    }
    if (visible_) build();
}

void UIAlertView::build() {
    // Loops over a copy because removeFromSuperview() changes the subview list.
    for (auto& v : std::vector<std::shared_ptr<UIView>>(subviews())) v->removeFromSuperview();
    buttonViews_.clear();
    labels_.clear();
    // An empty or nil text makes no label at all, so it leaves no gap in the layout either.
    auto addLine = [&](const Value& text, const std::shared_ptr<UIFont>& font) {
        if (!text.isString() || text.str().empty()) return;
        auto label = makeView<UILabel>();
        label->setNumberOfLines(0);
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setText(text);
        label->setFont(font);
        addSubview(label);
        labels_.push_back(label);
    };
    addLine(title(), UIFont::boldSystemFontOfSize(17));
    addLine(message(), UIFont::systemFontOfSize(13));
    // The fields are reused rather than remade, so typed text survives a rebuild caused by a new
    // button.
    for (auto& f : fields_) addSubview(f);
    std::weak_ptr<UIAlertView> self = std::static_pointer_cast<UIAlertView>(shared_from_this());
    for (int64_t i = 0; i < numberOfButtons(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonTypeSystem);
        button->setTitleForState(buttons_[static_cast<size_t>(i)], UIControlStateNormal);
        button->setAccessibilityLabel(buttons_[static_cast<size_t>(i)]);
        auto blue = UIColor::colorWithRedGreenBlueAlpha(0, 0.48, 1, 1);
        button->setTitleColorForState(blue, UIControlStateNormal);
        button->setTitleColorForState(blue->colorWithAlphaComponent(0.35), UIControlStateDisabled);
        button->titleLabel()->setFont(i == cancelButtonIndex_ ? UIFont::boldSystemFontOfSize(17)
                                                              : UIFont::systemFontOfSize(17));
        // i is captured by value and stays right because buttons are only appended. The weak alert
        // avoids a cycle through its own subviews.
        button->addActionForControlEvents(
            [self, i](UIControl&, UIEvent*) {
                if (auto alert = self.lock()) alert->tapButton(i);
            },
            UIControlEventTouchUpInside);
        addSubview(button);
        buttonViews_.push_back(button);
    }
    // Has to follow the loop: the new buttons start without the delegate's answer, and the lookup
    // goes through buttonViews_.
    updateFirstOtherButton();
    setNeedsLayout();
    layoutIfNeeded();
}

// Runs y down the alert and ends with y as its total height. With no labels or fields, two buttons
// give 20 + 16 + 44 = 80 and three give 20 + 16 + 3 * 44 = 168; each field adds 38. Buttons are
// looked up by number, so build() must have made a view for each one first.
void UIAlertView::layoutSubviews() {
    UIView::layoutSubviews();
    CGFloat y = 20;
    for (auto& label : labels_) {
        const CGFloat h =
            std::ceil(std::max<CGFloat>(0, label->sizeThatFits(CGSizeMake(kWidth - 2 * kAlertPadding, 0)).height));
        label->setFrame(CGRectMake(kAlertPadding, y, kWidth - 2 * kAlertPadding, h));
        y += h + 4;
    }
    for (auto& f : fields_) {
        y += 8;
        f->setFrame(CGRectMake(kAlertPadding, y, kWidth - 2 * kAlertPadding, kAlertFieldHeight));
        y += kAlertFieldHeight;
    }
    y += 16;
    const bool sideBySide = buttonViews_.size() == 2;
    if (sideBySide) {
        // The cancel button on the left.
        const size_t left = cancelButtonIndex_ == 1 ? 1 : 0;
        buttonViews_[left]->setFrame(CGRectMake(0, y, kWidth / 2, kAlertRowHeight));
        buttonViews_[1 - left]->setFrame(CGRectMake(kWidth / 2, y, kWidth / 2, kAlertRowHeight));
        y += kAlertRowHeight;
    } else {
        for (int64_t i = 0; i < numberOfButtons(); ++i) {
            if (i == cancelButtonIndex_) continue;
            buttonViews_[static_cast<size_t>(i)]->setFrame(CGRectMake(0, y, kWidth, kAlertRowHeight));
            y += kAlertRowHeight;
        }
        // Null when there is no cancel button, and then no row is added for it.
        if (auto cancel = buttonView(cancelButtonIndex_)) {
            cancel->setFrame(CGRectMake(0, y, kWidth, kAlertRowHeight));
            y += kAlertRowHeight;
        }
    }
    const CGRect screen = UIScreen::mainScreen()->bounds();
    // Rounded to whole points: on a screen 375 wide, (375 - 270) / 2 = 52.5 becomes 53.
    const CGRect f =
        CGRectMake(std::round((screen.size.width - kWidth) / 2), std::round((screen.size.height - y) / 2), kWidth, y);
    // Skipping an equal frame means a repeated pass over the same content changes nothing.
    if (!CGRectEqualToRect(frame(), f)) setFrame(f);
}

// The delegate is asked only when the alert has text fields; otherwise the button keeps its state.
// Without a delegate the button is enabled. Called after each build and on each edit of a field.
void UIAlertView::updateFirstOtherButton() {
    if (fields_.empty()) return;
    auto button = buttonView(firstOtherButtonIndex());
    if (!button) return;
    auto d = delegate();
    button->setEnabled(d ? d->alertViewShouldEnableFirstOtherButton(*this) : true);
}

void UIAlertView::show() {
    if (visible_) return;
    auto self = std::static_pointer_cast<UIAlertView>(shared_from_this());
    // Set before the delegate is called, so isVisible() is already true inside
    // willPresentAlertView.
    visible_ = true;
    shownAlerts().push_back(self);
    window_ = makeView<UIWindow>(UIScreen::mainScreen()->bounds());
    window_->setWindowLevel(UIWindowLevelAlert);
    window_->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.4));
    window_->setOpaque(false);
    if (auto d = delegate()) d->willPresentAlertView(*this);
    window_->addSubview(self);
    build();
    window_->setHidden(false);
    // Fixes the starting alpha outside any animation, so that the fade below runs from 0 to 1.
    UIView::performWithoutAnimation([&] { window_->setAlpha(0); });
    auto window = window_;
    // The completion holds the alert weakly and checks visible_, so an alert already dismissed by
    // then takes no focus and sends no didPresent.
    std::weak_ptr<UIAlertView> weak = self;
    UIView::animateWithDurationAnimationsCompletion(
        kFadeDuration, [window] { window->setAlpha(1); },
        [weak](bool) {
            auto alert = weak.lock();
            if (!alert || !alert->visible_) return;
            if (auto field = alert->textFieldAtIndex(0)) field->becomeFirstResponder();
            if (auto d = alert->delegate()) d->didPresentAlertView(*alert);
        });
}

void UIAlertView::tapButton(int64_t index) {
    // Checked here as well because tapButton() can be called directly, without passing through the
    // button.
    if (auto b = buttonView(index); b && !b->isEnabled()) return;
    dismiss(index, true, true);
}

void UIAlertView::dismissWithClickedButtonIndexAnimated(int64_t index, bool animated) {
    dismiss(index, animated, false);
}

void UIAlertView::dismiss(int64_t index, bool animated, bool tapped) {
    // dismissing_ is set before any delegate call, so a second tap during the fade, or a delegate
    // that dismisses from inside its callback, is ignored and each dismissal is reported once.
    if (!visible_ || dismissing_) return;
    dismissing_ = true;
    auto self = std::static_pointer_cast<UIAlertView>(shared_from_this());
    if (tapped)
        if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
    // The delegate is locked anew for each call, as the callback before may have replaced or
    // released it.
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
    for (auto& f : fields_)
        if (f->isFirstResponder()) f->resignFirstResponder();
    // Holds the alert strongly: erasing it from the shown list may drop the last other owner, and
    // the final delegate call still needs it.
    auto finish = [self, index] {
        if (self->window_) {
            self->window_->setHidden(true);
            self->removeFromSuperview();
            self->window_.reset();
        }
        // Both flags are cleared before didDismiss, so the delegate may show the same alert again
        // from there.
        self->visible_ = false;
        self->dismissing_ = false;
        auto& list = shownAlerts();
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
        if (auto d = self->delegate()) d->alertViewDidDismissWithButtonIndex(*self, index);
    };
    // Without animation the whole sequence, didDismiss included, is over before the caller gets
    // control back.
    if (!animated) return finish();
    auto window = window_;
    UIView::animateWithDurationAnimationsCompletion(
        kFadeDuration, [window] { window->setAlpha(0); }, [finish](bool) { finish(); });
}

RT_REGISTER(UIAlertView, RT_OP("show", &UIAlertView::show));
RT_CLASS_DEFINED(UIAlertView)
