// ASSRPCUpdater and ASSLogUpdater: one RPC call run on a global background
// queue while the caller waits at most 30 s (platform clock). The call
// registers its configuration for its operation type (gateway of the
// environment mode, gzip and activity indicator as the operation wants)
// and calls its service. Every exception is caught, logged (without reply
// bodies) and noted in the error log; the caller then gets the empty
// result. A result that arrives after the wait is dropped: the waiting side
// and the background side share the result's holder.
//
// Call from background work (the security SDK's task queue or the error
// log's queue), never from the main thread.
#pragma once

#include <memory>
#include <string>

#include "AMSecSecuritySDK/Sources/TSCENTERDeviceDataReportRequest.h"
#include "AMSecSecuritySDK/Sources/TSCENTERDeviceDataReportResult.h"

class ASSRPCUpdater : public NSObject {
    RT_CLASS_DECLARED(ASSRPCUpdater, NSObject)
public:
    static constexpr double kWaitSeconds = 30;

    // Never null: an empty result (success NO) when the call failed.
    std::shared_ptr<TSCENTERDeviceDataReportResult> sendStaticRequest(
        const std::shared_ptr<TSCENTERDeviceDataReportRequest>& request);
    Value sendFirstApplistCmdRequest(const std::shared_ptr<TSCENTERAppListCmdRequest>& request);
    Value sendSecondApplistCmdRequest(const std::shared_ptr<TSCENTERAppListCmdRequest>& request);
};

class ASSLogUpdater : public NSObject {
    RT_CLASS_DECLARED(ASSLogUpdater, NSObject)
public:
    // YES when the gateway's result is the text {"success":true}, or an
    // object whose "success" is true.
    bool updateLog(const Value& payload);
};
