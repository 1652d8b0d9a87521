/*
 * Shows a drop-down list by moving one floating view, which holds the button, arrow and table,
 * between the menu and a cover in the window. Set-up stores the defaults, builds the views and
 * then places them, in that order. showDropDown lifts the floating view and grows it over the
 * list; hideDropDown shrinks it, and its completion block puts it back. The button's selected
 * state flips within each call and decides what the next tap does, while isOpened_ stays true
 * until closing has ended and keeps layoutSubviews away from the floating view.
 */
#include "uikit/widgets/QDMDropdownMenu.h"

#include "platform/ui/CALayer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

namespace {
constexpr double kMenuPi = 3.141592653589793;
constexpr CGFloat kDefaultIconRight = 7.5;

std::shared_ptr<UIColor> titleBlue(CGFloat alpha) {
    return UIColor::colorWithRedGreenBlueAlpha(0.250980406999588, 0.5921568870544434, 1.0, alpha);
}
}  // namespace

void QDMDropdownMenu::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    initPropertys();
    initViews();
    initFrame(this->frame());
}

void QDMDropdownMenu::awakeFromNib() {
    UIView::awakeFromNib();
    initPropertys();
    initViews();
    initFrame(frame());
}

void QDMDropdownMenu::initPropertys() {
    // Stored only: the views do not exist yet, so no setter reaches them.
    setTitle(Value("Please Select"));
    setTitleBgColor(titleBlue(1.0));
    setTitleFont(UIFont::boldSystemFontOfSize(15));
    setTitleColor(UIColor::whiteColor());
    setTitleAlignment(0);
    setTitleEdgeInsets(UIEdgeInsetsMake(0, 10, 0, 10));
    setRotateIconRight(0);
    setRotateIcon(nullptr);
    setRotateIconSize(CGSizeMake(15, 15));
    setOptionBgColor(titleBlue(0.5));
    setOptionFont(UIFont::systemFontOfSize(13));
    setOptionTextColor(UIColor::blackColor());
    setOptionTextAlignment(NSTextAlignmentCenter);
    // In UILabel 0 lines means no limit, so a long option wraps within its row.
    setOptionNumberOfLines(0);
    setOptionLineColor(UIColor::whiteColor());
    setOptionIconSize(CGSizeMake(0, 0));
    setAnimateTime(0.25);
    isOpened_ = false;
}

void QDMDropdownMenu::initViews() {
    layer()->setMasksToBounds(true);
    floatView_ = makeView<UIView>(bounds());
    // The table sits just below the button, so this clipping hides it until the floating view
    // grows.
    floatView_->setClipsToBounds(true);
    addSubview(floatView_);

    mainBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    // shared_from_this needs a shared_ptr to own the menu already, so this set-up cannot run from
    // a constructor.
    mainBtn_->addTargetActionForControlEvents(shared_from_this(), "clickMainBtn:", UIControlEventTouchUpInside);
    mainBtn_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
    mainBtn_->setTitleEdgeInsets(UIEdgeInsetsMake(0, 15, 0, 0));
    mainBtn_->setSelected(false);
    floatView_->addSubview(mainBtn_);

    arrowMark_ = makeView<UIImageView>();
    mainBtn_->addSubview(arrowMark_);

    optionsList_ = makeView<UITableView>();
    // The table gets weak references, since the menu owns the table and a strong one back would
    // keep both alive.
    auto self = std::static_pointer_cast<QDMDropdownMenu>(shared_from_this());
    optionsList_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
    optionsList_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
    optionsList_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    optionsList_->setScrollEnabled(false);
    floatView_->addSubview(optionsList_);
}

// Measured from the right edge and centred vertically. With a width of 100, a height of 40, a 15
// by 15 icon and a right distance of 0, x is 100 - 7.5 - 15 = 77.5 and y is 12.5. A new
// rotateIconRight shows only when this is next called, as that property has no change hook.
CGRect QDMDropdownMenu::arrowFrame(CGFloat width, CGFloat height) const {
    const CGFloat right = rotateIconRight() == 0 ? kDefaultIconRight : rotateIconRight();
    const CGSize size = rotateIconSize();
    return CGRectMake(width - right - size.width, (height - size.height) * 0.5, size.width, size.height);
}

