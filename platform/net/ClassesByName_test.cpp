// The classes of the URL loading layer that code finds by name (plug-ins, nibs, the
// system's own "does the class exist" checks) are there in a program that
// never names them in C++: the library is linked whole. Each is found by its
// name and, where it has a factory, makes an instance of itself.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(NetClassesByName, FoundAndMadeByName) {
    const char* names[] = {
        "NSURLRequest",
        "NSMutableURLRequest",
        "NSURLResponse",
        "NSHTTPURLResponse",
        "NSHTTPCookie",
        "NSHTTPCookieStorage",
        "NSCachedURLResponse",
        "NSURLCache",
        "NSURLConnection",
        "NSURLProtocol",
        "NSURLProtectionSpace",
        "NSURLCredential",
        "NSURLAuthenticationChallenge",
        "SecTrustObject",
        "NSURLSessionTaskMetrics",
        "NSURLSessionConfiguration",
        "NSURLSessionTask",
        "NSURLSessionDataTask",
        "NSURLSessionUploadTask",
        "NSURLSessionDownloadTask",
        "NSURLSession",
    };
    for (const char* name : names) {
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(NSStringFromClass(cls), name);
        EXPECT_TRUE(cls->isSubclassOfClass(NSClassFromString("NSObject"))) << name;
        if (!cls->factory) continue;
        std::shared_ptr<NSObject> instance = cls->createInstance();
        ASSERT_NE(instance, nullptr) << name;
        EXPECT_EQ(instance->getClass(), cls) << name;
    }
}

}  // namespace
