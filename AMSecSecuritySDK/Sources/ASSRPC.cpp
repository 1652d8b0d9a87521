// The security SDK's RPC side: ASSCommon, the TSCENTER models and services,
// the updaters, ASSNetworkCoordinator and ASSSettingAccesser.
#include <atomic>
#include <mutex>

#include "AMSecSecuritySDK/Sources/ASSCommon.h"
#include "AMSecSecuritySDK/Sources/ASSCommonUtils.h"
#include "AMSecSecuritySDK/Sources/ASSNetworkCoordinator.h"
#include "AMSecSecuritySDK/Sources/ASSRPCUpdater.h"
#include "AMSecSecuritySDK/Sources/ASSSecurityManager.h"
#include "AMSecSecuritySDK/Sources/ASSSettings.h"
#include "AMSecSecuritySDK/Sources/TSCENTERDeviceDataReportService.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NSURL.h"
#include "rpc/MGRpcClient.h"

RT_REGISTER(TSCENTERDeviceDataReportRequest,
            RT_CLASS_OP("dataMapElementClass", &TSCENTERDeviceDataReportRequest::dataMapElementClass))
RT_CLASS_DEFINED(TSCENTERDeviceDataReportRequest)
RT_REGISTER(TSCENTERBaseResult)
RT_CLASS_DEFINED(TSCENTERBaseResult)
RT_REGISTER(TSCENTERDeviceDataReportResult)
RT_CLASS_DEFINED(TSCENTERDeviceDataReportResult)
RT_REGISTER(TSCENTERAppListCmdRequest)
RT_CLASS_DEFINED(TSCENTERAppListCmdRequest)
RT_REGISTER(TSCENTERDeviceDataReportService)
RT_CLASS_DEFINED(TSCENTERDeviceDataReportService)
RT_REGISTER(TSCENTERBugTrackMessageService)
RT_CLASS_DEFINED(TSCENTERBugTrackMessageService)
RT_REGISTER(TSCENTERAppListCmdService)
RT_CLASS_DEFINED(TSCENTERAppListCmdService)
RT_REGISTER(ASSRPCUpdater)
RT_CLASS_DEFINED(ASSRPCUpdater)
RT_REGISTER(ASSLogUpdater)
RT_CLASS_DEFINED(ASSLogUpdater)

// --- environment ---------------------------------------------------------------------------------

namespace {
// Atomic because the security task sets the mode while RPC work on a global queue reads it to
// choose the gateway.
std::atomic<int32_t> gEnvironmentMode{0};
}  // namespace

void ASSCommon::setupEnvironmentMode(int32_t mode) { gEnvironmentMode = mode; }
int32_t ASSCommon::environmentMode() { return gEnvironmentMode; }

// Only modes 2 and 3 lead to test gateways; 0, 1 and any unknown mode use production.
std::string ASSCommon::getRPCURL() {
    switch (gEnvironmentMode.load()) {
        case 2: return ASSSettings::testGateway();
        case 3: return ASSSettings::stableTestGateway();
        default: return ASSSettings::productionGateway();
    }
}

// A gateway URL without a host gives an empty string.
std::string ASSCommon::getServerHost() { return NSURL::host(Value::url(getRPCURL())).value_or(""); }

bool ASSCommon::useURLWhitelist() {
    // The numeric search compares digit groups as numbers: "8.10" is above "8.4.1" because 10 is
    // above 4, where a plain text comparison would put it below. Version 8.4.1 itself gives false.
    return NSString::compare(DeviceProfile::shared()->systemVersion(), "8.4.1", NSNumericSearch) ==
           NSComparisonResult::OrderedDescending;
}

// --- services ---------------------------------------------------------------------------------------

namespace {

// Runs one operation on the calling thread and returns its result; exceptions pass through to
// callWithin30Seconds, which reports them. A nil request travels as null, so the parameter array
// has one element in either case.
Value call(const char* operationType, const std::string& returnType, const Value& request) {
    auto method = make<MGRpcMethod>();
    method->setOperationType(Value(operationType));
    method->setReturnType(Value(returnType));
    return MGRpcClient::defaultClient()->executeMethodParams(method, A({request.isNil() ? Value::null() : request}));
}

// Builds the runtime's type text for an object of a class: NSString becomes @"NSString".
std::string objectType(const char* name) { return std::string("@\"") + name + "\""; }

}  // namespace

Value TSCENTERDeviceDataReportService::reportStaticData(
    const std::shared_ptr<TSCENTERDeviceDataReportRequest>& request) {
    return call(kTSCENTERReportOperation, objectType("TSCENTERDeviceDataReportResult"), Value(request));
}

