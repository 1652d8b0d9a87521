/*
 * Loads the account's sub-accounts into a table, adds new ones and logs in the chosen one. The
 * rows live in dataSource_, which setRows replaces as a whole for both the list reply and the add
 * reply. A tap on a row goes through checkLoginDataWithModel to loginBlock_, or through the
 * refusal alert to deadEnd. adding_ and choosing_ each cover one kind of request, from just before
 * it is sent until its callback. The network callbacks hold the view weakly, so a reply that comes
 * after the view is gone does nothing.
 */
#include "channel/screens/ZQSubView.h"

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSObject+ZQKeyValue.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/screens/ZQSubViewCell.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIImageView+ZQExtension.h"
#include "platform/device/ASIdentifierManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UITextField.h"
#include "uikit/hud/ZQProgressHUD.h"

namespace {

constexpr const char* kCellID = "ZQSubViewCell";
constexpr const char* kPlaceholder = "zq_noPic.png";
constexpr const char* kServerError = "服务器错误";

// The list call's and the add call's shared parameters.
Value accountParameters() {
    auto share = ShareVale::sharedInstance();
    return Value::dictionary({{"z", share->userName()},
                              {"c", share->gameID()},
                              {"e", share->chanelid()},
                              {"f", share->appID()},
                              {"t", "ios"}});
}

}  // namespace

// Needs a shared_ptr to own the view already, so it cannot be used from a constructor.
std::shared_ptr<ZQSubView> ZQSubView::self() { return std::static_pointer_cast<ZQSubView>(shared_from_this()); }

void ZQSubView::awakeFromNib() {
    UIView::awakeFromNib();
    _initUI();
}

// Without a table outlet there is nothing to set up. The nib is registered under the same
// identifier that the cell method dequeues with; if the two differ, the rows come out as plain
// cells.
void ZQSubView::_initUI() {
    auto table = tableView();
    if (!table) return;
    table->setBackgroundColor(UIColor::clearColor());
    auto nib = UINib::nibWithNibNameBundle(kCellID, NSString_URLEncode::getSdkBundle());
    table->registerNibForCellReuseIdentifier(nib, kCellID);
    table->setRowHeight(kRowHeight);
    auto me = self();
    // These pointers share the view's own reference count but point at its data source and
    // delegate parts, whose addresses differ from the view's because of multiple inheritance.
    table->setDataSource(std::shared_ptr<UITableViewDataSource>(me, static_cast<UITableViewDataSource*>(me.get())));
    table->setDelegate(std::shared_ptr<UITableViewDelegate>(me, static_cast<UITableViewDelegate*>(me.get())));
}

void ZQSubView::loadData() {
    if (auto label = nameL()) label->setText(ShareVale::sharedInstance()->userName());
    std::weak_ptr<ZQSubView> weak = self();
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        ZQRouteTable::entry(ZQRouteTable::kSubAccounts), accountParameters(),
        [weak](const Value& reply) {
            auto me = weak.lock();
            if (!me) return;
            // A reply that is no dictionary becomes a null list and takes the same path as an
            // empty one: placeholder icon and message. The view stays up then, so the player can
            // still add a first sub-account.
            const Value list = reply.isDictionary() ? reply["data"] : Value();
            // The rows carry each sub-account's sign (its session): only their number is logged.
            NSLog("小号列表: %@", Value(int64_t(list.isArray() ? list.count() : 0)));
            if (list.isArray() && list.count() > 0) {
                if (auto icon = me->iconView())
                    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(icon, reply["headimage"],
                                                                            Value(kPlaceholder));
                me->setRows(list);
                return;
            }
            // Through the extension: it also cancels a head image still loading for the last list.
            if (auto icon = me->iconView())
                UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(icon, Value(), Value(kPlaceholder));
            DUVMessage::showMessageWithSuperView(reply.isDictionary() ? reply["msg"] : Value(), me);
        },
        [weak](const Value&) {
            // Without a list there is nothing to choose: back to the login panes.
            if (auto me = weak.lock()) me->deadEnd(Value(kServerError));
        });
}

// Replaces all rows, keeping the server's order. Entries that do not convert to a ZQSubViewModel
// are skipped, and a list that is no array leaves the table empty. The reload comes last so that
// the table counts the finished vector.
void ZQSubView::setRows(const Value& list) {
    dataSource_.clear();
    const Value models = NSObject_ZQKeyValue::kv_objectArrayWithKeyValuesArray(ZQSubViewModel::staticClass(), list);
    for (size_t i = 0; models.isArray() && i < models.count(); ++i)
        if (auto model = models[i].as<ZQSubViewModel>()) dataSource_.push_back(model);
    if (auto table = tableView()) table->reloadData();
}

