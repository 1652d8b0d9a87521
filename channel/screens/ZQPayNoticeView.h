// ZQPayNoticeView: the pay screen's result notice, from the nib
// "ZQPayNoticeView" of the SDK bundle: one line of status and two buttons,
// back to the game (doCancel:, which also takes the notice away) and on to
// the box app's rebate page (doGo:). Each button hands the payment's error
// (absent for a success) and message to its block; a button whose block is
// not set does nothing.
//
// Main thread only.
#pragma once

#include <functional>

#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

class ZQPayNoticeView : public UIView {
    RT_CLASS_DECLARED(ZQPayNoticeView, UIView)
    RT_PROPERTY(Value, payError, setPayError)
    RT_PROPERTY(Value, payStatus, setPayStatus)
    RT_PROPERTY_WEAK(UILabel, statusL, setStatusL)

public:
    using Block = std::function<void(const Value& error, const Value& status)>;

    void setGoToGameBlock(Block block) { goToGameBlock_ = std::move(block); }
    void setGoToApplyBlock(Block block) { goToApplyBlock_ = std::move(block); }

    void awakeFromNib() override;
    void doCancel(const Value& sender);
    void doGo(const Value& sender);

private:
    Block goToGameBlock_, goToApplyBlock_;
};
