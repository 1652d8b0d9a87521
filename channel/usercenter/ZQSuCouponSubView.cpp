/*
 * Runs the claim panel through two requests. loadData fills dataSource_, a tap on the grid copies
 * one entry to selectDic_, and doGet claims with that entry's id. Both requests work out from cid
 * whether one coupon or all are meant, so set it before loadData and leave it alone until the
 * claim. Loading and closing each end in reloadData, which keeps the grid in step with
 * dataSource_. The callbacks hold the panel weakly, as an answer may find it gone.
 */
#include "channel/usercenter/ZQSuCouponSubView.h"

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQSuCouponSubViewCol.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIView+Extension.h"
#include "platform/foundation/Format.h"
#include "platform/ui/UINib.h"

namespace {
constexpr const char* kColID = "ZQSuCouponSubViewCol";
}  // namespace

std::shared_ptr<ZQSuCouponSubView> ZQSuCouponSubView::fromNib() {
    return std::dynamic_pointer_cast<ZQSuCouponSubView>(UIView_Extension::ViewFromXib(staticClass()));
}

void ZQSuCouponSubView::awakeFromNib() {
    UIView::awakeFromNib();
    dataSource_.clear();
    auto grid = collectionView();
    if (!grid) return;
    auto layout = make<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionVertical);
    layout->setItemSize(CGSizeMake(125, 50));
    layout->setMinimumInteritemSpacing(20);
    layout->setMinimumLineSpacing(10);
    grid->setCollectionViewLayout(layout);
    grid->setShowsVerticalScrollIndicator(false);
    grid->registerNibForCellWithReuseIdentifier(UINib::nibWithNibNameBundle(kColID, NSString_URLEncode::getSdkBundle()),
                                                kColID);
    // The panel must already be owned by a shared_ptr here, or shared_from_this has nothing to
    // share. The pointers made below share that ownership but point at the data source and
    // delegate bases, which lie at other places in the object than its start.
    auto me = std::static_pointer_cast<ZQSuCouponSubView>(shared_from_this());
    grid->setDataSource(
        std::shared_ptr<UICollectionViewDataSource>(me, static_cast<UICollectionViewDataSource*>(me.get())));
    grid->setDelegate(std::shared_ptr<UICollectionViewDelegate>(me, static_cast<UICollectionViewDelegate*>(me.get())));
}

// A cid of "2" gives false, "0" or no cid gives true.
bool ZQSuCouponSubView::isForAll() const { return NSString_URLEncode::textValue(cid()).integerValue() == 0; }

void ZQSuCouponSubView::loadData() {
    auto share = ShareVale::sharedInstance();
    std::vector<std::pair<Value, Value>> entries = {{Value("username"), share->userName()}};
    // No coupon given: the key is left out.
    if (const Value coupon = NSString_URLEncode::textValue(cid())) entries.emplace_back(Value("cid"), coupon);
    entries.emplace_back(Value("gid"), share->gameID());
    std::weak_ptr<ZQSuCouponSubView> weak = std::static_pointer_cast<ZQSuCouponSubView>(shared_from_this());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        isForAll() ? "Sdkdetailxiao/allRecord" : "Sdkdetailxiao/record",
        Value::dictionaryFromEntries(std::move(entries)),
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            // A refusal returns before anything is cleared, so the former list and choice stay on
            // show.
            if (!reply.isDictionary() || reply["a"].integerValue() != 1) {
                const std::string said = reply.isDictionary() ? NSString_URLEncode::textString(reply["b"]) : "";
                DUVMessage::showMessageWithSuperView(Value(said.empty() ? "服务器错误" : said), self);
                return;
            }
            const Value list = reply["c"];
            if (!list.isArray()) NSLog("ZQSuCouponSubView: the sub-account list is no list; none shown");
            // Built afresh from the dictionaries in the reply: [1, null, {"id": 9}] leaves one
            // entry. The same filter lets the cell code treat each entry as a dictionary.
            self->dataSource_.clear();
            for (size_t i = 0; list.isArray() && i < list.count(); ++i)
                if (list[i].isDictionary()) self->dataSource_.push_back(list[i]);
            // The choice belonged to the old list; kept, it could send a claim for a sub-account
            // that is no longer shown.
            self->selectDic_ = Value();
            if (auto grid = self->collectionView()) grid->reloadData();
        },
        [weak](const Value&) {
            if (auto self = weak.lock()) DUVMessage::showMessageWithSuperView(Value("服务器错误"), self);
        });
}

