/*
 * Looks up the record key and the gateway addresses in the main bundle, with constants to fall
 * back on.
 */
#include "AMSecSecuritySDK/Sources/ASSSettings.h"

#include "platform/foundation/NSBundle.h"

namespace {

std::string setting(const char* key, const char* fallback) {
    // value_or takes the constant only when the bundle yields no value; a value it yields is
    // returned unaltered.
    return NSBundle::mainBundle()->stringSettingForKey(key).value_or(fallback);
}

}  // namespace

std::string ASSSettings::recordKey() { return setting("ASSRecordKey", kDefaultRecordKey); }
std::string ASSSettings::productionGateway() { return setting("ASSGatewayURLProduction", kDefaultProductionGateway); }
std::string ASSSettings::testGateway() { return setting("ASSGatewayURLTest", kDefaultTestGateway); }
std::string ASSSettings::stableTestGateway() { return setting("ASSGatewayURLStableTest", kDefaultStableTestGateway); }
