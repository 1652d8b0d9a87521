/*
 * Shows a title, an image and a background image chosen by the control's current state. Setters
 * write per-state slots, the current getters read them with a fallback to normal, and
 * updateContent pushes the result into subviews that are created on first need. Layout then places
 * image and title side by side as one pair inside the content rect, with the background behind
 * them. Measuring reads the title label itself, so updateContent has to run after a change before
 * sizes are right. Changes that can alter the size go through contentDidChange, which also
 * invalidates the intrinsic size.
 */
#include "platform/ui/UIButton.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr CGFloat kTitleFontSize = 15;
constexpr CGFloat kSystemHighlightAlpha = 0.2;

// The move of one element inside its slot by its edge insets, for the
// alignment of the pair on that axis: centred pairs move by half the
// difference of the opposite insets; edge-aligned ones by the inset on
// their edge.
CGFloat insetShift(int alignment, CGFloat leading, CGFloat trailing) {
    // With insets 10 and 4, a centred element moves by 3, a left one by 10 and a right one by -4.
    // Fill has no case here: callers pass 1 for it, so it moves by its leading inset.
    switch (alignment) {
        case 1: return leading;    // left / top
        case 2: return -trailing;  // right / bottom
        default: return (leading - trailing) / 2;
    }
}

// Reduces the alignment to the codes the rect methods share: 0 centre, 1 left, 2 right, 3 fill.
// Leading is taken as left and trailing as right, whatever the layout direction.
int horizontalKind(UIControlContentHorizontalAlignment a) {
    switch (a) {
        case UIControlContentHorizontalAlignmentLeft:
        case UIControlContentHorizontalAlignmentLeading: return 1;
        case UIControlContentHorizontalAlignmentRight:
        case UIControlContentHorizontalAlignmentTrailing: return 2;
        case UIControlContentHorizontalAlignmentFill: return 3;
        default: return 0;
    }
}

// Same codes as horizontalKind, with 1 for top and 2 for bottom, so insetShift serves both axes.
int verticalKind(UIControlContentVerticalAlignment a) {
    switch (a) {
        case UIControlContentVerticalAlignmentTop: return 1;
        case UIControlContentVerticalAlignmentBottom: return 2;
        case UIControlContentVerticalAlignmentFill: return 3;
        default: return 0;
    }
}

}  // namespace

UIButton::UIButton() {
    adjustsImageWhenHighlighted_ = true;
    adjustsImageWhenDisabled_ = true;
    setIsAccessibilityElement(true);
    setAccessibilityTraits(UIAccessibilityTraitButton);
}

void UIButton::initWithFrame(CGRect frame) {
    UIControl::initWithFrame(frame);
    setOpaque(false);
}

std::shared_ptr<UIButton> UIButton::buttonWithType(rt::ReceivingClass cls, UIButtonType type) {
    auto button = rt::makeInstance<UIButton>(cls);
    if (!button) return nullptr;
    // The type comes first because default title colours and highlight dimming depend on it. The
    // closing updateContent applies them once the frame is set up.
    button->setButtonType(type);
    button->initWithFrame(CGRectZero);
    button->updateContent();
    return button;
}

// --- per-state values ------------------------------------------------------------------------------

template <class T>
T UIButton::lookup(T Slots::*slot, UIControlState state) const {
    // Tries the exact state, then normal. A combined state is not split: highlighted and selected
    // (1 | 4 = 5) looks under 5 and then 0, never under 1 or 4.
    auto own = slots_.find(uint64_t(state));
    if (own != slots_.end()) {
        const T& v = own->second.*slot;
        // A Value has its own nil test, while the other slot types are pointers and can be tested
        // directly. An empty field in an existing slot falls through to normal, so setting only a
        // colour for a state does not hide the normal title.
        if constexpr (std::is_same_v<T, Value>) {
            if (!v.isNilOrNull()) return v;
        } else if (v) {
            return v;
        }
    }
    auto normal = slots_.find(uint64_t(UIControlStateNormal));
    if (normal != slots_.end()) return normal->second.*slot;
    return T{};
}

