// ASSCommon: the environment mode of the process (0 until set) and the RPC
// gateway it selects: mode 2 the test gateway, 3 the stable-test gateway
// (both plain HTTP), any other the production gateway (HTTPS); each a
// setting (ASSSettings) reached at the path "/mgw.htm". Any thread.
#pragma once

#include <cstdint>
#include <string>

class ASSCommon {
public:
    static void setupEnvironmentMode(int32_t mode);
    static int32_t environmentMode();
    static std::string getRPCURL();
    // The host of getRPCURL ("" when it has none).
    static std::string getServerHost();
    // The OS version compares above "8.4.1" (numeric comparison).
    static bool useURLWhitelist();
};
