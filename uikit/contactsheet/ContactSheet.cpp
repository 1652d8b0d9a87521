// The UI kit's contact sheet: every widget and HUD in its main states, each
// tile labelled, drawn into one PNG for a person to look at (a picture
// review, not a test: nothing here checks pixels). Runs on the test fixture
// so the screen, bundle and clock are the tests' own (375 x 667 at scale 2,
// virtual time).
//
// Usage: uikit_contact_sheet <out.png>. Exit status 0 when the sheet was
// written.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIContactSheet.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"
#include "uikit/hud/KPProgressHUD.h"
#include "uikit/hud/ZQProgressHUD.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshAutoNormalFooter.h"
#include "uikit/refresh/ZQRefreshBackNormalFooter.h"
#include "uikit/refresh/ZQRefreshNormalHeader.h"
#include "uikit/widgets/DUVImageTitleBtn.h"
#include "uikit/widgets/KitTestSupport.h"
#include "uikit/widgets/PPButton.h"
#include "uikit/widgets/PPSlideLineButton.h"
#include "uikit/widgets/QDMDropdownMenu.h"
#include "uikit/widgets/UIImage+ZQColor.h"
#include "uikit/widgets/ZQCountDownButton.h"
#include "uikit/widgets/ZQNavigationController.h"
#include "uikit/widgets/ZQProgressDP.h"
#include "uikit/widgets/ZQShowLabel.h"
#include "uikit/widgets/ZQTab.h"
#include "uikit/widgets/ZQWebProgressLayer.h"

