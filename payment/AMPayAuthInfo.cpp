/*
 * Holds three optional strings and writes them as labelled parameters in two vocabularies, both
 * built by one shared helper that leaves out unset values.
 */
#include "payment/AMPayAuthInfo.h"

std::shared_ptr<AMPayAuthInfo> AMPayAuthInfo::initWithAppIDPidRedirectUri(const Value& appID, const Value& pid,
                                                                          const Value& redirectUri) {
    auto info = make<AMPayAuthInfo>();
    info->setAppID(appID);
    info->setPid(pid);
    info->setRedirectUri(redirectUri);
    return info;
}

namespace {
// Each label carries its own separator, so a missing middle value needs no repair: with id A, no
// redirect and pid P, description gives "thirdpartyId=A&pid=P".
std::string join(const char* a, const Value& va, const char* b, const Value& vb, const char* c, const Value& vc) {
    std::string out;
    if (va.isString()) out += std::string(a) + va.str();
    if (vb.isString()) out += std::string(b) + vb.str();
    if (vc.isString()) out += std::string(c) + vc.str();
    return out;
}
}  // namespace

std::string AMPayAuthInfo::description() const {
    return join("thirdpartyId=", appID(), "&redirectUri=", redirectUri(), "&pid=", pid());
}

std::string AMPayAuthInfo::wapDescription() const {
    return join("app_id=", appID(), "&redirect_url=", redirectUri(), "&partner=", pid());
}

RT_REGISTER(AMPayAuthInfo);
RT_CLASS_DEFINED(AMPayAuthInfo)