void UIButton::setTitleForState(const Value& title, UIControlState state) {
    // Anything that is not a string is stored as nil, which makes the state fall back to the
    // normal title.
    slotsFor(state).title = title.isString() ? title.copy() : Value();
    contentDidChange();
}
Value UIButton::titleForState(UIControlState state) const { return lookup(&Slots::title, state); }

void UIButton::setAttributedTitleForState(std::shared_ptr<NSAttributedString> title, UIControlState state) {
    // Copied so that later edits to the caller's string do not reach the button without a refresh.
    slotsFor(state).attributedTitle = title ? NSMutableAttributedString::copyOf(*title) : nullptr;
    contentDidChange();
}
std::shared_ptr<NSAttributedString> UIButton::attributedTitleForState(UIControlState state) const {
    return lookup(&Slots::attributedTitle, state);
}

void UIButton::setTitleColorForState(std::shared_ptr<UIColor> color, UIControlState state) {
    slotsFor(state).titleColor = std::move(color);
    // Colours do not affect the size, so the intrinsic size is left alone, unlike with titles and
    // images.
    updateContent();
}
std::shared_ptr<UIColor> UIButton::titleColorForState(UIControlState state) const {
    // The lookup already includes the normal slot, so a colour set for normal also wins over the
    // default grey when disabled.
    if (auto c = lookup(&Slots::titleColor, state)) return c;
    return defaultTitleColor(state);
}

void UIButton::setTitleShadowColorForState(std::shared_ptr<UIColor> color, UIControlState state) {
    slotsFor(state).titleShadowColor = std::move(color);
    updateContent();
}
std::shared_ptr<UIColor> UIButton::titleShadowColorForState(UIControlState state) const {
    return lookup(&Slots::titleShadowColor, state);
}

void UIButton::setImageForState(std::shared_ptr<UIImage> image, UIControlState state) {
    slotsFor(state).image = std::move(image);
    contentDidChange();
}
std::shared_ptr<UIImage> UIButton::imageForState(UIControlState state) const { return lookup(&Slots::image, state); }

void UIButton::setBackgroundImageForState(std::shared_ptr<UIImage> image, UIControlState state) {
    slotsFor(state).backgroundImage = std::move(image);
    contentDidChange();
}
std::shared_ptr<UIImage> UIButton::backgroundImageForState(UIControlState state) const {
    return lookup(&Slots::backgroundImage, state);
}

std::shared_ptr<UIColor> UIButton::defaultTitleColor(UIControlState state) const {
    if (buttonType() == UIButtonTypeCustom) return UIColor::whiteColor();
    // A bit test, unlike the exact match in lookup: disabled combined with selected is grey too.
    if (state & UIControlStateDisabled) return UIColor::colorWithWhiteAlpha(0.56, 1);
    return tintColor();
}

Value UIButton::currentTitle() const {
    // Attributed text wins over plain text, even if the attributed title comes from the normal
    // slot and the plain one was set for this very state.
    if (auto attributed = currentAttributedTitle()) return Value(attributed->string());
    return titleForState(state());
}
std::shared_ptr<NSAttributedString> UIButton::currentAttributedTitle() const {
    return attributedTitleForState(state());
}
std::shared_ptr<UIColor> UIButton::currentTitleColor() const { return titleColorForState(state()); }
std::shared_ptr<UIColor> UIButton::currentTitleShadowColor() const { return titleShadowColorForState(state()); }
std::shared_ptr<UIImage> UIButton::currentImage() const { return imageForState(state()); }
std::shared_ptr<UIImage> UIButton::currentBackgroundImage() const { return backgroundImageForState(state()); }

// --- parts -----------------------------------------------------------------------------------------

std::shared_ptr<UILabel> UIButton::titleLabel() {
    // Created on first use, so merely asking for the label adds a subview. After that
    // updateContent keeps it current, and hides it while there is no title.
    if (!titleLabel_) {
        titleLabel_ = makeView<UILabel>();
        titleLabel_->setFont(UIFont::systemFontOfSize(kTitleFontSize));
        titleLabel_->setLineBreakMode(NSLineBreakByTruncatingMiddle);
        titleLabel_->setTextColor(currentTitleColor());
        addSubview(titleLabel_);
    }
    return titleLabel_;
}

