/*
 * Keeps the sub-account list in step with the server and draws it as a table whose rows fold and
 * expand. dataSource_ is the shared state: loadData fills it, and the table callbacks read their
 * counts, cells, heights and taps from it. Adding and renaming both go through askForName, which
 * checks the name before a request is built, and neither edits dataSource_; they call loadData
 * again after a good reply. Reply handlers hold the page weakly, so an answer that comes after the
 * page has gone does nothing.
 */
#include "channel/usercenter/ZQSuSubNameVC.h"

#include <algorithm>

#include "channel/core/NSObject+ZQKeyValue.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/usercenter/ZQSuSuNameCell.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIImageView+ZQExtension.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSString.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UINib.h"
#include "uikit/hud/ZQProgressHUD.h"

namespace {
constexpr const char* kCellID = "ZQSuSuNameCell";
constexpr const char* kServerError = "服务器错误";
// Between the head, the list and the logout button, and under the button.
constexpr CGFloat kListGap = 12;
}  // namespace

// Anything but a string counts 0, so a missing text fails the lower limit like an empty one. An
// emoji outside the basic plane takes two units: with six Chinese characters it makes 8 and
// passes, with seven it makes 9 and is refused.
size_t ZQSuSubNameVC::nameLength(const Value& name) { return name.isString() ? NSString::utf16(name.str()).size() : 0; }

void ZQSuSubNameVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(Value("小号管理"));
    UIImageView_ZQExtension::setGameIconWithUrlStrPlaceIcon(iconView(), iconUrl(), Value("zq_noPic.png"));
    auto share = ShareVale::sharedInstance();
    if (auto label = nameL()) label->setText(share->userName() ? share->userName() : Value(""));
    if (auto table = tableView()) {
        // The identifier must match the one used when dequeuing, or no ZQSuSuNameCell comes back
        // and the rows turn into plain cells.
        table->registerNibForCellReuseIdentifier(
            UINib::nibWithNibNameBundle(kCellID, NSString_URLEncode::getSdkBundle()), kCellID);
        auto me = self();
        // The aliasing constructor shares the page's own reference count while pointing at its
        // data source base; a fresh shared_ptr from the raw pointer would delete the page a second
        // time.
        table->setDataSource(std::shared_ptr<UITableViewDataSource>(me, static_cast<UITableViewDataSource*>(me.get())));
        table->setDelegate(std::shared_ptr<UITableViewDelegate>(me, static_cast<UITableViewDelegate*>(me.get())));
    }
    loadData();
}

// Narrows the room from both ends: the head moves top down, the button moves bottom up, and the
// list takes the rest. With top at 100 after the head, bottom at 300 and a button 44 high, the
// button starts at 300 - 12 - 44 = 244 and the list ends at 232, so it is 132 high. A view that is
// absent leaves its edge where it was.
void ZQSuSubNameVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    const CGRect room = ZQSuPages::roomUnderBars(*this);
    CGFloat top = CGRectGetMinY(room), bottom = CGRectGetMaxY(room);
    if (auto head = headView()) {
        head->setFrame(CGRectMake(head->frame().origin.x, top, head->frame().size.width, head->frame().size.height));
        top = CGRectGetMaxY(head->frame()) + kListGap;
    }
    if (auto logout = logoutBtn()) {
        const CGRect frame = logout->frame();
        // The clamps keep bottom from rising above top. With top 240, bottom 290 and a button 44
        // high, 234 becomes 240, the list's end is clamped to 240 too, and its height is 0 instead
        // of negative.
        bottom = std::max(top, bottom - kListGap - frame.size.height);
        logout->setFrame(CGRectMake(frame.origin.x, bottom, frame.size.width, frame.size.height));
        bottom = std::max(top, bottom - kListGap);
    }
    if (auto table = tableView())
        table->setFrame(CGRectMake(table->frame().origin.x, top, table->frame().size.width, bottom - top));
}

void ZQSuSubNameVC::toast(const Value& message) { DUVMessage::showMessageWithSuperView(message, view()); }

