/*
 * Loads the coupon rows into the data source kept by the refresh base class, shows them, and posts
 * claims whose success loads the list again. The first load, started at the end of initUI, and the
 * reloads after a claim both go through tableViewDidTriggerHeaderRefresh. A coupon therefore folds
 * away because the server's new list marks it claimed, never by a local change to its row. Row
 * claims and the claim of all share one sender, claim, but keep separate in-flight marks, so
 * neither blocks the other. Network callbacks hold the page weakly and do nothing once it is gone.
 */
#include "channel/usercenter/ZQSuCouponVC.h"

#include <algorithm>

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/ZQOpenURL.h"
#include "channel/usercenter/ZQSuCouponCell.h"
#include "channel/usercenter/ZQSuMyCouponVC.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/views/DUVMessage.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

namespace {
constexpr const char* kCouponCellID = "ZQSuCouponCell";

// The sub-account chosen, when there is one (no key otherwise).
void addSubAccount(std::vector<std::pair<Value, Value>>& entries) {
    // The id is passed on as the Value it is, not turned to text, so a numeric id stays a number
    // in the request.
    if (const Value sub = ShareVale::sharedInstance()->xiaohao_id()) entries.emplace_back(Value("xiaohao_id"), sub);
}
}  // namespace

void ZQSuCouponVC::viewDidLoad() {
    ZQRefreshViewController::viewDidLoad();
    initUI();
}

// Ends by starting the first load, so calling it a second time sends another list request.
void ZQSuCouponVC::initUI() {
    navTitleL()->setText(Value("抵扣券领取"));
    navTitleL()->sizeToFit();
    // The holder takes the button's own bounds, 80 x 25 at (0, 0), so the button fills it exactly.
    auto holder = makeView<UIView>(navBtn()->bounds());
    holder->addSubview(navBtn());
    auto item = make<UIBarButtonItem>();
    item->initWithCustomView(holder);
    navigationItem()->setRightBarButtonItem(item);
    view()->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(245 / 255.0, 245 / 255.0, 245 / 255.0, 1));
    tableView()->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(245 / 255.0, 245 / 255.0, 245 / 255.0, 1));
    // Registered before the load below: the cell method dequeues by index path, which needs a
    // known identifier.
    tableView()->registerNibForCellReuseIdentifier(
        UINib::nibWithNibNameBundle(kCouponCellID, NSString_URLEncode::getSdkBundle()), kCouponCellID);
    tableViewDidTriggerHeaderRefresh();
}

void ZQSuCouponVC::viewWillLayoutSubviews() {
    ZQRefreshViewController::viewWillLayoutSubviews();
    // The scene's head is the table's header: it scrolls away with the list,
    // which so gets the room under the navigation bar down to the banner
    // (two whole coupons even on a landscape screen). The banner stays above
    // the home indicator.
    const CGRect room = ZQSuPages::roomUnderBars(*this);
    // The lower edge is the nearer of two limits. With a view 800 high, a bottom inset of 34 and a
    // room ending at 800, it is min(800, 766) = 766.
    CGFloat top = CGRectGetMinY(room),
            bottom = std::min(CGRectGetMaxY(room), CGRectGetMaxY(view()->bounds()) - view()->safeAreaInsets().bottom);
    if (auto head = headView()) {
        const CGRect frame = CGRectMake(0, 0, room.size.width, head->frame().size.height);
        // Setting a table header can itself cause another layout pass, so it is done only when the
        // header view or its frame differs from what is wanted.
        if (tableView()->tableHeaderView() != head || !CGRectEqualToRect(head->frame(), frame)) {
            head->setFrame(frame);
            tableView()->setTableHeaderView(head);  // set again: the table takes its new size
        }
    }
    if (auto foot = footView()) {
        const CGFloat height = foot->frame().size.height;
        // The clamp keeps the table's height from going negative. With top 64, bottom 100 and a
        // banner 72 high, 28 is raised to 64: the table gets height 0 and the banner starts at 64.
        bottom = std::max(top, bottom - height);
        foot->setFrame(CGRectMake(0, bottom, room.size.width, height));
    }
    tableView()->setFrame(CGRectMake(0, top, room.size.width, bottom - top));
}

std::shared_ptr<UIButton> ZQSuCouponVC::navBtn() {
    if (!navBtn_) {
        navBtn_ = makeView<UIButton>(CGRectMake(0, 0, 80, 25));
        navBtn_->setTitleForState(Value("我的抵扣券"), UIControlStateNormal);
        navBtn_->titleLabel()->setFont(UIFont::systemFontOfSize(14));
        navBtn_->setTitleColorForState(UIColor::darkGrayColor(), UIControlStateNormal);
        // The action is given by name and must match the name registered at the end of the file.
        // shared_from_this also needs a page already owned by a shared_ptr, so this cannot run in
        // a constructor.
        navBtn_->addTargetActionForControlEvents(shared_from_this(), "goToMyCouponVC", UIControlEventTouchUpInside);
    }
    return navBtn_;
}