void ZQSubView::addSub(const Value&) {
    if (adding_) return;
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value("添加新小号"), Value(),
                                                                                  UIAlertControllerStyleAlert);
    alert->addTextFieldWithConfigurationHandler(
        [](std::shared_ptr<UITextField> field) { field->setPlaceholder(Value("名称不能超过8个字符")); });
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Value("取消"), UIAlertActionStyleDestructive, nullptr));
    std::weak_ptr<ZQSubView> weak = self();
    // The alert owns its action and the action owns this handler, so a strong capture of the alert
    // would form a cycle and keep it alive.
    std::weak_ptr<UIAlertController> weakAlert = alert;
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(
        Value("确认"), UIAlertActionStyleDefault, [weak, weakAlert](std::shared_ptr<UIAlertAction>) {
            auto me = weak.lock();
            auto shown = weakAlert.lock();
            if (!me) return;
            me->endEditing(true);
            const Value name = shown && !shown->textFields().empty() ? shown->textFields()[0]->text() : Value();
            // Counts UTF-16 units, not bytes or visible characters: "小号1" is 3, while an emoji
            // outside the basic plane is 2. Four such emoji make 8 and pass, five make 10 and are
            // refused, as is an empty name.
            const size_t length = name.isString() ? NSString::utf16(name.str()).size() : 0;
            if (length >= 1 && length <= kMaxNameLength) me->addSubNameWithName(name);
            else DUVMessage::showMessageWithSuperView(Value("请输入有效字符"), me);
        }));
    if (auto presenter = myVC()) presenter->presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

// Checks adding_ again because it can be called without the dialog. The flag and the HUD go up
// together before the request, and both callbacks take them down together; a path that skipped
// this would block every later add.
void ZQSubView::addSubNameWithName(const Value& name) {
    if (adding_) return;
    adding_ = true;
    auto me = self();
    ZQProgressHUD::showHUDAddedToAnimated(me, true);
    Value parameters = accountParameters().mutableCopy();
    parameters.set(Value("x"), name);
    std::weak_ptr<ZQSubView> weak = me;
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        ZQRouteTable::entry(ZQRouteTable::kAddSubAccount), parameters,
        [weak](const Value& reply) {
            auto me = weak.lock();
            if (!me) return;
            me->adding_ = false;
            ZQProgressHUD::hideHUDForViewAnimated(me, true);
            // Only a "code" of 1 counts as success. The current rows stay untouched on a refusal.
            if (!reply.isDictionary() || reply["code"].integerValue() != 1) {
                // The server's word, or the server error when it says nothing.
                const std::string said = reply.isDictionary() ? NSString_URLEncode::textString(reply["msg"]) : "";
                DUVMessage::showMessage(said.empty() ? Value(kServerError) : Value(said));
                return;
            }
            // The reply holds the whole list, the new name included, so it replaces the rows
            // instead of being appended.
            me->setRows(reply["data"]);
        },
        [weak](const Value&) {
            auto me = weak.lock();
            if (!me) return;
            me->adding_ = false;
            ZQProgressHUD::hideHUDForViewAnimated(me, true);
        });
}

// Records the login of one sub-account and passes it on only once the server has accepted it.
// choosing_ is set before the request, which keeps a second tap from starting another login while
// this one is open.
void ZQSubView::checkLoginDataWithModel(const std::shared_ptr<ZQSubViewModel>& model) {
    if (choosing_ || !model) return;
    choosing_ = true;
    auto me = self();
    ZQProgressHUD::showHUDAddedToAnimated(me, true);
    auto share = ShareVale::sharedInstance();
    const Value parameters = Value::dictionary(
        {{"username", share->userName()},
         {"cpsId", share->chanelid()},
         {"gid", share->gameID()},
         {"xh", model->username()},
         {"login_device", share->phoneType()},
         {"version", Value(ZQRouteTable::version())},
         {"imeil", Value(ASIdentifierManager::sharedManager()->advertisingIdentifier().UUIDString())}});
    std::weak_ptr<ZQSubView> weak = me;
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        ZQRouteTable::entry(ZQRouteTable::kAddLoginLog), parameters,
        [weak, model](const Value& reply) {
            auto me = weak.lock();
            if (!me) return;
            me->choosing_ = false;
            ZQProgressHUD::hideHUDForViewAnimated(me, true);
            // An "a" of 1 is accepted and 0 is refused. A reply that is no dictionary is refused
            // as well, with the general server error as its text.
            const bool accepted = reply.isDictionary() && reply["a"].integerValue() > 0;
            if (!accepted) {
                me->showAlterWithTitle(reply.isDictionary() ? reply["b"] : Value(kServerError));
                return;
            }
            if (me->loginBlock_) {
                // The copy keeps the running block alive even if it sets another one, and the
                // locked pointer keeps the view alive if the block takes it off the card.
                auto block = me->loginBlock_;
                block(model);
            }
        },
        [weak](const Value&) {
            // Unlike a refusal, a transport failure is no dead end: the list stays and the player
            // can choose again.
            auto me = weak.lock();
            if (!me) return;
            me->choosing_ = false;
            ZQProgressHUD::hideHUDForViewAnimated(me, true);
            DUVMessage::showMessageWithSuperView(Value(kServerError), me);
        });
}