void QDMDropdownMenu::initFrame(CGRect frame) {
    // Called from setFrame before the views exist (the base initialiser sets the frame).
    if (!floatView_) return;
    const CGFloat w = frame.size.width, h = frame.size.height;
    floatView_->setFrame(CGRectMake(0, 0, w, h));
    mainBtn_->setFrame(CGRectMake(0, 0, w, h));
    arrowMark_->setFrame(arrowFrame(w, h));
    optionsList_->setFrame(CGRectMake(0, h, w, optionsList_->frame().size.height));
}

void QDMDropdownMenu::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    initFrame(frame);
}

void QDMDropdownMenu::layoutSubviews() {
    UIView::layoutSubviews();
    // While open the floating part lives over the window: leave it alone.
    if (isOpened_ || !floatView_) return;
    const CGFloat w = frame().size.width, h = frame().size.height;
    floatView_->setFrame(CGRectMake(floatView_->frame().origin.x, floatView_->frame().origin.y, w, h));
    mainBtn_->setFrame(CGRectMake(0, 0, w, h));
    arrowMark_->setFrame(arrowFrame(w, h));
    optionsList_->setFrame(CGRectMake(0, h, w, optionsList_->frame().size.height));
}

// --- setters that act ---------------------------------------------------------------------

void QDMDropdownMenu::titleDidChange() {
    if (mainBtn_) mainBtn_->setTitleForState(title(), UIControlStateNormal);
}

void QDMDropdownMenu::titleBgColorDidChange() {
    if (!mainBtn_) return;
    mainBtn_->setBackgroundColor(titleBgColor());
    arrowMark_->setBackgroundColor(titleBgColor());
}

void QDMDropdownMenu::titleFontDidChange() {
    if (mainBtn_) mainBtn_->titleLabel()->setFont(titleFont());
}

void QDMDropdownMenu::titleColorDidChange() {
    if (mainBtn_) mainBtn_->setTitleColorForState(titleColor(), UIControlStateNormal);
}

void QDMDropdownMenu::titleAlignmentDidChange() {
    if (!mainBtn_) return;
    switch (titleAlignment()) {
        case 0: mainBtn_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft); break;
        case 1: mainBtn_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentCenter); break;
        case 2: mainBtn_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight); break;
        default: break;
    }
}

void QDMDropdownMenu::titleEdgeInsetsDidChange() {
    if (mainBtn_) mainBtn_->setTitleEdgeInsets(titleEdgeInsets());
}

void QDMDropdownMenu::rotateIconDidChange() {
    if (arrowMark_) arrowMark_->setImage(rotateIcon());
}

void QDMDropdownMenu::rotateIconSizeDidChange() {
    if (!mainBtn_) return;
    const CGRect b = mainBtn_->bounds();
    arrowMark_->setFrame(arrowFrame(b.size.width, b.size.height));
}

// --- opening and closing ---------------------------------------------------------------------

std::shared_ptr<UIWindow> QDMDropdownMenu::getCurrentKeyWindow() const {
    // The menu's own window first: a menu in a window above the key one
    // (a page shown in a window of its own) would open its list beneath it.
    if (auto own = window()) return own;
    return UIApplication::sharedApplication()->keyWindow();
}

// The frame is in the superview's coordinates, so it is the superview that converts it. Without
// one the origin is returned unconverted.
CGPoint QDMDropdownMenu::getScreenPosition() const {
    auto parent = superview();
    auto window = getCurrentKeyWindow();
    if (!parent) return frame().origin;
    return parent->convertPointToView(frame().origin, window.get());
}

void QDMDropdownMenu::reloadOptionsData() { optionsList_->reloadData(); }

void QDMDropdownMenu::makeCoverViewIfNeeded() {
    // The completion in hideDropDown clears coverView_, so an opening after a finished closing
    // makes a new cover, sized to the window of that moment.
    if (coverView_) return;
    auto window = getCurrentKeyWindow();
    const CGRect area = window ? window->bounds() : CGRectZero;
    coverView_ = makeView<UIView>(CGRectMake(0, 0, area.size.width, area.size.height));
    coverView_->setBackgroundColor(UIColor::clearColor());
    if (window) window->addSubview(coverView_);
    auto tap = make<UITapGestureRecognizer>();
    // The menu owns the cover, which holds the recogniser and its action; a strong capture here
    // would make a cycle that keeps the menu alive.
    std::weak_ptr<QDMDropdownMenu> weak = std::static_pointer_cast<QDMDropdownMenu>(shared_from_this());
    tap->addAction([weak](UIGestureRecognizer&) {
        if (auto menu = weak.lock()) menu->hideDropDown();
    });
    tap->setDelegate(std::weak_ptr<UIGestureRecognizerDelegate>(weak.lock()));
    coverView_->addGestureRecognizer(tap);
}

