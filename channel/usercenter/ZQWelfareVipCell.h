// ZQWelfareVipCell: one row of the VIP table of the rebate and VIP page, from
// the nib "ZQWelfareVipCell" of the SDK bundle: the level (label tag 10) and
// the top-up (label tag 11); the header row in blue and semibold.
//
// Main thread only.
#pragma once

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQWelfareVipCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQWelfareVipCell, UITableViewCell)
    RT_PROPERTY_DIDSET(bool, isFirst, setIsFirst, isFirstDidChange)

public:
    const Value& dic() const { return dic_; }
    void setDic(const Value& dic);
    std::shared_ptr<UILabel> column(int64_t index) const;

private:
    void isFirstDidChange(bool old);
    Value dic_;
};
