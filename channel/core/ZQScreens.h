// ZQScreens: the seam through which the channel core reaches its screens,
// which live above it (channel/screens/ and the channel's view library): the
// login controller (ZQLoginVC), the pay controller (ZQPayVC), the floating
// helper button (DUVHelperBtn) and the forced-update view (ZQUpdateView).
//
// The screens' library installs its implementation at start-up (a
// StartupSequence step calling ZQScreens::install); tests install recording
// doubles; the product ships no fake. Until one is installed the entry logs
// and opens nothing.
//
// Threads: every operation is called on the main thread; the callbacks a
// screen is given must be called there too, each at most once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Value.h"

class ZQScreens {
public:
    // Login time, user name and sign of the chosen sub-account, and the
    // real-name status of the login answer (all texts).
    using LoginSuccess =
        std::function<void(const Value& loginTime, const Value& userName, const Value& sign, const Value& realName)>;
    // Message and code text ("-8" a failed registration, "-9" a logout,
    // "-10" no card opened: every opening ends in one of its two blocks).
    using LoginFailed = std::function<void(const Value& message, const Value& code)>;
    using PaySuccess = std::function<void(const Value& message, const Value& money)>;
    // Message, code text ("3" a failed request, "1" an unsuccessful payment), money.
    using PayFailed = std::function<void(const Value& message, const Value& code, const Value& money)>;

    virtual ~ZQScreens() = default;

    // +[ZQLoginVC loadAlterLoginVCResultSuccess:failed:]
    virtual void loadAlterLoginVCResultSuccessFailed(LoginSuccess success, LoginFailed failed) = 0;
    // +[ZQPayVC loadToPayVCWithroleid:ServiceID:ambrePayMoney:cpExtend:productName:productDesc:success:faild:]
    virtual void loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
        const Value& roleId, const Value& serviceId, const Value& money, const Value& cpExtend,
        const Value& productName, const Value& productDesc, PaySuccess success, PayFailed failed) = 0;
    // +[DUVHelperBtn hide]
    virtual void hideHelperBtn() = 0;
    // The shared helper button's online-time timer (null when not running) and its setter.
    virtual dispatch_source_t helperBtnTimer() = 0;
    virtual void setHelperBtnTimer(dispatch_source_t timer) = 0;
    // ZQUpdateView from its interface file, centred on the main screen, added
    // to the key window (not shown without one): the view helpers'
    // ZQSdkInitUtil_View::showAlterView does exactly this.
    virtual void showUpdateView() = 0;
    // A box app's quick-login return (user name, password). True when the
    // open login screen asked the box app for it and now signs in with them;
    // false when nobody asked, and the values are dropped. They are kept only
    // in memory until the login succeeds.
    virtual bool quickLoginReturned(const Value& userName, const Value& password) {
        (void)userName;
        (void)password;
        return false;
    }

    // The installed screens; null until installed. Any thread.
    static std::shared_ptr<ZQScreens> installed();
    // Installs (or, with null, removes) the screens. Start-up or tests only.
    static void install(std::shared_ptr<ZQScreens> screens);
};
