// The security SDK's RPC request models. Requests are written to JSON by their
// declared properties (absent ones left out); results are filled from the
// gateway's JSON by property name. Plain models: one thread at a time.
#pragma once

#include "platform/runtime/Object.h"

// The static-data report: the device profile under "dataMap" (texts by key).
class TSCENTERDeviceDataReportRequest : public NSObject {
    RT_CLASS_DECLARED(TSCENTERDeviceDataReportRequest, NSObject)
    RT_PROPERTY_COPY(os, setOs, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(apdid, setApdid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(pubApdid, setPubApdid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(priApdid, setPriApdid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(token, setToken, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(umidToken, setUmidToken, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(version, setVersion, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(lastTime, setLastTime, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(dataMap, setDataMap, rt::objectTypeCode("NSDictionary"))

public:
    // The element class of dataMap, by name.
    static std::string dataMapElementClass() { return "NSString"; }
};

class TSCENTERAppListCmdRequest : public NSObject {
    RT_CLASS_DECLARED(TSCENTERAppListCmdRequest, NSObject)
    RT_PROPERTY_COPY(os, setOs, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(userId, setUserId, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(apdid, setApdid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(token, setToken, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(applist, setApplist, rt::objectTypeCode("NSString"))
};