void QDMDropdownMenu::showDropDown() {
    // Set before the floating view moves, so a layout pass of the menu during the opening leaves
    // its frame alone.
    isOpened_ = true;
    // The cover begins at the window's origin, so a point in window space is also right inside the
    // cover.
    floatView_->setFrame(CGRect{getScreenPosition(), floatView_->bounds().size});
    floatView_->layer()->setBorderColor(layer()->borderColor());
    floatView_->layer()->setBorderWidth(layer()->borderWidth());
    floatView_->layer()->setCornerRadius(layer()->cornerRadius());
    makeCoverViewIfNeeded();
    coverView_->addSubview(floatView_);

    // Told before the data source is asked, so the delegate can still change the options for this
    // opening.
    if (auto d = delegate()) d->dropdownMenuWillShow(*this);
    reloadOptionsData();
    auto source = dataSource();
    // The count is 0 without a source, so the loop below never touches a null one.
    const uint64_t count = source ? source->numberOfOptionsInDropdownMenu(*this) : 0;
    // Heights are gathered here for both the animation and the cells. Three options of 40 give a
    // listHeight_ of 120, and with a button 44 tall the floating view grows to 164.
    cellHeights_.clear();
    listHeight_ = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const double height = source->dropdownMenuHeightForOptionAtIndex(*this, i);
        cellHeights_.push_back(height);
        listHeight_ += height;
    }

    std::weak_ptr<QDMDropdownMenu> weak = std::static_pointer_cast<QDMDropdownMenu>(shared_from_this());
    UIView::animateWithDurationAnimationsCompletion(
        animateTime(),
        [this] {
            CGRect f = floatView_->frame();
            f.size.height = mainBtn_->frame().size.height + listHeight_;
            floatView_->setFrame(f);
            arrowMark_->setTransform(CGAffineTransformMakeRotation(kMenuPi));
            CGRect list = optionsList_->frame();
            list.size.height = listHeight_;
            optionsList_->setFrame(list);
        },
        [weak](bool) {
            auto menu = weak.lock();
            if (!menu) return;
            if (auto d = menu->delegate()) d->dropdownMenuDidShow(*menu);
        });
    // This is what clickMainBtn reads. It is set here and not in the completion block, so a tap
    // during the opening already counts as closing.
    mainBtn_->setSelected(true);
}

void QDMDropdownMenu::hideDropDown() {
    if (auto d = delegate()) d->dropdownMenuWillHidden(*this);
    std::weak_ptr<QDMDropdownMenu> weak = std::static_pointer_cast<QDMDropdownMenu>(shared_from_this());
    UIView::animateWithDurationAnimationsCompletion(
        animateTime(),
        [this] {
            arrowMark_->setTransform(CGAffineTransformIdentity);
            CGRect f = floatView_->frame();
            // Only the floating view shrinks here; the list keeps its height, so its rows stay
            // drawn until they are clipped away.
            f.size.height = mainBtn_->frame().size.height;
            floatView_->setFrame(f);
        },
        [weak](bool) {
            auto menu = weak.lock();
            if (!menu) return;
            CGRect list = menu->optionsList_->frame();
            menu->optionsList_->setFrame(CGRectMake(list.origin.x, list.origin.y, menu->frame().size.width, 0));
            // The bounds have a zero origin, so the view lands at the menu's top left corner when
            // it is added back.
            menu->floatView_->setFrame(menu->floatView_->bounds());
            menu->addSubview(menu->floatView_);
            // The cover may already be gone if hideDropDown ran twice or without an opening.
            if (menu->coverView_) menu->coverView_->removeFromSuperview();
            menu->coverView_.reset();
            // Cleared once the view is back, so layout keeps off until then and the delegate finds
            // the menu closed.
            menu->isOpened_ = false;
            if (auto d = menu->delegate()) d->dropdownMenuDidHidden(*menu);
        });
    mainBtn_->setSelected(false);
}

void QDMDropdownMenu::clickMainBtn(const std::shared_ptr<UIButton>& button) {
    if (button && button->isSelected()) hideDropDown();
    else showDropDown();
}

// --- the list --------------------------------------------------------------------------------

