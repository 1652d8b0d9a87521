// The kit's classes that code finds by name are there in a program that never
// names them in C++ (the library is linked whole), each made by its name
// where it has a factory.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

TEST(ImagekitClassesByName, FoundAndMadeByName) {
    const char* names[] = {
        "ZQMemoryCache",
        "ZQDiskCache",
        "ZQImageCache",
        "ZQCache",
        "ZQImage",
        "ZQFrameImage",
        "ZQSpriteSheetImage",
        "ZQWebImageManager",
        "ZQWebImageOperation",
        "_ZQWebImageSetter",
        "_ZQWebImageApplicationNetworkIndicatorInfo",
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
