/*
 * Loads a list page by page and shows it in a table. Opening the page sets up the title, the bar
 * button and the cell, then asks for the first page; the footer asks for the next. Both go through
 * load(), which takes a ticket from the list base, posts the request and hands the reply's rows
 * back to the base as models, or reports the failure. The table methods read the resulting
 * dataSource(), and a subclass changes route, title and bar button by overriding three virtual
 * methods.
 */
#include "channel/usercenter/ZQSuOrderVC.h"

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/ZQOpenURL.h"
#include "channel/usercenter/ZQSuMyOrderVC.h"
#include "channel/usercenter/ZQSuOrderCell.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/views/DUVMessage.h"
#include "platform/device/DeviceProfile.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarItem.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIWindow.h"
#include "uikit/widgets/UIColor+XTExtention.h"

namespace {
// Names both the nib and the reuse identifier, so registration and dequeuing must agree on it.
constexpr const char* kOrderCellID = "ZQSuOrderCell";
}  // namespace

void ZQSuOrderVC::viewDidLoad() {
    ZQRefreshViewController::viewDidLoad();
    navTitleL()->setText(Value(pageTitle()));
    navTitleL()->sizeToFit();
    if (hasBarButton()) {
        auto holder = makeView<UIView>(navBtn()->bounds());
        holder->addSubview(navBtn());
        auto item = make<UIBarButtonItem>();
        item->initWithCustomView(holder);
        navigationItem()->setRightBarButtonItem(item);
    }
    tableView()->registerNibForCellReuseIdentifier(
        UINib::nibWithNibNameBundle(kOrderCellID, NSString_URLEncode::getSdkBundle()), kOrderCellID);
    tableView()->setRowHeight(kRowHeight);
    // Comes last, since rows can be dequeued only once the nib is registered.
    tableViewDidTriggerHeaderRefresh();
}

void ZQSuOrderVC::viewWillLayoutSubviews() {
    ZQRefreshViewController::viewWillLayoutSubviews();
    // Computed again on each layout pass, so the table follows a change of size or of the bars.
    tableView()->setFrame(ZQSuPages::roomUnderBars(*this));
}

std::shared_ptr<UIButton> ZQSuOrderVC::navBtn() {
    if (!navBtn_) {
        navBtn_ = makeView<UIButton>(CGRectMake(0, 0, 80, 25));
        navBtn_->setTitleForState(Value("我的预约"), UIControlStateNormal);
        navBtn_->titleLabel()->setFont(UIFont::systemFontOfSizeWeight(14, UIFontWeightMedium));
        navBtn_->setTitleColorForState(UIColor_XTExtention::colorWithHexString("#333333"), UIControlStateNormal);
        // The string is the name RT_OP registers for the method at the end of the file; the two
        // must stay equal.
        navBtn_->addTargetActionForControlEvents(shared_from_this(), "goToMyOrderVc", UIControlEventTouchUpInside);
    }
    return navBtn_;
}

void ZQSuOrderVC::goToMyOrderVc() {
    auto page = make<ZQSuMyOrderVC>();
    page->init();
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(page, true);
}

std::shared_ptr<ZQSuOrderModel> ZQSuOrderVC::modelAt(size_t row) {
    // A negative row becomes a huge size_t and is caught here too.
    if (row >= dataSource().size()) return nullptr;
    return dataSource()[row].as<ZQSuOrderModel>();
}

void ZQSuOrderVC::tableViewDidTriggerHeaderRefresh() { load(true); }

void ZQSuOrderVC::tableViewDidTriggerFooterRefresh() { load(false); }

void ZQSuOrderVC::load(bool isHeader) {
    auto share = ShareVale::sharedInstance();
    const ListLoad load = beginListLoad(isHeader);
    const Value parameters = Value::dictionary({{"username", share->userName()},
                                                {"type", "ios"},
                                                {"cpsId", share->chanelid()},
                                                {"pagecode", Value(int64_t{load.asked})}});
    // The handlers hold the page weakly, so a pending request does not keep a closed page alive
    // and a late reply is dropped.
    std::weak_ptr<ZQSuOrderVC> weak = std::static_pointer_cast<ZQSuOrderVC>(shared_from_this());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        route(), parameters,
        [weak, load](const Value& reply) {
            auto me = weak.lock();
            // The ticket tells replies apart: one whose load has been superseded must not touch
            // the list.
            if (!me || me->isSuperseded(load)) return;
            // A reply without "a" counts as accepted; {"a":0} is refused.
            const bool refused = !reply.isDictionary() || (reply["a"] && reply["a"].integerValue() != 1);
            if (refused) {
                // A refused footer load ends without a message.
                if (load.isHeader) {
                    const std::string said = reply.isDictionary() ? NSString_URLEncode::textString(reply["b"]) : "";
                    DUVMessage::showMessageWithSuperView(Value(said.empty() ? "服务器错误" : said), me->view());
                }
                me->failListLoad(load);
                return;
            }
            // A "c" without "lists" is passed over, so top-level lists are still found.
            const Value data = reply["c"].isDictionary() && reply["c"]["lists"] ? reply["c"] : reply;
            me->takeListReply(data, load, [](const Value& row) {
                auto model = ZQSuOrderModel::withRow(row);
                // An empty Value marks a row that is no dictionary, which the list then leaves
                // out.
                return model ? Value::object(model) : Value();
            });
        },
        [weak, load](const Value&) {
            if (auto me = weak.lock()) me->failListLoad(load);
        });
}

int64_t ZQSuOrderVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource().size());
}

std::shared_ptr<UITableViewCell> ZQSuOrderVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                             const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kOrderCellID, indexPath);
    if (auto row = std::dynamic_pointer_cast<ZQSuOrderCell>(cell)) row->setModel(modelAt(indexPath->row()));
    return cell;
}

void ZQSuOrderVC::tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef&) {
    ZQOpenURL::openInSystem(ShareVale::sharedInstance()->iosWapBoxUrl(), "ZQSuOrderVC");
}

RT_REGISTER(ZQSuOrderVC, RT_OP("goToMyOrderVc", &ZQSuOrderVC::goToMyOrderVc));
RT_CLASS_DEFINED(ZQSuOrderVC)
