/*
 * Works out reachability flags from the machine's own interfaces and routes, without sending
 * anything to the target, and tells scheduled targets when the flags change. Creation sorts a
 * target into a kind, and currentFlags turns that kind plus the present machine state, or an
 * injected value, into flags. Scheduling records those flags as a baseline and enters the target
 * in a process-wide list; the watcher thread and flag injection both walk that list through
 * reportAll. A target's mutex may be held while the process-wide one is taken, never the other way
 * round, so reportAll lets go of the list before it touches a target.
 */
#include "platform/net/SCNetworkReachability.h"
#include "platform/runtime/NeverDestroyed.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

struct SCNetworkReachability : std::enable_shared_from_this<SCNetworkReachability> {
    // The kind and address are set only while a target is being created, so currentFlags reads
    // them without the target's mutex; changing them later would need locking there.
    enum class Kind { Anywhere, Loopback, Address, Name } kind = Kind::Anywhere;
    sockaddr_storage address{};

    // Guards the fields below. report copies them out under this lock and delivers after releasing
    // it.
    std::mutex mutex;
    SCNetworkReachabilityCallBack callback;
    std::shared_ptr<NSRunLoop> runLoop;
    std::vector<std::string> modes;
    dispatch_queue_t queue;
    // The flags last queued for delivery, or the baseline taken when scheduling. Empty compares
    // unequal to any flags.
    std::optional<SCNetworkReachabilityFlags> lastReported;
};

namespace {

// Process-wide, and never destroyed: the watcher thread and callbacks on
// other threads may still use it while the process exits.
struct Watch {
    std::mutex mutex;
    std::optional<SCNetworkReachabilityFlags> injected;
    // Weak, so being scheduled does not keep a target alive: once its last owner lets go, reports
    // stop and the entry is pruned. Unscheduled targets may stay listed, as report skips them.
    std::vector<std::weak_ptr<SCNetworkReachability>> scheduled;
    bool watching = false;
};
Watch& watch() {
    static NeverDestroyed<Watch> w;
    return *w;
}

// Any interface other than loopback that is up and has an address.
bool hasOutsideInterface(std::vector<sockaddr_storage>* local = nullptr) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs lists interfaces without an address too, with a null ifa_addr, so that test
        // must come before the family is read.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        // Collected before the loopback test below, so the list holds loopback addresses as well.
        // The loop does not stop at the first outside interface for the same reason: the caller
        // needs the full list.
        if (local) {
            sockaddr_storage s{};
            // The entry is only as large as its family's structure; copying a whole
            // sockaddr_storage would read past it.
            std::memcpy(&s, i->ifa_addr, family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
            local->push_back(s);
        }
        if (!(i->ifa_flags & IFF_LOOPBACK)) found = true;
    }
    ::freeifaddrs(list);
    return found;
}

// Reads the kernel's route tables as text. A default route has an all-zero destination: eight hex
// digits for IPv4, 32 digits with prefix length 00 for IPv6. Either family is enough, and a table
// that cannot be opened yields no lines and so counts as having no route.
bool hasDefaultRoute() {
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line);  // header
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string iface, destination;
        fields >> iface >> destination;
        if (destination == "00000000" && iface != "lo") return true;
    }
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix;
        fields >> destination >> prefix;
        if (destination == std::string(32, '0') && prefix == "00" && line.find(" lo") == std::string::npos) return true;
    }
    return false;
}

// Compares family and address only, so a target created with port 443 still matches an interface
// address, which has port 0. Whatever is not AF_INET is read as IPv6, which holds because both
// callers' sources admit just these two families.
bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

SCNetworkReachabilityFlags currentFlags(const SCNetworkReachability& t) {
    {
        std::lock_guard lock(watch().mutex);
        // Injected flags win over everything, loopback targets included. The lock ends with this
        // block, so the slower system queries below run without it.
        if (watch().injected) return *watch().injected;
    }
    if (t.kind == SCNetworkReachability::Kind::Loopback)
        return kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress |
               kSCNetworkReachabilityFlagsIsDirect;
    std::vector<sockaddr_storage> local;
    // The address list is filled by the first call even if the route test then fails; the route
    // tables are read only when an outside interface exists.
    bool outside = hasOutsideInterface(&local) && hasDefaultRoute();
    if (!outside) return 0;
    SCNetworkReachabilityFlags flags = kSCNetworkReachabilityFlagsReachable;
    // An address that belongs to this machine gets 2 + 65536 + 131072 = 196610 (0x30002); other
    // addresses, names and the zero address get just 2.
    if (t.kind == SCNetworkReachability::Kind::Address &&
        std::any_of(local.begin(), local.end(), [&](auto& a) { return sameAddress(a, t.address); }))
        flags |= kSCNetworkReachabilityFlagsIsLocalAddress | kSCNetworkReachabilityFlagsIsDirect;
    return flags;
}

// Tells the target its flags when they differ from the last report.
void report(const SCNetworkReachabilityRef& t) {
    SCNetworkReachabilityFlags flags = currentFlags(*t);
    SCNetworkReachabilityCallBack cb;
    std::shared_ptr<NSRunLoop> loop;
    std::vector<std::string> modes;
    dispatch_queue_t queue;
    {
        std::lock_guard lock(t->mutex);
        // A target that was unscheduled, lost its callback or has already been told these flags
        // ends here, which makes repeated calls from the watcher harmless.
        if (!t->callback || (!t->runLoop && !t->queue) || t->lastReported == flags) return;
        // Recorded when the report is queued, not when it is delivered, so two threads that see
        // the same change queue it once.
        t->lastReported = flags;
        cb = t->callback;
        loop = t->runLoop;
        modes = t->modes;
        queue = t->queue;
    }
    // The block holds the target and its own copy of the callback, so both outlive the wait in the
    // queue. It runs without the target's mutex, so a callback may call back into these functions.
    // A dispatch queue takes precedence over a run loop when both are set.
    auto run = [t, cb, flags] { cb(t, flags); };
    if (queue) dispatch_async(queue, run);
    else loop->performBlock(run, modes);
}

