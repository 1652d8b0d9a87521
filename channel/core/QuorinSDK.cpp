/*
 * Translates the adapter's calls into calls on the installed screens, the login API and the
 * payment plug, and their answers back into the adapter's terms. Values the adapter receives or
 * reports pass through passOn() so that numbers become texts, and code texts become integers in
 * codeValue(). The entry points for opened URLs meet in handleOpenURL(), which sorts by scheme and
 * then by host into payment returns and quick logins. Callbacks may be empty and are tested before
 * use. What has to be remembered lives in the shared objects it calls.
 */
#include "channel/core/QuorinSDK.h"

#include "channel/core/NSObject+ZQLoginAPI.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQAmbrepayService.h"
#include "channel/core/ZQPayPlug.h"
#include "channel/core/ZQScreens.h"
#include "channel/core/ZQSdkInitUtil.h"
#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/NSURL.h"

// The aggregator declares the seam its adapter drives; it is there when the
// aggregator is part of the build (CMake defines the switch then).
namespace {

// Values go on as texts: a number as its decimal text, anything else as it is.
Value passOn(const Value& v) { return v.isNumber() ? NSString_URLEncode::textValue(v) : v; }
// Judged by the text, so a number counts as present, even 0, whose text is "0"; an empty string
// counts as missing.
bool missing(const Value& v) { return NSString_URLEncode::textValue(v).str().empty(); }

void handleOpenURL(const Value& url) {
    std::string expected = ZQPayPlug::returnScheme();
    // The comparison is exact and includes case: with QuorinAmbrePayScheme77 expected,
    // quorinambrepayscheme77 is ignored, and so is a URL without a scheme.
    if (NSURL::scheme(url).value_or("") != expected) return;
    std::string host = NSURL::host(url).value_or("");
    if (host == "safepay") {
        auto plug = ZQPayPlug::sharedInstance();
        // A second copy of a payment return finds nothing pending once the first has been
        // reported, so it stops here and does not reach the payment service.
        if (!plug->isPaymentPending()) {
            NSLog("QuorinSDK: a payment return arrived with no payment pending; ignored");
            return;
        }
        // The result goes back to the plug, which reports it to whoever started the payment; this
        // function has no callback of its own.
        ZQAmbrepayService::current()->processOrderWithPaymentResultStandbyCallback(
            url, [](const Value& result) { ZQPayPlug::sharedInstance()->setAmbrepayResultDic(result); });
        return;
    }
    if (host.find("QUO_QUICK") == std::string::npos) return;
    // The values travel inside the host: "QUO_QUICK&user1&x&pw1" splits into four pieces, with
    // user1 at index 1 and pw1 last. The size is tested first below, because pieces[1] may not
    // exist.
    auto pieces = NSString::componentsSeparatedByString(host, "&");
    // The hand-over needs a user name second and a password last.
    if (pieces.size() < 3 || pieces[1].empty() || pieces.back().empty()) {
        NSLog("QuorinSDK: a quick-login hand-over without user name and password; ignored");
        return;
    }
    // Only a hand-over the open login screen asked for is taken: any app can
    // open this address, and an account planted here would be signed into.
    auto screens = ZQScreens::installed();
    // One call both hands over the name and password and asks whether they were wanted; a false
    // answer ends the matter before the notification.
    if (!screens || !screens->quickLoginReturned(Value(pieces[1]), Value(pieces.back()))) {
        // Logs the user name but leaves the password out.
        NSLog("QuorinSDK: a quick-login hand-over nobody asked for (user %@); dropped", Value(pieces[1]));
        return;
    }
    // Posted only after the screen has taken the values, and carries none of them itself.
    NSNotificationCenter::defaultCenter()->postNotificationName("SendQuickLogin");
}

}  // namespace

// Reads the leading integer only: "-8x" gives -8, " 3" gives 3 and "abc" gives 0.
int64_t QuorinSDK::codeValue(const Value& code) { return code.integerValue(); }

void QuorinSDK::didFinishLaunching() { ZQSdkInitUtil::sharedInstance()->initDidFinishLaunchingWithOptions(); }

void QuorinSDK::loadLoginViewResultSuccessFailed(LoginSuccess success, LoginFailed failed) {
    auto init = ZQSdkInitUtil::sharedInstance();
    // A pending update is checked before the screens are, so it wins when both would stop the
    // login. The caller gets its -10 before the update notice shows, and no login card opens.
    if (init->needsUpdate()) {
        if (failed) failed(-10, Value("SDK需要更新"));
        init->showAlterView();
        return;
    }
    auto screens = ZQScreens::installed();
    if (!screens) {
        // No card opens: the caller must not wait for one.
        NSLog("QuorinSDK: no login screen installed");
        if (failed) failed(-10, Value("登录界面无法打开"));
        return;
    }
    // The screen reports a failure as message then code text, while the adapter expects integer
    // code then message, so the second callback swaps them: ("注销", "-9") becomes (-9, "注销").
    screens->loadAlterLoginVCResultSuccessFailed(
        [success](const Value& time, const Value& name, const Value& sign, const Value& realName) {
            if (success) success(passOn(time), passOn(name), passOn(sign), passOn(realName));
        },
        [failed](const Value& message, const Value& code) {
            if (failed) failed(codeValue(code), message);
        });
}

