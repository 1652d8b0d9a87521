/*
 * Answers questions about the simulated phone from up to three sources in order: the dictionary
 * read from the profile file, the table of fixed defaults and, for some facts, the Linux host.
 * Most getters go through value(), directly or by way of stringFact() and numberFact(); memory,
 * processor count and boot time come straight from the host. Changes go through setValue() or
 * drawnIdentifier(), which update the dictionary and write the file under one lock. mutex_ guards
 * the dictionary and its loading, while a separate mutex guards the shared instance.
 */
#include "platform/device/DeviceProfile.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/PlistFile.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/runtime/SharedInstanceSlot.h"

namespace fs = std::filesystem;

namespace {

std::string hostName() {
    char name[256] = {};
    // Passing one byte less than the zeroed buffer holds keeps the last byte zero, so a truncated
    // name is still terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "iPhone";
    return name;
}

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::string hostTimeZone() {
    // A leading colon is dropped, so TZ=":Europe/Paris" gives "Europe/Paris". An empty TZ counts
    // as unset.
    if (const char* tz = std::getenv("TZ"); tz && *tz) return *tz == ':' ? tz + 1 : tz;
    std::string name = readFirstLine("/etc/timezone");
    if (!name.empty()) return name;
    std::error_code ec;
    auto target = fs::read_symlink("/etc/localtime", ec);
    if (!ec) {
        std::string t = target.string();
        auto pos = t.find("zoneinfo/");
        // Skips the 9 characters of "zoneinfo/": a link to "/usr/share/zoneinfo/Asia/Tokyo" gives
        // "Asia/Tokyo".
        if (pos != std::string::npos) return t.substr(pos + 9);
    }
    return "Asia/Shanghai";
}

// A battery the host reports: {level 0...1, state}, or level < 0 when none.
std::pair<double, int> hostBattery() {
    std::error_code ec;
    // The first battery with a readable capacity wins. The error_code overloads make a missing
    // directory end the loop instead of throwing.
    for (fs::directory_iterator it("/sys/class/power_supply", ec), end; !ec && it != end; it.increment(ec)) {
        std::string dir = it->path().string();
        if (readFirstLine(dir + "/type") != "Battery") continue;
        std::string capacity = readFirstLine(dir + "/capacity");
        if (capacity.empty()) continue;
        double level = std::clamp(std::atof(capacity.c_str()) / 100.0, 0.0, 1.0);
        std::string status = readFirstLine(dir + "/status");
        // Any other status, such as "Discharging" or an empty line, counts as unplugged (1). A
        // capacity of "57" has already become level 0.57.
        int state = status == "Charging" ? 2 : status == "Full" ? 3 : 1;
        return {level, state};
    }
    return {-1.0, 0};
}

std::string firstHostIPv4() {
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "127.0.0.1";
    std::string found;
    // Stops through the loop condition instead of returning, so that the list is freed on the way
    // out.
    for (auto* a = list; a && found.empty(); a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so this test must come before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<struct sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(list);
    return found.empty() ? "127.0.0.1" : found;
}

// Facts with a fixed default.
const std::map<std::string, Value>& fixedDefaults() {
    // Facts that fall back to the host (deviceName, ipv4, timeZoneName, the battery and disk keys)
    // have no entry here; a non-empty default for one of them would be found first and hide the
    // host's value.
    static const NeverDestroyed<std::map<std::string, Value>> defaults(std::map<std::string, Value>{
        {"systemName", Value("iOS")},
        {"systemVersion", Value("15.0")},
        {"machine", Value("iPhone14,2")},
        {"hardwareModel", Value("D63AP")},
        {"model", Value("iPhone")},
        {"localizedModel", Value("iPhone")},
        {"screenWidth", Value(390.0)},
        {"screenHeight", Value(844.0)},
        {"screenScale", Value(3.0)},
        {"orientation", Value(1)},
        {"safeAreaInsets", D({{"top", 47.0}, {"left", 0.0}, {"bottom", 34.0}, {"right", 0.0}})},
        {"advertisingTrackingEnabled", Value(true)},
        {"hasCarrier", Value(true)},
        {"carrierName", Value("中国移动")},
        {"mobileCountryCode", Value("460")},
        {"mobileNetworkCode", Value("00")},
        {"isoCountryCode", Value("cn")},
        {"radioAccessTechnology", Value("CTRadioAccessTechnologyLTE")},
        {"wifiSSID", Value("")},
        {"wifiBSSID", Value("")},
        {"localeIdentifier", Value("zh_CN")},
        {"preferredLanguages", A({"zh-Hans-CN"})},
    });
    return *defaults;
}

}  // namespace

std::shared_ptr<DeviceProfile> DeviceProfile::shared() {
    std::lock_guard lock(SharedInstanceSlot<DeviceProfile>::mutex());
    auto& slot = SharedInstanceSlot<DeviceProfile>::instance();
    if (!slot) {
        slot = std::make_shared<DeviceProfile>(DeviceFolder::profilePath());
        // The source looks up the shared profile on each call instead of capturing this one, so
        // after reset() it follows the replacement.
        NSBundle::setPreferredLanguagesSource([] { return DeviceProfile::shared()->preferredLanguages(); });
    }
    return slot;
}

// Drops only the slot's reference: a caller still holding the old profile keeps using its loaded
// values and its path.
void DeviceProfile::reset() {
    std::lock_guard lock(SharedInstanceSlot<DeviceProfile>::mutex());
    SharedInstanceSlot<DeviceProfile>::instance().reset();
}

// Only records the path; the file is read at the first access to a fact.
DeviceProfile::DeviceProfile(std::string filePath) : path_(std::move(filePath)) {}

// Needs mutex_ held. The file is read once per object, and one without a dictionary at its root
// starts as an empty dictionary, so values_ can be changed after the first call.
Value DeviceProfile::storedLocked(const std::string& key) {
    if (!loaded_) {
        loaded_ = true;
        Value stored = PlistFile::read(path_);
        values_ = stored.isDictionary() ? stored.mutableCopy() : Value::mutableDictionary();
    }
    return values_[Value(key)];
}

// Needs mutex_ held and the file already loaded, because it writes the whole dictionary and not
// just the changed key.
void DeviceProfile::saveLocked() { PlistFile::write(path_, values_, false, PlistFile::Access::Private); }

Value DeviceProfile::value(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (Value v = storedLocked(key)) return v;
    auto& defaults = fixedDefaults();
    auto it = defaults.find(key);
    return it == defaults.end() ? Value() : it->second;
}

void DeviceProfile::setValue(const std::string& key, const Value& value) {
    std::lock_guard lock(mutex_);
    // Called for its loading alone: without it, a first write would save a dictionary lacking the
    // facts already in the file.
    storedLocked(key);
    values_.set(Value(key), value);
    saveLocked();
}

std::string DeviceProfile::stringFact(const std::string& key) {
    Value v = value(key);
    // Numbers are accepted as their text; nil and other types become "", which callers such as
    // ipv4Address() take as "not set".
    return v.isString() ? v.str() : v.isNumber() ? v.description() : std::string();
}

double DeviceProfile::numberFact(const std::string& key) { return value(key).doubleValue(); }

std::string DeviceProfile::drawnIdentifier(const std::string& key) {
    // One lock spans lookup, drawing and saving, so two threads cannot draw different identifiers
    // for a key. value() and setValue() lock the same non-recursive mutex and must not be called
    // from here.
    std::lock_guard lock(mutex_);
    Value v = storedLocked(key);
    // A stored text that is not a valid UUID is replaced by a new one.
    if (v.isString() && NSUUID::initWithUUIDString(v.str())) return v.str();
    std::string fresh = NSUUID::UUID().UUIDString();
    values_.set(Value(key), Value(fresh));
    saveLocked();
    return fresh;
}

std::string DeviceProfile::advertisingIdentifier() { return drawnIdentifier("advertisingIdentifier"); }

bool DeviceProfile::advertisingTrackingEnabled() { return value("advertisingTrackingEnabled").boolValue(); }

void DeviceProfile::setAdvertisingTrackingEnabled(bool enabled) {
    setValue("advertisingTrackingEnabled", Value(enabled));
}

std::string DeviceProfile::vendorIdentifier(const std::string& bundleIdentifier) {
    std::string vendor = bundleIdentifier;
    // "com.example.shop" and "com.example.mail" both become "com.example" and share an identifier;
    // "shop" has no dot and stays whole. An empty result, as from ".shop", gets a fixed name.
    if (auto dot = vendor.rfind('.'); dot != std::string::npos) vendor.erase(dot);
    if (vendor.empty()) vendor = "unidentified";
    return drawnIdentifier("vendorIdentifier." + vendor);
}

std::string DeviceProfile::systemName() { return stringFact("systemName"); }
std::string DeviceProfile::systemVersion() { return stringFact("systemVersion"); }

double DeviceProfile::systemVersionFloat() {
    std::string v = systemVersion();
    // "13.4.1" reads as 13.4: stop at the second dot.
    auto first = v.find('.');
    if (first != std::string::npos) {
        auto second = v.find('.', first + 1);
        // For "13.4.1" the second dot is at index 4, leaving "13.4"; "15.0" has none and is parsed
        // whole.
        if (second != std::string::npos) v.erase(second);
    }
    return std::atof(v.c_str());
}

std::string DeviceProfile::machine() { return stringFact("machine"); }
std::string DeviceProfile::hardwareModel() { return stringFact("hardwareModel"); }
std::string DeviceProfile::model() { return stringFact("model"); }
std::string DeviceProfile::localizedModel() { return stringFact("localizedModel"); }

std::string DeviceProfile::deviceName() {
    std::string name = stringFact("deviceName");
    return name.empty() ? hostName() : name;
}

std::string DeviceProfile::hostMachine() {
    struct utsname u;
    return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
}

double DeviceProfile::screenWidth() { return numberFact("screenWidth"); }
double DeviceProfile::screenHeight() { return numberFact("screenHeight"); }
double DeviceProfile::screenScale() { return numberFact("screenScale"); }
int DeviceProfile::orientation() { return static_cast<int>(value("orientation").integerValue()); }

DeviceInsets DeviceProfile::safeAreaInsets() {
    Value d = value("safeAreaInsets");
    return {d["top"].doubleValue(), d["left"].doubleValue(), d["bottom"].doubleValue(), d["right"].doubleValue()};
}

bool DeviceProfile::hasCarrier() { return value("hasCarrier").boolValue(); }
std::string DeviceProfile::carrierName() { return stringFact("carrierName"); }
std::string DeviceProfile::mobileCountryCode() { return stringFact("mobileCountryCode"); }
std::string DeviceProfile::mobileNetworkCode() { return stringFact("mobileNetworkCode"); }
std::string DeviceProfile::isoCountryCode() { return stringFact("isoCountryCode"); }
std::string DeviceProfile::radioAccessTechnology() { return stringFact("radioAccessTechnology"); }
std::string DeviceProfile::wifiSSID() { return stringFact("wifiSSID"); }
std::string DeviceProfile::wifiBSSID() { return stringFact("wifiBSSID"); }

std::string DeviceProfile::ipv4Address() {
    std::string ip = stringFact("ipv4");
    return ip.empty() ? firstHostIPv4() : ip;
}

double DeviceProfile::batteryLevel() {
    // The lower bound is -1, so a profile can report a negative level; the host's negative "no
    // battery" mark becomes 1.0 below.
    if (Value v = value("batteryLevel"); v.isNumber()) return std::clamp(v.doubleValue(), -1.0, 1.0);
    auto [level, state] = hostBattery();
    (void)state;
    return level >= 0 ? level : 1.0;
}

int DeviceProfile::batteryState() {
    if (Value v = value("batteryState"); v.isNumber()) return static_cast<int>(v.integerValue());
    auto [level, state] = hostBattery();
    // Without a host battery the phone is full, matching the 1.0 of batteryLevel(). The two facts
    // are looked up separately, so a profile that sets only the level still takes its state from
    // here.
    return level >= 0 ? state : 3;
}

std::string DeviceProfile::localeIdentifier() { return stringFact("localeIdentifier"); }

std::vector<std::string> DeviceProfile::preferredLanguages() {
    std::vector<std::string> out;
    for (auto& item : value("preferredLanguages").items())
        if (item.isString() && !item.str().empty()) out.push_back(item.str());
    return out;
}

std::string DeviceProfile::timeZoneName() {
    std::string name = stringFact("timeZoneName");
    return name.empty() ? hostTimeZone() : name;
}

uint64_t DeviceProfile::diskTotalBytes() {
    if (Value v = value("diskTotalBytes"); v.isNumber()) return v.unsignedValue();
    struct statvfs s;
    if (::statvfs(DeviceFolder::path().c_str(), &s) != 0) return 0;
    return uint64_t(s.f_frsize ? s.f_frsize : s.f_bsize) * s.f_blocks;
}

uint64_t DeviceProfile::diskFreeBytes() {
    if (Value v = value("diskFreeBytes"); v.isNumber()) return v.unsignedValue();
    struct statvfs s;
    if (::statvfs(DeviceFolder::path().c_str(), &s) != 0) return 0;
    // f_bavail counts the blocks open to unprivileged users, leaving out those reserved for root.
    return uint64_t(s.f_frsize ? s.f_frsize : s.f_bsize) * s.f_bavail;
}

uint64_t DeviceProfile::physicalMemory() {
    struct sysinfo info;
    if (::sysinfo(&info) != 0) return 0;
    // totalram is counted in units of mem_unit bytes, not always in bytes.
    return uint64_t(info.totalram) * info.mem_unit;
}

int DeviceProfile::processorCount() {
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count is unknown; callers get at least 1.
    return n ? static_cast<int>(n) : 1;
}

// With the clock at 10000 and an uptime of 3600 seconds the result is 6400; 0 means that sysinfo
// failed.
double DeviceProfile::bootTime() {
    struct sysinfo info;
    if (::sysinfo(&info) != 0) return 0;
    // On the platform clock, so that boot time stays before "now" in virtual time.
    return PlatformClock::now() - static_cast<double>(info.uptime);
}
