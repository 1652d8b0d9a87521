// SCNetworkReachability: whether a host name, an address or the network at
// large can be reached, in the platform's flag bits, with change reports.
//
// Flags come from the machine's interfaces and routes: the network at large
// (the zero address) and outside addresses and names are reachable when an
// interface other than loopback is up with an address and a default route;
// loopback addresses and "localhost" are always reachable, local and direct.
// This machine has no cellular radio: IsWWAN is never set unless injected.
// Names are not resolved (the platform answers before a lookup as well).
//
// Reports: a target with a callback, scheduled on a run loop (in a mode) or a
// dispatch queue, hears its new flags there whenever they change. Changes are
// watched through a routing netlink socket on a thread of its own. Tests
// replace what the machine says with SCNetworkReachabilityInjectFlags.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSRunLoop.h"

using SCNetworkReachabilityFlags = uint32_t;

inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsTransientConnection = 1u << 0;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsReachable = 1u << 1;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsDirect = 1u << 17;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsWWAN = 1u << 18;

struct SCNetworkReachability;
using SCNetworkReachabilityRef = std::shared_ptr<SCNetworkReachability>;
using SCNetworkReachabilityCallBack =
    std::function<void(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags flags)>;

// nullptr for a null address or one that is neither IPv4 nor IPv6.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address);
// nullptr for a null or empty name.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(const char* nodename);

bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags);
// Replaces the callback (nullptr removes it).
bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callback);
bool SCNetworkReachabilityScheduleWithRunLoop(const SCNetworkReachabilityRef& target,
                                              const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode);
bool SCNetworkReachabilityUnscheduleFromRunLoop(const SCNetworkReachabilityRef& target,
                                                const std::shared_ptr<NSRunLoop>& runLoop, const std::string& mode);
// A null queue stops reports through a queue.
bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target, dispatch_queue_t queue);

// Tests: every target reports `flags` from now on (nullopt: back to the
// machine's own state); scheduled targets whose flags change are told.
void SCNetworkReachabilityInjectFlags(std::optional<SCNetworkReachabilityFlags> flags);
