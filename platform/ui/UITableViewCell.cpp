/*
 * Assembles one table row from a content view and optional layers around it, and places them by
 * hand. The setters swap views in and out, and layoutSubviews then works out the frames: the
 * accessory takes its room first, and the image and labels share what is left of the content view.
 * Selected and highlighted state meet in selectionLookDidChange, which attaches or detaches the
 * selected background. Slots are added to contentView_, so setUpContent has to run before one is
 * asked for; both init paths see to that.
 */
#include "platform/ui/UITableViewCell.h"

#include <algorithm>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

namespace {

// Half a point, which is one pixel at a 2x scale.
constexpr CGFloat kHairline = 0.5;

// The mark an accessory type draws.
class AccessoryMark : public UIView {
public:
    // Writing this does not repaint the mark; accessoryDidChange follows the write with
    // setNeedsDisplay.
    UITableViewCellAccessoryType type = UITableViewCellAccessoryNone;
    void drawRect(CGRect) override {
        auto c = UIGraphicsGetCurrentContext();
        if (!c) return;
        const CGRect b = bounds();
        const CGFloat mx = CGRectGetMidX(b), my = CGRectGetMidY(b);
        switch (type) {
            // In a 22 x 44 mark the centre is (11, 22), so the stroke runs (8, 16), (14, 22), (8,
            // 28).
            case UITableViewCellAccessoryDisclosureIndicator:
                CGContextSetStrokeColorWithColor(c, UIColor::colorWithWhiteAlpha(0.78, 1)->CGColor());
                CGContextSetLineWidth(c, 2);
                CGContextMoveToPoint(c, mx - 3, my - 6);
                CGContextAddLineToPoint(c, mx + 3, my);
                CGContextAddLineToPoint(c, mx - 3, my + 6);
                CGContextStrokePath(c);
                break;
            case UITableViewCellAccessoryCheckmark:
                CGContextSetStrokeColorWithColor(c, tintColor()->CGColor());
                CGContextSetLineWidth(c, 2);
                CGContextMoveToPoint(c, mx - 7, my);
                CGContextAddLineToPoint(c, mx - 2, my + 5);
                CGContextAddLineToPoint(c, mx + 7, my - 6);
                CGContextStrokePath(c);
                break;
            // Both detail types land here. None does not, because accessoryDidChange removes the
            // mark for it. The ring is 20 across, so it fits the mark's width of 22 with its
            // stroke.
            default:
                CGContextSetStrokeColorWithColor(c, tintColor()->CGColor());
                CGContextSetLineWidth(c, 1.5);
                CGContextStrokeEllipseInRect(c, CGRectMake(mx - 10, my - 10, 20, 20));
                break;
        }
    }
};

}  // namespace

UITableViewCell::UITableViewCell() {
    selectionStyle_ = UITableViewCellSelectionStyleDefault;
    // The hairline starts level with the image or label, at 16, and runs to the trailing edge.
    separatorInset_ = UIEdgeInsetsMake(0, kMargin, 0, 0);
}

UITableViewCell::~UITableViewCell() = default;

void UITableViewCell::initWithFrame(CGRect frame) {
    // A frame with either side zero counts as empty, so 300 x 0 becomes 320 x 44. The origin is
    // kept.
    if (CGRectIsEmpty(frame)) frame.size = {320, kDefaultHeight};
    UIView::initWithFrame(frame);
    setUpContent();
}

void UITableViewCell::initWithStyleReuseIdentifier(UITableViewCellStyle style, const Value& reuseIdentifier) {
    style_ = style;
    setReuseIdentifier(reuseIdentifier);
    // Goes through the virtual initWithFrame, so a subclass's override runs on this path too, with
    // the style and identifier already set.
    initWithFrame(CGRectMake(0, 0, 320, kDefaultHeight));
}

bool UITableViewCell::initWithCoder(NSCoder& coder) {
    // Comes before the base decodes, so the white default cannot overwrite a background that
    // decoding sets.
    setUpContent();
    const bool ok = UIView::initWithCoder(coder);
    // The content view takes the cell's size from the nib before the nib's
    // views move in: their autoresizing masks are relative to that size.
    contentView_->setFrame(bounds());
    // A nib's subviews of the cell are its content.
    auto subviews = this->subviews();
    // The loop walks a copy, since addSubview takes each view out of the cell's own list.
    for (auto& v : subviews)
        if (v != contentView_ && v != backgroundView_) contentView_->addSubview(v);
    // Without the key, an identifier set earlier stays.
    if (coder.containsValueForKey("reuseIdentifier")) setReuseIdentifier(coder.decodeObjectForKey("reuseIdentifier"));
    return ok;
}

