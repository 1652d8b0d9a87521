// URL-loading errors: NSError values in "NSURLErrorDomain" with the platform's
// codes, carrying the failing URL in their user info.
//
// Plain functions and constants; usable from any thread.
#pragma once

#include <string>

#include "platform/runtime/Value.h"

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* NSErrorFailingURLKey = "NSErrorFailingURLKey";
inline constexpr const char* NSErrorFailingURLStringKey = "NSErrorFailingURLStringKey";
inline constexpr const char* NSURLErrorFailingURLErrorKey = "NSErrorFailingURLKey";
inline constexpr const char* NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";
inline constexpr const char* NSURLErrorFailingURLPeerTrustErrorKey = "NSURLErrorFailingURLPeerTrustErrorKey";
inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
// The transport's own words on why a load failed (the URL-loading library's
// message, "Failed to connect to 127.0.0.1 port 1: Connection refused"), in
// the user info of errors that came from the transport: a text for logs and
// diagnostics, not for users.
inline constexpr const char* NSURLErrorTransportDescriptionKey = "NSURLErrorTransportDescription";

enum NSURLErrorCode : int {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorResourceUnavailable = -1008,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorUserCancelledAuthentication = -1012,
    NSURLErrorZeroByteResource = -1014,
    NSURLErrorCannotDecodeContentData = -1016,
    NSURLErrorCannotParseResponse = -1017,
    NSURLErrorRequestBodyStreamExhausted = -1021,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
    NSURLErrorServerCertificateUntrusted = -1202,
    NSURLErrorCannotCreateFile = -3000,
    NSURLErrorCannotWriteToFile = -3003,
};

// An error in NSURLErrorDomain; `url` (a URL value or nil) goes into the user
// info under both failing-URL keys, with a localized description, and the
// transport's description when given.
Value NSURLErrorMake(int code, const Value& url, std::string description = "",
                     const std::string& transportDescription = "");

// The platform's English description of a URL error code.
std::string NSURLErrorDescription(int code);
