/*
 * Loads the message list page by page and marks a tapped message read. Opening the view, a header
 * refresh and a footer refresh lead to load, which takes a ListLoad from the base, posts for the
 * page it names and gives the reply back to the base with that same ListLoad. The rows end up as
 * models in dataSource, where the cell and tap methods reach them through modelAt. A tap pushes
 * the web page first and then posts the read mark, whose confirmation changes the tapped model in
 * place.
 */
#include "channel/usercenter/ZQUserMsgVC.h"

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/usercenter/ZQSuWebVC.h"
#include "channel/usercenter/ZQUserMsgCell.h"
#include "channel/views/DUVMessage.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIWindow.h"

namespace {
// Serves as nib name and as reuse identifier; registration and dequeuing must use the same one.
constexpr const char* kMsgCellID = "ZQUserMsgCell";
}  // namespace

void ZQUserMsgVC::viewDidLoad() {
    ZQRefreshViewController::viewDidLoad();
    initUI();
}

void ZQUserMsgVC::initUI() {
    navTitleL()->setText(Value("消息中心"));
    navTitleL()->sizeToFit();
    tableView()->registerNibForCellReuseIdentifier(
        UINib::nibWithNibNameBundle(kMsgCellID, NSString_URLEncode::getSdkBundle()), kMsgCellID);
    tableView()->setRowHeight(kRowHeight);
    // Comes last, after the nib is registered, because it starts the first page's request.
    tableViewDidTriggerHeaderRefresh();
}

void ZQUserMsgVC::viewWillLayoutSubviews() {
    ZQRefreshViewController::viewWillLayoutSubviews();
    tableView()->setFrame(ZQSuPages::roomUnderBars(*this));
}

// Null for a row past the end, which can happen when an index path outlives the list it was taken
// from.
std::shared_ptr<ZQUserMsgModel> ZQUserMsgVC::modelAt(size_t row) {
    if (row >= dataSource().size()) return nullptr;
    return dataSource()[row].as<ZQUserMsgModel>();
}

void ZQUserMsgVC::tableViewDidTriggerHeaderRefresh() { load(true); }

void ZQUserMsgVC::tableViewDidTriggerFooterRefresh() { load(false); }

void ZQUserMsgVC::load(bool isHeader) {
    auto share = ShareVale::sharedInstance();
    // The ListLoad carries the page to ask for (1 for the first page, 2 for the next after it) and
    // identifies this load when its reply arrives.
    const ListLoad load = beginListLoad(isHeader);
    const Value parameters = Value::dictionary(
        {{"username", share->userName()}, {"channel", share->chanelid()}, {"pagecode", Value(int64_t{load.asked})}});
    // The callbacks hold the controller weakly, so a request in flight does not keep a closed page
    // alive.
    std::weak_ptr<ZQUserMsgVC> weak = std::static_pointer_cast<ZQUserMsgVC>(shared_from_this());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Mynews/listnews", parameters,
        [weak, load](const Value& reply) {
            auto self = weak.lock();
            // A reply to a load that a newer one has replaced is dropped, so it cannot mix its
            // rows into the newer list.
            if (!self || self->isSuperseded(load)) return;
            // The kind is checked first, so a reply such as [1,2] is refused like one whose "a" is
            // not 1.
            if (!reply.isDictionary() || reply["a"].integerValue() != 1) {
                if (load.isHeader) DUVMessage::showMessageWithSuperView(ZQSuPages::refusalMessage(reply), self->view());
                self->failListLoad(load);
                return;
            }
            // Renames the reply's keys to those passed to the base: "c":[], "nowpage":1,
            // "allnum":0 becomes "lists":[], "now_page":1, "total_page":0.
            const Value page = Value::dictionary(
                {{"lists", reply["c"]}, {"now_page", reply["nowpage"]}, {"total_page", reply["allnum"]}});
            self->takeListReply(page, load, [](const Value& row) {
                auto model = ZQUserMsgModel::withRow(row);
                return model ? Value::object(model) : Value();
            });
        },
        [weak, load](const Value&) {
            if (auto self = weak.lock()) self->failListLoad(load);
        });
}

int64_t ZQUserMsgVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource().size());
}

std::shared_ptr<UITableViewCell> ZQUserMsgVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                             const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kMsgCellID, indexPath);
    if (auto row = std::dynamic_pointer_cast<ZQUserMsgCell>(cell)) row->setModel(modelAt(indexPath->row()));
    return cell;
}

void ZQUserMsgVC::tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef& indexPath) {
    auto model = modelAt(indexPath->row());
    if (!model) return;
    if (auto page = ZQSuWebVC::fromStoryboard(); page && navigationController()) {
        page->setName(model->title());
        page->setUrl(model->url());
        page->setIsShowSuperVc(true);
        navigationController()->pushViewControllerAnimated(page, true);
    }
    // Uses the status held in the model, so a message already confirmed as read is not posted
    // again.
    if (!model->isRead()) readNewsWithModelIndexPath(model, indexPath);
}

void ZQUserMsgVC::readNewsWithModelIndexPath(const std::shared_ptr<ZQUserMsgModel>& model,
                                             const NSIndexPathRef& indexPath) {
    const Value parameters =
        Value::dictionary({{"id", model->msgId()}, {"username", ShareVale::sharedInstance()->userName()}});
    std::weak_ptr<ZQUserMsgVC> weak = std::static_pointer_cast<ZQUserMsgVC>(shared_from_this());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Mynews/news", parameters,
        [weak, model, indexPath](const Value& reply) {
            auto self = weak.lock();
            if (!self || !reply.isDictionary() || reply["a"].integerValue() != 1) return;
            // The model is captured by the callback, so it can be marked even if the list was
            // reloaded meanwhile.
            model->setStatus(Value("1"));
            // The list may have changed since the tap. If it is now empty, modelAt gives null,
            // which differs from the model, and no row is reloaded.
            if (self->modelAt(indexPath->row()) == model)
                self->tableView()->reloadRowsAtIndexPathsWithRowAnimation({indexPath}, UITableViewRowAnimationNone);
            if (self->refreshBlock_) {
                // Calls a copy, so the function stays alive while it runs even if it sets another
                // refreshBlock.
                auto block = self->refreshBlock_;
                block();
            }
        },
        [](const Value&) {});
}

RT_REGISTER(ZQUserMsgVC, RT_OP("_initUI", &ZQUserMsgVC::initUI));
RT_CLASS_DEFINED(ZQUserMsgVC)