int64_t QDMDropdownMenu::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    auto source = dataSource();
    return source ? int64_t(source->numberOfOptionsInDropdownMenu(*this)) : 0;
}

// The height comes from the source and not from cellHeights_, so the source has to answer as it
// did in showDropDown, or the list's height will not fit its rows.
CGFloat QDMDropdownMenu::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPathRef& indexPath) {
    auto source = dataSource();
    return source ? source->dropdownMenuHeightForOptionAtIndex(*this, uint64_t(indexPath->row())) : 0;
}

std::shared_ptr<UITableViewCell> QDMDropdownMenu::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                 const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    // Fonts, colours and alignment are set only when a cell is made; a reused one keeps them and
    // gets just its text, icon and frames below.
    if (!cell) {
        cell = make<UITableViewCell>();
        cell->initWithStyleReuseIdentifier(UITableViewCellStyleDefault, Value(kCellIdentifier));
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
        cell->setBackgroundColor(optionBgColor());
        auto label = makeView<UILabel>();
        label->setTag(kOptionLabelTag);
        label->setFont(optionFont());
        label->setTextColor(optionTextColor());
        label->setNumberOfLines(optionNumberOfLines());
        label->setTextAlignment(NSTextAlignment(optionTextAlignment()));
        cell->contentView()->addSubview(label);
        auto icon = makeView<UIImageView>();
        icon->setTag(kOptionIconTag);
        cell->contentView()->addSubview(icon);
        auto line = makeView<UIView>(CGRectMake(0, 0, cell->frame().size.width, 0.5));
        line->setBackgroundColor(optionLineColor());
        cell->contentView()->addSubview(line);
    }
    const auto row = size_t(indexPath->row());
    // Heights are read back in single precision, as they were stored for the rows.
    const CGFloat h = row < cellHeights_.size() ? CGFloat(float(cellHeights_[row])) : 0;
    const CGFloat w = frame().size.width;
    const CGSize iconSize = optionIconSize();
    auto source = dataSource();
    if (auto label = std::dynamic_pointer_cast<UILabel>(cell->viewWithTag(kOptionLabelTag))) {
        label->setText(source ? source->dropdownMenuTitleForOptionAtIndex(*this, row) : Value());
        // With w at 200 and an icon 20 wide, the label is 150 wide and ends at 165; the icon
        // starts at 172.5.
        label->setFrame(CGRectMake(15, 0, w - 15 - iconSize.width - 15, h));
    }
    if (auto icon = std::dynamic_pointer_cast<UIImageView>(cell->viewWithTag(kOptionIconTag))) {
        if (source) icon->setImage(source->dropdownMenuIconForOptionAtIndex(*this, row));
        icon->setFrame(
            CGRectMake(w - 7.5 - iconSize.width, (h - iconSize.height) * 0.5, iconSize.width, iconSize.height));
    }
    return cell;
}

void QDMDropdownMenu::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) {
    auto cell = tableView.cellForRowAtIndexPath(indexPath);
    auto label = cell ? std::dynamic_pointer_cast<UILabel>(cell->viewWithTag(kOptionLabelTag)) : nullptr;
    // The title is taken from the row's label, not from the source; with no cell or label it is an
    // empty Value.
    const Value text = label ? label->text() : Value();
    setTitle(text);
    if (auto d = delegate()) d->dropdownMenuDidSelectOptionAtIndexOptionTitle(*this, uint64_t(indexPath->row()), text);
    hideDropDown();
}

// In UIKit labels and image views take no touches by default, so a tap on them lands on the cell's
// content view. Refusing it here leaves the touch to the table, which selects the row. A touch
// with no view is accepted.
bool QDMDropdownMenu::gestureRecognizerShouldReceiveTouch(UIGestureRecognizer&, UITouch& touch) {
    auto view = touch.view();
    return !(view && view->className() == "UITableViewCellContentView");
}

// The name "clickMainBtn:" must stay spelled as initViews passes it to the button.
RT_REGISTER(QDMDropdownMenu, RT_OP("clickMainBtn:", &QDMDropdownMenu::clickMainBtn),
            RT_OP("showDropDown", &QDMDropdownMenu::showDropDown),
            RT_OP("hideDropDown", &QDMDropdownMenu::hideDropDown),
            RT_OP("reloadOptionsData", &QDMDropdownMenu::reloadOptionsData));
RT_CLASS_DEFINED(QDMDropdownMenu)
