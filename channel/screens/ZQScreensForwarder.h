// ZQScreensForwarder: the screens' implementation of the channel core's seam
// ZQScreens (channel/core/ZQScreens.h). Each operation goes to the screen
// that owns it: the login controller ZQLoginVC, the pay controller ZQPayVC,
// the helper button DUVHelperBtn and the forced-update view ZQUpdateView
// (shown by the view helpers' ZQSdkInitUtil_View::showAlterView). The
// application installs it with the start-up step below, before anything
// can ask the channel for a screen.
//
// Main thread only, as every ZQScreens operation.
#pragma once

#include "channel/core/ZQScreens.h"
#include "platform/runtime/StartupSequence.h"

class ZQScreensForwarder : public ZQScreens {
public:
    void loadAlterLoginVCResultSuccessFailed(LoginSuccess success, LoginFailed failed) override;
    void loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
        const Value& roleId, const Value& serviceId, const Value& money, const Value& cpExtend,
        const Value& productName, const Value& productDesc, PaySuccess success, PayFailed failed) override;
    void hideHelperBtn() override;
    dispatch_source_t helperBtnTimer() override;
    void setHelperBtnTimer(dispatch_source_t timer) override;
    void showUpdateView() override;
    bool quickLoginReturned(const Value& userName, const Value& password) override;

    // The login card's last steps, which live in their own files: the
    // sub-account choice (ZQSubView) and the helper button's hand-over.
    static void plugLoginSteps();
    // The start-up step "ZQScreens": plugs the login steps and installs a
    // forwarder as the core's screens.
    static void addStartupStep(StartupSequence& sequence);
};