void ZQSuCouponVC::goToMyCouponVC() {
    auto page = make<ZQSuMyCouponVC>();
    page->init();
    // Without a navigation controller the new page is simply dropped.
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(page, true);
}

void ZQSuCouponVC::goToBox() { ZQOpenURL::openInSystem(ShareVale::sharedInstance()->iosWapBoxUrl(), "ZQSuCouponVC"); }

std::shared_ptr<ZQSuCouponModel> ZQSuCouponVC::modelAt(size_t row) {
    // Index path rows are cast to size_t by the callers, so a negative row becomes a huge one and
    // ends here as null too. Callers treat null as a row with no coupon.
    if (row >= dataSource().size()) return nullptr;
    return dataSource()[row].as<ZQSuCouponModel>();
}

void ZQSuCouponVC::tableViewDidTriggerHeaderRefresh() {
    auto share = ShareVale::sharedInstance();
    std::vector<std::pair<Value, Value>> entries = {{Value("username"), share->userName()},
                                                    {Value("type"), Value("ios")},
                                                    {Value("cpsId"), share->chanelid()},
                                                    {Value("gid"), share->gameID()}};
    addSubAccount(entries);
    // The token names this load. Both callbacks hand it back, so an answer can be told from that
    // of a later load.
    const ListLoad load = beginListLoad(true);
    std::weak_ptr<ZQSuCouponVC> weak = std::static_pointer_cast<ZQSuCouponVC>(shared_from_this());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Sdkdetailxiaov2/couponlists", Value::dictionaryFromEntries(std::move(entries)),
        [weak, load](const Value& reply) {
            auto self = weak.lock();
            // A late answer to a superseded load is dropped before any message is shown, so it can
            // neither replace newer rows nor raise a stale toast.
            if (!self || self->isSuperseded(load)) return;
            // The dictionary test comes first because the lines after it read the reply by key.
            if (!reply.isDictionary() || reply["a"].integerValue() != 1) {
                const std::string said = reply.isDictionary() ? NSString_URLEncode::textString(reply["b"]) : "";
                DUVMessage::showMessageWithSuperView(Value(said.empty() ? "服务器错误" : said), self->view());
                self->failListLoad(load);
                return;
            }
            // A success without a usable "c" is still a success: {"a":1} gives a null data here,
            // which becomes an empty list below and clears the rows.
            const Value data = reply["c"].isDictionary() ? reply["c"]["data"] : Value();
            if (!data.isArray()) NSLog("ZQSuCouponVC: the coupon list is no list; no coupons shown");
            // One page: nothing more to load.
            const Value page = Value::dictionary({{"lists", data.isArray() ? data : Value::array({})},
                                                  {"now_page", Value(int64_t{1})},
                                                  {"total_page", Value(int64_t{1})}});
            // A row the model cannot be made from becomes a null Value and gets no place in the
            // list: [1, "x", null, {...}] ends as one row.
            self->takeListReply(page, load, [](const Value& row) {
                auto model = ZQSuCouponModel::withRow(row);
                return model ? Value::object(model) : Value();
            });
        },
        [weak, load](const Value&) {
            if (auto self = weak.lock()) self->failListLoad(load);
        });
}

int64_t ZQSuCouponVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource().size());
}

std::shared_ptr<UITableViewCell> ZQSuCouponVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPathRef& indexPath) {
    // A reused cell may still carry the hidden flag of another row, so the flag is set both ways
    // below, not just switched on.
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kCouponCellID, indexPath);
    auto model = modelAt(static_cast<size_t>(indexPath->row()));
    // A claimed coupon keeps its row, folded away.
    cell->setHidden(!model || model->isGet());
    if (auto row = std::dynamic_pointer_cast<ZQSuCouponCell>(cell); row && model && !model->isGet())
        row->setModel(model);
    return cell;
}

CGFloat ZQSuCouponVC::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPathRef& indexPath) {
    auto model = modelAt(static_cast<size_t>(indexPath->row()));
    // The same condition hides the cell in tableViewCellForRowAtIndexPath; change both together,
    // or a blank gap or a squashed cell appears.
    return !model || model->isGet() ? 0 : kRowHeight;
}

void ZQSuCouponVC::tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef& indexPath) {
    auto model = modelAt(static_cast<size_t>(indexPath->row()));
    if (!model || model->isGet()) return;
    // This text is both the cid sent and the key in claiming_. Rows with equal text, two without a
    // cid for instance, share one mark, so a claim of one holds back taps on the other.
    const std::string cid = NSString_URLEncode::textString(model->cid());
    if (claiming_.count(cid)) return;  // its answer is still to come
    std::vector<std::pair<Value, Value>> entries = {{Value("cid"), Value(cid)},
                                                    {Value("username"), ShareVale::sharedInstance()->userName()}};
    addSubAccount(entries);
    // Marked before sending, so the answer finds a mark to remove however soon it comes.
    claiming_.insert(cid);
    claim("Sdkdetailxiaov2/getcoupon", Value::dictionaryFromEntries(std::move(entries)), cid);
}

