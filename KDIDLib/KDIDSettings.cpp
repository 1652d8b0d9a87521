/*
 * Looks up each setting in the main bundle on every call and falls back to the built-in constant
 * when the bundle gives no value.
 */
#include "KDIDLib/KDIDSettings.h"

#include "platform/foundation/NSBundle.h"

namespace {

std::string setting(const char* key, const char* fallback) {
    return NSBundle::mainBundle()->stringSettingForKey(key).value_or(fallback);
}

}  // namespace

// The adjacent literals join into one text without separators. Changing its beginning changes the
// packing key, so values packed earlier no longer unpack.
const char* const KDIDSettings::kDefaultPackingKeyMaterial =
    "cs3876rmr9P2JCOtn2MMgCuWmIZOL25s212dO8cVx8k6IXbTkad7AtfqBmePPBeY"
    "gijZnCHXyaqZhiI2ld4MG6aex4L2eFuKcLq2cyhMGAuGkbM6BOvKGTS6dGeoEDcK"
    "yiCE6OVV2IkqUzl4kZeE0008XWj9a2gC6kUWDDK1vpLWHAM03hY9QND6bpucz6M8"
    "4vwOFt0e1dV3QKPc9D1FxIqCrKVrs6vqqLkNhn5Dq3IIiOre3EoTrZ8a7hRxE0rs";

std::string KDIDSettings::HMACKey() { return setting("KDIDHMACKey", kDefaultHMACKey); }

std::string KDIDSettings::packingKeyMaterial() { return setting("KDIDPackingKeyMaterial", kDefaultPackingKeyMaterial); }

std::string KDIDSettings::aidServiceBaseURL() { return setting("KDIDAidServiceBaseURL", kDefaultAidServiceBaseURL); }
