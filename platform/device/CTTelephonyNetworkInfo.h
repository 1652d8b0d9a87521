// CTTelephonyNetworkInfo and CTCarrier: the SIM's carrier and the current
// radio access technology, from the DeviceProfile.
//
// A network information object reads the profile when asked, so a test that
// changes the carrier sees it on the next call. Without a SIM (profile
// "hasCarrier" NO) there is no carrier and no radio technology. Any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Value.h"

inline constexpr const char* CTRadioAccessTechnologyGPRS = "CTRadioAccessTechnologyGPRS";
inline constexpr const char* CTRadioAccessTechnologyEdge = "CTRadioAccessTechnologyEdge";
inline constexpr const char* CTRadioAccessTechnologyWCDMA = "CTRadioAccessTechnologyWCDMA";
inline constexpr const char* CTRadioAccessTechnologyHSDPA = "CTRadioAccessTechnologyHSDPA";
inline constexpr const char* CTRadioAccessTechnologyHSUPA = "CTRadioAccessTechnologyHSUPA";
inline constexpr const char* CTRadioAccessTechnologyCDMA1x = "CTRadioAccessTechnologyCDMA1x";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORev0 = "CTRadioAccessTechnologyCDMAEVDORev0";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORevA = "CTRadioAccessTechnologyCDMAEVDORevA";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORevB = "CTRadioAccessTechnologyCDMAEVDORevB";
inline constexpr const char* CTRadioAccessTechnologyeHRPD = "CTRadioAccessTechnologyeHRPD";
inline constexpr const char* CTRadioAccessTechnologyLTE = "CTRadioAccessTechnologyLTE";
inline constexpr const char* CTRadioAccessTechnologyNRNSA = "CTRadioAccessTechnologyNRNSA";
inline constexpr const char* CTRadioAccessTechnologyNR = "CTRadioAccessTechnologyNR";

class CTCarrier {
public:
    std::string carrierName;
    std::string mobileCountryCode;
    std::string mobileNetworkCode;
    std::string isoCountryCode;
    bool allowsVOIP = true;
};

class CTTelephonyNetworkInfo {
public:
    static std::shared_ptr<CTTelephonyNetworkInfo> create();

    // nullptr without a SIM.
    std::shared_ptr<CTCarrier> subscriberCellularProvider() const;
    // A CTRadioAccessTechnology... string, nil without a SIM.
    Value currentRadioAccessTechnology() const;
};