Value TSCENTERDeviceDataReportService::getAppList(const std::shared_ptr<TSCENTERDeviceDataReportRequest>& request) {
    return call(kTSCENTERAppListOperation, objectType("TSCENTERAppListResult"), Value(request));
}

// The declared result is a text, which is why updateLog compares a string first.
Value TSCENTERBugTrackMessageService::logCollect(const Value& payload) {
    return call(kTSCENTERErrorLogOperation, objectType("NSString"), payload);
}

Value TSCENTERAppListCmdService::getAppListCmd(const std::shared_ptr<TSCENTERAppListCmdRequest>& request) {
    return call(kTSCENTERAppListCmdOperation, objectType("TSCENTERAppListCmdResult"), Value(request));
}

Value TSCENTERAppListCmdService::reGetAppListCmd(const std::shared_ptr<TSCENTERAppListCmdRequest>& request) {
    return call(kTSCENTERAppListCmdReGetOperation, objectType("TSCENTERAppListCmdResult"), Value(request));
}

// --- updaters --------------------------------------------------------------------------------------

namespace {

// What the waiting caller and the background call share; a late result
// finds the caller gone and is dropped.
struct Holder {
    // Guards both fields below, which the caller and the background block touch from different
    // threads.
    std::mutex mutex;
    Value result;
    // Set by the caller when its wait has run out; from then on the block must not store a result.
    bool abandoned = false;
};

// Runs on the background queue. The text goes to the system log and, through ASSDemoHelper, into
// the error log file, so a failed log upload adds a line of its own.
void noteFailure(const std::string& operationType, const std::string& what) {
    const std::string message = "RPC " + operationType + " failed: " + what;
    LogWrite("ASSRPCUpdater: " + message);
    ASSDemoHelper::presentErrorOnDemo(message);
}

// Runs `work` for the operation on a global queue and waits at most 30 s.
Value callWithin30Seconds(const std::string& operationType, bool gzip, bool indicator, std::function<Value()> work,
                          Value initial) {
    // Shared ownership matters here: after a timeout the caller returns while the block may still
    // be running and will touch the holder later.
    auto holder = std::make_shared<Holder>();
    holder->result = std::move(initial);
    auto done = dispatch_semaphore_create(0);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [holder, done, operationType, gzip, indicator, work = std::move(work)] {
                       // Exceptions are turned into notes inside the block. One that left it would
                       // skip the signal below, and the caller would sit out the full 30 s.
                       try {
                           auto config = make<MGRpcConfig>();
                           // The gateway is looked up when the block runs, so the environment mode
                           // must be set before the call is started.
                           config->setGatewayURL(Value::url(ASSCommon::getRPCURL()));
                           config->setNetworkActivityIndicatorVisible(indicator);
                           config->setRequestGZip(gzip);
                           config->setOperationType(Value(operationType));
                           // Must come before work(), which looks for the configuration of its
                           // operation type.
                           MGRpcClient::defaultClient()->setConfigForScope(config, MGRpcConfigScopeGlobal);
                           // The mutex is not held during the call. Otherwise a caller whose wait
                           // has ended would block on it until the network answers.
                           Value result = work();
                           std::lock_guard lock(holder->mutex);
                           // A nil result leaves the initial value in place, so the caller gets
                           // the same value as after a failure.
                           if (!holder->abandoned && !result.isNil()) holder->result = result;
                       } catch (const MGRpcException& e) {
                           noteFailure(operationType, "code " + std::to_string(e.code()) + ", " + e.description());
                       } catch (const NSException& e) {
                           noteFailure(operationType, e.name());
                       } catch (const std::exception& e) {
                           noteFailure(operationType, e.what());
                       }
                       // Reached after a caught exception too, so a failed call wakes the caller
                       // at once. The lock above is already released, and the caller can take it
                       // without delay.
                       dispatch_semaphore_signal(done);
                   });
    // Non-zero means the time ran out. The 64-bit type is needed: 30 s are 30,000,000,000 ns, more
    // than 32 bits hold.
    const long late = dispatch_semaphore_wait(
        done, dispatch_time(DISPATCH_TIME_NOW, int64_t(ASSRPCUpdater::kWaitSeconds * NSEC_PER_SEC)));
    // Settles a tie between timeout and answer: a result stored before this lock is still
    // returned, one that comes after it finds abandoned set and is dropped.
    std::lock_guard lock(holder->mutex);
    if (late) {
        holder->abandoned = true;
        LogWrite("ASSRPCUpdater: RPC " + operationType + " gave no answer within 30 s");
    }
    return holder->result;
}

}  // namespace

