// The shared screens: the forced-update view, the game-over view and the
// base page's navigation bar.
#include "channel/core/ZQSdkInitUtil.h"
#include "channel/screens/ZQBaseVC.h"
#include "channel/screens/ZQGameOverView.h"
#include "channel/screens/ZQUpdateView.h"
#include "channel/screens/contactsheet/ScreensContactSheet.h"
#include "uikit/widgets/DUVWindowManager.h"
#include "uikit/widgets/UIImage+ZQColor.h"
#include "uikit/widgets/ZQNavigationController.h"

namespace {

void addUpdateView(ScreensContactSheet& s) {
    s.freshScreen();
    // The address is set before the view is asked for, and emptied at the end so that later
    // screens do not start with an update waiting.
    ZQSdkInitUtil::sharedInstance()->setUpdateUrl(Value("https://update.channel.test/sdk"));
    ZQSdkInitUtil::sharedInstance()->showAlterView();
    s.addScreen("ZQUpdateView over the game (start-up)");
    // showAlterView hands no view back here, so the card is looked up by type among the window's
    // subviews; with none there, only the whole screen is drawn.
    for (auto& view : s.gameWindow->subviews())
        if (auto update = std::dynamic_pointer_cast<ZQUpdateView>(view)) s.addView("ZQUpdateView card", *update);
    ZQSdkInitUtil::sharedInstance()->setUpdateUrl(Value());
}

// The turn to portrait comes before the screen's bounds are read, so that the cover is made in the
// turned size.
void addGameOverView(ScreensContactSheet& s, bool portrait) {
    s.freshScreen();
    if (portrait) s.portrait();
    auto cover = makeView<ZQGameOverView>(UIScreen::mainScreen()->bounds());
    DUVWindowManager::topWindow()->addSubview(cover);
    s.addScreen(portrait ? "ZQGameOverView, portrait" : "ZQGameOverView over the game");
}

// A page pushed on the SDK's navigation controller, as the login card's
// agreement pages and the pay pages are.
std::shared_ptr<ZQBaseVC> pushedPage(ScreensContactSheet& s) {
    s.freshScreen();
    auto root = make<UIViewController>();
    root->init();
    auto navigation = make<ZQNavigationController>();
    navigation->initWithRootViewController(root);
    s.gameWindow->setRootViewController(navigation);
    auto page = make<ZQBaseVC>();
    page->init();
    page->view()->setBackgroundColor(UIColor::whiteColor());
    // Pushed above an empty root, so there is a page to go back to and the bar has its back
    // button. Without animation, the page is in place at once.
    navigation->pushViewControllerAnimated(page, false);
    s.wait(1);
    return page;
}

void addBasePages(ScreensContactSheet& s) {
    auto page = pushedPage(s);
    page->setTitle(Value("用户协议"));
    s.addScreen("ZQBaseVC: back button and title");
    // A new page, so the text title set above does not mix with the image title.
    page = pushedPage(s);
    page->SetBarTitleViewWithTitleImage(Value("钱包"), UIImage_ZQColor::sdkImageNamed("zq_update_btn.png"));
    s.addScreen("ZQBaseVC: image and title");
}

}  // namespace

void addBaseViews(ScreensContactSheet& s) {
    addUpdateView(s);
    addGameOverView(s, false);
    // The upright picture is added only for sheets that draw portrait.
    if (s.drawsPortrait()) addGameOverView(s, true);
    addBasePages(s);
}