void reportAll() {
    // Strong references are gathered first because report reaches currentFlags, which locks the
    // same non-recursive mutex; calling it inside the block would deadlock.
    std::vector<SCNetworkReachabilityRef> targets;
    {
        std::lock_guard lock(watch().mutex);
        std::erase_if(watch().scheduled, [](auto& w) { return w.expired(); });
        for (auto& w : watch().scheduled)
            if (auto t = w.lock()) targets.push_back(t);
    }
    for (auto& t : targets) report(t);
}

// Watches links, addresses and routes; lives as long as the process.
void startWatching() {
    {
        std::lock_guard lock(watch().mutex);
        if (watch().watching) return;
        // Set under the lock, so of several threads scheduling at once only one starts the
        // watcher.
        watch().watching = true;
    }
    std::thread([] {
        int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd >= 0) {
            sockaddr_nl addr{};
            addr.nl_family = AF_NETLINK;
            addr.nl_groups =
                RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        char buffer[8192];
        for (;;) {
            if (fd >= 0) {
                pollfd p{fd, POLLIN, 0};
                // Also look again now and then, in case a change came without a message.
                if (::poll(&p, 1, 5000) > 0) {
                    // The messages are thrown away, since reportAll looks at the whole state
                    // anyway. Draining them turns a burst into one look; MSG_DONTWAIT ends the
                    // loop once the socket is empty.
                    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                    }
                }
            } else {
                std::this_thread::sleep_for(std::chrono::seconds(5));  // no netlink: look periodically
            }
            reportAll();
        }
    }).detach();
}

void track(const SCNetworkReachabilityRef& t) {
    {
        std::lock_guard lock(watch().mutex);
        // Drops the target's earlier entry, so one scheduled in two modes is still visited once
        // per round.
        std::erase_if(watch().scheduled, [&](auto& w) { return w.expired() || w.lock() == t; });
        watch().scheduled.push_back(t);
    }
    startWatching();
}

}  // namespace

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address) {
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) return nullptr;
    auto t = std::make_shared<SCNetworkReachability>();
    std::memcpy(&t->address, address, address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    bool zero, loopback;
    if (address->sa_family == AF_INET) {
        uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
        zero = a == 0;
        loopback = (a >> 24) == 127;
    } else {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        zero = IN6_IS_ADDR_UNSPECIFIED(&a);
        loopback = IN6_IS_ADDR_LOOPBACK(&a);
    }
    t->kind = zero       ? SCNetworkReachability::Kind::Anywhere
              : loopback ? SCNetworkReachability::Kind::Loopback
                         : SCNetworkReachability::Kind::Address;
    return t;
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(const char* nodename) {
    if (!nodename || !*nodename) return nullptr;
    auto t = std::make_shared<SCNetworkReachability>();
    std::string name = nodename;
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed. The name serves only this comparison and is not
    // stored.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    bool loopback = name == "localhost" || name == "127.0.0.1" || name == "::1";
    t->kind = loopback ? SCNetworkReachability::Kind::Loopback : SCNetworkReachability::Kind::Name;
    return t;
}

bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags) {
    if (!target || !flags) return false;
    *flags = currentFlags(*target);
    return true;
}

bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callback) {
    if (!target) return false;
    std::lock_guard lock(target->mutex);
    target->callback = std::move(callback);
    return true;
}

bool SCNetworkReachabilityScheduleWithRunLoop(const SCNetworkReachabilityRef& target,
                                              const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode) {
    if (!target || !runLoop) return false;
    {
        std::lock_guard lock(target->mutex);
        // A target has one run loop at a time. Calling again with the same loop adds a mode;
        // another loop is refused until every mode has been unscheduled.
        if (target->runLoop && target->runLoop != runLoop) return false;
        target->runLoop = runLoop;
        if (std::find(target->modes.begin(), target->modes.end(), mode) == target->modes.end())
            target->modes.push_back(mode);
        // What is reported from now on is measured against the present state.
        target->lastReported = currentFlags(*target);
    }
    track(target);
    return true;
}

bool SCNetworkReachabilityUnscheduleFromRunLoop(const SCNetworkReachabilityRef& target,
                                                const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode) {
    if (!target) return false;
    std::lock_guard lock(target->mutex);
    if (target->runLoop != runLoop) return false;
    std::erase(target->modes, mode);
    // With the last mode gone the loop is released, which silences report and lets the target be
    // scheduled on a different loop.
    if (target->modes.empty()) target->runLoop.reset();
    return true;
}

bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target, dispatch_queue_t queue) {
    if (!target) return false;
    bool scheduled;
    {
        std::lock_guard lock(target->mutex);
        target->queue = std::move(queue);
        scheduled = target->queue != nullptr;
        // Takes a fresh baseline, so setting a queue does not itself cause a report; only a later
        // change does.
        if (scheduled) target->lastReported = currentFlags(*target);
    }
    if (scheduled) track(target);
    return true;
}

void SCNetworkReachabilityInjectFlags(std::optional<SCNetworkReachabilityFlags> flags) {
    {
        std::lock_guard lock(watch().mutex);
        watch().injected = flags;
    }
    // Runs on the caller's thread after the lock is released, so reports for this value are queued
    // before the function returns.
    reportAll();
}