std::shared_ptr<UIImageView> UIButton::imageView() {
    if (!imageView_) {
        imageView_ = makeView<UIImageView>();
        imageView_->setContentMode(UIViewContentModeCenter);
        // The label may exist already, since either part can be created first; inserting below it
        // keeps the title drawn over the image.
        if (titleLabel_) insertSubviewBelowSubview(imageView_, titleLabel_);
        else addSubview(imageView_);
    }
    return imageView_;
}

bool UIButton::hasTitle() const {
    const Value title = currentTitle();
    // An empty string counts as no title, so it takes no space and its label is hidden.
    return title.isString() && !title.str().empty();
}

void UIButton::contentDidChange() {
    updateContent();
    invalidateIntrinsicContentSize();
}

void UIButton::updateContent() {
    // A part is made once there is something to show. From then on it is kept and hidden when
    // empty, so it must still be updated here or it would show old content.
    if (hasTitle() || titleLabel_) {
        auto label = titleLabel();
        if (auto attributed = currentAttributedTitle()) label->setAttributedText(attributed);
        else label->setText(currentTitle());
        label->setTextColor(currentTitleColor());
        label->setShadowColor(currentTitleShadowColor());
        label->setHidden(!hasTitle());
    }
    const auto image = currentImage();
    if (image || imageView_) {
        auto view = imageView();
        view->setImage(image);
        view->setHidden(!image);
    }
    if (auto background = currentBackgroundImage(); background || backgroundView_) {
        if (!backgroundView_) {
            backgroundView_ = makeView<UIImageView>();
            // Index 0 keeps the background behind the title and image even when it is created
            // after them.
            insertSubviewAtIndex(backgroundView_, 0);
        }
        backgroundView_->setImage(background);
        backgroundView_->setHidden(!background);
    }
    // The system type dims its content while highlighted (unless a colour
    // for the highlighted state says otherwise); custom images may darken.
    const bool highlightedOwnColour =
        slots_.count(UIControlStateHighlighted) && slots_.at(UIControlStateHighlighted).titleColor;
    // The title and image dim together, to 0.2. A title colour set for exactly the highlighted
    // state turns this off, as that colour already marks the press.
    const bool dim = isHighlighted() && buttonType() == UIButtonTypeSystem && !highlightedOwnColour;
    if (titleLabel_) titleLabel_->setAlpha(dim ? kSystemHighlightAlpha : 1);
    if (imageView_) {
        // The first match wins: 0.2 for the system dim, then 0.7 for highlighted, then 0.5 for
        // disabled. Starting from 1 restores full opacity when the state ends.
        CGFloat alpha = 1;
        if (dim) alpha = kSystemHighlightAlpha;
        else if (isHighlighted() && adjustsImageWhenHighlighted() && !slots_.count(UIControlStateHighlighted))
            alpha = 0.7;
        else if (!isEnabled() && adjustsImageWhenDisabled() && !slots_.count(UIControlStateDisabled)) alpha = 0.5;
        imageView_->setAlpha(alpha);
    }
    // New content can change the sizes of the parts, and their frames are only set in
    // layoutSubviews.
    setNeedsLayout();
}

void UIButton::stateDidChange() {
    UIControl::stateDidChange();
    // The title or image may differ per state, and so the size.
    const Value before = titleLabel_ ? titleLabel_->text() : Value();
    // The old text has to be read before this call, which overwrites the label.
    updateContent();
    if (!(titleLabel_ ? titleLabel_->text() : Value()).isEqual(before)) invalidateIntrinsicContentSize();
}

// Alignment moves the parts but does not enter the intrinsic size, so a new layout is enough.
void UIButton::contentAlignmentDidChange() { setNeedsLayout(); }