void ZQSuCouponVC::getAllCoupons() {
    if (claimingAll_) return;
    auto share = ShareVale::sharedInstance();
    std::vector<std::pair<Value, Value>> entries = {{Value("gid"), share->gameID()},
                                                    {Value("username"), share->userName()}};
    addSubAccount(entries);
    claimingAll_ = true;
    claim("Sdkdetailxiaov2/getcouponall", Value::dictionaryFromEntries(std::move(entries)), std::nullopt);
}

void ZQSuCouponVC::claim(const char* route, const Value& parameters, const std::optional<std::string>& cid) {
    std::weak_ptr<ZQSuCouponVC> weak = std::static_pointer_cast<ZQSuCouponVC>(shared_from_this());
    // Both callbacks run this first. It lifts the in-flight mark whatever the outcome; a path that
    // skipped it would leave the row or the button dead for the life of the page.
    auto done = [weak, cid]() -> std::shared_ptr<ZQSuCouponVC> {
        auto self = weak.lock();
        if (!self) return nullptr;
        // Tests whether there is a cid, not whether it has text: an optional holding "" still
        // counts as a single coupon.
        if (cid) self->claiming_.erase(*cid);
        else self->claimingAll_ = false;
        return self;
    };
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        route, parameters,
        [done](const Value& reply) {
            auto self = done();
            if (!self) return;
            if (!reply.isDictionary()) {
                NSLog("ZQSuCouponVC: the claim reply is no dictionary");
                DUVMessage::showMessageWithSuperView(Value("服务器错误"), self->view());
                return;
            }
            if (reply["a"].integerValue() != 1) {
                DUVMessage::showMessageWithSuperView(ZQSuPages::refusalMessage(reply), self->view());
                return;
            }
            DUVMessage::showMessageWithSuperView(Value("领取成功"), self->view());
            self->tableViewDidTriggerHeaderRefresh();
        },
        [done](const Value&) {
            if (auto self = done()) DUVMessage::showMessageWithSuperView(Value("服务器错误"), self->view());
        });
}

void ZQSuCouponVC::showSubPicker() {
    if (picker_ && picker_->superview()) return;
    // The picker is kept between showings. If the nib gives none, the member stays null and the
    // next call tries again.
    if (!picker_) picker_ = ZQSuCouponSubView::fromNib();
    if (!picker_) return;
    // Over the whole centre, the bars included: under a live navigation bar
    // its back would pop the page and leave the backdrop behind.
    auto tabs = tabBarController();
    auto navigation = navigationController();
    auto host = tabs ? tabs->view() : navigation ? navigation->view() : view();
    auto backdrop = makeView<UIView>(host->bounds());
    backdrop->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.5));
    backdrop->setAutoresizingMask(
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    // Centres the picker at its own size: 300 x 400 in a host of 400 x 800 starts at (50, 200).
    // The flexible margins below keep it centred when the host is resized.
    const CGSize size = picker_->frame().size;
    picker_->setFrame(CGRectMake((host->bounds().size.width - size.width) / 2,
                                 (host->bounds().size.height - size.height) / 2, size.width, size.height));
    picker_->setAutoresizingMask(
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                        UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin));
    backdrop->addSubview(picker_);
    host->addSubview(backdrop);
    std::weak_ptr<ZQSuCouponVC> weak = std::static_pointer_cast<ZQSuCouponVC>(shared_from_this());
    // The page owns the picker and the picker keeps this block, so a strong capture of the page
    // would be a cycle that frees neither.
    picker_->setDidGetBlock([weak] {
        if (auto self = weak.lock()) self->tableViewDidTriggerHeaderRefresh();
    });
    // Set before loadData, so that the load starts with no single coupon chosen.
    picker_->setCid(Value());
    picker_->loadData();
}

std::shared_ptr<ZQSuCouponSubView> ZQSuCouponVC::subPicker() const {
    // picker_ stays set after the picker is closed; having a superview is what tells that it is on
    // screen.
    return picker_ && picker_->superview() ? picker_ : nullptr;
}

// These strings are looked up at run time, so renaming a method without its string still compiles
// but breaks the control that names it.
RT_REGISTER(ZQSuCouponVC, RT_OP("goToMyCouponVC", &ZQSuCouponVC::goToMyCouponVC),
            RT_OP("getAllCoupons", &ZQSuCouponVC::getAllCoupons), RT_OP("goToBox", &ZQSuCouponVC::goToBox),
            RT_OP("showSubPicker", &ZQSuCouponVC::showSubPicker), RT_OP("_initUI", &ZQSuCouponVC::initUI));
RT_CLASS_DEFINED(ZQSuCouponVC)
