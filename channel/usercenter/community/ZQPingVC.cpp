/*
 * Drives a paged comment list with a sort choice and a bar for posting. The views are built on
 * first use by their accessors and get their places in layoutPage, which first runs when the page
 * appears. The sort menu and load() share the flag: a choice in the menu sets it, and the next
 * request sends it. A load begins with beginListLoad, whose result travels with the request, so
 * that the reply can be matched to it and then handed to the list base as rows or as a failure.
 */
#include "channel/usercenter/community/ZQPingVC.h"

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/community/ZQPingCell.h"
#include "channel/usercenter/community/ZQPingComments.h"
#include "channel/views/DUVMessage.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/Class.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "uikit/widgets/UIImage+ZQColor.h"

// Needs the page to be owned by a shared_ptr already, so it can't be used from a constructor.
std::shared_ptr<ZQPingVC> ZQPingVC::self() { return std::static_pointer_cast<ZQPingVC>(shared_from_this()); }

void ZQPingVC::viewDidLoad() {
    ZQRefreshViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::clearColor());
    headView()->addSubview(picView());
    // Must come before the refresh below, as load() sends the flag with the first request. 1 is
    // the index of "按热度" in the array that follows.
    setFlag(1);
    // The order matters: an option's index here becomes the flag and so the "px" sent. Swapping
    // the two titles would make each ask for the other's order.
    menuArr_ = {"按时间", "按热度"};
    headView()->addSubview(topView());
    tableView()->registerNibForCellReuseIdentifier(
        UINib::nibWithNibNameBundle(kCellID, NSString_URLEncode::getSdkBundle()), kCellID);
    // Lets each row's height follow from its cell's content, so a long comment gets a taller row
    // than a short one.
    tableView()->setRowHeight(UITableViewAutomaticDimension);
    tableView()->setBackgroundColor(UIColor::clearColor());
    setShowRefreshHeader(true);
    tableViewDidTriggerHeaderRefresh();
    view()->addSubview(inputView());
}

// The first layout happens here, not in viewDidLoad. Until then laidOutSize_ is empty and
// viewWillLayoutSubviews leaves the frames alone.
void ZQPingVC::viewDidAppear(bool animated) {
    ZQRefreshViewController::viewDidAppear(animated);
    layoutPage();
}

void ZQPingVC::viewWillLayoutSubviews() {
    ZQRefreshViewController::viewWillLayoutSubviews();
    // Once shown, a new size (the pager's room on another screen) lays the
    // page out again; the input bar otherwise keeps following the keyboard.
    if (laidOutSize_ && !CGSizeEqualToSize(*laidOutSize_, view()->bounds().size)) layoutPage();
}

// Each step reads frames set before it: the table ends where the input bar begins, the sort bar
// hangs under the banner, and the header's height is the sort bar's lower edge. In a view of 600
// by 300 with a bar 50 high, the bar starts at 250, the banner takes 0 to 44, the sort bar 54 to
// 84, the menu starts at x 504, the header is 84 high and the table 250.
void ZQPingVC::layoutPage() {
    const CGRect b = view()->bounds();
    laidOutSize_ = b.size;
    const CGFloat h = inputView()->heightThatFits();
    inputView()->setFrame(CGRectMake(0, b.size.height - h, b.size.width, h));
    picView()->setFrame(CGRectMake(0, 0, b.size.width, 44));
    topView()->setFrame(CGRectMake(0, CGRectGetMaxY(picView()->frame()) + 10, b.size.width, 30));
    // The menu keeps to the sort bar's right edge, on the page's width.
    menu()->setFrame(CGRectMake(b.size.width - 80 - 16, 0, 80, 30));
    headView()->setFrame(CGRectMake(0, 0, b.size.width, CGRectGetMaxY(topView()->frame())));
    tableView()->setFrame(CGRectMake(0, 0, b.size.width, inputView()->frame().origin.y));
    // Set again so that the table takes the header's new size.
    tableView()->setTableHeaderView(headView());
}

std::shared_ptr<UIView> ZQPingVC::headView() {
    if (!headView_) {
        headView_ = makeView<UIView>(CGRectMake(0, 0, view()->bounds().size.width, 84));
        headView_->setBackgroundColor(UIColor::clearColor());
    }
    return headView_;
}