void ZQSuSubNameVC::loadData() {
    auto share = ShareVale::sharedInstance();
    const Value parameters = Value::dictionary({{"username", share->userName()},
                                                {"gid", share->gameID()},
                                                {"cpsId", share->chanelid()},
                                                {"appid", share->appID()}});
    // A strong capture would keep a closed page alive until the reply came.
    std::weak_ptr<ZQSuSubNameVC> weak = self();
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "Sdkhome/myxiaohao", parameters,
        [weak](const Value& reply) {
            auto me = weak.lock();
            // A refused or malformed reply ends here without a toast, and the rows already shown
            // stay.
            if (!me || !reply.isDictionary() || reply["a"].integerValue() != 1) return;
            const Value list = reply["c"];
            if (!list.isArray()) NSLog("ZQSuSubNameVC: the list is no array; no rows");
            // Non-dictionary rows do not convert and are left out.
            const Value models = list.isArray() ? NSObject_ZQKeyValue::kv_objectArrayWithKeyValuesArray(
                                                      ZQSuSubNameModel::staticClass(), list)
                                                : Value();
            // From here on the reply counts as good: a "c" that is no array leaves models nil, so
            // the list is emptied, not kept. The table must be reloaded after the refill, since
            // its callbacks index into this vector.
            me->dataSource_.clear();
            for (size_t i = 0; models.isArray() && i < models.count(); ++i)
                if (auto model = models[i].as<ZQSuSubNameModel>()) me->dataSource_.push_back(model);
            if (auto table = me->tableView()) table->reloadData();
        },
        [weak](const Value&) {
            if (auto me = weak.lock()) me->toast(Value(kServerError));
        });
}

void ZQSuSubNameVC::doLogout() {
    if (logoutBlock_) {
        // Runs a copy, because the block may close the page or replace logoutBlock_, which would
        // destroy the function while it is still running.
        auto block = logoutBlock_;
        block();
    }
}

void ZQSuSubNameVC::askForName(const char* title, std::function<void(ZQSuSubNameVC&, const Value&)> use) {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(Value(title), Value(),
                                                                                  UIAlertControllerStyleAlert);
    alert->addTextFieldWithConfigurationHandler(
        [](std::shared_ptr<UITextField> field) { field->setPlaceholder(Value("名称不能超过8个字符")); });
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(Value("取消"), UIAlertActionStyleDestructive, nullptr));
    std::weak_ptr<ZQSuSubNameVC> weak = self();
    // The alert owns its action and the action owns this handler, so a strong capture of the alert
    // would form a ring that is never freed.
    std::weak_ptr<UIAlertController> weakAlert = alert;
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(
        Value("确认"), UIAlertActionStyleDefault, [weak, weakAlert, use](std::shared_ptr<UIAlertAction>) {
            auto me = weak.lock();
            auto shown = weakAlert.lock();
            if (!me) return;
            me->view()->endEditing(true);
            // With the alert or its field gone the name is nil, counts 0 and is refused like an
            // empty one.
            const Value name = shown && !shown->textFields().empty() ? shown->textFields()[0]->text() : Value();
            const size_t length = nameLength(name);
            // The page goes to `use` as an argument, so callers need not capture it; the local
            // `me` keeps it alive for the call.
            if (length >= 1 && length <= kMaxNameLength) use(*me, name);
            else me->toast(Value("请输入有效字符"));
        }));
    presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

void ZQSuSubNameVC::addSubName() {
    askForName("添加新小号", [](ZQSuSubNameVC& me, const Value& name) { me.addSubNameWithName(name); });
}

// Does not check the name's length itself; the limit is applied in askForName, so any other caller
// has to check first.
void ZQSuSubNameVC::addSubNameWithName(const Value& name) {
    auto share = ShareVale::sharedInstance();
    const Value parameters = Value::dictionary({{"z", share->userName()},
                                                {"c", share->gameID()},
                                                {"e", share->chanelid()},
                                                {"f", share->appID()},
                                                {"x", name}});
    ZQProgressHUD::showHUDAddedToAnimated(view(), true);
    std::weak_ptr<ZQSuSubNameVC> weak = self();
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "loginxiao/addxiaohao", parameters,
        [weak](const Value& reply) {
            auto me = weak.lock();
            if (!me) return;
            // Comes before the branches, so the HUD is gone whether the list is reloaded or a
            // refusal is toasted.
            ZQProgressHUD::hideHUDForViewAnimated(me->view(), true);
            // Success is "code" equal to 1 here, while the list and rename replies carry it in
            // "a".
            if (reply.isDictionary() && reply["code"].integerValue() == 1) {
                me->loadData();
                return;
            }
            const Value msg = reply.isDictionary() ? NSString_URLEncode::textValue(reply["msg"]) : Value();
            // The server's message follows the fixed prefix; without a message the toast is the
            // prefix alone.
            me->toast(Value("小号" + (msg ? msg.str().str() : std::string())));
        },
        [weak](const Value&) {
            // A failed request takes the HUD away and says nothing more, unlike loading and
            // renaming, which toast the server error.
            if (auto me = weak.lock()) ZQProgressHUD::hideHUDForViewAnimated(me->view(), true);
        });
}

