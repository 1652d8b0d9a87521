// MGRpcConfig: where and how RPC calls go: the gateway URL, the activity
// indicator and request gzip switches, the operation type the configuration
// belongs to (none: any), a time-out and free user info.
// A plain record: fill it on one thread before handing it to the client.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

class MGRpcConfig : public NSObject {
    RT_CLASS_DECLARED(MGRpcConfig, NSObject)
    RT_PROPERTY(Value, gatewayURL, setGatewayURL, rt::objectTypeCode("NSURL"))
    RT_PROPERTY(bool, networkActivityIndicatorVisible, setNetworkActivityIndicatorVisible)
    RT_PROPERTY(bool, requestGZip, setRequestGZip)
    RT_PROPERTY_COPY(operationType, setOperationType, rt::objectTypeCode("NSString"))
    RT_PROPERTY(double, timeout, setTimeout)
    RT_PROPERTY(Value, userInfo, setUserInfo, rt::objectTypeCode("NSMutableDictionary"))

public:
    MGRpcConfig() {
        setNetworkActivityIndicatorVisible(true);
        setTimeout(10.0);
        setUserInfo(Value::mutableDictionary());
    }
    // A new configuration with the same values (user info copied).
    std::shared_ptr<MGRpcConfig> copy() const;
};
