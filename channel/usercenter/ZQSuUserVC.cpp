#include "channel/usercenter/ZQSuUserVC.h"

#include <cctype>
#include <vector>

#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/screens/ZQOpenURL.h"
#include "channel/usercenter/ZQUserMsgVC.h"
#include "channel/views/DUVMessage.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPasteboard.h"
#include "uikit/widgets/UIColor+XTExtention.h"

namespace {

// The text a reply value stands for; "" for a missing one or one of the wrong kind.
std::string replyText(const Value& value) {
    const Value t = NSString_URLEncode::textValue(value);
    return t ? t.str().str() : std::string();
}

void show(const std::shared_ptr<UILabel>& label, const std::string& value) {
    if (label) label->setText(Value(value));
}

std::shared_ptr<UIColor> darkGrey() { return UIColor_XTExtention::colorWithHexString("#333333"); }
std::shared_ptr<UIColor> lightGrey() { return UIColor_XTExtention::colorWithHexString("#999999"); }

}  // namespace

std::string ZQSuUserVC::walletText(const Value& wallet) {
    // Decimal digits rounded half up at the second place, in text: a binary
    // float would be wrong from 131072.01 on.
    const std::string t = replyText(wallet);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    std::string whole, fraction;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) whole += t[i++];
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) fraction += t[i++];
    }
    if (i != t.size() || (whole.empty() && fraction.empty())) return "0.00";
    if (whole.empty()) whole = "0";
    const bool roundUp = fraction.size() > 2 && fraction[2] >= '5';
    fraction.resize(2, '0');
    std::string digits = whole + fraction;
    for (size_t k = digits.size(); roundUp && k-- > 0;) {
        if (digits[k] == '9') {
            digits[k] = '0';
            if (k == 0) digits.insert(digits.begin(), '1');
        } else {
            ++digits[k];
            break;
        }
    }
    std::string integer = digits.substr(0, digits.size() - 2);
    while (integer.size() > 1 && integer[0] == '0') integer.erase(0, 1);
    const std::string result = integer + "." + digits.substr(digits.size() - 2);
    return negative && result != "0.00" ? "-" + result : result;
}

void ZQSuUserVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    show(versionL(), ZQRouteTable::version());
    if (auto button = autoLoginBtn()) button->setSelected(!ShareVale::sharedInstance()->isNotAutoLogin());
    loadData();
}

void ZQSuUserVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);
    if (isFirst()) loadData();
    else setIsFirst(true);
}

void ZQSuUserVC::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false);
}

void ZQSuUserVC::loadData() {
    auto share = ShareVale::sharedInstance();
    std::vector<std::pair<Value, Value>> entries = {{Value("username"), share->userName()},
                                                    {Value("appid"), share->appID()},
                                                    {Value("gid"), share->gameID()},
                                                    {Value("cpsId"), share->chanelid()}};
    // No sub-account chosen: the key is left out.
    if (share->xiaohao_id()) entries.emplace_back(Value("xiaohao_id"), share->xiaohao_id());
    const Value parameters = Value::dictionaryFromEntries(std::move(entries));
    std::weak_ptr<ZQSuUserVC> weak = std::static_pointer_cast<ZQSuUserVC>(shared_from_this());
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "sdkhomexiaov2/index", parameters,
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (reply.isDictionary() && reply["a"].integerValue() == 1) {
                const Value c = reply["c"];
                if (!c.isDictionary()) {
                    NSLog("ZQSuUserVC: the summary has no data; nothing shown");
                    return;
                }
                self->setDic(c);
                self->setUpUI();
            } else {
                DUVMessage::showMessageWithSuperView(Value(reply.isDictionary() ? replyText(reply["b"]) : "服务器错误"),
                                                     self->view());
            }
        },
        [weak](const Value&) {
            if (auto self = weak.lock()) DUVMessage::showMessageWithSuperView(Value("服务器错误"), self->view());
        });
}

