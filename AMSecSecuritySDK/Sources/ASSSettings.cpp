#include "AMSecSecuritySDK/Sources/ASSSettings.h"

#include "platform/foundation/NSBundle.h"

namespace {

std::string setting(const char* key, const char* fallback) {
    Value v = NSBundle::mainBundle()->objectForInfoDictionaryKey(key);
    return v.isString() && !v.str().empty() ? v.str().str() : std::string(fallback);
}

}  // namespace

std::string ASSSettings::recordKey() { return setting("ASSRecordKey", kDefaultRecordKey); }
std::string ASSSettings::productionGateway() { return setting("ASSGatewayURLProduction", kDefaultProductionGateway); }
std::string ASSSettings::testGateway() { return setting("ASSGatewayURLTest", kDefaultTestGateway); }
std::string ASSSettings::stableTestGateway() { return setting("ASSGatewayURLStableTest", kDefaultStableTestGateway); }
