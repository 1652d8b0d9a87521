// The web layer's classes that code finds by name (the routing class above
// all, reached through a page's "browsingContextController") exist in a
// program that never names them in C++.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(WebkitClassesByName, FoundAndMadeByName) {
    const char* names[] = {
        "WKBrowsingContextController",
        "WKUserContentController",
        "WKScriptMessage",
        "WKPreferences",
        "WKWebViewConfiguration",
        "WKNavigation",
        "WebPage",
        "WKWebView",
        "WKCompositingView",
        "WKNavigationAction",
        "UIWebView",
    };
    for (const char* name : names) {
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(NSStringFromClass(cls), name);
        if (!cls->factory) continue;
        std::shared_ptr<NSObject> instance = cls->createInstance();
        ASSERT_NE(instance, nullptr) << name;
        EXPECT_EQ(instance->getClass(), cls) << name;
    }
    Class routing = NSClassFromString("WKBrowsingContextController");
    EXPECT_TRUE(routing->respondsToSelector("registerSchemeForCustomProtocol:"));
    EXPECT_TRUE(routing->respondsToSelector("unregisterSchemeForCustomProtocol:"));
}

}  // namespace