// The handler keeps its own copy of the message, because deadEnd toasts it once more after the
// alert has closed and the view has left the card.
void ZQSubView::showAlterWithTitle(const Value& message) {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value("提示"), message,
                                                                                  UIAlertControllerStyleAlert);
    std::weak_ptr<ZQSubView> weak = self();
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Value("确定"), UIAlertActionStyleDefault,
                                                                [weak, message](std::shared_ptr<UIAlertAction>) {
                                                                    if (auto me = weak.lock()) me->deadEnd(message);
                                                                }));
    if (auto presenter = myVC()) presenter->presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

// Only clears and removes the view; it does not call deadEndBlock_, so the login controller hears
// nothing from a bare doLogout.
void ZQSubView::doLogout() {
    dataSource_.clear();
    if (auto table = tableView()) table->reloadData();
    removeFromSuperview();
}

// The view leaves first, which is why the toast is shown without a superview. Callers hold a
// locked shared_ptr across this call, so the members can still be read after the removal. The
// block runs last, when the card is free for other panes.
void ZQSubView::deadEnd(const Value& message) {
    doLogout();
    DUVMessage::showMessage(message);
    if (deadEndBlock_) {
        auto block = deadEndBlock_;
        block();
    }
}

int64_t ZQSubView::tableViewNumberOfRowsInSection(UITableView&, int64_t) { return int64_t(dataSource_.size()); }

// Falls back to a plain cell when the dequeued one is of another type or absent. A row beyond the
// list gets its cell back unfilled instead of reading past the vector.
std::shared_ptr<UITableViewCell> ZQSubView::tableViewCellForRowAtIndexPath(UITableView& table,
                                                                           const NSIndexPathRef& indexPath) {
    auto cell = std::dynamic_pointer_cast<ZQSubViewCell>(table.dequeueReusableCellWithIdentifier(kCellID));
    if (!cell) return make<UITableViewCell>();
    const size_t row = size_t(indexPath->row());
    if (row >= dataSource_.size()) return cell;
    const auto& model = dataSource_[row];
    if (auto name = cell->nameL()) name->setText(model->nickname());
    // Set for both outcomes, since a reused cell still carries the state of the row it showed
    // before.
    if (auto last = cell->lastL()) last->setHidden(!model->lasttime().boolValue());
    return cell;
}

void ZQSubView::tableViewDidSelectRowAtIndexPath(UITableView& table, const NSIndexPathRef& indexPath) {
    table.deselectRowAtIndexPathAnimated(indexPath, true);
    const size_t row = size_t(indexPath->row());
    // Has to come before the nickname is stored. checkLoginDataWithModel would also ignore a
    // second tap, but by then ShareVale would hold the nickname of a sub-account that is not the
    // one being logged in.
    if (choosing_ || row >= dataSource_.size()) return;
    ShareVale::sharedInstance()->setXiaohao_nickName(dataSource_[row]->nickname());
    checkLoginDataWithModel(dataSource_[row]);
}

// Binds these methods to the selector names by which they can be called; "addSub:" has a colon
// because it takes the sender.
RT_REGISTER(ZQSubView, RT_OP("addSub:", &ZQSubView::addSub), RT_OP("loadData", &ZQSubView::loadData),
            RT_OP("doLogout", &ZQSubView::doLogout), RT_OP("_initUI", &ZQSubView::_initUI));
RT_CLASS_DEFINED(ZQSubView)
