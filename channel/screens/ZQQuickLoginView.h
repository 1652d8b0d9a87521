// ZQQuickLoginView: the login card's box-app pane. Its button hands the
// login to the channel's box app ("tavoBox://quickLogin&<game id>") when the
// app is there, else opens the box app's web page with the channel id.
//
// Main thread only.
#pragma once

#include "platform/ui/UIView.h"

class ZQQuickLoginView : public UIView {
    RT_CLASS_DECLARED(ZQQuickLoginView, UIView)

public:
    void doBtnClick();
    // Whether the box app was asked for a login and has not answered.
    bool handOverPending() const { return handOverPending_; }
    void setHandOverPending(bool pending) { handOverPending_ = pending; }
    // The hand-over address and the box page address, as doBtnClick makes them.
    static std::string quickLoginURL();
    static std::string boxPageURL();

private:
    bool handOverPending_ = false;
};
