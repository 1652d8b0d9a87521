/*
 * Builds the error values that URL loading reports, pairing a code with readable text and, where
 * known, the URL that failed. NSURLErrorMake falls back on the table in NSURLErrorDescription when
 * its caller supplies no text.
 */
#include "platform/net/NSURLError.h"

std::string NSURLErrorDescription(int code) {
    switch (code) {
        case NSURLErrorCancelled: return "cancelled";
        case NSURLErrorBadURL: return "unsupported URL";
        case NSURLErrorTimedOut: return "The request timed out.";
        case NSURLErrorUnsupportedURL: return "unsupported URL";
        case NSURLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
        case NSURLErrorCannotConnectToHost: return "Could not connect to the server.";
        case NSURLErrorNetworkConnectionLost: return "The network connection was lost.";
        case NSURLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
        case NSURLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
        case NSURLErrorBadServerResponse: return "The server returned a bad response.";
        case NSURLErrorUserCancelledAuthentication: return "The operation couldn't be completed.";
        case NSURLErrorCannotDecodeContentData: return "cannot decode content data";
        case NSURLErrorCannotParseResponse: return "cannot parse response";
        case NSURLErrorRequestBodyStreamExhausted: return "The request body stream was exhausted.";
        case NSURLErrorFileDoesNotExist: return "The requested URL was not found on this server.";
        case NSURLErrorDataLengthExceedsMaximum: return "resource exceeds maximum size";
        case NSURLErrorSecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case NSURLErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
        case NSURLErrorCannotCreateFile: return "The file could not be created.";
        case NSURLErrorCannotWriteToFile: return "The file could not be written.";
        // Codes without an entry still yield non-empty text, so an error built here always has a
        // description.
        default: return "unknown error";
    }
}

Value NSURLErrorMake(int code, const Value& url, std::string description, const std::string& transportDescription) {
    Value info = Value::mutableDictionary();
    info.set(NSLocalizedDescriptionKey, description.empty() ? NSURLErrorDescription(code) : description);
    // Kept under its own key and left out when empty, so its presence means the transport gave
    // some detail.
    if (!transportDescription.empty()) info.set(NSURLErrorTransportDescriptionKey, transportDescription);
    // A nil or non-URL value, such as the one passed for a missing request, leaves out both
    // failing-URL keys. Otherwise the URL is stored both as a value and as its absolute string.
    if (url.isURL()) {
        info.set(NSErrorFailingURLKey, url);
        info.set(NSErrorFailingURLStringKey, url.absoluteString());
    }
    // The error receives a copy, not the mutable dictionary filled above.
    return Value::error(NSURLErrorDomain, code, info.copy());
}
