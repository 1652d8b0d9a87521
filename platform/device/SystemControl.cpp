/*
 * Answers system control queries, the kernel name record and the interface list with the phone's
 * values in place of the host's. Text names are resolved by sysctlString, numeric ones in
 * sysctlbyname, and both kinds leave through answerBytes, which applies the size and buffer rules
 * in one place.
 */
#include "platform/device/SystemControl.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/device/DeviceProfile.h"

namespace {

// Without a buffer only the size is reported. A short buffer fails before anything is copied, so
// the caller never gets partial data, and *oldlenp keeps its value.
int answerBytes(const void* value, size_t size, void* oldp, size_t* oldlenp) {
    if (!oldlenp) {
        errno = EINVAL;
        return -1;
    }
    if (!oldp) {
        *oldlenp = size;
        return 0;
    }
    if (*oldlenp < size) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(oldp, value, size);
    *oldlenp = size;
    return 0;
}

}  // namespace

std::string sysctlString(const std::string& name) {
    auto profile = DeviceProfile::shared();
    if (name == "hw.machine") return profile->machine();
    if (name == "hw.model") return profile->hardwareModel();
    if (name == "kern.ostype") return "Darwin";
    if (name == "kern.osrelease") return "21.0.0";
    if (name == "kern.osversion") return "19A346";
    return "";
}

int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, const void* newp, size_t newlen) {
    if (!name) {
        errno = EINVAL;
        return -1;
    }
    if (newp || newlen) {
        errno = EPERM;
        return -1;
    }
    std::string key = name;
    std::string text = sysctlString(key);
    // The terminating zero is counted and copied, so callers can use the buffer as a C string.
    if (!text.empty()) return answerBytes(text.c_str(), text.size() + 1, oldp, oldlenp);
    auto profile = DeviceProfile::shared();
    if (key == "hw.ncpu") {
        int n = profile->processorCount();
        return answerBytes(&n, sizeof n, oldp, oldlenp);
    }
    if (key == "hw.memsize") {
        uint64_t m = profile->physicalMemory();
        return answerBytes(&m, sizeof m, oldp, oldlenp);
    }
    if (key == "kern.boottime") {
        double t = profile->bootTime();
        struct timeval tv;
        // Splits the seconds into whole and fractional parts: 1000.25 gives tv_sec 1000 and
        // tv_usec 250000.
        tv.tv_sec = static_cast<time_t>(std::floor(t));
        tv.tv_usec = static_cast<suseconds_t>((t - std::floor(t)) * 1e6);
        return answerBytes(&tv, sizeof tv, oldp, oldlenp);
    }
    errno = ENOENT;
    return -1;
}

DeviceSystemName deviceSystemName() {
    auto profile = DeviceProfile::shared();
    // The values must follow the field order of DeviceSystemName: sysname, nodename, release,
    // version, machine.
    return {"Darwin", profile->deviceName(), sysctlString("kern.osrelease"),
            "Darwin Kernel Version " + sysctlString("kern.osrelease"), profile->machine()};
}

std::vector<DeviceInterfaceAddress> deviceInterfaceAddresses() {
    std::vector<DeviceInterfaceAddress> out{{"lo0", "127.0.0.1"}};
    std::string main = DeviceProfile::shared()->ipv4Address();
    out.push_back({"en0", main});
    struct ifaddrs* list = nullptr;
    // If the host's list cannot be read, lo0 and en0 are still returned, and there is nothing to
    // free.
    if (::getifaddrs(&list) != 0) return out;
    bool skippedMain = false;
    for (auto* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<struct sockaddr_in*>(a->ifa_addr);
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        // A host with eth0 and eth1 gives lo0, en0 and eth1. Listing eth0 as well would show the
        // main interface twice.
        if (!skippedMain) {  // the host's first interface is the phone's en0
            skippedMain = true;
            continue;
        }
        out.push_back({a->ifa_name ? a->ifa_name : "", text});
    }
    ::freeifaddrs(list);
    return out;
}
