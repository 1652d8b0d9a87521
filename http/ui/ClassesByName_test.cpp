// The view extensions' class that code may find by name is there in a
// program that never names it in C++, and makes an instance of itself.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(HttpUiClassesByName, FoundAndMadeByName) {
    for (const char* name : {"CRNetworkActivityIndicatorManager"}) {
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_NE(cls->createInstance(), nullptr) << name;
    }
}

}  // namespace