void UIButton::insetsDidChange() {
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void UIButton::tintColorDidChange() {
    if (buttonType() == UIButtonTypeSystem) updateContent();
}

// --- layout ----------------------------------------------------------------------------------------

CGRect UIButton::backgroundRectForBounds(CGRect bounds) const { return bounds; }

CGRect UIButton::contentRectForBounds(CGRect bounds) const {
    return UIEdgeInsetsInsetRect(bounds, contentEdgeInsets());
}

CGSize UIButton::imageSize() const {
    auto image = currentImage();
    return image ? image->size() : CGSizeZero;
}

CGSize UIButton::titleSize(CGFloat maxWidth) const {
    // A const method cannot create the label, so a title that updateContent has not yet put into
    // one measures as zero.
    if (!titleLabel_ || !hasTitle()) return CGSizeZero;
    CGSize size = titleLabel_->sizeThatFits(CGSizeMake(0, 0));
    // A negative limit means none; intrinsicContentSize passes -1 for the natural width. Only the
    // width is cut, the height stays as measured.
    if (maxWidth >= 0) size.width = std::min(size.width, maxWidth);
    return size;
}

CGRect UIButton::imageRectForContentRect(CGRect content) const {
    // Finds the pair's start from the combined width, then moves the image by its own insets.
    // Without insets, in a content rect 100 wide with an image of 20 and a title of 50, centred
    // gives x = (100 - 70) / 2 = 15, and right gives 30.
    const UIEdgeInsets ti = titleEdgeInsets(), ii = imageEdgeInsets();
    CGSize image = imageSize();
    // The image has first claim on the width: in 30 points an image of 40 is cut to 30 and leaves
    // 0 for the title. The inner max keeps the size from going negative when the content insets
    // exceed the bounds.
    image.width = std::min(image.width, std::max<CGFloat>(0, content.size.width));
    image.height = std::min(image.height, std::max<CGFloat>(0, content.size.height));
    // Must be limited exactly as in titleRectForContentRect, or the two methods would disagree on
    // the total and the parts would overlap or drift apart.
    const CGSize title = titleSize(std::max<CGFloat>(0, content.size.width - image.width - ti.left - ti.right));
    const int h = horizontalKind(contentHorizontalAlignment());
    const int v = verticalKind(contentVerticalAlignment());
    const CGFloat total = image.width + title.width;
    CGFloat x = content.origin.x;
    if (h == 0) x += (content.size.width - total) / 2;
    else if (h == 2) x += content.size.width - total;
    CGFloat y = content.origin.y;
    CGFloat height = image.height;
    if (v == 0) y += (content.size.height - height) / 2;
    else if (v == 2) y += content.size.height - height;
    else if (v == 3) height = content.size.height;
    CGFloat width = image.width;
    // Fill stretches the image sideways only when there is no title to share the width with.
    if (h == 3 && title.width == 0) width = content.size.width;
    // Fill starts at the left edge like code 1, so it is shifted the same way. The shift comes
    // after sizing and does not move the title.
    x += insetShift(h == 3 ? 1 : h, ii.left, ii.right);
    y += insetShift(v == 3 ? 1 : v, ii.top, ii.bottom);
    return CGRectMake(x, y, width, height);
}

CGRect UIButton::titleRectForContentRect(CGRect content) const {
    const UIEdgeInsets ti = titleEdgeInsets();
    CGSize image = imageSize();
    image.width = std::min(image.width, std::max<CGFloat>(0, content.size.width));
    // Title insets reduce the room for the text as well as moving it: content 100, image 20, left
    // 6 and right 4 leave 70.
    const CGFloat available = std::max<CGFloat>(0, content.size.width - image.width - ti.left - ti.right);
    const CGSize title = titleSize(available);
    const int h = horizontalKind(contentHorizontalAlignment());
    const int v = verticalKind(contentVerticalAlignment());
    const CGFloat total = image.width + title.width;
    CGFloat x = content.origin.x;
    if (h == 0) x += (content.size.width - total) / 2;
    else if (h == 2) x += content.size.width - total;
    // The title begins where the unshifted image ends. Any gap between them comes from the edge
    // insets alone.
    x += image.width;
    // With fill the title takes all the room left beside the image, not just its measured width.
    CGFloat width = h == 3 ? available : title.width;
    CGFloat height = std::min(title.height, std::max<CGFloat>(0, content.size.height - ti.top - ti.bottom));
    CGFloat y = content.origin.y;
    if (v == 0) y += (content.size.height - height) / 2;
    else if (v == 2) y += content.size.height - height;
    else if (v == 3) height = std::max<CGFloat>(0, content.size.height - ti.top - ti.bottom);
    // In the centred example of 100, 20 and 50 the title starts at 15 + 20 = 35; title insets of
    // left 8 and right 0 move it by 4 to 39.
    x += insetShift(h == 3 ? 1 : h, ti.left, ti.right);
    y += insetShift(v == 3 ? 1 : v, ti.top, ti.bottom);
    return CGRectMake(x, y, width, height);
}

// Null until the label exists; unlike titleLabel(), reading the font does not create it.
std::shared_ptr<UIFont> UIButton::titleFont() const { return titleLabel_ ? titleLabel_->font() : nullptr; }

void UIButton::setTitleFont(std::shared_ptr<UIFont> font) {
    // Creates the label if needed so that the font has somewhere to live before a title is set.
    // The size depends on the font, hence the full content change after it.
    titleLabel()->setFont(std::move(font));
    contentDidChange();
}

void UIButton::layoutSubviews() {
    UIControl::layoutSubviews();
    const CGRect b = bounds();
    // Image and title must be given the same content rect, as each works out the other's width
    // from it. The background uses the full bounds, ignoring the content insets.
    const CGRect content = contentRectForBounds(b);
    if (backgroundView_) backgroundView_->setFrame(backgroundRectForBounds(b));
    if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
    if (titleLabel_) titleLabel_->setFrame(titleRectForContentRect(content));
}

CGSize UIButton::intrinsicContentSize() const {
    const UIEdgeInsets ci = contentEdgeInsets();
    const CGSize image = imageSize();
    const CGSize title = titleSize(-1);
    // Widths add up and the taller part sets the height. An image of 20 x 20 and a title of 50.3 x
    // 18, with content insets of 10 at the sides and 5 above and below, give 90.3 x 30, rounded up
    // to 91 x 30. Title and image insets are not counted.
    CGSize size = CGSizeMake(image.width + title.width, std::max(image.height, title.height));
    // A background image sets the least size.
    if (auto background = currentBackgroundImage()) {
        size.width = std::max(size.width, background->size().width);
        size.height = std::max(size.height, background->size().height);
    }
    return CGSizeMake(std::ceil(size.width + ci.left + ci.right), std::ceil(size.height + ci.top + ci.bottom));
}

// The proposed size is ignored; the button reports its natural size however little room is
// offered.
CGSize UIButton::sizeThatFits(CGSize) const { return intrinsicContentSize(); }

std::vector<std::string> UIButton::shownTexts() const {
    // Reports text only when a visible label carries it. For an attributed title, currentTitle
    // supplies the plain string.
    if (!hasTitle() || !titleLabel_ || titleLabel_->isHidden()) return {};
    return {std::string(currentTitle().str())};
}

namespace {
// Adapters for calls by selector name, where enum arguments arrive as plain integers.
std::shared_ptr<UIButton> buttonWithTypeByName(rt::ReceivingClass cls, int64_t type) {
    return UIButton::buttonWithType(cls, static_cast<UIButtonType>(type));
}
void setTitleForStateByName(UIButton* button, const Value& title, int64_t state) {
    button->setTitleForState(title, static_cast<UIControlState>(state));
}
}  // namespace

RT_REGISTER(UIButton, RT_CLASS_OP("buttonWithType:", &buttonWithTypeByName),
            RT_OP("setTitle:forState:", ::Operation([](NSObject* self, const std::vector<Value>& args) -> Value {
                      // A missing title is taken as nil and clears the slot, and a missing state
                      // means normal (0). A receiver that is not a UIButton is ignored.
                      if (auto* b = dynamic_cast<UIButton*>(self))
                          setTitleForStateByName(b, args.size() > 0 ? args[0] : Value(),
                                                 args.size() > 1 ? args[1].integerValue() : 0);
                      return Value();
                  })),
            RT_OP("titleForState:", ::Operation([](NSObject* self, const std::vector<Value>& args) -> Value {
                      auto* b = dynamic_cast<UIButton*>(self);
                      if (!b) return Value();
                      // With no argument this reads the normal title, and the usual fallback
                      // applies to other states.
                      return b->titleForState(static_cast<UIControlState>(args.empty() ? 0 : args[0].integerValue()));
                  })));
RT_CLASS_DEFINED(UIButton)
