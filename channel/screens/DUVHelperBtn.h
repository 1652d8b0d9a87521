// DUVHelperBtn: the floating helper button over the game, owner of the
// online-time report's timer.
//
// STAND-IN: the helper button is not built yet. This class only holds the
// place of the real one: the shared instance exists (never shown, in no
// window), hide() logs, and the timer is only stored. The engineer who
// builds the helper button replaces this file and DUVHelperBtn.cpp, keeping
// the operations below, which the screens' seam ZQScreensForwarder calls.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UIButton.h"

class DUVHelperBtn : public UIButton {
    RT_CLASS(DUVHelperBtn, UIButton)

public:
    // The one helper button, made on first use.
    static std::shared_ptr<DUVHelperBtn> shared();
    static void hide();

    // The online-time report's timer (null when none runs).
    dispatch_source_t timer() const { return timer_; }
    void setTimer(dispatch_source_t timer) { timer_ = std::move(timer); }

private:
    dispatch_source_t timer_;
};
