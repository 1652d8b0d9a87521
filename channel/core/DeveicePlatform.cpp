/*
 * Reads the machine name from the system and maps it to a model name through a chain of
 * comparisons.
 */
#include "channel/core/DeveicePlatform.h"

#include "platform/device/SystemControl.h"

std::string DeveicePlatform::platform() { return modelForMachine(sysctlString("hw.machine")); }

std::string DeveicePlatform::modelForMachine(const std::string& m) {
    // Matches at position 0 only. Prefixes serve where all variants share a model; "iPhone7,1" and
    // "iPhone7,2" differ, so they are compared whole.
    auto starts = [&](const char* p) { return m.rfind(p, 0) == 0; };
    if (starts("iPhone3")) return "iPhone 4";
    if (m == "iPhone4,1") return "iPhone 4S";
    if (m == "iPhone5,1" || m == "iPhone5,2") return "iPhone 5";
    if (m == "iPhone5,3" || m == "iPhone5,4") return "iPhone 5C";
    if (starts("iPhone6")) return "iPhone 5S";
    if (m == "iPhone7,1") return "iPhone 6 Plus";
    if (m == "iPhone7,2") return "iPhone 6";
    if (m == "i386" || m == "x86_64") return "Simulator";
    return m;
}