void QuorinSDK::loadToPayVCWithroleidMoneyServeridProductNameProductDescAttachSuccessFaild(
    const Value& roleId, const Value& money, const Value& serverId, const Value& productName, const Value& productDesc,
    const Value& attach, PaySuccess success, PayFailed faild) {
    auto screens = ZQScreens::installed();
    if (!screens) {
        NSLog("QuorinSDK: no pay screen installed");
        return;
    }
    // The order changes here: the server id moves ahead of the money, and attach moves ahead of
    // the product texts. All are of type Value, so the compiler would not notice a mix-up.
    screens->loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
        roleId, serverId, money, attach, productName, productDesc,
        [success](const Value& message, const Value& paid) {
            if (success) success(message, paid);
        },
        [faild](const Value& message, const Value& code, const Value& paid) {
            if (faild) faild(message, codeValue(code), paid);
        });
}

void QuorinSDK::SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
    const Value& roleId, const Value& roleName, const Value& roleLevel, const Value& zoneId, const Value& zoneName,
    const Value& attach, RoleBlock block) {
    // Attach may be absent and is not tested. A missing field is answered with 2 before this call
    // returns, so block can run while the caller is still inside it.
    if (missing(roleId) || missing(roleName) || missing(roleLevel) || missing(zoneId) || missing(zoneName)) {
        if (block) block(2);
        return;
    }
    Value role = Value::dictionary({{"roleId", passOn(roleId)},
                                    {"roleName", passOn(roleName)},
                                    {"roleLevel", passOn(roleLevel)},
                                    {"zoneId", passOn(zoneId)},
                                    {"zoneName", passOn(zoneName)},
                                    {"ext", attach ? passOn(attach) : Value("")}});
    // The result is narrowed to 1 or 0; the failure message is dropped.
    NSObject_ZQLoginAPI::SetRoleInfoWithInfoDicSuccessFailed(
        role,
        [block] {
            if (block) block(1);
        },
        [block](const Value&) {
            if (block) block(0);
        });
}

void QuorinSDK::LoginOut() {
    if (auto screens = ZQScreens::installed()) {
        screens->hideHelperBtn();
        if (dispatch_source_t timer = screens->helperBtnTimer()) {
            // Cancelled before the screens let go of it, since after the clearing this code would
            // have no handle left to cancel.
            dispatch_source_cancel(timer);
            screens->setHelperBtnTimer(nullptr);
        }
    }
    NSObject_ZQLoginAPI::LonginOutSendToService();
    ShareVale::sharedInstance()->setLoginStyle(2);
}

void QuorinSDK::applicationHandleOpenURL(const Value&, const Value& url) { handleOpenURL(url); }

void QuorinSDK::applicationOpenURLSourceApplicationAnnotation(const Value&, const Value& url, const Value&,
                                                              const Value&) {
    handleOpenURL(url);
}

void QuorinSDK::applicationOpenURLOptions(const Value&, const Value& url, const Value&) { handleOpenURL(url); }

// Builds UIKit's orientation mask from the app's Info.plist. Portrait is bit 1 (2), and the two
// landscape directions are bits 3 and 4 (8 + 16 = 24), so both together give 26. A single
// landscape entry already allows both directions, and PortraitUpsideDown counts as plain portrait
// because its name contains "Portrait".
uint64_t QuorinSDK::applicationSupportedInterfaceOrientationsForWindow(const Value&, const Value&) {
    Value list = NSBundle::mainBundle()->objectForInfoDictionaryKey("UISupportedInterfaceOrientations");
    bool portrait = false, landscape = false;
    for (const Value& entry : list.items()) {
        if (!entry.isString()) continue;
        const std::string& text = entry.str();
        if (text.find("Portrait") != std::string::npos) portrait = true;
        if (text.find("Left") != std::string::npos || text.find("Right") != std::string::npos) landscape = true;
    }
    // Has to come before the portrait test, which would otherwise answer 2 for a list that also
    // holds landscape.
    if (portrait && landscape) return 26;
    if (portrait) return 2;
    return 24;
}

// Makes the operations callable by selector text, so these strings have to stay as they are even
// if a C++ name changes. The operations that take std::function callbacks are not in the list.
RT_REGISTER(QuorinSDK, RT_CLASS_OP("didFinishLaunching", &QuorinSDK::didFinishLaunching),
            RT_CLASS_OP("LoginOut", &QuorinSDK::LoginOut),
            RT_CLASS_OP("application:handleOpenURL:", &QuorinSDK::applicationHandleOpenURL),
            RT_CLASS_OP("application:openURL:sourceApplication:annotation:",
                        &QuorinSDK::applicationOpenURLSourceApplicationAnnotation),
            RT_CLASS_OP("application:openURL:options:", &QuorinSDK::applicationOpenURLOptions),
            RT_CLASS_OP("application:supportedInterfaceOrientationsForWindow:",
                        &QuorinSDK::applicationSupportedInterfaceOrientationsForWindow));
RT_CLASS_DEFINED(QuorinSDK)
