// AMPayAuthInfo: an authorisation request (application id, partner id,
// redirect URI) in the two text forms the wallet app and the web page take.
// Immutable after construction; any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class AMPayAuthInfo : public NSObject {
    RT_CLASS_DECLARED(AMPayAuthInfo, NSObject)
    RT_PROPERTY_COPY(appID, setAppID, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(pid, setPid, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(redirectUri, setRedirectUri, rt::objectTypeCode("NSString"))
public:
    static std::shared_ptr<AMPayAuthInfo> initWithAppIDPidRedirectUri(const Value& appID, const Value& pid,
                                                                      const Value& redirectUri);
    // "thirdpartyId=..&redirectUri=..&pid=.." of the values that are set.
    std::string description() const override;
    // "app_id=..&redirect_url=..&partner=.." of the values that are set.
    std::string wapDescription() const;
};