void UITableViewCell::setUpContent() {
    // A second init keeps the existing content view and whatever is in it.
    if (contentView_) return;
    setBackgroundColor(UIColor::whiteColor());
    contentView_ = makeView<UITableViewCellContentView>(bounds());
    addSubview(contentView_);
}

// --- the built-in slots ------------------------------------------------------------------

std::shared_ptr<UIView> UITableViewCell::makeSlot(const char* className) {
    std::shared_ptr<UIView> view = rt::makeInstance<UIView>(NSClassFromString(className));
    // Callers get a view either way. With a plain one, the typed getters return null because their
    // dynamic cast fails.
    if (!view) view = make<UIView>();
    // The zero frame holds until layoutSubviews places the slot, hence the setNeedsLayout below.
    view->initWithFrame(CGRectZero);
    contentView_->addSubview(view);
    setNeedsLayout();
    return view;
}

std::shared_ptr<UIView> UITableViewCell::textLabelView() {
    // Reading the label for the first time changes the view tree. Code that only wants to know
    // whether it exists must test textLabel_ instead.
    if (!textLabel_) textLabel_ = makeSlot("UILabel");
    return textLabel_;
}

std::shared_ptr<UIView> UITableViewCell::detailTextLabelView() {
    if (style_ == UITableViewCellStyleDefault) return nullptr;
    if (!detailTextLabel_) detailTextLabel_ = makeSlot("UILabel");
    return detailTextLabel_;
}

std::shared_ptr<UIView> UITableViewCell::imageViewView() {
    if (!imageView_) imageView_ = makeSlot("UIImageView");
    return imageView_;
}

// --- accessory and backgrounds --------------------------------------------------------------

void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> view) {
    if (view == accessoryView_) return;
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    accessoryDidChange();
}

// Serves changes of both the type and the custom view. A custom view wins: set one on a checkmark
// cell and the mark goes; clear it and a new mark is made from the stored type.
void UITableViewCell::accessoryDidChange() {
    const bool mark = !accessoryView_ && accessoryType_ != UITableViewCellAccessoryNone;
    if (mark && !accessoryMark_) {
        accessoryMark_ = makeView<AccessoryMark>(CGRectZero);
        accessoryMark_->setOpaque(false);
        addSubview(accessoryMark_);
    } else if (!mark && accessoryMark_) {
        accessoryMark_->removeFromSuperview();
        accessoryMark_.reset();
    }
    // The member is a plain UIView pointer, so the type is reached by a cast, which also gives
    // null when there is no mark.
    if (auto m = std::dynamic_pointer_cast<AccessoryMark>(accessoryMark_)) {
        m->type = accessoryType_;
        m->setNeedsDisplay();
    }
    setNeedsLayout();
}

void UITableViewCell::setSeparator(std::shared_ptr<UIColor> color) {
    // A null colour means no separator.
    if (!color) {
        if (separator_) separator_->removeFromSuperview();
        separator_.reset();
        return;
    }
    if (!separator_) {
        separator_ = makeView(CGRectZero);
        separator_->setUserInteractionEnabled(false);
    }
    separator_->setBackgroundColor(std::move(color));
    if (separator_->superview().get() != this) addSubview(separator_);
    setNeedsLayout();
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 keeps it behind the selected background as well as the content.
    if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
    setNeedsLayout();
}

std::shared_ptr<UIView> UITableViewCell::selectedBackgroundView() {
    if (!selectedBackgroundView_) {
        selectedBackgroundView_ = makeView(bounds());
        selectedBackgroundView_->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.85, 1));
    }
    return selectedBackgroundView_;
}

void UITableViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    // On a selected cell the new view shows at once. If null was passed, selectionLookDidChange
    // has the getter make the grey default again.
    selectionLookDidChange();
}

// --- selection -------------------------------------------------------------------------------

void UITableViewCell::setSelectedAnimated(bool selected, bool animated) {
    (void)animated;
    // The two calls bracket the write, so the old value is still in place for the first and the
    // new one for the second. Setting an equal value goes through them as well.
    rtWillSet("selected");
    selected_ = selected;
    rtDidSet("selected");
    selectionLookDidChange();
}

