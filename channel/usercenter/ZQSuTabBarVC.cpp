/*
 * Assembles the user centre as five tabs, each page inside its own navigation controller, and
 * controls how the centre may be closed. viewDidLoad styles the bar and then builds the tabs once,
 * so a strategy page maker has to be set before the view loads. The task and service tabs are web
 * pages whose addresses are put together from the account data in ShareVale. Closing hinges on
 * isShouldDismiss: logOut sets it before dismissing, while leave does not and relies on its block.
 */
#include "channel/usercenter/ZQSuTabBarVC.h"

#include <algorithm>

#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/usercenter/ZQSuUserVC.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "platform/device/ASIdentifierManager.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/PlistFile.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIBarItem.h"
#include "uikit/widgets/UIColor+XTExtention.h"
#include "uikit/widgets/UIImage+ZQColor.h"
#include "uikit/widgets/ZQNavigationController.h"

namespace {
constexpr const char* kSelectedColour = "#4988FD";

// Returns a reference to one slot, created on first use, so that the setter and addChildVcs work
// on the same maker whatever the order of static initialisation.
ZQSuTabBarVC::PageMaker& strategyTabMaker() {
    static NeverDestroyed<ZQSuTabBarVC::PageMaker> maker;
    return *maker;
}

using ZQSuPages::pageNamed;
using ZQSuPages::storyboard;

std::shared_ptr<UIViewController> webTab(const std::string& name, const std::string& url) {
    auto page = ZQSuWebVC::fromStoryboard();
    if (!page) return pageNamed("ZQSuWebVC");
    page->setName(Value(name));
    page->setUrl(Value(url));
    page->setIsShowSuperVc(false);
    page->setIsShowMore(false);
    return page;
}
}  // namespace

