// The RPC client's classes that are found by name (the JSON decoder's
// number types and the client's own) are there in a program that never
// names them in C++: the library is linked whole.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(RpcClassesByName, FoundAndMadeByName) {
    const char* names[] = {
        "MGNumber",
        "MGBoolean",
        "MGByte",
        "MGCharacter",
        "MGShort",
        "MGInteger",
        "MGLong",
        "MGFloat",
        "MGDouble",
        "MGJsonEncoder",
        "MGJsonDecoder",
        "MGRpcClient",
        "MGRpcConfig",
        "MGRpcMethod",
        "MGRpcConfigManager",
        "MGRpcOperation",
        "MGRpcBaseOperation",
        "DTURLRequestOperation",
        "DTURLCache",
        "APHTTPCookieStorage",
    };
    for (const char* name : names) {
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(NSStringFromClass(cls), name);
        if (!cls->factory) continue;
        auto instance = cls->createInstance();
        ASSERT_NE(instance, nullptr) << name;
        EXPECT_EQ(instance->getClass(), cls) << name;
    }
    EXPECT_TRUE(NSClassFromString("MGShort")->respondsToSelector("shortWithObject:"));
}

}  // namespace