// Blocks for up to 30 s. The request is sent gzipped and shows no activity indicator.
std::shared_ptr<TSCENTERDeviceDataReportResult> ASSRPCUpdater::sendStaticRequest(
    const std::shared_ptr<TSCENTERDeviceDataReportRequest>& request) {
    auto service = make<TSCENTERDeviceDataReportService>();
    Value result = callWithin30Seconds(
        kTSCENTERReportOperation, true, false, [service, request] { return service->reportStaticData(request); },
        Value(make<TSCENTERDeviceDataReportResult>()));
    // A result of another class gives null here and is replaced by an empty one, so callers may
    // dereference without a check.
    auto typed = result.as<TSCENTERDeviceDataReportResult>();
    return typed ? typed : make<TSCENTERDeviceDataReportResult>();
}

// Nil means that the call failed, gave nothing or came too late; the three cases look alike to the
// caller.
Value ASSRPCUpdater::sendFirstApplistCmdRequest(const std::shared_ptr<TSCENTERAppListCmdRequest>& request) {
    auto service = make<TSCENTERAppListCmdService>();
    return callWithin30Seconds(
        kTSCENTERAppListCmdOperation, true, true, [service, request] { return service->getAppListCmd(request); },
        Value());
}

// Differs from the first request in its operation alone; the scan result is already part of the
// request object.
Value ASSRPCUpdater::sendSecondApplistCmdRequest(const std::shared_ptr<TSCENTERAppListCmdRequest>& request) {
    auto service = make<TSCENTERAppListCmdService>();
    return callWithin30Seconds(
        kTSCENTERAppListCmdReGetOperation, true, true, [service, request] { return service->reGetAppListCmd(request); },
        Value());
}

bool ASSLogUpdater::updateLog(const Value& payload) {
    auto service = make<TSCENTERBugTrackMessageService>();
    Value result = callWithin30Seconds(
        kTSCENTERErrorLogOperation, false, false, [service, payload] { return service->logCollect(payload); }, Value());
    // The comparison is exact: the same JSON with a space after the colon counts as a failure.
    if (result.isString()) return result.str() == "{\"success\":true}";
    if (result.isDictionary()) {
        Value success = result["success"];
        // A number other than 0 or the text "true" passes; a missing key or the text "1" does not.
        return (success.isNumber() && success.boolValue()) || (success.isString() && success.str() == "true");
    }
    // Nil, the outcome of a failed or late call, ends here, and so do results of any other kind.
    return false;
}

// --- the coordinator ---------------------------------------------------------------------------------

namespace {

// Keeps nil and other kinds out of the request: such a field is sent as an empty text.
Value textOrEmpty(const Value& v) { return v.isString() ? v : Value(""); }

}  // namespace

// Collects the report from three places: the stored model (identifier, token, time stamp), the
// parameters (outside token) and the collector. The collector must have been filled before, since
// its data is taken as it stands.
std::shared_ptr<TSCENTERDeviceDataReportRequest> ASSNetworkCoordinator::generateStaticRequestWithArgsWithModel(
    ASSStaticInfoCollector& collector, const Value& parameters, const ASSStorageModel& model) {
    auto request = make<TSCENTERDeviceDataReportRequest>();
    request->setApdid(textOrEmpty(model.apdid()));
    request->setToken(textOrEmpty(model.localToken()));
    request->setLastTime(textOrEmpty(model.timeStamp()));
    request->setUmidToken(textOrEmpty(parameters["umidtoken"]));
    request->setOs(Value("ios"));
    request->setVersion(Value("3"));
    request->setDataMap(collector.collectAllStaticData());
    return request;
}

// Waits for the gateway, so it belongs on the task queue. A failed call needs no special path: the
// empty result parses to "success" 0.
Value ASSNetworkCoordinator::updateStaticInfoWithArgsWithModel(ASSStaticInfoCollector& collector,
                                                               const Value& parameters, const ASSStorageModel& model) {
    auto request = generateStaticRequestWithArgsWithModel(collector, parameters, model);
    auto result = make<ASSRPCUpdater>()->sendStaticRequest(request);
    return parseRPCResult(*result);
}

