/*
 * Puts a stateless object behind the aggregator's channel interface, so that calls made through
 * QuorinSDKEntry end in the static functions of QuorinSDK. addStartupStep() only registers the
 * work; the object is made and installed when the start-up sequence runs that step. From then on
 * each call passes straight through on the caller's thread, with nothing queued or kept here.
 */
#include "app/QuorinSDKForwarder.h"

#include "aggregator/QuorinSDKEntry.h"
#include "channel/core/QuorinSDK.h"

namespace QuorinSDKForwarder {
namespace {

// Many neighbouring parameters share the type Value, so two swapped arguments would still compile.
// When changing an operation, check the order here against both QuorinSDKEntry and QuorinSDK.
class Forwarder : public QuorinSDKEntry {
public:
    void didFinishLaunching() override { QuorinSDK::didFinishLaunching(); }
    void loadLoginViewResultSuccessFailed(LoginSuccess success, LoginFailure failed) override {
        // Both callbacks arrive by value and are used once, so they are moved on rather than
        // copied.
        QuorinSDK::loadLoginViewResultSuccessFailed(std::move(success), std::move(failed));
    }
    void LoginOut() override { QuorinSDK::LoginOut(); }
    void SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(const Value& roleId, const Value& roleName,
                                                                             const Value& roleLevel,
                                                                             const Value& zoneId, const Value& zoneName,
                                                                             const Value& attach,
                                                                             RoleResult block) override {
        QuorinSDK::SetUserInfoDataWithRoleIdRoleNameRoleLevelZoneIdZoneNameAttachBlock(
            roleId, roleName, roleLevel, zoneId, zoneName, attach, std::move(block));
    }
    void loadToPayVCWithroleidMoneyServeridProductNameProductDescAttachSuccessFaild(
        const Value& roleId, const Value& money, const Value& serverId, const Value& productName,
        const Value& productDesc, const Value& attach, PaySuccess success, PayFailure faild) override {
        QuorinSDK::loadToPayVCWithroleidMoneyServeridProductNameProductDescAttachSuccessFaild(
            roleId, money, serverId, productName, productDesc, attach, std::move(success), std::move(faild));
    }
    void applicationHandleOpenURL(const Value& application, const Value& url) override {
        QuorinSDK::applicationHandleOpenURL(application, url);
    }
    void applicationOpenURLOptions(const Value& application, const Value& url, const Value& options) override {
        QuorinSDK::applicationOpenURLOptions(application, url, options);
    }
    void applicationOpenURLSourceApplicationAnnotation(const Value& application, const Value& url,
                                                       const Value& sourceApplication,
                                                       const Value& annotation) override {
        QuorinSDK::applicationOpenURLSourceApplicationAnnotation(application, url, sourceApplication, annotation);
    }
    int64_t applicationSupportedInterfaceOrientationsForWindow(const Value& application, const Value& window) override {
        // The interface speaks in plain int64_t, so the channel's own result type is converted
        // here.
        return static_cast<int64_t>(QuorinSDK::applicationSupportedInterfaceOrientationsForWindow(application, window));
    }
};

}  // namespace

void addStartupStep(StartupSequence& sequence) {
    // The shared pointer goes straight to installEntry(); no other reference to the forwarder is
    // kept here.
    sequence.addStep("QuorinSDK entry", [] { QuorinSDKEntry::installEntry(std::make_shared<Forwarder>()); });
}

}  // namespace QuorinSDKForwarder