void UITableViewCell::setHighlightedAnimated(bool highlighted, bool animated) {
    (void)animated;
    rtWillSet("highlighted");
    highlighted_ = highlighted;
    rtDidSet("highlighted");
    selectionLookDidChange();
}

void UITableViewCell::selectionLookDidChange() {
    const bool show = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyleNone;
    if (!show) {
        // Tests the member, not the getter, which would make a view just to hide it.
        if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
        return;
    }
    auto view = selectedBackgroundView();
    if (view->superview().get() == this) return;
    // Above the background, below the content.
    insertSubviewBelowSubview(view, contentView_);
    // Sized here because layoutSubviews skips this view while it is detached.
    view->setFrame(bounds());
}

void UITableViewCell::prepareForReuse() {
    // The checks spare overriding subclasses a call when there is nothing to clear.
    if (selected_) setSelectedAnimated(false, false);
    if (highlighted_) setHighlightedAnimated(false, false);
}

// --- layout ----------------------------------------------------------------------------------

void UITableViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this)
        selectedBackgroundView_->setFrame(b);
    CGFloat trailing = 0;
    if (auto accessory = accessoryView_ ? accessoryView_ : accessoryMark_) {
        // A custom view keeps its own size. A mark gets 38 - 16 = 22 by the full height, so in a
        // 320 wide cell it sits at x 282 and trailing is 38.
        CGSize size =
            accessoryView_ ? accessoryView_->frame().size : CGSizeMake(kAccessoryWidth - kMargin, b.size.height);
        accessory->setFrame(CGRectMake(b.size.width - kMargin - size.width, (b.size.height - size.height) / 2,
                                       size.width, size.height));
        trailing = size.width + kMargin;
    }
    contentView_->setFrame(CGRectMake(0, 0, std::max<CGFloat>(0, b.size.width - trailing), b.size.height));
    if (separator_) {
        const UIEdgeInsets i = separatorInset_;
        separator_->setFrame(CGRectMake(i.left, b.size.height - kHairline,
                                        std::max<CGFloat>(0, b.size.width - i.left - i.right), kHairline));
        // Repeated on each pass, as views added since the last one would cover the hairline.
        bringSubviewToFront(separator_);
    }

    // Read after the content view was resized, so the labels end before the accessory.
    const CGSize c = contentView_->bounds().size;
    CGFloat x = kMargin;
    if (imageView_) {
        const CGSize image = imageView_->sizeThatFits(CGSizeZero);
        imageView_->setFrame(CGRectMake(kMargin, (c.height - image.height) / 2, image.width, image.height));
        // An image 40 wide moves the text to 16 + 40 + 16 = 72; an empty one leaves it at 16.
        if (image.width > 0) x += image.width + kMargin;
    }
    const CGFloat width = std::max<CGFloat>(0, c.width - x - kMargin);
    // Leaving here keeps a cell without labels from gaining one, since textLabelView() makes the
    // label if only the detail exists.
    if (!textLabel_ && !detailTextLabel_) return;
    auto text = textLabelView();
    switch (style_) {
        case UITableViewCellStyleSubtitle:
            text->setFrame(CGRectMake(x, 0, width, c.height / 2));
            if (detailTextLabel_) detailTextLabel_->setFrame(CGRectMake(x, c.height / 2, width, c.height / 2));
            break;
        case UITableViewCellStyleValue1:
            text->setFrame(CGRectMake(x, 0, width / 2, c.height));
            if (detailTextLabel_) detailTextLabel_->setFrame(CGRectMake(x + width / 2, 0, width / 2, c.height));
            break;
        case UITableViewCellStyleValue2:
            // With a width of 288 the text gets 86.4; the detail starts at 108.4 and is 195.6
            // wide, ending at 304.
            text->setFrame(CGRectMake(x, 0, width * 0.3, c.height));
            if (detailTextLabel_)
                detailTextLabel_->setFrame(CGRectMake(x + width * 0.3 + 6, 0, width * 0.7 - 6, c.height));
            break;
        default: text->setFrame(CGRectMake(x, 0, width, c.height)); break;
    }
}

RT_REGISTER(UITableViewCellContentView);
RT_CLASS_DEFINED(UITableViewCellContentView)
RT_REGISTER(UITableViewCell);
RT_CLASS_DEFINED(UITableViewCell)
