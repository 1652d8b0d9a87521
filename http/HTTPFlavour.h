// HTTPFlavour: what tells the two copies of the HTTP client library apart.
//
// The library exists twice, "CR" (the shell's copy) and "SDP" (the channel
// SDK's copy). Every class is written once as a template over a flavour; the
// flavour carries the class-name prefix, the strings table, the notification
// keys and the few behaviours in which the copies differ. The public names
// (CRHTTPSessionManager, SDPHTTPSessionManager, ...) are aliases of the
// template for one flavour.
//
// Plain constants; usable from any thread.
#pragma once

#include <string>

struct CRFlavour {
    static constexpr const char* kPrefix = "CR";
    // Strings table of the error and status texts.
    static constexpr const char* kStringTable = "Corvane";
    // The request serializer guards its header table with a concurrent queue.
    static constexpr bool kGuardedHeaders = true;
    // A GET with an empty query leaves the URL alone (SDP appends "?").
    static constexpr bool kAppendsEmptyQuery = false;
    // JSON request bodies are checked before writing; writer failures give nil.
    static constexpr bool kStrictRequestBodies = true;
    // A response without MIME type and without body passes the type check.
    static constexpr bool kExemptsUntypedEmptyResponses = true;
    // Null removal also drops null array elements.
    static constexpr bool kStripsNullArrayElements = true;
    // Reachability: the notification names the manager; status key.
    static constexpr bool kReachabilityNotificationHasObject = true;
    static constexpr const char* kReachabilityStatusKey = "CorvaneReachabilityNotificationStatusItem";
    // Session manager shape.
    static constexpr bool kLazySession = true;
    // The task hooks' class, whose load step the start-up sequence runs.
    static constexpr const char* kHookClassName = "_CRURLSessionTaskSwizzling";
};

struct SDPFlavour {
    static constexpr const char* kPrefix = "SDP";
    static constexpr const char* kStringTable = "SDPNetworking";
    static constexpr bool kGuardedHeaders = false;
    static constexpr bool kAppendsEmptyQuery = true;
    static constexpr bool kStrictRequestBodies = false;
    static constexpr bool kExemptsUntypedEmptyResponses = false;
    static constexpr bool kStripsNullArrayElements = false;
    static constexpr bool kReachabilityNotificationHasObject = false;
    static constexpr const char* kReachabilityStatusKey = "SDPNetworkingReachabilityNotificationStatusItem";
    static constexpr bool kLazySession = false;
    static constexpr const char* kHookClassName = "_SDPURLSessionTaskSwizzling";
};

template <class F>
constexpr bool isCR() {
    return std::string_view(F::kPrefix) == "CR";
}

namespace http_detail {
// The class name of a flavoured class: prefix + stem ("CR" + "HTTPSessionManager"),
// as a class template over a flavour names itself:
// `RT_CLASS_NAMED(HTTPSessionManagerT, URLSessionManagerT<F>, ::http_detail::flavouredName<F>("HTTPSessionManager"))`.
template <class F>
std::string flavouredName(const char* stem) {
    return std::string(F::kPrefix) + stem;
}
}  // namespace http_detail

// Common names and error values of the library.
inline constexpr const char* kHTTPRequestSerializationErrorDomain = "com.corvane.error.serialization.request";
inline constexpr const char* kHTTPResponseSerializationErrorDomain = "com.corvane.error.serialization.response";
inline constexpr const char* kHTTPNetworkingOperationFailingURLResponseErrorKey =
    "com.corvane.serialization.response.error.response";
inline constexpr const char* kHTTPNetworkingOperationFailingURLResponseDataErrorKey =
    "com.corvane.serialization.response.error.data";
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";
