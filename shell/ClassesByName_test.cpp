// The shell's classes that code finds by name are there in a program that
// never names them in C++: the library is linked whole.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(ShellClassesByName, FoundAndMadeByName) {
    const char* names[] = {"MPModel",
                           "TQRoleResult",
                           "TQPayResult",
                           "TQUserInfo",
                           "TQDatasManager",
                           "TQNetworkRequst",
                           "TQTimerManager",
                           "TQNativeManager",
                           "TQWebView",
                           "TQLoadingOverlay",
                           "WeakScriptMessageDelegate",
                           "TQUserContentController",
                           "TQWKScript",
                           "BaseOnRedirectRequestURLProtocol",
                           "AppDelegate",
                           "ViewController",
                           "TQProgressView"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr);
        EXPECT_TRUE(cls->factory);
    }
}

}  // namespace
