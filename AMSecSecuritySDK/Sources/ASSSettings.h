// ASSSettings: the security SDK's built-in key and addresses, each a setting
// of the app's Info.plist that defaults to the built-in value:
//   "ASSRecordKey"             the key text of the enciphered records
//   "ASSGatewayURLProduction"  the RPC gateway of every mode but 2 and 3 (https)
//   "ASSGatewayURLTest"        the gateway of mode 2 (plain http)
//   "ASSGatewayURLStableTest"  the gateway of mode 3 (plain http)
// Read at each use; any thread.
#pragma once

#include <string>

class ASSSettings {
public:
    static constexpr const char* kDefaultRecordKey = "mwPLtkv(R)bq82<>hdz,oJ{@}UN%51Y|x7K=HTewQ^=pLrbD[c|RA.VXqTufs.k&";
    static constexpr const char* kDefaultProductionGateway = "https://mobilegw.ambrepay.example/mgw.htm";
    static constexpr const char* kDefaultTestGateway = "http://mobilegw-test.ambrepay.example/mgw.htm";
    static constexpr const char* kDefaultStableTestGateway = "http://mobilegw-stable.ambrepay.example/mgw.htm";

    static std::string recordKey();
    static std::string productionGateway();
    static std::string testGateway();
    static std::string stableTestGateway();
};