void ZQSuUserVC::setUpUI() {
    const Value d = dic();
    const Value uinfo = d["uinfo"].isDictionary() ? d["uinfo"] : Value::dictionary();
    const Value coupon = d["coupon"].isDictionary() ? d["coupon"] : Value::dictionary();
    const std::string nick = replyText(uinfo["nicename"]);
    show(nickL(), nick.empty() ? "昵称" : nick);
    show(nameL(), "账号：" + replyText(uinfo["user_login"]));
    show(ptbL(), replyText(uinfo["money"]));
    show(djqL(), replyText(uinfo["djq"]));
    show(xinL(), replyText(uinfo["starcoin"]));
    show(walletL(), walletText(uinfo["wallet"]));
    if (auto badge = msgNumL()) {
        const Value unread = NSString_URLEncode::textValue(uinfo["weidu"]);
        const bool shown = unread && unread.intValue() >= 1;
        badge->setHidden(!shown);
        if (shown) badge->setText(unread);
    }
    setIsBang(uinfo["ismobile"].boolValue());
    setIsRz(uinfo["id_card"].boolValue());
    show(couponMoneyL(), "￥" + replyText(coupon["money"]));
    show(couponNumL(), "共" + replyText(coupon["count"]) + "张");
    show(xiaohao_nickL(), "小号名：" + replyText(ShareVale::sharedInstance()->xiaohao_nickName()));
}

void ZQSuUserVC::setIsBang(bool bound) {
    isBang_ = bound;
    show(mobileTitleL(), bound ? "更换手机号" : "手机绑定");
    if (auto label = mobileL()) {
        label->setText(Value(bound ? replyText(dic()["uinfo"]["mobile"]) : "去绑定"));
        label->setTextColor(bound ? darkGrey() : lightGrey());
    }
}

void ZQSuUserVC::setIsRz(bool passed) {
    isRz_ = passed;
    if (auto label = rzL()) {
        label->setText(Value(passed ? "已认证" : "未认证"));
        label->setTextColor(passed ? darkGrey() : lightGrey());
    }
}

void ZQSuUserVC::goBack() {
    if (backBlock_) {
        auto block = backBlock_;
        block();
    }
}

void ZQSuUserVC::doLogout() {
    if (logoutBlock_) {
        auto block = logoutBlock_;
        block();
    }
}

void ZQSuUserVC::doCopy() {
    const std::string account = replyText(dic()["uinfo"]["user_login"]);
    UIPasteboard::generalPasteboard()->setString(
        Value("账号：" + account + "\n" + replyText(ShareVale::sharedInstance()->xiaohao_nickName())));
    std::weak_ptr<ZQSuUserVC> weak = std::static_pointer_cast<ZQSuUserVC>(shared_from_this());
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(0.1 * NSEC_PER_SEC)),
                   dispatch_get_main_queue(), [weak] {
                       if (auto self = weak.lock())
                           DUVMessage::showMessageWithSuperView(Value("账号复制成功"), self->view());
                   });
}

void ZQSuUserVC::doAutoLoginBtnClick(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    sender->setSelected(!sender->isSelected());
    ShareVale::sharedInstance()->setIsNotAutoLogin(!sender->isSelected());
}

void ZQSuUserVC::goToOtherVC(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    if (sender->tag() == 10) {
        ZQOpenURL::openInSystem(ShareVale::sharedInstance()->iosWapBoxUrl(), "ZQSuUserVC");
        return;
    }
    if (sender->tag() == 11) {
        auto messages = make<ZQUserMsgVC>();
        messages->init();
        std::weak_ptr<ZQSuUserVC> weak = std::static_pointer_cast<ZQSuUserVC>(shared_from_this());
        messages->setRefreshBlock([weak] {
            auto self = weak.lock();
            auto badge = self ? self->msgNumL() : nullptr;
            if (!badge) return;
            const int64_t unread = badge->text().integerValue();
            badge->setText(Value(std::to_string(unread - 1)));
            if (unread == 1) badge->setHidden(true);
        });
        if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(messages, true);
        return;
    }
    NSLog("ZQSuUserVC: the shortcut %@ opens nothing in this build", sender->tag());
}

RT_REGISTER(ZQSuUserVC, RT_OP("goToOtherVC:", &ZQSuUserVC::goToOtherVC), RT_OP("goBack", &ZQSuUserVC::goBack),
            RT_OP("doLogout", &ZQSuUserVC::doLogout), RT_OP("doCopy", &ZQSuUserVC::doCopy),
            RT_OP("doAutoLoginBtnClick:", &ZQSuUserVC::doAutoLoginBtnClick), RT_OP("loadData", &ZQSuUserVC::loadData),
            RT_OP("setUpUI", &ZQSuUserVC::setUpUI));