std::string ZQSuTabBarVC::queryValue(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a negative char is not valid for isalnum and would index outside
    // the hex table. Each byte of a multi-byte character is escaped on its own, so "é" (C3 A9)
    // becomes "%C3%A9".
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then low: a space is 0x20, giving 2 and 0, so "%20".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A plist entry that is absent or empty falls back to kDefaultTaskSignKey; the reason for a failed
// read, in `why`, is not reported.
std::string ZQSuTabBarVC::taskSignKey() {
    std::string why;
    const Value settings = PlistFile::readDictionary(NSString_URLEncode::getBundlePath() + "/ZQDeploy.plist", why);
    const std::string key = NSString_URLEncode::textString(settings["taskSignKey"]);
    return key.empty() ? kDefaultTaskSignKey : key;
}

std::string ZQSuTabBarVC::taskPageURL(const std::string& loginTime) {
    auto share = ShareVale::sharedInstance();
    const std::string userName = NSString_URLEncode::textString(share->userName());
    // The digest covers the raw user name, while the query carries the escaped one. The order of
    // the three fields and the loginTime must match what the receiver computes, so the same
    // loginTime string goes into both the digest and the query.
    const std::string sign =
        NSString_URLEncode::md5String("username=" + userName + "&appkey=" + taskSignKey() + "&logintime=" + loginTime);
    const std::string imel = ASIdentifierManager::sharedManager()->advertisingIdentifier().UUIDString();
    return ZQRouteTable::apiBase() + "Agreement/rw?username=" + queryValue(userName) +
           "&device=ios&imel=" + queryValue(imel) +
           "&gameid=" + queryValue(NSString_URLEncode::textString(share->gameID())) +
           "&logintime=" + queryValue(loginTime) + "&sign=" + sign;
}

std::string ZQSuTabBarVC::serviceURL() {
    auto share = ShareVale::sharedInstance();
    // Values are escaped so that one cannot break up the query: a user name "a&b" is sent as
    // "a%26b".
    return ZQRouteTable::apiBase() +
           "sdkservicesdk/sdk_kefu_index?username=" + queryValue(NSString_URLEncode::textString(share->userName())) +
           "&type=ios&cpsId=" + queryValue(NSString_URLEncode::textString(share->chanelid())) +
           "&appid=" + queryValue(NSString_URLEncode::textString(share->appID()));
}

void ZQSuTabBarVC::viewDidLoad() {
    UITabBarController::viewDidLoad();
    auto grey =
        UIImage_ZQColor::imageWithColor(UIColor::colorWithRedGreenBlueAlpha(250 / 255.0, 250 / 255.0, 250 / 255.0, 1));
    auto blue = UIColor_XTExtention::colorWithHexString(kSelectedColour);
    if (DeviceProfile::shared()->systemVersionFloat() >= 15.0) {
        auto appearance = make<UITabBarAppearance>();
        appearance->setBackgroundColor(UIColor::whiteColor());
        appearance->stackedLayoutAppearance()->selected()->setTitleTextAttributes(
            Value::dictionary({{Value(NSForegroundColorAttributeName), Value::object(blue)}}));
        appearance->setShadowImage(grey);
        tabBar()->setStandardAppearance(appearance);
        // From iOS 15 a bar with content scrolled to its edge uses this second appearance and is
        // transparent by default, so both get the same one.
        tabBar()->setScrollEdgeAppearance(appearance);
    } else {
        tabBar()->setBackgroundImage(UIImage_ZQColor::imageWithColor(UIColor::whiteColor()));
        tabBar()->setShadowImage(grey);
        tabBar()->setTintColor(blue);
        view()->setBackgroundColor(UIColor::whiteColor());
    }
    addChildVcs();
}

void ZQSuTabBarVC::viewWillLayoutSubviews() {
    UITabBarController::viewWillLayoutSubviews();
    auto root = view();
    const UIEdgeInsets safe = root->safeAreaInsets();
    // Without side insets the layout of the base class stands. With a width of 812 and insets of
    // 44 on both sides, the bar and the page start at 44 and are 724 wide.
    if (safe.left <= 0 && safe.right <= 0) return;
    const CGRect b = root->bounds();
    auto keepToTheColumn = [&](const std::shared_ptr<UIView>& v) {
        CGRect f = v->frame();
        f.origin.x = b.origin.x + safe.left;
        f.size.width = std::max<CGFloat>(0, b.size.width - safe.left - safe.right);
        // Sets the frame only on a change, so that a layout pass does not keep asking for the next
        // one.
        if (!CGRectEqualToRect(f, v->frame())) v->setFrame(f);
    };
    keepToTheColumn(tabBar());
    if (auto selected = selectedViewController())
        if (auto page = selected->viewIfLoaded(); page && page->superview() == root) keepToTheColumn(page);
}

void ZQSuTabBarVC::setStrategyTabMaker(PageMaker maker) { strategyTabMaker() = std::move(maker); }

void ZQSuTabBarVC::addChildVcs() {
    // The centre owns the home page through its tabs, so blocks holding the centre strongly would
    // keep both alive for good.
    std::weak_ptr<ZQSuTabBarVC> weak = std::static_pointer_cast<ZQSuTabBarVC>(shared_from_this());
    std::shared_ptr<UIViewController> home;
    if (auto board = storyboard()) home = board->instantiateViewControllerWithIdentifier("ZQSuUserVC");
    if (auto user = std::dynamic_pointer_cast<ZQSuUserVC>(home)) {
        user->setLogoutBlock([weak] {
            if (auto self = weak.lock()) self->logOut();
        });
        user->setBackBlock([weak] {
            if (auto self = weak.lock()) self->leave();
        });
    }
    // Reached when the storyboard or its scene is absent; the replacement page gets neither the
    // logout nor the back block.
    if (!home) home = pageNamed("ZQSuUserVC");
    addChildViewControllerWithTitleImageSelectedImage(home, "我的", "zq_tabbar_one0", "zq_tabbar_one1");
    addChildViewControllerWithTitleImageSelectedImage(pageNamed("ZQSuWelfareVC"), "福利", "zq_tabbar_two0",
                                                      "zq_tabbar_two1");
    // The address is built once, with the time at which the tabs are made; switching to the tab
    // later does not renew the login time or the sign.
    addChildViewControllerWithTitleImageSelectedImage(
        webTab("任务", taskPageURL(NSString_URLEncode::getNowTimeTimestamp())), "任务", "zq_tabbar_three0",
        "zq_tabbar_three1");
    std::shared_ptr<UIViewController> strategy;
    // An unset maker and one that returns null end the same way, with the placeholder page, so the
    // tab count stays five.
    if (auto& maker = strategyTabMaker()) strategy = maker();
    if (!strategy) strategy = ZQSuPages::placeholderPage();
    addChildViewControllerWithTitleImageSelectedImage(strategy, "攻略", "zq_tabbar_four0", "zq_tabbar_four1");
    addChildViewControllerWithTitleImageSelectedImage(webTab("客服", serviceURL()), "客服", "zq_tabbar_five0",
                                                      "zq_tabbar_five1");
}

void ZQSuTabBarVC::addChildViewControllerWithTitleImageSelectedImage(const std::shared_ptr<UIViewController>& page,
                                                                     const std::string& title, const std::string& image,
                                                                     const std::string& selectedImage) {
    // The original rendering mode keeps the bar's tint off the icons, so the selected state shows
    // through its own picture. A name without a picture gives a null image, and the tab then has
    // only its title.
    auto original = [](const std::string& name) -> std::shared_ptr<UIImage> {
        auto picture = UIImage_ZQColor::sdkImageNamed(name);
        return picture ? picture->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal) : nullptr;
    };
    page->tabBarItem()->setTitle(Value(title));
    page->tabBarItem()->setImage(original(image));
    page->tabBarItem()->setSelectedImage(original(selectedImage));
    auto navigation = make<ZQNavigationController>();
    navigation->initWithRootViewController(page);
    addChildViewController(navigation);
}

// Lets a call through when something is presented over the centre, or when isShouldDismiss is set.
// A refused call returns silently and its completion is never run.
void ZQSuTabBarVC::dismissViewControllerAnimatedCompletion(bool animated, std::function<void()> completion) {
    if (!presentedViewController() && !isShouldDismiss()) return;
    UITabBarController::dismissViewControllerAnimatedCompletion(animated, std::move(completion));
}

void ZQSuTabBarVC::logOut() {
    // Set before the block runs, so that a dismissal made from within the block passes the check
    // as well.
    setIsShouldDismiss(true);
    auto self = std::static_pointer_cast<ZQSuTabBarVC>(shared_from_this());  // alive through the block
    if (logoutBlock_) logoutBlock_();
    dismissViewControllerAnimatedCompletion(true, nullptr);
}

void ZQSuTabBarVC::leave() {
    // The back block may drop the last outside reference to the centre, and the dismissal after it
    // still reads members.
    auto self = std::static_pointer_cast<ZQSuTabBarVC>(shared_from_this());
    if (backBlock_) backBlock_();
    // Not let through: the back block removes the window the centre is in.
    dismissViewControllerAnimatedCompletion(true, nullptr);
}

RT_REGISTER(ZQSuTabBarVC, RT_OP("addChildVcs", &ZQSuTabBarVC::addChildVcs));
RT_CLASS_DEFINED(ZQSuTabBarVC)
