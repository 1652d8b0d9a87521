/*
 * Gives a page its navigation bar furniture and keyboard handling. Loading the view installs the
 * back button, and each appearance makes a fresh title label that setTitle writes to. A title set
 * earlier is parked in pendingTitle_ until that label exists. The image-and-title view takes the
 * same title view slot and carries a tag, by which popAction finds it in the bar and removes it
 * before leaving the page.
 */
#include "channel/screens/ZQBaseVC.h"

#include <utility>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

std::shared_ptr<UILabel> titleLabel(CGRect frame, const Value& text) {
    auto label = makeView<UILabel>(frame);
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setFont(UIFont::boldSystemFontOfSize(20));
    label->setTextColor(UIColor::blackColor());
    // A nil text leaves the label untouched, as when viewWillAppear makes one before its title is
    // known.
    if (!text.isNil()) label->setText(text);
    return label;
}

std::shared_ptr<UIBarButtonItem> barItemWithView(const std::shared_ptr<UIView>& view) {
    auto item = make<UIBarButtonItem>();
    item->initWithCustomView(view);
    return item;
}

}  // namespace

void ZQBaseVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    createLeftItem();
}

void ZQBaseVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    setTitlelable(titleLabel(CGRectMake(0, 0, 95, 30), Value()));
    // Must follow setTitlelable: without a label, setTitle would only park the text again. The
    // exchange leaves pendingTitle_ nil, so a parked title is applied once.
    if (!pendingTitle_.isNil()) setTitle(std::exchange(pendingTitle_, Value()));
    view()->updateConstraintsIfNeeded();
    // Nothing here adjusts scroll-view insets by itself, so there is no
    // automatic adjustment to switch off.
}

void ZQBaseVC::createLeftItem() {
    auto holder = makeView<UIView>(CGRectMake(15, 0, 70, 30));
    holder->setBackgroundColor(UIColor::clearColor());
    auto back = UIButton::buttonWithType(UIButtonTypeCustom);
    back->setFrame(CGRectMake(0, 2, 30, 25));
    back->setImageForState(UIImage_ZQColor::sdkImageNamed("ZQ_nav_back"), UIControlStateNormal);
    back->addTargetActionForControlEvents(shared_from_this(), "popAction", UIControlEventTouchUpInside);
    holder->addSubview(back);
    navigationItem()->setLeftBarButtonItem(barItemWithView(holder));
}

void ZQBaseVC::setTitle(const Value& title) {
    auto label = titlelable();
    if (!label) {
        pendingTitle_ = title;
        // Also clears a title view set earlier, so the item shows none until the label is made.
        navigationItem()->setTitleView(nullptr);
        return;
    }
    label->setText(title);
    navigationItem()->setTitleView(label);
}

void ZQBaseVC::SetBarTitleViewWithTitleImage(const Value& title, const std::shared_ptr<UIImage>& image) {
    auto holder = makeView<UIView>(CGRectMake(0, 0, 120, 30));
    holder->setBackgroundColor(UIColor::clearColor());
    holder->setTag(kBarTitleViewTag);
    auto label = titleLabel(CGRectMake(25, 0, 95, 30), title);
    holder->addSubview(label);
    auto picture = makeView<UIImageView>(CGRectMake(0, 0, 20, 20));
    picture->setImage(image);
    // The picture starts with its centre at y 10, while the 30-point label has its centre at y 15,
    // so the picture moves down to span 5 to 25. Its x stays 0 to 20, which leaves a 5-point gap
    // before the label at 25.
    picture->setCenter(CGPointMake(picture->center().x, label->center().y));
    holder->addSubview(picture);
    if (auto navigation = navigationController()) {
        const CGRect bar = navigation->navigationBar()->frame();
        holder->setCenter(CGPointMake(bar.size.width / 2, bar.size.height / 2));
    }
    navigationItem()->setTitleView(holder);
}

void ZQBaseVC::hiddenNavBar(bool hidden) {
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(hidden);
}

void ZQBaseVC::hiddenLeftBtn() { navigationItem()->setLeftBarButtonItem(barItemWithView(makeView<UIView>())); }

void ZQBaseVC::popAction() {
    hiddenLeftBtn();
    auto navigation = navigationController();
    if (!navigation) return;
    // Taken out of the bar at once, without waiting for the transition to replace it.
    if (auto titleView = navigation->navigationBar()->viewWithTag(kBarTitleViewTag)) titleView->removeFromSuperview();
    if (navigation->viewControllers().size() > 1) navigation->popViewControllerAnimated(true);
    else navigation->dismissViewControllerAnimatedCompletion(true, nullptr);
}

bool ZQBaseVC::textFieldShouldChangeCharactersInRangeReplacementString(const std::shared_ptr<UITextField>& field,
                                                                       NSRange, const std::string& string) {
    // Only a string that is exactly one line break matches; longer text that contains one is
    // accepted.
    if (string != "\n") return true;
    if (field) field->resignFirstResponder();
    return false;
}

bool ZQBaseVC::textFieldShouldBeginEditing(const std::shared_ptr<UITextField>&) { return true; }

std::weak_ptr<UITextFieldDelegate> ZQBaseVC::textFieldDelegate() {
    auto self = std::static_pointer_cast<ZQBaseVC>(shared_from_this());
    // The aliasing pointer shares the page's ownership but points at its delegate part. Returned
    // as a weak_ptr, it does not keep the page alive.
    return std::shared_ptr<UITextFieldDelegate>(self, self.get());
}

void ZQBaseVC::touchesBegan(const UITouchSet&, UIEvent*) {
    // viewIfLoaded avoids building a view merely to end editing in it.
    if (auto page = viewIfLoaded()) page->endEditing(true);
}

// The back button refers to popAction by this registered name, so the string here and the one in
// createLeftItem must change together.
RT_REGISTER(ZQBaseVC, RT_OP("popAction", &ZQBaseVC::popAction), RT_OP("createLeftItem", &ZQBaseVC::createLeftItem),
            RT_OP("hiddenLeftBtn", &ZQBaseVC::hiddenLeftBtn), RT_OP("hiddenNavBar:", &ZQBaseVC::hiddenNavBar));
RT_CLASS_DEFINED(ZQBaseVC)
