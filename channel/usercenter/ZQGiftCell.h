// ZQGiftCell: one gift pack of the gift page, from the nib "ZQGiftCell" of
// the SDK bundle: its name, and for a pack not yet received its excerpt, its
// end date and "领取"; for a received one its code, how to use it and "复制".
//
// "领取" asks "Card1/receive" for the pack (one request per pack at a time:
// taps meanwhile are ignored) and shows the server's word on the top window;
// a yes runs doRefrsh (the page reloads the list), a refusal leaves the row.
// "复制" puts the code on the general pasteboard and says "复制成功" on the
// top window 0.1 s later.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQGiftCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQGiftCell, UITableViewCell)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, showL, setShowL)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UIButton, btn, setBtn)

public:
    const Value& dic() const { return dic_; }
    void setDic(const Value& dic);
    void setDoRefrsh(std::function<void()> block) { doRefrsh_ = std::move(block); }
    void doBtnClick(const std::shared_ptr<UIButton>& sender);

    // True while the pack's receive request is in flight.
    static bool isReceiving(const std::string& giftId);

private:
    Value dic_;
    std::function<void()> doRefrsh_;
};