void ZQSuSubNameVC::showEditSubnameAlterWithModel(const std::shared_ptr<ZQSuSubNameModel>& model) {
    if (!model) return;
    // Captures the model, not the row number: if the list is reloaded while the dialog is open,
    // the rename still goes to the sub-account that was tapped.
    askForName("修改小号昵称",
               [model](ZQSuSubNameVC& me, const Value& name) { me.doEditSubNameWithModelNickname(model, name); });
}

// The model keeps its old nickname; the new one shows only when the reload after a good reply
// brings fresh models. A refusal therefore has nothing to undo.
void ZQSuSubNameVC::doEditSubNameWithModelNickname(const std::shared_ptr<ZQSuSubNameModel>& model, const Value& name) {
    if (!model) return;
    auto share = ShareVale::sharedInstance();
    const Value parameters = Value::dictionary({{"username", share->userName()},
                                                {"gid", share->gameID()},
                                                {"appid", share->appID()},
                                                {"xiaohao", model->username()},
                                                {"nickname", name}});
    std::weak_ptr<ZQSuSubNameVC> weak = self();
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "Sdkhome/editxiaohao", parameters,
        [weak](const Value& reply) {
            auto me = weak.lock();
            if (!me) return;
            if (reply.isDictionary() && reply["a"].integerValue() == 1) {
                me->loadData();
                return;
            }
            const Value b = reply.isDictionary() ? NSString_URLEncode::textValue(reply["b"]) : Value();
            // Shows the server's own words from "b" when there are any, otherwise the general
            // server error.
            me->toast(b ? b : Value(kServerError));
        },
        [weak](const Value&) {
            if (auto me = weak.lock()) me->toast(Value(kServerError));
        });
}

int64_t ZQSuSubNameVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) { return int64_t(dataSource_.size()); }

std::shared_ptr<UITableViewCell> ZQSuSubNameVC::tableViewCellForRowAtIndexPath(UITableView& table,
                                                                               const NSIndexPathRef& indexPath) {
    auto cell = std::dynamic_pointer_cast<ZQSuSuNameCell>(table.dequeueReusableCellWithIdentifier(kCellID));
    if (!cell) return make<UITableViewCell>();
    // A negative row turns into a huge size_t, so the one comparison with size() covers both ends
    // of the range.
    const size_t row = size_t(indexPath->row());
    cell->setModel(row < dataSource_.size() ? dataSource_[row] : nullptr);
    cell->setIndexPath(indexPath);
    std::weak_ptr<ZQSuSubNameVC> weak = self();
    // The page is held weakly because the cell belongs to the page's own table; a strong capture
    // would close a ring through the view, the table and the cell.
    cell->setDoRefreshBlock([weak](const NSIndexPathRef& path) {
        auto me = weak.lock();
        auto table = me ? me->tableView() : nullptr;
        if (!table || !path) return;
        // Reloading the row makes the table ask for its height again, which is how the flipped
        // isShow takes effect.
        UIView::performWithoutAnimation(
            [&] { table->reloadRowsAtIndexPathsWithRowAnimation({path}, UITableViewRowAnimationNone); });
    });
    return cell;
}

// Reads the state from the model, not the cell, since cells are reused for other rows: 96 when
// expanded, 66 when folded or when the row is past the end.
CGFloat ZQSuSubNameVC::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPathRef& indexPath) {
    const size_t row = size_t(indexPath->row());
    return row < dataSource_.size() && dataSource_[row]->isShow() ? kExpandedHeight : kFoldedHeight;
}

void ZQSuSubNameVC::tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef& indexPath) {
    const size_t row = size_t(indexPath->row());
    // A tap on a row that the list no longer has is ignored.
    if (row < dataSource_.size()) showEditSubnameAlterWithModel(dataSource_[row]);
}

// The strings are tied to the methods by hand, so renaming a method leaves its registered name
// unchanged.
RT_REGISTER(ZQSuSubNameVC, RT_OP("doLogout", &ZQSuSubNameVC::doLogout), RT_OP("addSubName", &ZQSuSubNameVC::addSubName),
            RT_OP("loadData", &ZQSuSubNameVC::loadData));
RT_CLASS_DEFINED(ZQSuSubNameVC)
