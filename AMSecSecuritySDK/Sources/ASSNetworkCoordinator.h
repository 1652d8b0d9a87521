// ASSNetworkCoordinator: turns a device profile into a static-data report
// and the gateway's result into the reply dictionary the security manager
// reads ("success" 1 or 0, and when successful "apdid", "token", "time",
// "vkeyon", "logon", "appver" where the result has texts for them), and
// builds the app-list requests (offered; nothing starts that exchange).
// ASSSettingAccesser applies a reply's switches. Class operations; they
// run on the security SDK's task queue (the report waits at most 30 s).
#pragma once

#include <memory>
#include <string>

#include "AMSecSecuritySDK/Sources/ASSStaticInfoCollector.h"
#include "AMSecSecuritySDK/Sources/ASSStorageModel.h"
#include "AMSecSecuritySDK/Sources/TSCENTERDeviceDataReportRequest.h"
#include "AMSecSecuritySDK/Sources/TSCENTERDeviceDataReportResult.h"

class ASSNetworkCoordinator {
public:
    static Value updateStaticInfoWithArgsWithModel(ASSStaticInfoCollector& collector, const Value& parameters,
                                                   const ASSStorageModel& model);
    static std::shared_ptr<TSCENTERDeviceDataReportRequest> generateStaticRequestWithArgsWithModel(
        ASSStaticInfoCollector& collector, const Value& parameters, const ASSStorageModel& model);
    static Value parseRPCResult(const TSCENTERDeviceDataReportResult& result);
    static std::shared_ptr<TSCENTERAppListCmdRequest> generateFirstApplistCmdRequestWithModel(
        const Value& parameters, const ASSStorageModel& model);
    static std::shared_ptr<TSCENTERAppListCmdRequest> generateSecondApplistCmdRequestWithModelWithScanResult(
        const Value& parameters, const ASSStorageModel& model, const std::string& scanResult);
    // A reply object answering "appListData" and "appListVer" by key.
    static void saveApplistCmd(NSObject& reply);
};

class ASSSettingAccesser {
public:
    // "vkeyon" of at least 3 characters sets the token-mode, data-mode and
    // gid switches ('1' on); "logon" of exactly 1 character the log-upload
    // switch. The switches are stored once when any changed.
    static void updateSettingModel(const Value& reply);
    static bool verifyVersionUpdated(const Value& reply);
};