namespace {

// Holds the output path between main, which sets it after checking the arguments, and Draw, which
// reads it last, since a gtest body takes no parameters. In between, Draw runs five add methods
// that share one sheet and one current window. Each tile comes about the same way: build the
// widget, bring it into a state, let layout or virtual time settle it, then picture it. A picture
// taken earlier would show a half-finished state.
const char* gOutput = "";  // argv[1], alive for the whole run

// Three fixed options for the dropdown's open state.
class SortOptions : public QDMDropdownMenuDataSource {
public:
    uint64_t numberOfOptionsInDropdownMenu(QDMDropdownMenu&) override { return titles.size(); }
    // One height for every row, so the three titles ask for 3 x 36 = 108 points of open list.
    double dropdownMenuHeightForOptionAtIndex(QDMDropdownMenu&, uint64_t) override { return 36; }
    // The index must be below numberOfOptionsInDropdownMenu; both read the same vector, so adding
    // a title needs no other change.
    Value dropdownMenuTitleForOptionAtIndex(QDMDropdownMenu&, uint64_t index) override { return Value(titles[index]); }
    std::vector<std::string> titles{"Newest", "Most liked", "Most replies"};
};

// Tiles are pictured in two ways: sheet.addScreen takes no view and shows what is on screen, so
// the window must be ready; sheet.addView draws just the view it is given. HUDs, the dropdown and
// the navigation controller use the first, small widgets and refresh components the second.
class ContactSheet : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // KPProgressHUD is driven through static calls, so its state does not belong to this
        // fixture and has to be reset separately.
        KPProgressHUD::resetSharedViewForTesting();
    }

    // A fresh white key window the size of the screen; the previous one is hidden.
    std::shared_ptr<UIWindow> freshWindow() {
        // Empty on the first call, hence the check. Later the old window is hidden before its
        // replacement is made, so that one tile's content does not stay up behind the next.
        if (window_) window_->setHidden(true);
        window_ = makeShownWindow();
        window_->setBackgroundColor(UIColor::whiteColor());
        return window_;
    }

    // A light grey panel holding one small component, for a view tile.
    std::shared_ptr<UIView> panel(CGSize size) {
        auto view = makeView<UIView>(CGRectMake(0, 0, size.width, size.height));
        view->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.93, 1));
        return view;
    }

    // Pictured as it shows in a window after an update pass (labels and
    // button titles are laid out and drawn there).
    void addPanel(const std::string& caption, const std::shared_ptr<UIView>& view) {
        auto window = freshWindow();
        window->addSubview(view);
        updateScreen();
        sheet.addView(caption, *view);
        // Detached so that a caller can add the same panel again: the countdown panel is pictured
        // idle and then once more while counting.
        view->removeFromSuperview();
    }

    // Each row's setter runs on a HUD that is already showing in its own window, so no mode,
    // progress or text carries over from one tile to the next.
    void addZQHUDs() {
        struct State {
            const char* caption;
            std::function<void(ZQProgressHUD&)> set;
        } states[] = {
            {"ZQProgressHUD spinner + label", [](ZQProgressHUD& h) { h.label()->setText(Value("Loading")); }},
            {"ZQProgressHUD pie 0.5",
             [](ZQProgressHUD& h) {
                 h.setMode(ZQProgressHUDModePie);
                 h.setProgress(0.5f);
             }},
            {"ZQProgressHUD bar 0.5",
             [](ZQProgressHUD& h) {
                 h.setMode(ZQProgressHUDModeBar);
                 h.setProgress(0.5f);
             }},
            {"ZQProgressHUD ring 0.5 + details",
             [](ZQProgressHUD& h) {
                 h.setMode(ZQProgressHUDModeRing);
                 h.setProgress(0.5f);
                 h.label()->setText(Value("Uploading"));
                 h.detailsLabel()->setText(Value("3 of 6 files"));
             }},
            {"ZQProgressHUD text only",
             [](ZQProgressHUD& h) {
                 h.setMode(ZQProgressHUDModeText);
                 h.label()->setText(Value("Saved"));
             }},
        };
        for (const auto& state : states) {
            auto window = freshWindow();
            // Without animation the HUD needs no fade-in time, so this loop never advances the
            // clock; a layout pass after the setter is enough.
            auto hud = ZQProgressHUD::showHUDAddedToAnimated(window, false);
            state.set(*hud);
            window->layoutIfNeeded();
            sheet.addScreen(state.caption);
        }
        // Kept out of the table because the setters there take a ZQProgressHUD, while this class
        // is given its text through setLabelText.
        auto window = freshWindow();
        auto second = sd_QHProgressHUD::showHUDAddedToAnimated(window, false);
        second->setLabelText(Value("Second copy"));
        window->layoutIfNeeded();
        sheet.addScreen("sd_QHProgressHUD spinner + label");
    }

    // The shell's styling: black 0.8 bezel, light grey text, radius 10.
    static void styleAsTheShell() {
        KPProgressHUD::setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.8));
        // Components run from 0 to 1, so 240 becomes about 0.94. The ".0" matters: 240 / 255 in
        // integers is 0, which would give black text.
        KPProgressHUD::setForegroundColor(
            UIColor::colorWithRedGreenBlueAlpha(240 / 255.0, 240 / 255.0, 240 / 255.0, 1));
        KPProgressHUD::setCornerRadius(10);
    }

    // Here the functions take no HUD, unlike those in addZQHUDs, because the class is called
    // statically. The message row passes nullptr for the image, leaving just the text.
    void addShellHUDs() {
        struct State {
            const char* caption;
            std::function<void()> show;
        } states[] = {
            {"KPProgressHUD message", [] { KPProgressHUD::showImageStatus(nullptr, Value("获取游戏信息失败！")); }},
            {"KPProgressHUD ring + status", [] { KPProgressHUD::showWithStatus(Value("Loading")); }},
            {"KPProgressHUD progress 0.5", [] { KPProgressHUD::showProgressStatus(0.5f, Value("50%")); }},
            {"KPProgressHUD success", [] { KPProgressHUD::showSuccessWithStatus(Value("Done")); }},
            {"KPProgressHUD error", [] { KPProgressHUD::showErrorWithStatus(Value("Failed")); }},
            {"KPProgressHUD info", [] { KPProgressHUD::showInfoWithStatus(Value("Note")); }},
        };
        for (const auto& state : states) {
            // The show calls take no window, so the result is unused; the call still matters, as
            // it puts a clean white window in place of the last one.
            freshWindow();
            // The order is reset, style, show: each row starts without the previous row's status
            // or progress, and the styling is applied again after the reset and before anything
            // appears.
            KPProgressHUD::resetSharedViewForTesting();
            styleAsTheShell();
            state.show();
            advance(0.2);  // past the fade-in
            sheet.addScreen(state.caption);
        }
        // The last row's HUD is still up at this point. Dismissing it and giving the fade-out a
        // virtual second keeps it out of the tiles that follow.
        KPProgressHUD::dismiss();
        advance(1);
    }

    void addSmallWidgets() {
        auto tabPanel = panel(CGSizeMake(320, 60));
        auto tab = ZQTab::tabWithFrameLineWidthLineColor(CGRectMake(10, 12, 300, 36), 1, UIColor::blueColor());
        // The last two arguments are the title size, 14, and the selected item, 1, counted from 0:
        // "Phone", the second tab.
        tab->setItemsWithTitleNormalItemColorSelectItemColorNormalTitleColorSelectTitleColorTitleTextSizeSelectItemNumber(
            {"Account", "Phone", "Email"}, UIColor::whiteColor(), UIColor::blueColor(), UIColor::blueColor(),
            UIColor::whiteColor(), 14, 1);
        tabPanel->addSubview(tab);
        addPanel("ZQTab, second selected", tabPanel);

        auto countPanel = panel(CGSizeMake(200, 60));
        auto count = makeView<ZQCountDownButton>(CGRectMake(20, 12, 160, 36));
        count->setTitleForState(Value("Get code"), UIControlStateNormal);
        count->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
        count->setBackgroundColor(UIColor::orangeColor());
        countPanel->addSubview(count);
        addPanel("ZQCountDownButton idle", countPanel);
        // Started only after the idle picture has been taken. The second that follows is virtual,
        // so the run does not wait for it.
        count->startWithSecond(60);
        advance(1.0);
        addPanel("ZQCountDownButton counting (1 s in)", countPanel);

        auto slidePanel = panel(CGSizeMake(200, 60));
        auto slide = makeView<PPSlideLineButton>(CGRectMake(20, 12, 160, 36));
        slide->setTitleForState(Value("Send"), UIControlStateNormal);
        slide->setTitleColorForState(UIColor::blackColor(), UIControlStateNormal);
        slide->setLinePosition(PPSlideLinePositionBoth);
        slidePanel->addSubview(slide);
        addPanel("PPSlideLineButton, lines both sides", slidePanel);

        auto imagePanel = panel(CGSizeMake(120, 100));
        auto imageTitle = makeView<DUVImageTitleBtn>(CGRectMake(20, 10, 80, 80));
        imageTitle->setTitleForState(Value("Pay"), UIControlStateNormal);
        imageTitle->setTitleColorForState(UIColor::blackColor(), UIControlStateNormal);
        imageTitle->setImageForState(UIImage_ZQColor::sdkImageNamed("ZQ_nav_back.png"), UIControlStateNormal);
        imageTitle->layoutIfNeeded();
        // Called by hand because the button is built in code, and awakeFromNib is otherwise called
        // when a nib is loaded. The layout pass before it means the image and title have been laid
        // out by then.
        imageTitle->awakeFromNib();
        imagePanel->addSubview(imageTitle);
        addPanel("DUVImageTitleBtn image over title", imagePanel);

        auto ppPanel = panel(CGSizeMake(120, 60));
        auto pp = makeView<PPButton>(CGRectMake(30, 15, 60, 30));
        pp->setTitleForState(Value("Tap"), UIControlStateNormal);
        pp->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
        pp->setBackgroundColor(UIColor::blueColor());
        ppPanel->addSubview(pp);
        addPanel("PPButton", ppPanel);

        auto labelPanel = panel(CGSizeMake(220, 60));
        auto show = makeView<ZQShowLabel>(CGRectMake(10, 10, 200, 40));
        show->setFont(UIFont::systemFontOfSize(15));
        show->setW(200);
        // These 70 characters at 15 points cannot fit on one line of a 200-point label, which is
        // what the tile needs to show the cut after the first line.
        show->setText(Value("A long note that wraps over several lines but shows only its first one"));
        labelPanel->addSubview(show);
        addPanel("ZQShowLabel one line of many", labelPanel);

        // The ring fills the view; the title goes under it, outside the view.
        auto dpPanel = panel(CGSizeMake(200, 140));
        // Centred across the panel, (200 - 80) / 2 = 60, and ending at 10 + 80 = 90, which leaves
        // 50 of the panel's 140 points for the title.
        auto dp = makeView<ZQProgressDP>(CGRectMake(60, 10, 80, 80));
        dpPanel->addSubview(dp);
        dp->showWithTitle(Value("Loading"));
        advance(0.5);
        addPanel("ZQProgressDP dots + title", dpPanel);
        // Dismissed once pictured, so that its animation does not run on while later tiles advance
        // the same clock.
        dp->dismiss();

        auto webPanel = panel(CGSizeMake(375, 40));
        auto bar = ZQWebProgressLayer::layerWithFrame(CGRectMake(0, 0, 375, 4));
        // The bar is a layer and not a view, so it goes into the panel's layer tree instead of
        // through addSubview.
        webPanel->layer()->addSublayer(bar);
        bar->startLoad();
        // Thirty of the bar's own timer ticks, written in terms of kTick so that the bar is caught
        // at the same step if the interval changes.
        advance(30 * ZQWebProgressLayer::kTick);
        addPanel("ZQWebProgressLayer loading", webPanel);
        // Stops the timer, which would otherwise be left to fire whenever a later tile advances
        // the clock.
        bar->closeTimer();
    }

    void addScreens() {
        auto window = freshWindow();
        // Held in a local so that the options stay alive through both pictures, whether or not the
        // menu keeps its data source.
        auto source = std::make_shared<SortOptions>();
        auto menu = makeView<QDMDropdownMenu>(CGRectMake(40, 80, 200, 40));
        menu->setDataSource(source);
        // As the user centre does: every look through its setter.
        menu->setTitle(Value("Sort by"));
        menu->setTitleBgColor(UIColor::colorWithRedGreenBlueAlpha(64 / 255.0, 151 / 255.0, 1, 1));
        menu->setTitleColor(UIColor::whiteColor());
        menu->setTitleFont(UIFont::boldSystemFontOfSize(15));
        menu->setRotateIcon(UIImage_ZQColor::sdkImageNamed("ZQ_nav_back.png"));
        menu->setRotateIconSize(CGSizeMake(12, 12));
        window->addSubview(menu);
        window->layoutIfNeeded();
        sheet.addScreen("QDMDropdownMenu closed");
        menu->showDropDown();
        // Lets the opening animation finish; pictured at once, the list could be missing or partly
        // open.
        advance(1);
        sheet.addScreen("QDMDropdownMenu open");

        window = freshWindow();
        auto root = make<UIViewController>();
        root->init();
        root->view()->setBackgroundColor(UIColor::whiteColor());
        auto nav = make<ZQNavigationController>();
        nav->initWithRootViewController(root);
        // The navigation controller is in the window before the push, so the transition runs on
        // screen. The root below gives the pushed page something to go back to.
        window->setRootViewController(nav);
        auto pushed = make<UIViewController>();
        pushed->init();
        pushed->view()->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.95, 1));
        pushed->setTitle(Value("Details"));
        nav->pushViewControllerAnimated(pushed, true);
        // The push is animated, so the picture has to wait until the transition is over.
        advance(1);
        window->layoutIfNeeded();
        sheet.addScreen("ZQNavigationController pushed");
    }

    // A scroll view filling a fresh window, long enough to pull and push.
    std::shared_ptr<UIScrollView> freshScrollView() {
        auto window = freshWindow();
        auto scroll = makeView<UIScrollView>(window->bounds());
        // Taller than the 667-point screen, leaving 2000 - 667 = 1333 points to scroll.
        scroll->setContentSize(CGSizeMake(375, 2000));
        window->addSubview(scroll);
        // Only the scroll view is returned; its window stays alive through window_ until the next
        // freshWindow call.
        return scroll;
    }

    // Pull-to-refresh headers and footers, each in its idle, pulling and
    // refreshing states (and the footers' no-more-data), pictured alone.
    void addRefreshComponents() {
        // States and captions are matched by index, and the loop below counts to 3, so a new state
        // needs a change in all three places.
        const ZQRefreshState headerStates[] = {ZQRefreshStateIdle, ZQRefreshStatePulling, ZQRefreshStateRefreshing};
        const char* headerCaptions[] = {"ZQRefreshNormalHeader idle", "ZQRefreshNormalHeader pulling",
                                        "ZQRefreshNormalHeader refreshing"};
        for (size_t i = 0; i < 3; ++i) {
            auto scroll = freshScrollView();
            // The block is empty and nothing here ends the refresh, so the refreshing state lasts
            // until the picture is taken.
            auto header = ZQRefreshNormalHeader::headerWithRefreshingBlock(ZQRefreshNormalHeader::staticClass(), [] {});
            UIScrollView_ZQRefresh::setZQ_header(*scroll, header);
            updateScreen();
            // Set directly instead of by dragging, after an update pass with the header attached.
            // The second that follows settles the animations, and another pass brings the result
            // on screen.
            header->setState(headerStates[i]);
            advance(1);
            updateScreen();
            header->setBackgroundColor(UIColor::whiteColor());  // clear in the app; the sheet is dark
            sheet.addView(headerCaptions[i], *header);
        }
        struct FooterState {
            const char* caption;
            // A function and not a state value, because "no more data" is reached through
            // endRefreshingWithNoMoreData, and idle is simply the footer as created.
            std::function<void(ZQRefreshFooter&)> set;
        } footerStates[] = {
            {"idle", [](ZQRefreshFooter&) {}},
            {"refreshing", [](ZQRefreshFooter& f) { f.setState(ZQRefreshStateRefreshing); }},
            {"no more data", [](ZQRefreshFooter& f) { f.endRefreshingWithNoMoreData(); }},
        };
        // Two classes in three states give six tiles, captioned by class name and state, as in
        // "ZQRefreshAutoNormalFooter idle".
        for (Class cls : {ZQRefreshAutoNormalFooter::staticClass(), ZQRefreshBackNormalFooter::staticClass()}) {
            for (const auto& state : footerStates) {
                auto scroll = freshScrollView();
                // The factory is called on the base class; cls decides which kind of footer is
                // made, so both kinds share this loop.
                auto footer = ZQRefreshFooter::footerWithRefreshingBlock(cls, [] {});
                UIScrollView_ZQRefresh::setZQ_footer(*scroll, footer);
                updateScreen();
                state.set(*footer);
                advance(1);
                updateScreen();
                footer->setBackgroundColor(UIColor::whiteColor());
                sheet.addView(NSStringFromClass(cls) + " " + state.caption, *footer);
            }
        }
    }

    // Collects the tiles of all the add methods; nothing reaches the disk until writePNG.
    UIContactSheet sheet{4, 240};
    std::shared_ptr<UIWindow> window_;
};

// The order of calls is the order in which tiles are added: 6 ZQ-style HUDs, 6 shell HUDs, 9 small
// widgets, 3 screens and 9 refresh components, 33 in all.
TEST_F(ContactSheet, Draw) {
    addZQHUDs();
    addShellHUDs();
    addSmallWidgets();
    addScreens();
    addRefreshComponents();
    // A failed write fails the test, which is how it reaches the exit status.
    ASSERT_TRUE(sheet.writePNG(gOutput)) << gOutput;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Checked after InitGoogleTest, which removes the gtest flags it recognises from argv:
    // "--gtest_color=no out.png" still leaves a count of 2, the program and the path.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        // Differs from the 1 that RUN_ALL_TESTS returns on a failure, so a caller can tell wrong
        // usage from a sheet that was not written.
        return 2;
    }
    gOutput = argv[1];
    return RUN_ALL_TESTS();
}
