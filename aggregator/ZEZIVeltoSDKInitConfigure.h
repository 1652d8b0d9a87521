// ZEZIVeltoSDKInitConfigure: the aggregator's start-up settings that the shell
// fills from its Info.plist (product code and product key). The configuration
// file overrides both when it has "product_code" (ZEZIVeltoSDK).
//
// A plain record; used on the main thread.
#pragma once

#include "platform/runtime/Object.h"

class ZEZIVeltoSDKInitConfigure : public NSObject {
    RT_CLASS_DECLARED(ZEZIVeltoSDKInitConfigure, NSObject)
    // The product's code at the aggregator: in every request, the pages' names, the init checks.
    RT_PROPERTY_COPY(productCode, setProductCode, rt::objectTypeCode("NSString"))
    // The product's key: keys the request cipher and the request sign.
    RT_PROPERTY_COPY(productKey, setProductKey, rt::objectTypeCode("NSString"))
};
