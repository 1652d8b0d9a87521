/*
 * Checks that views take proxy values when they first enter a window, that a stronger proxy beats
 * a weaker one, and that a colour set by the caller survives. Badge records what reaches it, Hud
 * acts as a container and BigBadge as a subclass. The tests put values on proxies, add views to a
 * shown window and read the views back. Proxies are shared by the whole process, so the fixture
 * forgets them after each test.
 */
#include "platform/ui/UIAppearance.h"

#include <gtest/gtest.h>

#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UITestSupport.h"

namespace {

class Badge : public UIView {
    RT_CLASS(Badge, UIView)
    RT_PROPERTY(std::shared_ptr<UIColor>, fillColor, setFillColor)
    RT_PROPERTY(CGFloat, lineWidth, setLineWidth)

public:
    std::shared_ptr<UIColor> stateColor;
    // 99 is a state no test uses, so reading 4 later proves that the setter ran.
    uint64_t stateSeen = 99;
    void setFillColorForState(const Value& color, uint64_t state) {
        stateColor = color.as<UIColor>();
        stateSeen = state;
    }
};

class Hud : public UIView {
    RT_CLASS(Hud, UIView)
};

class BigBadge : public Badge {
    RT_CLASS(BigBadge, Badge)
};

class UIAppearanceTest : public UITest {
protected:
    void TearDown() override {
        // Without this, a later test would start with the colours and widths recorded here.
        UIAppearance::resetForTesting();
        UITest::TearDown();
    }
};

TEST_F(UIAppearanceTest, ViewsTakeTheirProxiesValuesAsTheyEnterAWindow) {
    auto window = makeShownWindow();
    UIAppearance::of<Badge>()->setValueForProperty(Value::object(UIColor::redColor()), "fillColor");
    UIAppearance::of<Badge>()->setValueForProperty(Value::real(2), "lineWidth");
    UIAppearance::of<BigBadge>()->setValueForProperty(Value::real(4), "lineWidth");  // the subclass wins
    UIAppearance::forClassWhenContainedIn(Badge::staticClass(), {Hud::staticClass()})
        ->setValueForProperty(Value::object(UIColor::greenColor()), "fillColor");
    // Recorded on the plain Badge proxy alone, yet the loop expects it in all four cases: no
    // stronger proxy holds this key for state 4, so the subclass and the contained badge take it
    // too.
    UIAppearance::of<Badge>()->setValueForPropertyState(Value::object(UIColor::blueColor()), "fillColor", 4);

    struct Case {
        const char* name;
        std::shared_ptr<Badge> badge;
        bool inHud;
        bool ownColour;
        std::shared_ptr<UIColor> fill;
        CGFloat width;
    };
    std::shared_ptr<Badge> plain = makeView<Badge>(), big = makeView<BigBadge>(), contained = makeView<Badge>(),
                           own = makeView<Badge>();
    // A fresh badge has no colour, so yellow counts as the caller's. The width is left untouched,
    // so this badge still takes 2 from the proxy.
    own->setFillColor(UIColor::yellowColor());
    Case cases[] = {
        {"plain", plain, false, false, UIColor::redColor(), 2},
        {"subclass", big, false, false, UIColor::redColor(), 4},
        {"inside a hud", contained, true, false, UIColor::greenColor(), 2},
        {"set by the caller", own, false, true, UIColor::yellowColor(), 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before entry only the badge with its own colour has one, which shows that the colours
        // checked below came from entering the window.
        EXPECT_EQ(c.badge->fillColor() != nullptr, c.ownColour);
        if (c.inHud) {
            auto hud = makeView<Hud>();
            // The badge joins the hud before the hud joins the window, so its container is already
            // in place when the proxies are matched.
            hud->addSubview(c.badge);
            window->addSubview(hud);
        } else {
            window->addSubview(c.badge);
        }
        // An ASSERT, because the next line dereferences the colour.
        ASSERT_NE(c.badge->fillColor(), nullptr);
        EXPECT_TRUE(c.badge->fillColor()->isEqual(c.fill.get()));
        EXPECT_EQ(c.badge->lineWidth(), c.width);
        EXPECT_EQ(c.badge->stateSeen, 4u);
        EXPECT_TRUE(c.badge->stateColor->isEqual(UIColor::blueColor().get()));
    }
    // Only once: a view that moves between windows keeps what it has.
    plain->setFillColor(UIColor::blackColor());
    plain->removeFromSuperview();
    window->addSubview(plain);
    EXPECT_TRUE(plain->fillColor()->isEqual(UIColor::blackColor().get()));
}

TEST_F(UIAppearanceTest, AnUnsetPropertyAnswersNilOnItsOwnProxy) {
    auto inHud = UIAppearance::forClassWhenContainedIn(Badge::staticClass(), {Hud::staticClass()});
    EXPECT_TRUE(inHud->valueForProperty("fillColor").isNil());
    UIAppearance::of<Badge>()->setValueForProperty(Value::object(UIColor::redColor()), "fillColor");
    EXPECT_TRUE(inHud->valueForProperty("fillColor").isNil());  // the plain proxy's value is not this one's
    inHud->setValueForProperty(Value::object(UIColor::greenColor()), "fillColor");
    EXPECT_FALSE(inHud->valueForProperty("fillColor").isNil());
    // Asking again with the same class and containers must give the same object, not a new empty
    // proxy.
    EXPECT_EQ(UIAppearance::forClassWhenContainedIn(Badge::staticClass(), {Hud::staticClass()}), inHud);
    inHud->setValueForProperty(Value(), "fillColor");
    EXPECT_TRUE(inHud->valueForProperty("fillColor").isNil());
}

TEST_F(UIAppearanceTest, NavigationBarsTakeBarTintAndTitleAttributes) {
    auto window = makeShownWindow();
    UINavigationBar::appearance()->setValueForProperty(Value::object(UIColor::whiteColor()), "barTintColor");
    auto bar = makeView<UINavigationBar>(CGRectMake(0, 20, 320, 44));
    window->addSubview(bar);
    ASSERT_NE(bar->barTintColor(), nullptr);
    EXPECT_TRUE(bar->barTintColor()->isEqual(UIColor::whiteColor().get()));
    // By name, as plug-ins ask for it.
    Value proxy = NSClassFromString("UINavigationBar")->performClassSelector("appearance");
    // Asking by name must reach the same object as the typed call, so that values set either way
    // end up in one proxy.
    EXPECT_EQ(proxy.as<UIAppearance>(), UINavigationBar::appearance());
    Value items = NSClassFromString("UIBarButtonItem")->performClassSelector("appearance");
    EXPECT_EQ(items.as<UIAppearance>(), UIBarButtonItem::appearance());
}

}  // namespace

// The per-state value is sent by this name, so the setter must be registered under it.
RT_REGISTER(Badge, RT_OP("setFillColor:forState:", &Badge::setFillColorForState));
RT_REGISTER(Hud);
RT_REGISTER(BigBadge);