std::shared_ptr<UIImageView> ZQPingVC::picView() {
    if (!picView_) {
        picView_ = makeView<UIImageView>();
        picView_->setImage(UIImage_ZQColor::sdkImageNamed("zq_tab_ping_topPic.png"));
        picView_->setContentMode(UIViewContentModeScaleAspectFit);
        // An image view ignores touches by default; without this the tap recognizer below would
        // never fire.
        picView_->setUserInteractionEnabled(true);
        picView_->setAccessibilityLabel(Value("评论规则"));
        auto tap = make<UITapGestureRecognizer>();
        // The page owns the banner, which holds the recognizer and its action. A shared pointer
        // captured here would close that circle and keep the page alive.
        std::weak_ptr<ZQPingVC> weak = self();
        tap->addAction([weak](UIGestureRecognizer&) {
            if (auto me = weak.lock()) me->goToRoleVC();
        });
        picView_->addGestureRecognizer(tap);
    }
    return picView_;
}

std::shared_ptr<UIView> ZQPingVC::topView() {
    if (!topView_) {
        topView_ = makeView<UIView>(CGRectMake(0, 0, view()->bounds().size.width, 30));
        auto title = makeView<UILabel>(CGRectMake(16, 0, 100, 30));
        title->setText(Value("游戏点评"));
        title->setTextAlignment(NSTextAlignmentLeft);
        title->setTextColor(UIColor::blackColor());
        title->setFont(UIFont::systemFontOfSizeWeight(15, UIFontWeightMedium));
        topView_->addSubview(title);
        topView_->addSubview(menu());
    }
    return topView_;
}

std::shared_ptr<QDMDropdownMenu> ZQPingVC::menu() {
    if (!menu_) {
        const CGFloat width = UIScreen::mainScreen()->bounds().size.width;
        // Placed by the screen's width only for a start; layoutPage moves it to the right edge of
        // the page's own width.
        menu_ = makeView<QDMDropdownMenu>(CGRectMake(width - 80 - 16, 0, 80, 30));
        menu_->setDataSource(std::static_pointer_cast<QDMDropdownMenuDataSource>(self()));
        menu_->setDelegate(std::static_pointer_cast<QDMDropdownMenuDelegate>(self()));
        menu_->setBackgroundColor(UIColor::clearColor());
        // Matches the flag that viewDidLoad starts with; change the two together, or the menu will
        // name another order than the one loaded.
        menu_->setTitle(Value("按热度"));
        menu_->setTitleFont(UIFont::boldSystemFontOfSize(12));
        menu_->setTitleColor(UIColor::darkGrayColor());
        menu_->setTitleAlignment(NSTextAlignmentLeft);
        menu_->setTitleEdgeInsets({0, 15, 0, 0});
        menu_->setRotateIcon(UIImage_ZQColor::sdkImageNamed("zq_tab_autoArrow.png"));
        menu_->setRotateIconSize(CGSizeMake(15, 15));
        menu_->setOptionFont(UIFont::systemFontOfSize(12));
        menu_->setOptionTextColor(UIColor::darkGrayColor());
        menu_->setOptionBgColor(UIColor::colorWithRedGreenBlueAlpha(240 / 255.0, 240 / 255.0, 240 / 255.0, 1));
        menu_->setOptionLineColor(UIColor::whiteColor());
        menu_->setOptionTextAlignment(NSTextAlignmentCenter);
        menu_->setOptionIconSize(CGSizeMake(1, 1));
    }
    return menu_;
}

std::shared_ptr<ZQInputView> ZQPingVC::inputView() {
    if (!inputView_) inputView_ = ZQPingComments::makeInputBar(std::static_pointer_cast<ZQInputViewDelegate>(self()));
    return inputView_;
}

std::shared_ptr<ZQPingModel> ZQPingVC::modelAt(size_t row) { return ZQPingComments::modelAt(dataSource(), row); }

// --- the list --------------------------------------------------------------------------------------

void ZQPingVC::tableViewDidTriggerHeaderRefresh() { load(true); }

void ZQPingVC::tableViewDidTriggerFooterRefresh() { load(false); }

