/*
 * Shows one gift pack and carries out its button's action, which depends on the pack's status:
 * copy the code of a received pack, or request one not yet received. The ids of packs being
 * requested are kept in one set for all cells, because a cell may be reused for another pack, or
 * be gone, before the reply comes. Both reply handlers remove the id first, and an accepted
 * request ends by running the page's refresh block.
 */
#include "channel/usercenter/ZQGiftCell.h"

#include <set>

#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/views/DUVMessage.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIPasteboard.h"
#include "uikit/widgets/UIColor+XTExtention.h"

using NSString_URLEncode::textString;

namespace {
// Function-local, so it is created on first use, and NeverDestroyed, so a late reply can still
// reach it while the process exits. It has no lock and relies on the main thread.
std::set<std::string>& receiving() {
    static NeverDestroyed<std::set<std::string>> ids;
    return *ids;
}
}  // namespace

bool ZQGiftCell::isReceiving(const std::string& giftId) { return receiving().count(giftId) > 0; }

void ZQGiftCell::setDic(const Value& dic) {
    dic_ = dic;
    auto show = [](const std::shared_ptr<UILabel>& label, const std::string& text) {
        if (label) label->setText(Value(text));
    };
    show(nameL(), textString(dic["name"]));
    auto button = btn();
    // Both branches set the same labels, the button's title and its colour, since a reused cell
    // still holds those of its previous pack.
    if (dic["status"].boolValue()) {
        if (button) {
            button->setTitleForState(Value("复制"), UIControlStateNormal);
            button->setBackgroundColor(UIColor::lightGrayColor());
        }
        show(showL(), "礼包码：" + textString(dic["code"]));
        show(timeL(), textString(dic["card_context"]));
    } else {
        if (button) {
            button->setTitleForState(Value("领取"), UIControlStateNormal);
            button->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
        }
        show(timeL(), "有效期至：" + textString(dic["end_time"]));
        show(showL(), textString(dic["excerpt"]));
    }
}

void ZQGiftCell::doBtnClick(const std::shared_ptr<UIButton>&) {
    // A cell that has not been given a pack ignores taps.
    if (!dic_.isDictionary()) return;
    if (dic_["status"].boolValue()) {
        UIPasteboard::generalPasteboard()->setString(Value(textString(dic_["code"])));
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC / 10), dispatch_get_main_queue(),
                       [] { DUVMessage::showMessage(Value("复制成功")); });
        return;
    }
    const std::string giftId = textString(dic_["id"]);
    if (receiving().count(giftId)) return;  // its answer is still to come
    // Marked before the request is sent, so a second tap finds the id even if the first one's
    // answer comes quickly.
    receiving().insert(giftId);
    auto share = ShareVale::sharedInstance();
    std::vector<std::pair<Value, Value>> entries = {{Value("cardid"), Value(giftId)},
                                                    {Value("username"), share->userName()}};
    // No sub-account chosen: the key is left out.
    if (share->xiaohao_id()) entries.emplace_back(Value("xiaohao_id"), share->xiaohao_id());
    const Value parameters = Value::dictionaryFromEntries(std::move(entries));
    // The request does not keep the cell alive. The id is captured by value, as dic_ may hold
    // another pack when the reply arrives.
    std::weak_ptr<ZQGiftCell> weak = std::static_pointer_cast<ZQGiftCell>(shared_from_this());
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        "Card1/receive", parameters,
        [weak, giftId](const Value& reply) {
            // This comes before any check of the reply or the cell; an early return ahead of it
            // would leave the pack blocked until the process ends.
            receiving().erase(giftId);
            if (!reply.isDictionary()) {
                NSLog("ZQGiftCell: the receive reply is no dictionary");
                DUVMessage::showMessage(Value("服务器错误"));
                return;
            }
            // An "a" of 0 is a refusal and any other number a yes, in which case "b" holds the
            // text to show.
            const bool refused = reply["a"].integerValue() == 0;
            DUVMessage::showMessage(refused ? ZQSuPages::refusalMessage(reply)
                                            : NSString_URLEncode::textValue(reply["b"]));
            if (refused) return;
            auto self = weak.lock();
            if (self && self->doRefrsh_) {
                // The block is copied because running it reloads the list, which can call
                // setDoRefrsh on this same cell and so replace the function while it is still
                // executing.
                auto block = self->doRefrsh_;
                block();
            }
        },
        [giftId](const Value&) {
            // A failed request frees the pack as well, so that the player can tap again.
            receiving().erase(giftId);
            DUVMessage::showMessage(Value("服务器错误"));
        });
}

RT_REGISTER(ZQGiftCell, RT_OP("doBtnClick:", &ZQGiftCell::doBtnClick));
RT_CLASS_DEFINED(ZQGiftCell)
