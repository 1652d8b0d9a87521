// ZQPayCell: one pay-way row of the pay screen, from the nib "ZQPayCell" of
// the SDK bundle (reuse identifier "ZQPayCell"): the way's icon and name, a
// balance text shown only for the ways paid from a balance (platform coins
// 1, vouchers 4, wallet 8, star coins 10), a radio mark that follows the
// row's selection, and a separator the controller hides on the last row.
//
// Setting dic sets the name, the icon and whether the balance shows; the
// controller fills the balance text.
//
// Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQPayCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQPayCell, UITableViewCell)
    RT_PROPERTY_WEAK(UIImageView, iconView, setIconView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, moneyL, setMoneyL)
    RT_PROPERTY_WEAK(UIButton, statusBtn, setStatusBtn)
    RT_PROPERTY_WEAK(UIView, line, setLine)

public:
    // The pay-way row (a dictionary of the pay-way reply's "data").
    const Value& dic() const { return dic_; }
    void setDic(const Value& dic);

    // The row icon's image name for a pay-way code ("" for none).
    static std::string iconNameFor(int64_t payWay);
    // Whether the row shows a balance for the code.
    static bool showsBalance(int64_t payWay);

    void awakeFromNib() override;
    void setSelectedAnimated(bool selected, bool animated) override;

private:
    Value dic_;
};