// Serves both ends of the list: the header asks for the first page, the footer for the following
// one, with the number taken from load.asked. Both callbacks hold the page weakly, so a pending
// request doesn't keep a closed page alive.
void ZQPingVC::load(bool isHeader) {
    auto share = ShareVale::sharedInstance();
    const ListLoad load = beginListLoad(isHeader);
    const Value parameters = Value::dictionary({{"appid", share->appID()},
                                                {"gid", share->gameID()},
                                                {"username", share->userName()},
                                                {"cpsId", share->chanelid()},
                                                {"px", Value(flag())},
                                                {"pagecode", Value(int64_t{load.asked})}});
    std::weak_ptr<ZQPingVC> weak = self();
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Sdkcomments/get", parameters,
        [weak, load](const Value& reply) {
            auto me = weak.lock();
            if (!me || me->isSuperseded(load)) return;
            // Only a header load is tested for "a". For {"a":0,"b":"评论维护中"} it shows the text and
            // returns before takeListReply, which is why the old rows stay. A footer reply is
            // judged by its "c" alone.
            if (load.isHeader && (!reply.isDictionary() || reply["a"].integerValue() != 1)) {
                DUVMessage::showMessageWithSuperView(ZQSuPages::refusalMessage(reply), me->view());
                me->failListLoad(load);
                return;
            }
            Value data = reply.isDictionary() ? reply["c"] : Value();
            if (!data.isDictionary()) {
                NSLog("ZQPingVC: the reply's \"c\" is no dictionary; no rows taken");
                // An empty dictionary stands in, so that takeListReply still runs and concludes
                // the load instead of leaving the header refreshing.
                data = Value::dictionary({});
            }
            me->takeListReply(data, load, ZQPingComments::modelOfRow);
        },
        [weak, load](const Value&) {
            if (auto me = weak.lock()) me->failListLoad(load);
        });
}

int64_t ZQPingVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource().size());
}

std::shared_ptr<UITableViewCell> ZQPingVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                          const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kCellID, indexPath);
    if (auto row = std::dynamic_pointer_cast<ZQPingCell>(cell)) {
        // A dequeued cell may have served another row, so its model and page are set anew each
        // time.
        row->setModel(modelAt(static_cast<size_t>(indexPath->row())));
        row->setMyVC(self());
    }
    return cell;
}

// The replies page is looked up by name at run time. If the class isn't found, the row has no
// model or there is no navigation controller, the tap does nothing.
void ZQPingVC::tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef& indexPath) {
    auto model = modelAt(static_cast<size_t>(indexPath->row()));
    Class cls = NSClassFromString("ZQPingTwoVC");
    if (!model || !cls || !navigationController()) return;
    auto replies = std::dynamic_pointer_cast<UIViewController>(cls->createInstance());
    if (!replies) return;
    replies->init();
    // Set after init() and before the push, so the page has its comment when it is shown. The key
    // is plain text: renaming that property would still compile but break this line.
    replies->setValueForKey(Value::object(model), "headModel");
    navigationController()->pushViewControllerAnimated(replies, true);
}

// --- the sort menu -----------------------------------------------------------------------------------

uint64_t ZQPingVC::numberOfOptionsInDropdownMenu(QDMDropdownMenu&) { return menuArr_.size(); }

double ZQPingVC::dropdownMenuHeightForOptionAtIndex(QDMDropdownMenu&, uint64_t) { return 30; }

Value ZQPingVC::dropdownMenuTitleForOptionAtIndex(QDMDropdownMenu&, uint64_t index) {
    return index < menuArr_.size() ? Value(menuArr_[index]) : Value();
}

// Goes straight to a first-page load with the new flag, without a pull on the header. Choosing the
// current option again reloads too.
void ZQPingVC::dropdownMenuDidSelectOptionAtIndexOptionTitle(QDMDropdownMenu&, uint64_t index, const Value&) {
    setFlag(static_cast<int64_t>(index));
    tableViewDidTriggerHeaderRefresh();
}

// --- posting ---------------------------------------------------------------------------------------

void ZQPingVC::inputViewDidClickSendButton(ZQInputView& bar) { doCommitWithText(ZQPingComments::takeText(bar)); }

// The send button's path has already emptied the bar by now, before the server answers. Empty text
// isn't held back here; it is posted as an empty "content".
void ZQPingVC::doCommitWithText(const std::string& text) { ZQPingComments::commit(self(), text); }

// The title and address are set before the push, so the web page has them when its view is shown.
// Without a navigation controller nothing opens.
void ZQPingVC::goToRoleVC() {
    auto web = ZQSuWebVC::fromStoryboard();
    if (!web || !navigationController()) return;
    web->setName(Value("评论规则"));
    web->setUrl(Value(ZQRouteTable::urlFor("Agreement/yz")));
    web->setIsShowSuperVc(true);
    navigationController()->pushViewControllerAnimated(web, true);
}

RT_REGISTER(ZQPingVC);
RT_CLASS_DEFINED(ZQPingVC)
