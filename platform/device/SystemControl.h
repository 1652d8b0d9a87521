// System control values and the kernel's name record as the device reports
// them, and the device's interface addresses.
//
// "hw.machine" and the uname machine field give the phone's model identifier
// from the DeviceProfile (the Linux host's machine is not the phone's); the
// other values come from the host where it can tell. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The platform's calling shape: with oldp null, *oldlenp receives the size
// needed (text values count their terminating zero); with a buffer too small,
// -1 and errno ENOMEM. Unknown names: -1 and errno ENOENT. Writing (newp) is
// refused with EPERM.
// Known names: "hw.machine", "hw.model" (text), "hw.ncpu" (int),
// "hw.memsize" (uint64), "kern.boottime" (struct timeval), "kern.ostype",
// "kern.osrelease", "kern.osversion" (text).
int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, const void* newp, size_t newlen);
// The text value of a known text name; "" otherwise.
std::string sysctlString(const std::string& name);

// The kernel's name record as the phone reports it.
struct DeviceSystemName {
    std::string sysname;   // "Darwin"
    std::string nodename;  // the device name
    std::string release;   // "21.0.0"
    std::string version;
    std::string machine;  // "hw.machine"
};
DeviceSystemName deviceSystemName();

// The device's IPv4 interfaces with the phone's names: the loopback is "lo0",
// the main interface "en0" (the profile's address when it names one, else the
// host's first non-loopback IPv4 interface). Other host interfaces follow
// under their own names.
struct DeviceInterfaceAddress {
    std::string name;
    std::string ipv4;
};
std::vector<DeviceInterfaceAddress> deviceInterfaceAddresses();