void ZQSuCouponSubView::doGet() {
    // getting_ covers the time from sending a claim to either of its callbacks.
    if (getting_) return;  // its answer is still to come
    if (!selectDic_.isDictionary()) {
        DUVMessage::showMessageWithSuperView(Value("请选择要领取的小号"),
                                             std::static_pointer_cast<UIView>(shared_from_this()));
        return;
    }
    auto share = ShareVale::sharedInstance();
    const bool all = isForAll();
    std::vector<std::pair<Value, Value>> entries;
    // "0" is still a value, so it is sent as it stands although the claim is then for all coupons.
    if (const Value coupon = NSString_URLEncode::textValue(cid())) entries.emplace_back(Value("cid"), coupon);
    entries.emplace_back(Value("username"), share->userName());
    if (const Value sub = selectDic_["id"]; sub.isString() || sub.isNumber())
        entries.emplace_back(Value("xiaohao_id"), sub);
    if (all) entries.emplace_back(Value("gid"), share->gameID());
    // Set after the early return for a missing choice, which has no callback to clear the flag
    // again.
    getting_ = true;
    std::weak_ptr<ZQSuCouponSubView> weak = std::static_pointer_cast<ZQSuCouponSubView>(shared_from_this());
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(
        all ? "Sdkdetailxiaov2/getcouponall" : "Sdkdetailxiaov2/getcoupon",
        Value::dictionaryFromEntries(std::move(entries)),
        [weak](const Value& reply) {
            // Cleared before the reply is looked at, so that a broken or refused answer leaves the
            // button working.
            auto self = weak.lock();
            if (self) self->getting_ = false;
            if (!reply.isDictionary()) {
                NSLog("ZQSuCouponSubView: the claim reply is no dictionary");
                if (self) DUVMessage::showMessageWithSuperView(Value("服务器错误"), self);
                return;
            }
            const bool got = reply["a"].integerValue() == 1;
            // This message needs no panel, so the outcome is told even when the panel has gone
            // meanwhile.
            DUVMessage::showMessage(got ? NSString_URLEncode::textValue(reply["b"]) : ZQSuPages::refusalMessage(reply));
            if (!self || !got) return;
            // Runs a copy, so the block may set another didGetBlock without destroying the
            // function that is still running. It runs before doClose, while the panel is still in
            // its backdrop with its choice in place.
            if (self->didGetBlock_) {
                auto block = self->didGetBlock_;
                block();
            }
            self->doClose();
        },
        [weak](const Value&) {
            auto self = weak.lock();
            if (!self) return;
            self->getting_ = false;
            DUVMessage::showMessageWithSuperView(Value("服务器错误"), self);
        });
}

void ZQSuCouponSubView::doClose() {
    // Leaving the superview can drop the last other owner, and members are still used below.
    auto keep = shared_from_this();
    // Whatever view directly holds the panel is taken for the backdrop and removed, so a host must
    // not add the panel straight to a page's own view. The panel then leaves the backdrop too,
    // free to be put in a new one. cid and didGetBlock_ are kept.
    if (auto backdrop = superview()) backdrop->removeFromSuperview();
    removeFromSuperview();
    selectDic_ = Value();
    dataSource_.clear();
    if (auto grid = collectionView()) grid->reloadData();
}

int64_t ZQSuCouponSubView::collectionViewNumberOfItemsInSection(UICollectionView&, int64_t) {
    return static_cast<int64_t>(dataSource_.size());
}

UICollectionViewCellRef ZQSuCouponSubView::collectionViewCellForItemAtIndexPath(UICollectionView& collectionView,
                                                                                const NSIndexPathRef& indexPath) {
    auto cell = collectionView.dequeueReusableCellWithReuseIdentifierForIndexPath(kColID, indexPath);
    // A negative item turns into a huge size_t and fails the bounds check like one past the end;
    // the cell is then returned without being filled.
    const auto index = static_cast<size_t>(indexPath->item());
    if (auto col = std::dynamic_pointer_cast<ZQSuCouponSubViewCol>(cell); col && index < dataSource_.size())
        col->setDic(dataSource_[index]);
    return cell;
}

void ZQSuCouponSubView::collectionViewDidSelectItemAtIndexPath(UICollectionView&, const NSIndexPathRef& indexPath) {
    // The entry is copied, not its index, so the choice does not depend on positions in
    // dataSource_.
    const auto index = static_cast<size_t>(indexPath->item());
    if (index < dataSource_.size()) selectDic_ = dataSource_[index];
}

RT_REGISTER(ZQSuCouponSubView, RT_OP("doGet", &ZQSuCouponSubView::doGet), RT_OP("doClose", &ZQSuCouponSubView::doClose),
            RT_OP("loadData", &ZQSuCouponSubView::loadData));
RT_CLASS_DEFINED(ZQSuCouponSubView)
