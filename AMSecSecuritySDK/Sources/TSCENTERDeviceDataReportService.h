// The security SDK's RPC services, one class per group of operation types.
// Each call builds its method (operation type, declared result type) and
// calls the default RPC client synchronously with a one-element parameter
// array (the request, or the null value); whatever the client raises passes
// on. Call from background work only (the call blocks).
#pragma once

#include <memory>

#include "AMSecSecuritySDK/Sources/TSCENTERDeviceDataReportRequest.h"

inline constexpr const char* kTSCENTERReportOperation = "ambrepay.security.vkeyDFP.staticData.report";
inline constexpr const char* kTSCENTERAppListOperation = "ambrepay.security.vkeyDFP.appList.get";
inline constexpr const char* kTSCENTERAppListCmdOperation = "ambrepay.security.vkeyDFP.appListCmd.get";
inline constexpr const char* kTSCENTERAppListCmdReGetOperation = "ambrepay.security.vkeyDFP.appListCmd.reGet";
inline constexpr const char* kTSCENTERErrorLogOperation = "ambrepay.security.errorLog.collect";

class TSCENTERDeviceDataReportService : public NSObject {
    RT_CLASS_DECLARED(TSCENTERDeviceDataReportService, NSObject)
public:
    Value reportStaticData(const std::shared_ptr<TSCENTERDeviceDataReportRequest>& request);
    Value getAppList(const std::shared_ptr<TSCENTERDeviceDataReportRequest>& request);
};

class TSCENTERBugTrackMessageService : public NSObject {
    RT_CLASS_DECLARED(TSCENTERBugTrackMessageService, NSObject)
public:
    // The payload text of an error-log upload; the result is a text.
    Value logCollect(const Value& payload);
};

class TSCENTERAppListCmdService : public NSObject {
    RT_CLASS_DECLARED(TSCENTERAppListCmdService, NSObject)
public:
    Value getAppListCmd(const std::shared_ptr<TSCENTERAppListCmdRequest>& request);
    Value reGetAppListCmd(const std::shared_ptr<TSCENTERAppListCmdRequest>& request);
};
