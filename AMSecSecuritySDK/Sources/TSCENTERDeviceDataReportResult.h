// The security SDK's RPC result models. Requests are written to JSON by their
// declared properties (absent ones left out); results are filled from the
// gateway's JSON by property name. Plain models: one thread at a time.
#pragma once

#include "platform/runtime/Object.h"

class TSCENTERBaseResult : public NSObject {
    RT_CLASS_DECLARED(TSCENTERBaseResult, NSObject)
    RT_PROPERTY(bool, success, setSuccess)
    RT_PROPERTY_COPY(resultCode, setResultCode, rt::objectTypeCode("NSString"))
};

class TSCENTERDeviceDataReportResult : public TSCENTERBaseResult {
    RT_CLASS_DECLARED(TSCENTERDeviceDataReportResult, TSCENTERBaseResult)
    RT_PROPERTY_COPY(apdid, setApdid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(token, setToken, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(currentTime, setCurrentTime, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(version, setVersion, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(vkeySwitch, setVkeySwitch, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(bugTrackSwitch, setBugTrackSwitch, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(appListVer, setAppListVer, rt::objectTypeCode("NSString"))
};
