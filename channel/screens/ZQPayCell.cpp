/*
 * Turns a pay-way row into what the cell shows: the code under "z" picks the icon and decides
 * whether the balance label is visible, and "b" is the name. Cells are reused, so setDic writes
 * each of these on every call, also when the value is empty.
 */
#include "channel/screens/ZQPayCell.h"

#include "platform/graphics/UIColor.h"
#include "uikit/widgets/UIImage+ZQColor.h"

namespace {

// A row that is not a dictionary counts as way 0, which has neither icon nor balance.
int64_t wayOf(const Value& row) { return row.isDictionary() ? row["z"].integerValue() : 0; }

}  // namespace

std::string ZQPayCell::iconNameFor(int64_t payWay) {
    switch (payWay) {
        case 1: return "quo_pay_ptbIcon.png";
        case 4: return "quo_pay_djqIcon.png";
        // Codes 5 and 31 share one icon, as do 6 and 32; the pay screen tells them apart only by
        // the request address.
        case 5:
        case 31: return "quo_pay_ambrepayIcon.png";
        case 6:
        case 32: return "quo_pay_wxIcon.png";
        case 8: return "quo_pay_walletIcon.png";
        case 10: return "zq_tabbar_xin.png";
        default: return "";
    }
}

bool ZQPayCell::showsBalance(int64_t payWay) { return payWay == 1 || payWay == 4 || payWay == 8 || payWay == 10; }

void ZQPayCell::awakeFromNib() {
    UITableViewCell::awakeFromNib();
    // The radio mark alone shows the selection, so the cell's own highlight is turned off.
    setSelectionStyle(UITableViewCellSelectionStyleNone);
    if (auto button = statusBtn()) button->setUserInteractionEnabled(false);  // the row takes the tap
}

void ZQPayCell::setDic(const Value& dic) {
    dic_ = dic;
    const int64_t way = wayOf(dic);
    if (auto name = nameL()) name->setText(dic.isDictionary() ? dic["b"] : Value());
    if (auto money = moneyL()) money->setHidden(!showsBalance(way));
    if (auto icon = iconView()) {
        const std::string image = iconNameFor(way);
        // An unknown way sets a null image, which clears the icon a reused cell had from its
        // earlier row.
        icon->setImage(image.empty() ? nullptr : UIImage_ZQColor::sdkImageNamed(image));
    }
}

void ZQPayCell::setSelectedAnimated(bool selected, bool animated) {
    UITableViewCell::setSelectedAnimated(selected, animated);
    if (auto button = statusBtn()) button->setSelected(selected);
}

RT_REGISTER(ZQPayCell);
RT_CLASS_DEFINED(ZQPayCell)
