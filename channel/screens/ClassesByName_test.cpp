// The screens' classes can be named in nibs and storyboards and found by
// name: the library is linked whole, and each class makes an instance of itself.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(ChannelScreensClassesByName, FoundAndMadeByName) {
    const char* names[] = {"ZQBaseVC",  "ZQBaseNav", "ZQUpdateView", "ZQGameOverView",
                           "ZQLoginVC", "ZQPayVC",   "DUVHelperBtn"};
    for (const char* name : names) {
        Class cls = NSClassFromString(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(NSStringFromClass(cls), name);
        ASSERT_TRUE(cls->factory) << name;
        std::shared_ptr<NSObject> instance = cls->createInstance();
        ASSERT_NE(instance, nullptr) << name;
        EXPECT_EQ(instance->getClass(), cls) << name;
    }
}

}  // namespace