Value ASSNetworkCoordinator::parseRPCResult(const TSCENTERDeviceDataReportResult& result) {
    Value reply = Value::mutableDictionary();
    if (!result.success()) {
        // A failed reply holds this one key, so the readers of switches find nothing to apply in
        // it.
        reply.set("success", 0);
        return reply;
    }
    reply.set("success", 1);
    // Only texts are taken: a gateway that sends another kind sends nothing usable.
    auto take = [&](const char* key, const Value& v) {
        // Anything that is not a text leaves its key out altogether; verifyNetworkResult then sees
        // a blank token or apdid and rejects the reply.
        if (v.isString()) reply.set(key, v);
    };
    // The keys differ from the result's property names: currentTime becomes "time", vkeySwitch
    // "vkeyon", bugTrackSwitch "logon" and appListVer "appver".
    take("apdid", result.apdid());
    take("token", result.token());
    take("time", result.currentTime());
    take("vkeyon", result.vkeySwitch());
    take("logon", result.bugTrackSwitch());
    take("appver", result.appListVer());
    return reply;
}

std::shared_ptr<TSCENTERAppListCmdRequest> ASSNetworkCoordinator::generateFirstApplistCmdRequestWithModel(
    const Value& parameters, const ASSStorageModel& model) {
    auto request = make<TSCENTERAppListCmdRequest>();
    request->setOs(Value("ios"));
    // The identifier and the token are handed over as the model holds them, unlike in the static
    // report, where a value that is not a text is replaced by an empty one.
    request->setApdid(model.apdid());
    request->setUserId(textOrEmpty(parameters["userid"]));
    // Empty in the first request; the second one is this same request with the scan result put in
    // here.
    request->setApplist(Value(""));
    request->setToken(model.localToken());
    return request;
}

std::shared_ptr<TSCENTERAppListCmdRequest>
ASSNetworkCoordinator::generateSecondApplistCmdRequestWithModelWithScanResult(const Value& parameters,
                                                                              const ASSStorageModel& model,
                                                                              const std::string& scanResult) {
    auto request = generateFirstApplistCmdRequestWithModel(parameters, model);
    request->setApplist(Value(scanResult));
    return request;
}

void ASSNetworkCoordinator::saveApplistCmd(NSObject& reply) {
    Value data = reply.valueForKey("appListData"), version = reply.valueForKey("appListVer");
    // A reply without usable data overwrites the stored list and version with empty texts; the old
    // ones are not kept.
    ASSApplistModel::setAppSchemeList(data.isString() ? data.str().str() : "");
    ASSApplistModel::setAppSchemeVersion(version.isString() ? version.str().str() : "");
    ASSApplistModel::saveSetting();
    // Cleared last, so that verifyVersionUpdated cannot meet a cleared mark together with the old
    // version.
    ASSApplistModel::setInRequest(false);
}

// --- switches from a reply ------------------------------------------------------------------------------

void ASSSettingAccesser::updateSettingModel(const Value& reply) {
    bool changed = false;
    // Sets a switch only when its value differs, so an unchanged reply causes no write to storage.
    auto apply = [&](bool current, bool wanted, void (*set)(bool)) {
        if (current != wanted) {
            set(wanted);
            changed = true;
        }
    };
    // Positions count: "101" turns token mode on, data mode off and gid on. Characters after the
    // third are ignored, and a shorter text such as "10" leaves all three switches as they are.
    if (Value vkeyon = reply["vkeyon"]; vkeyon.isString() && NSString::length(vkeyon.str()) >= 3) {
        // Any character other than '1' means off.
        auto on = [&](size_t i) { return NSString::characterAtIndex(vkeyon.str(), i) == u'1'; };
        apply(ASSSettingModel::getVkeySwitchInTokenMode(), on(0), ASSSettingModel::setVkeySwitchInTokenMode);
        apply(ASSSettingModel::getVkeySwitchInDataMode(), on(1), ASSSettingModel::setVkeySwitchInDataMode);
        apply(ASSSettingModel::getGidSwitch(), on(2), ASSSettingModel::setGidSwitch);
    }
    // "1" turns the upload on and any other single character turns it off; an empty or longer
    // text, such as "10", changes nothing.
    if (Value logon = reply["logon"]; logon.isString() && NSString::length(logon.str()) == 1)
        apply(ASSSettingModel::getLogUploadSwitch(), logon.str() == "1", ASSSettingModel::setLogUploadSwitch);
    if (changed) ASSSettingModel::saveSetting();
}

// True when the reply names a version other than the stored one and no list request is under way.
// A missing version counts as no update.
bool ASSSettingAccesser::verifyVersionUpdated(const Value& reply) {
    Value version = reply["appver"];
    return version.isString() && version.str() != ASSApplistModel::getAppSchemeVersion() &&
           !ASSApplistModel::isInRequest();
}
