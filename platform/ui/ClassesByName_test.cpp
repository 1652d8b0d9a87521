// The classes of the UI layer that code finds by name (nibs, the image kit's
// "is there an application" check, plug-ins) are there in a program that
// never names them in C++: the library is linked whole. Each is found by its
// name and, where it has a factory, makes an instance of itself.
#include <gtest/gtest.h>

#include "platform/runtime/Object.h"

namespace {

// Looks each class up by string, checks its identity and ancestry, makes an instance where it can,
// then asks six of the classes for a factory or shared-instance selector.
TEST(UiClassesByName, FoundAndMadeByName) {
    // The classes appear here as strings alone. Naming one as a C++ type could pull its code into
    // the program and hide a missing registration.
    const char* names[] = {
        "CALayer",
        "UIResponder",
        "UIView",
        "UIWindow",
        "UIViewController",
        "UINavigationItem",
        "UIApplication",
        "UIPasteboard",
        "UIScreen",
        "UIScene",
        "UIWindowScene",
        "UITouch",
        "UIEvent",
        "UIGestureRecognizer",
        "UIMotionEffect",
        "UIInterpolatingMotionEffect",
        "UIMotionEffectGroup",
        "NSLayoutConstraint",
        "UINib",
        "UIStoryboard",
        "UINavigationController",
        "UINavigationBar",
        "UIBarItem",
        "UIBarButtonItem",
        "UITabBarItem",
        "UITabBarController",
        "UITabBar",
        "UITabBarAppearance",
        "UITabBarItemAppearance",
        "UITabBarItemStateAppearance",
        "UISplitViewController",
        "UIAlertController",
        "UIAlertAction",
        "UIAlertView",
        "UIAppearance",
        "CAMediaTimingFunction",
        "CAAnimation",
        "CAPropertyAnimation",
        "CABasicAnimation",
        "CASpringAnimation",
        "CAAnimationGroup",
        "CATransition",
        "CAShapeLayer",
        "CAReplicatorLayer",
        "UIVisualEffect",
        "UIBlurEffect",
        "UIVisualEffectView",
        // controls
        "UIControl",
        "UILabel",
        "UIButton",
        "UIImageView",
        "UITextField",
        "UIKeyboard",
        "UIKeyboardWindow",
        "UIInputSetContainerView",
        "UIInputSetHostView",
        "UIActivityIndicatorView",
        "UIProgressView",
        "UIPageControl",
        "UITextView",
        "UIRefreshControl",
        "MKAnnotationView",
        "UITapGestureRecognizer",
        "UIPanGestureRecognizer",
        "UIScreenEdgePanGestureRecognizer",
        "UIScrollView",
        "UIScrollViewPanGestureRecognizer",
        "NSIndexPath",
        "UITableView",
        "UITableViewCell",
        "UITableViewCellContentView",
        "UICollectionView",
        "UICollectionViewCell",
        "UICollectionReusableView",
        "UICollectionViewLayout",
        "UICollectionViewFlowLayout",
        "UICollectionViewLayoutAttributes",
    };
    for (const char* name : names) {
        Class cls = NSClassFromString(name);
        // Fatal, because the lines below dereference `cls`: the first name not found ends the
        // test, and later names go unchecked.
        ASSERT_NE(cls, nullptr) << name;
        // The round trip catches a class that is found under one name but reports another.
        EXPECT_EQ(NSStringFromClass(cls), name);
        EXPECT_TRUE(cls->isSubclassOfClass(NSClassFromString("NSObject"))) << name;
        // A class without a factory has already passed the lookup, name and ancestry checks; it
        // skips just the instance checks.
        if (!cls->factory) continue;
        std::shared_ptr<NSObject> instance = cls->createInstance();
        // Fatal again, as the next line calls through the pointer.
        ASSERT_NE(instance, nullptr) << name;
        // Compares class pointers, so a factory that makes an instance of a parent fails: a
        // "UITabBar" entry producing a plain UIView would be caught here.
        EXPECT_EQ(instance->getClass(), cls) << name;
    }
    // The six classes asked from here on are all in the list above, so a missing one has ended the
    // test before these unchecked lookups are dereferenced.
    EXPECT_TRUE(NSClassFromString("UIApplication")->respondsToSelector("sharedApplication"));
    EXPECT_TRUE(NSClassFromString("UIScreen")->respondsToSelector("mainScreen"));
    EXPECT_TRUE(NSClassFromString("CALayer")->respondsToSelector("layer"));
    // The colon is part of the selector and marks its one argument; without it the string would
    // name a different method.
    EXPECT_TRUE(NSClassFromString("CABasicAnimation")->respondsToSelector("animationWithKeyPath:"));
    EXPECT_TRUE(NSClassFromString("CAMediaTimingFunction")->respondsToSelector("functionWithName:"));
    EXPECT_TRUE(NSClassFromString("UIBlurEffect")->respondsToSelector("effectWithStyle:"));
}

}  // namespace
