// The HUD's view and layer classes can be named in nibs and found by name:
// the library is linked whole, and each class makes an instance of itself.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

TEST(UikitHudClassesByName, FoundAndMadeByName) {
    const char* names[] = {"KPProgressHUD",
                           "KPIndefiniteAnimatedView",
                           "KPProgressAnimatedView",
                           "KPRadialGradientLayer",
                           "ZQProgressHUD",
                           "ZQRoundProgressView",
                           "ZQBarProgressView",
                           "ZQBackgroundView",
                           "ZQProgressHUDRoundedButton",
                           "sd_QHProgressHUD",
                           "sd_QHRoundProgressView",
                           "sd_QHBarProgressView",
                           "sd_QHBackgroundView",
                           "sd_QHProgressHUDRoundedButton"};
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
