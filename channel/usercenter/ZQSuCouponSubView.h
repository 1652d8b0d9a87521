// ZQSuCouponSubView: the sub-account picker for claiming a coupon, a panel
// from the nib "ZQSuCouponSubView" of the SDK bundle over a grid of the
// player's sub-accounts (ZQSuCouponSubViewCol) with their claim state. The
// host puts it in a backdrop view, sets cid (none or a value whose integer
// is 0: all the game's coupons) and calls loadData ("Sdkdetailxiao/record",
// or "Sdkdetailxiao/allRecord" for all). "领取" claims for the chosen
// sub-account ("Sdkdetailxiaov2/getcoupon", or "getcouponall" with the
// game), says the server's word on the top window, and on a yes runs
// didGetBlock and closes. Closing takes the backdrop and the panel away and
// empties it, so it can be shown again clean.
//
// "领取" ignores taps while its claim is in flight. A list whose data is no
// list counts as no sub-accounts (logged); entries that are no dictionaries
// are skipped. Failed requests say "服务器错误" on the panel.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIView.h"

class ZQSuCouponSubView : public UIView, public UICollectionViewDataSource, public UICollectionViewDelegate {
    RT_CLASS_DECLARED(ZQSuCouponSubView, UIView)
    RT_PROPERTY(Value, cid, setCid)
    RT_PROPERTY_WEAK(UICollectionView, collectionView, setCollectionView)

public:
    // A new panel from its nib (null when the bundle has none).
    static std::shared_ptr<ZQSuCouponSubView> fromNib();

    void awakeFromNib() override;
    void loadData();
    void doGet();
    void doClose();
    void setDidGetBlock(std::function<void()> block) { didGetBlock_ = std::move(block); }

    const std::vector<Value>& dataSource() const { return dataSource_; }
    const Value& selectDic() const { return selectDic_; }
    bool isGetting() const { return getting_; }
    // For all the game's coupons (cid none or 0).
    bool isForAll() const;

    int64_t collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int64_t section) override;
    UICollectionViewCellRef collectionViewCellForItemAtIndexPath(UICollectionView& collectionView,
                                                                 const NSIndexPathRef& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView& collectionView,
                                                const NSIndexPathRef& indexPath) override;

private:
    std::vector<Value> dataSource_;
    Value selectDic_;
    bool getting_ = false;
    std::function<void()> didGetBlock_;
};
