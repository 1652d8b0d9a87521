/*
 * Shows one comment's replies as a paged table between the navigation bar and an input bar, with
 * the comment itself as the table's header. Loading the view already asks for the first page, so
 * headModel must be set before that; the frames wait for viewDidAppear, where the safe area is
 * read. Each load carries the ListLoad from beginListLoad to its reply, which ends in
 * takeListReply or failListLoad unless the load was superseded meanwhile. Posting hands the text
 * and the comment's id to ZQPingComments and leaves the rows alone.
 */
#include "channel/usercenter/community/ZQPingTwoVC.h"

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/usercenter/community/ZQPingComments.h"
#include "channel/usercenter/community/ZQPingTwoCell.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIView+Extension.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIWindow.h"

// Works only while a shared_ptr owns the page: shared_from_this throws std::bad_weak_ptr
// otherwise, so a constructor cannot use it.
std::shared_ptr<ZQPingTwoVC> ZQPingTwoVC::self() { return std::static_pointer_cast<ZQPingTwoVC>(shared_from_this()); }

bool ZQPingTwoVC::hasBottomInset() {
    auto key = UIApplication::sharedApplication()->keyWindow();
    return DeviceProfile::shared()->systemVersionFloat() >= 11.0 && key && key->safeAreaInsets().bottom > 0;
}

void ZQPingTwoVC::viewDidLoad() {
    ZQRefreshViewController::viewDidLoad();
    initUI();
}

void ZQPingTwoVC::initUI() {
    navTitleL()->setText(Value("评论"));
    navTitleL()->sizeToFit();
    tableView()->registerNibForCellReuseIdentifier(
        UINib::nibWithNibNameBundle(kCellID, NSString_URLEncode::getSdkBundle()), kCellID);
    tableView()->setRowHeight(UITableViewAutomaticDimension);
    // Called directly, as no pull-down triggers it. The nib is registered before this, since the
    // rows of the reply are dequeued by its identifier.
    tableViewDidTriggerHeaderRefresh();
    view()->addSubview(inputView());
}

void ZQPingTwoVC::viewDidAppear(bool animated) {
    ZQRefreshViewController::viewDidAppear(animated);
    // Clear of the home indicator where the page reaches it: the page's own
    // bottom inset (34 in portrait, 21 in landscape, none above a tab bar).
    const CGFloat inset = hasBottomInset() ? view()->safeAreaInsets().bottom : 0;
    const CGRect b = view()->bounds();
    const CGFloat h = inputView()->heightThatFits();
    // The bar is placed before the table, whose height is taken from the bar's top. In a view 844
    // points high with an inset of 34, a bar of 44 starts at 766, and a table starting at 91 is
    // then 675 high.
    inputView()->setFrame(CGRectMake(0, b.size.height - h - inset, b.size.width, h));
    const CGFloat top = CGRectGetMinY(ZQSuPages::roomUnderBars(*this));
    tableView()->setFrame(CGRectMake(0, top, b.size.width, inputView()->frame().origin.y - top));
    if (auto head = headView()) tableView()->setTableHeaderView(head);
}

std::shared_ptr<ZQPingTwoHead> ZQPingTwoVC::headView() {
    // Built once: a headModel set after that does not reach the head, and without a model the head
    // gets no height. A nib that fails to load is not remembered, so the next call tries again.
    if (!headView_) {
        headView_ =
            std::dynamic_pointer_cast<ZQPingTwoHead>(UIView_Extension::ViewFromXib(ZQPingTwoHead::staticClass()));
        if (!headView_) return nullptr;
        auto model = headModel();
        headView_->setFrame(CGRectMake(0, 0, view()->bounds().size.width, model ? model->headH() : 0));
        headView_->setModel(model);
        headView_->setMyVC(self());
    }
    return headView_;
}

std::shared_ptr<ZQInputView> ZQPingTwoVC::inputView() {
    if (!inputView_) inputView_ = ZQPingComments::makeInputBar(std::static_pointer_cast<ZQInputViewDelegate>(self()));
    return inputView_;
}

std::shared_ptr<ZQPingModel> ZQPingTwoVC::modelAt(size_t row) { return ZQPingComments::modelAt(dataSource(), row); }

// --- the list --------------------------------------------------------------------------------------

void ZQPingTwoVC::tableViewDidTriggerHeaderRefresh() { load(true); }

void ZQPingTwoVC::tableViewDidTriggerFooterRefresh() { load(false); }

void ZQPingTwoVC::load(bool isHeader) {
    auto share = ShareVale::sharedInstance();
    const ListLoad load = beginListLoad(isHeader);
    auto model = headModel();
    const Value parameters = Value::dictionary({{"appid", share->appID()},
                                                {"gid", share->gameID()},
                                                {"username", share->userName()},
                                                {"cpsId", share->chanelid()},
                                                {"comments_id", model ? model->Id() : Value()},
                                                {"pagecode", Value(int64_t{load.asked})}});
    std::weak_ptr<ZQPingTwoVC> weak = self();
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Sdkcomments/listscomments", parameters,
        [weak, load](const Value& reply) {
            auto me = weak.lock();
            // A superseded load is dropped without ending anything, since the list's state now
            // belongs to the newer load.
            if (!me || me->isSuperseded(load)) return;
            if (!reply.isDictionary()) {
                NSLog("ZQPingTwoVC: the reply is no dictionary; no rows taken");
                me->failListLoad(load);
                return;
            }
            // Only a first page is stopped by its status. A next page goes on to takeListReply
            // whatever its "a" says, and shows no message.
            if (load.isHeader && reply["a"].integerValue() != 1) {
                DUVMessage::showMessageWithSuperView(ZQSuPages::refusalMessage(reply), me->view());
                me->failListLoad(load);
                return;
            }
            Value data = reply["c"];
            if (!data.isDictionary()) {
                NSLog("ZQPingTwoVC: the reply's \"c\" is no dictionary; no rows taken");
                // Going on with an empty dictionary lets takeListReply finish the load as it does
                // for other replies.
                data = Value::dictionary({});
            }
            me->takeListReply(data, load, ZQPingComments::modelOfRow);
        },
        [weak, load](const Value&) {
            if (auto me = weak.lock()) me->failListLoad(load);
        });
}

int64_t ZQPingTwoVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource().size());
}

std::shared_ptr<UITableViewCell> ZQPingTwoVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                             const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kCellID, indexPath);
    if (auto row = std::dynamic_pointer_cast<ZQPingTwoCell>(cell)) {
        // A dequeued cell may have shown another reply before, so both values are set on every
        // pass.
        row->setModel(modelAt(static_cast<size_t>(indexPath->row())));
        row->setMyVC(self());
    }
    return cell;
}

// --- posting ---------------------------------------------------------------------------------------

void ZQPingTwoVC::inputViewDidClickSendButton(ZQInputView& bar) { doCommitWithText(ZQPingComments::takeText(bar)); }

void ZQPingTwoVC::doCommitWithText(const std::string& text) {
    auto model = headModel();
    ZQPingComments::commit(self(), text, model ? model->Id() : Value());
}

RT_REGISTER(ZQPingTwoVC);
RT_CLASS_DEFINED(ZQPingTwoVC)
