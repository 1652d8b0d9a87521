/*
 * Builds a bar from a background picture and two buttons, and passes their taps on to blocks
 * supplied by the owner. A tap travels by action name to shutDown or refresh, which runs the
 * stored block if there is one. Layout recomputes the frames from the current bounds and safe
 * area.
 */
#include "payment/AMPayH5WapViewToolbar.h"

// These names must match the action strings given to makeButton, as they tie a tap to its method.
RT_REGISTER(AMPayH5WapViewToolbar, RT_OP("shutDown:", &AMPayH5WapViewToolbar::shutDown),
            RT_OP("refresh:", &AMPayH5WapViewToolbar::refresh));
RT_CLASS_DEFINED(AMPayH5WapViewToolbar)

void AMPayH5WapViewToolbar::initWithFrameBundleName(CGRect frame, const std::string& bundleName) {
    initWithFrame(frame);
    setBackgroundColor(UIColor::clearColor());
    background_ = makeView<UIImageView>(bounds());
    background_->setImage(imageNamedInBundle("bar", bundleName));
    // Added before the buttons so that it lies beneath them.
    addSubview(background_);
    shutDownButton_ = makeButton(shutDownFrame(), "shutdown", "shutdown_click", bundleName, "shutDown:");
    refreshButton_ = makeButton(refreshFrame(), "refresh", "refresh_click", bundleName, "refresh:");
}

std::shared_ptr<UIButton> AMPayH5WapViewToolbar::makeButton(CGRect frame, const std::string& image,
                                                            const std::string& pressed, const std::string& bundle,
                                                            const std::string& action) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(frame);
    button->setBackgroundImageForState(imageNamedInBundle(image, bundle), UIControlStateNormal);
    button->setBackgroundImageForState(imageNamedInBundle(pressed, bundle), UIControlStateHighlighted);
    button->addTargetActionForControlEvents(shared_from_this(), action, UIControlEventTouchUpInside);
    addSubview(button);
    return button;
}

// Replaces both blocks together; an empty one leaves its button without effect.
void AMPayH5WapViewToolbar::setShutDownRefresh(Block shutDown, Block refresh) {
    shutDown_ = std::move(shutDown);
    refresh_ = std::move(refresh);
}

void AMPayH5WapViewToolbar::shutDown() {
    if (shutDown_) shutDown_();
}

void AMPayH5WapViewToolbar::refresh() {
    if (refresh_) refresh_();
}

std::shared_ptr<UIImage> AMPayH5WapViewToolbar::imageNamedInBundle(const std::string& name, const std::string& bundle) {
    return UIImage::imageNamed(bundle + "/" + name);
}

// On a bar 320 wide without insets, refresh starts at 320 - 42 = 278 and ends at 300, matching the
// 20 point margin on the left.
void AMPayH5WapViewToolbar::layoutSubviews() {
    UIView::layoutSubviews();
    if (background_) background_->setFrame(bounds());
    if (shutDownButton_) shutDownButton_->setFrame(shutDownFrame());
    if (refreshButton_) refreshButton_->setFrame(refreshFrame());
}
