/*
 * Checks layers from the outside: geometry and hit testing, edits of the sublayer list, display
 * and backing stores, rendered pixels, stored animations, action lookup and transactions. Helper
 * delegates, layers, an engine and an action record the calls they get or paint plain colours, so
 * a test can compare counts, key lists or single pixels with what it expects. Display tests mark a
 * layer, call displayIfNeeded and then render into an image context. The animation engine and the
 * default action hook are shared by the process, so the tests that swap them put the earlier ones
 * back.
 */
#include "platform/ui/CALayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/dispatch/Testing.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/CAAction.h"
#include "platform/ui/CALayerAnimationEngine.h"
#include "platform/ui/CATransaction.h"
#include "platform/ui/UITestSupport.h"

namespace CALayer_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The tolerance absorbs the rounding that sines and cosines of kPi leave behind. A NaN coordinate
// compares false, so it fails the test.
bool same(const CGPoint& a, const CGPoint& b) { return std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6; }
bool same(const CGRect& a, const CGRect& b) {
    return same(a.origin, b.origin) && std::fabs(a.size.width - b.size.width) < 1e-6 &&
           std::fabs(a.size.height - b.size.height) < 1e-6;
}

// A new layer is anchored at its centre, so the frame {100, 100, 100, 100} gives position (150,
// 150), and a transform set later turns about that point.
std::shared_ptr<CALayer> layerWithFrame(CGRect frame) {
    auto l = CALayer::layer(CALayer::staticClass());
    l->setFrame(frame);
    return l;
}

using CALayerTest = UITest;

// The expected frame is the box around the transformed bounds, placed so that the anchor lands on
// the position. Scaled case: 100 x 40 becomes 200 x 20 around (50, 20), so the origin is (50 -
// 100, 20 - 10) = (-50, 10). The z scale of 7 has no effect on it. In the rotated case a half turn
// about the corner at (0, 0) carries the box to (-100, -40).
TEST_F(CALayerTest, GeometryTableWithAnchorPointsAndThreeDTransforms) {
    struct Case {
        const char* name;
        CGRect bounds;
        CGPoint position, anchor;
        CATransform3D transform;
        CGRect frame;
    } cases[] = {
        {"centre anchor",
         CGRectMake(0, 0, 100, 40),
         {50, 20},
         {0.5, 0.5},
         CATransform3DIdentity,
         CGRectMake(0, 0, 100, 40)},
        {"top-left anchor",
         CGRectMake(0, 0, 100, 40),
         {50, 20},
         {0, 0},
         CATransform3DIdentity,
         CGRectMake(50, 20, 100, 40)},
        {"scaled 3-D",
         CGRectMake(0, 0, 100, 40),
         {50, 20},
         {0.5, 0.5},
         CATransform3DMakeScale(2, 0.5, 7),
         CGRectMake(-50, 10, 200, 20)},
        {"rotated about the corner",
         CGRectMake(0, 0, 100, 40),
         {0, 0},
         {0, 0},
         CATransform3DMakeRotation(kPi, 0, 0, 1),
         CGRectMake(-100, -40, 100, 40)},
        {"bounds origin does not move the frame",
         CGRectMake(30, 30, 100, 40),
         {50, 20},
         {0.5, 0.5},
         CATransform3DIdentity,
         CGRectMake(0, 0, 100, 40)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = CALayer::layer(CALayer::staticClass());
        // The model properties are set one by one and never the frame, so the frame read below is
        // wholly derived from them.
        l->setBounds(c.bounds);
        l->setAnchorPoint(c.anchor);
        l->setPosition(c.position);
        l->setTransform(c.transform);
        EXPECT_TRUE(same(l->frame(), c.frame)) << NSStringFromCGRect(l->frame());
    }
    // The frame of an untransformed layer is set exactly, the anchor kept.
    auto l = CALayer::layer(CALayer::staticClass());
    l->setAnchorPoint({0, 1});
    l->setFrame(CGRectMake(10, 20, 30, 40));
    // The anchor's place in the frame gives the position: x = 10 + 0 * 30 = 10 and y = 20 + 1 * 40
    // = 60.
    EXPECT_TRUE(same(l->position(), {10, 60}));
    EXPECT_TRUE(same(l->bounds(), CGRectMake(0, 0, 30, 40)));
    // By key: boxed values.
    EXPECT_TRUE(same(NSValue_UIGeometry::CGRectValue(l->valueForKey("frame")), CGRectMake(10, 20, 30, 40)));
    l->setValueForKey(NSValue_CATransform3D::valueWithCATransform3D(CATransform3DMakeTranslation(1, 2, 3)),
                      "transform");
    // The affine form keeps the x and y translation and has no place for the z of 3.
    EXPECT_EQ(l->affineTransform(), CGAffineTransformMakeTranslation(1, 2));
    // The key takes a UIColor although the layer's property is a CGColor, and reading by key wraps
    // it in a UIColor again.
    l->setValueForKey(Value(UIColor::redColor()), "backgroundColor");
    EXPECT_TRUE(CGColorEqualToColor(l->backgroundColor(), UIColor::redColor()->CGColor()));
    EXPECT_TRUE(l->valueForKey("backgroundColor").isKindOfClass("UIColor"));
}

TEST_F(CALayerTest, ConversionsAndHitTestingThroughTheTree) {
    auto root = layerWithFrame(CGRectMake(0, 0, 300, 300));
    auto a = layerWithFrame(CGRectMake(100, 100, 100, 100));
    auto b = layerWithFrame(CGRectMake(10, 10, 20, 20));
    root->addSublayer(a);
    a->addSublayer(b);
    // Set after b was added, so the conversions below must use the current transform. In a, b's
    // origin lies at (-40, -40) from the centre (50, 50). The quarter turn takes that to (40,
    // -40), which from (150, 150) is (190, 110).
    a->setAffineTransform(CGAffineTransformMakeRotation(kPi / 2));  // about (150, 150)
    // b's origin in a is (10, 10): rotated a quarter turn about a's centre.
    EXPECT_TRUE(same(b->convertPointToLayer({0, 0}, root.get()), {190, 110}));
    EXPECT_TRUE(same(root->convertPointToLayer({190, 110}, b.get()), {0, 0}));
    EXPECT_TRUE(same(b->convertPointFromLayer({190, 110}, root.get()), {0, 0}));
    // A square turned a quarter about its centre covers the same square, so the rectangle comes
    // back unchanged.
    EXPECT_TRUE(same(a->convertRectToLayer(CGRectMake(0, 0, 100, 100), root.get()), CGRectMake(100, 100, 100, 100)));
    EXPECT_TRUE(a->containsPoint({50, 50}));
    EXPECT_FALSE(a->containsPoint({150, 50}));
    // From a's centre the point lies at (35, -35). Turned back it is (-35, -35), which is (15, 15)
    // in a and (5, 5) in b, inside its 20 x 20 bounds.
    EXPECT_EQ(root->hitTest({185, 115}), b);
    EXPECT_EQ(root->hitTest({150, 150}), a);
    EXPECT_EQ(root->hitTest({10, 10}), root);
    EXPECT_EQ(root->hitTest({400, 10}), nullptr);
    b->setHidden(true);
    // A hidden layer takes no hits, so the same point now falls to the layer behind it.
    EXPECT_EQ(root->hitTest({185, 115}), a);
    // Separate trees meet in their roots' space.
    auto other = layerWithFrame(CGRectMake(1000, 0, 10, 10));
    // The layers share no ancestor. The position of the first is still applied, giving 1000, and
    // root's frame starts at the origin, so nothing is subtracted.
    EXPECT_TRUE(same(other->convertPointToLayer({0, 0}, root.get()), {1000, 0}));
}

TEST_F(CALayerTest, SublayerEditing) {
    auto root = CALayer::layer(CALayer::staticClass());
    auto a = CALayer::layer(CALayer::staticClass()), b = CALayer::layer(CALayer::staticClass()),
         c = CALayer::layer(CALayer::staticClass());
    root->addSublayer(a);
    root->addSublayer(b);
    root->insertSublayerAtIndex(c, 1);
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<CALayer>>{a, c, b}));
    // Inserting a layer that is already a sublayer moves it: b leaves the end of {a, c, b} and
    // goes in before a, without appearing twice.
    root->insertSublayerBelow(b, a);
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<CALayer>>{b, a, c}));
    root->insertSublayerAbove(b, c);
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<CALayer>>{a, c, b}));
    auto d = CALayer::layer(CALayer::staticClass());
    // The new layer takes the index of the old one, and the old one loses its superlayer.
    root->replaceSublayerWith(c, d);
    EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<CALayer>>{a, d, b}));
    EXPECT_EQ(c->superlayer(), nullptr);
    a->addSublayer(root);  // a cycle: refused
    EXPECT_EQ(root->superlayer(), nullptr);
    d->removeFromSuperlayer();
    EXPECT_EQ(root->sublayers().size(), 2u);
}

// Draws through drawInContext: a red fill.
class RedLayer : public CALayer {
    RT_CLASS(RedLayer, CALayer)
public:
    int draws = 0;
    void drawInContext(const CGContextRef& c) override {
        ++draws;
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        CGContextFillRect(c, bounds());
    }
};

// Returning rt::implemented tells the layer that its contents are settled, so it makes no backing
// store. The picture must be set before the layer displays.
class Displayer : public CALayerDelegate {
public:
    int displays = 0;
    CGImageRef picture;
    rt::Optional<void> displayLayer(CALayer& layer) override {
        ++displays;
        layer.setContents(picture);
        return rt::implemented;
    }
};

// Leaves displayLayer at the base answer, notImplemented, which sends the layer on to its backing
// store and so to the drawing method here.
class Drawer : public CALayerDelegate {
public:
    int draws = 0;
    void drawLayerInContext(CALayer&, const CGContextRef& c) override {
        ++draws;
        CGContextSetRGBFillColor(c, 0, 0, 1, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
    }
};

// Goes through the sources a layer's contents can have: a delegate that sets them, a delegate that
// draws, a subclass that draws, a delegate that paints nothing at first, and contents given
// directly. A display request is used up by displayIfNeeded, so a further display needs a new
// mark.
TEST_F(CALayerTest, DisplayAsksTheDelegateOrDrawsABackingStore) {
    // A delegate that implements displayLayer sets the contents itself.
    auto displayer = std::make_shared<Displayer>();
    UIGraphicsBeginImageContextWithOptions({2, 2}, true, 1);
    displayer->picture = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    auto l = layerWithFrame(CGRectMake(0, 0, 10, 10));
    l->setDelegate(displayer);
    l->setNeedsDisplay();
    l->displayIfNeeded();
    EXPECT_EQ(displayer->displays, 1);
    EXPECT_EQ(l->contents(), displayer->picture);
    l->displayIfNeeded();  // not marked: nothing
    EXPECT_EQ(displayer->displays, 1);

    // Without displayLayer the delegate draws into a backing store.
    auto drawer = std::make_shared<Drawer>();
    auto d = layerWithFrame(CGRectMake(0, 0, 8, 8));
    d->setContentsScale(2);
    d->setDelegate(drawer);
    d->setNeedsDisplay();
    d->displayIfNeeded();
    ASSERT_NE(d->contents(), nullptr);
    // The backing store is sized in pixels: 8 points at a contents scale of 2 make 16.
    EXPECT_EQ(d->contents()->width(), 16u);
    // A lower bound, so the test does not fix how often the layer calls the delegate for one
    // display.
    EXPECT_GE(drawer->draws, 1);

    // A subclass drawing in drawInContext; marks on bounds changes when asked.
    auto red = make<RedLayer>();
    red->setFrame(CGRectMake(0, 0, 4, 4));
    // Turned on after the frame was set, so the first size does not mark the layer and the
    // displayIfNeeded that follows draws nothing. The later change from 4 x 4 to 6 x 6 does mark
    // it.
    red->setNeedsDisplayOnBoundsChange(true);
    red->displayIfNeeded();
    EXPECT_EQ(red->draws, 0);
    red->setBounds(CGRectMake(0, 0, 6, 6));
    EXPECT_TRUE(red->needsDisplay());
    red->displayIfNeeded();
    EXPECT_GE(red->draws, 1);
    auto c = CGContext::createImageContext({6, 6}, false, 1);
    red->renderInContext(c);
    // Pixels read as red, green, blue and alpha from the highest byte down, so this is opaque red.
    EXPECT_EQ(UITest::pixelAt(c, 3, 3), 0xFF0000FFu);

    // A delegate that paints only sometimes: nothing at first (no backing
    // store), then its drawing shows once it paints.
    class Sometimes : public CALayerDelegate {
    public:
        bool paint = false;
        int calls = 0;
        void drawLayerInContext(CALayer&, const CGContextRef& c) override {
            ++calls;
            if (!paint) return;
            CGContextSetRGBFillColor(c, 0, 1, 0, 1);
            CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
        }
    };
    auto sometimes = std::make_shared<Sometimes>();
    auto s = layerWithFrame(CGRectMake(0, 0, 4, 4));
    s->setDelegate(sometimes);
    s->setNeedsDisplay();
    s->displayIfNeeded();
    EXPECT_EQ(sometimes->calls, 1);
    // The delegate was asked but painted nothing, so the contents stay null instead of becoming an
    // empty image.
    EXPECT_EQ(s->contents(), nullptr);
    sometimes->paint = true;
    s->setNeedsDisplay();
    s->displayIfNeeded();
    ASSERT_NE(s->contents(), nullptr);
    auto shown = CGContext::createImageContext({4, 4}, false, 1);
    s->renderInContext(shown);
    EXPECT_EQ(UITest::pixelAt(shown, 2, 2), 0x00FF00FFu);

    // A plain layer draws nothing and keeps the contents it was given.
    auto plain = layerWithFrame(CGRectMake(0, 0, 4, 4));
    plain->setContents(displayer->picture);
    plain->setNeedsDisplay();
    plain->displayIfNeeded();
    EXPECT_EQ(plain->contents(), displayer->picture);
}

// Columns one device pixel wide at scale 2, alternately black and white.
class Columns : public CALayerDelegate {
public:
    void drawLayerInContext(CALayer& layer, const CGContextRef& c) override {
        const CGRect b = layer.bounds();
        // Steps by two half points and paints one: 0 to 0.5, 1 to 1.5 and so on. The columns
        // between are left unpainted, and their white is the background of the layer underneath.
        for (int i = 0; i * 0.5 < b.size.width; i += 2) {
            CGContextSetRGBFillColor(c, 0, 0, 0, 1);
            CGContextFillRect(c, CGRectMake(i * 0.5, 0, 0.5, b.size.height));
        }
    }
};

// At scale 2 the size of 10.3 x 6.3 points is 20.6 x 12.6 pixels, which takes an image of 21 x 13.
// The renderer must draw that at 10.5 x 6.5 points, not squeeze it into the bounds, and move the
// origin from device pixel (10.5, 6.5) to whole pixels.
TEST_F(CALayerTest, ABackingStoreIsDrawnPixelForPixelOnWholeDevicePixels) {
    CATransaction::begin();
    // With actions off, the property changes start no animations, and rendering shows the values
    // just set.
    CATransaction::setDisableActions(true);
    auto root = layerWithFrame(CGRectMake(0, 0, 20, 20));
    root->setBackgroundColor(CGColorCreateGenericGray(1, 1));
    auto columns = std::make_shared<Columns>();
    // Between device pixels, and of a size that is no whole number of them.
    auto drawn = layerWithFrame(CGRectMake(5.25, 3.25, 10.3, 6.3));
    drawn->setContentsScale(2);
    drawn->setDelegate(columns);
    drawn->setNeedsDisplay();
    root->addSublayer(drawn);
    CATransaction::commit();
    auto c = CGContext::createImageContext({20, 20}, true, 2);
    root->renderInContext(c);
    // Resampled, the columns would blur into greys.
    int black = 0;
    // Half a point is one device pixel here, so this reads 16 neighbouring pixels well inside the
    // layer. Alternating columns make 8 of them black, whichever way the origin was rounded.
    for (double x = 6.5; x < 14.5; x += 0.5) {
        const uint32_t px = UITest::pixelAt(c, x, 6);
        EXPECT_TRUE(px == 0x000000FFu || px == 0xFFFFFFFFu) << "x " << x << ": " << std::hex << px;
        black += px == 0x000000FFu;
    }
    EXPECT_EQ(black, 8);
}

// Guards the renderer's shortcut of not painting a background that opaque sublayers hide. Red is
// the root's colour and the covers are blue, so red at the probe proves that the background was
// painted. The cases miss full cover by position or size, or through a property that stops the
// cover from being opaque over its whole rectangle.
TEST_F(CALayerTest, ABackgroundShowsWhereverOpaqueSublayersLeaveItUncovered) {
    struct Case {
        const char* what;
        std::vector<CGRect> covers;
        CGPoint probe;
        std::function<void(CALayer&)> change;  // of the first cover
    };
    const CGRect whole = CGRectMake(0, 0, 40, 40);
    const std::vector<Case> cases = {
        {"a gap between bands", {CGRectMake(0, 0, 40, 15), CGRectMake(0, 20, 40, 20)}, {20, 17}, nullptr},
        {"a band short of the width", {CGRectMake(0, 0, 39, 40)}, {39.5, 20}, nullptr},
        {"bands short of the bottom", {CGRectMake(0, 0, 40, 20), CGRectMake(0, 20, 40, 19)}, {20, 39.5}, nullptr},
        // Each covers half of the pixel row they meet in, which blends with the background.
        {"bands meeting between device pixels",
         {CGRectMake(0, 0, 40, 10.25), CGRectMake(0, 10.25, 40, 29.75)},
         {20, 10.25},
         nullptr},
        {"a translucent cover",
         {whole},
         {20, 20},
         [](CALayer& l) { l.setBackgroundColor(CGColorCreateGenericRGB(0, 0, 1, 0.5)); }},
        {"a cover at half opacity", {whole}, {20, 20}, [](CALayer& l) { l.setOpacity(0.5); }},
        {"a hidden cover", {whole}, {20, 20}, [](CALayer& l) { l.setHidden(true); }},
        {"a cover with round corners", {whole}, {0.5, 0.5}, [](CALayer& l) { l.setCornerRadius(10); }},
        {"a turned cover",
         {whole},
         {0.5, 0.5},
         [](CALayer& l) { l.setAffineTransform(CGAffineTransformMakeRotation(0.2)); }},
    };
    for (const Case& k : cases) {
        CATransaction::begin();
        // An animated layer does not count as opaque to the renderer, so animations started by
        // these setters would keep the shortcut from being tried at all.
        CATransaction::setDisableActions(true);
        auto root = layerWithFrame(whole);
        root->setBackgroundColor(CGColorCreateGenericRGB(1, 0, 0, 1));
        for (const CGRect& r : k.covers) {
            auto cover = layerWithFrame(r);
            cover->setBackgroundColor(CGColorCreateGenericRGB(0, 0, 1, 1));
            root->addSublayer(cover);
        }
        if (k.change) k.change(*root->sublayers().front());
        CATransaction::commit();
        auto c = CGContext::createImageContext(whole.size, true, 2);
        root->renderInContext(c);
        // The shift leaves the red byte. The weakest case is the two bands meeting at 10.25,
        // device row 20.5: each covers half of the row, leaving a quarter of the red, about 64, so
        // a limit of 40 still passes.
        EXPECT_GT(UITest::pixelAt(c, k.probe.x, k.probe.y) >> 24, 40u) << k.what;
        // Where the covers do meet, they show.
        if (!k.change) {
            // The point lies inside the first band of each case that has no change function, so
            // pure blue shows that the cover itself was drawn.
            EXPECT_EQ(UITest::pixelAt(c, 20, 5), 0x0000FFFFu) << k.what;
        }
    }
}

// An engine that shows every animated layer at half its model opacity.
class HalfOpacityEngine : public CALayerAnimationEngine {
public:
    std::vector<std::string> events;
    void layerDidAddAnimation(CALayer&, const std::string& key, const std::shared_ptr<NSObject>&) override {
        events.push_back("add " + key);
    }
    void layerDidRemoveAnimation(CALayer&, const std::string& key, const std::shared_ptr<NSObject>&) override {
        events.push_back("remove " + key);
    }
    // Computes from the model, not from the value already in the presentation, so applying it
    // again gives the same result: a model opacity of 1 shows as 0.5.
    void applyAnimations(const CALayer& model, CALayer& presentation, double) override {
        presentation.setOpacity(model.opacity() / 2);
    }
};

TEST_F(CALayerTest, AnimationsAreStoredAndTheEngineSuppliesPresentationValues) {
    auto engine = std::make_shared<HalfOpacityEngine>();
    // The first layer a process makes installs the real engine: made before
    // the engine is read, so that the one restored below is the real one
    // (later tests in the same process animate with it).
    auto l = layerWithFrame(CGRectMake(0, 0, 10, 10));
    auto installed = CALayer::animationEngine();
    ASSERT_TRUE(installed);
    // From here to the restore at the end only EXPECT checks are used. A failing ASSERT would
    // return early and leave this engine installed for later tests.
    CALayer::setAnimationEngine(engine);
    l->setBackgroundColor(UIColor::blackColor()->CGColor());
    l->setName("dot");
    auto p = l->presentationLayer();
    EXPECT_NE(p, l);
    EXPECT_EQ(p->opacity(), 1);  // no animations: the model's values
    EXPECT_EQ(p->name().str(), "dot");
    EXPECT_EQ(p->modelLayer(), l);
    // Without animations, rendering reads the layer itself and no copy is made, whereas
    // presentationLayer returns a separate object even then.
    EXPECT_EQ(l->presentationForRendering().get(), l.get());

    // Plain objects are enough, because the layer only stores them and hands them to the engine,
    // and this engine does not look at them.
    auto a1 = make<NSObject>(), a2 = make<NSObject>();
    l->addAnimationForKey(a1, "fade");
    l->addAnimationForKey(a2, "");
    l->addAnimationForKey(a2, "fade");  // replaces a1
    // The animation added under the empty key is kept but not listed, since it has no name to be
    // found by.
    EXPECT_EQ(l->animationKeys(), (std::vector<std::string>{"fade"}));
    EXPECT_EQ(l->animationForKey("fade"), a2);
    EXPECT_FLOAT_EQ(l->presentationLayer()->opacity(), 0.5f);
    EXPECT_FLOAT_EQ(l->presentationForRendering()->opacity(), 0.5f);
    EXPECT_EQ(l->opacity(), 1);  // the model is untouched

    // Rendering reads the presentation: black at half opacity over nothing.
    auto c = CGContext::createImageContext({10, 10}, false, 1);
    l->renderInContext(c);
    // The low byte is alpha: half of 255 is 127.5, and the margin of 2 allows for rounding.
    EXPECT_NEAR(double(UITest::pixelAt(c, 5, 5) & 255), 128, 2);

    l->removeAnimationForKey("fade");
    // Takes off the animation without a key as well, which gives the last event, "remove " with
    // nothing after it.
    l->removeAllAnimations();
    EXPECT_FALSE(l->hasAnimations());
    // Replacing an animation reports the removal of the old one before the addition of the new
    // one, hence the third and fourth events.
    EXPECT_EQ(engine->events,
              (std::vector<std::string>{"add fade", "add ", "remove fade", "add fade", "remove fade", "remove "}));
    CALayer::setAnimationEngine(installed);
}

// An NSObject so that a Value can hold it, and a CAAction so that the layer can run it. The
// recorded keys show which changes found an action, and in what order.
class CountingAction : public NSObject, public CAAction {
    RT_CLASS(CountingAction, NSObject)
public:
    std::vector<std::string> keys;
    void runActionForKeyObjectArguments(const std::string& key, CALayer&, const Value&) override {
        keys.push_back(key);
    }
};

class ActionDelegate : public CALayerDelegate {
public:
    // Starts as nil, which means go on looking. The null object would mean that there is no
    // action.
    Value answer;
    Value actionForLayerForKey(CALayer&, const std::string&) override { return answer; }
};

// The search goes to the delegate, then the layer's actions dictionary, then the default hook, and
// ends at the first answer that is not nil. Of the five changes made after the hook is installed,
// the second is stopped by null in the dictionary and the fourth by null from the delegate,
// leaving three recorded keys.
TEST_F(CALayerTest, ActionsComeFromTheDelegateTheDictionaryOrTheDefaultHook) {
    auto restoreHook = CALayer::defaultActionHook().restorer();
    auto action = make<CountingAction>();
    auto l = CALayer::layer(CALayer::staticClass());
    l->setCornerRadius(4);  // nothing anywhere: no action
    EXPECT_TRUE(action->keys.empty());
    // The hook captures the local action by reference, so it must not stay installed after this
    // test.
    CALayer::defaultActionHook().install(
        [&](CALayer&, const std::string& key, const auto&) { return key == "position" ? Value(action) : Value(); });
    l->setPosition({1, 1});
    l->setActions(D({{"position", Value::null()}, {"bounds", Value(action)}}));
    l->setPosition({2, 2});  // the null object stops the search
    l->setBounds(CGRectMake(0, 0, 5, 5));
    auto delegate = std::make_shared<ActionDelegate>();
    l->setDelegate(delegate);
    delegate->answer = Value::null();
    l->setBounds(CGRectMake(0, 0, 6, 6));  // the delegate says none
    delegate->answer = Value();
    l->setBounds(CGRectMake(0, 0, 7, 7));  // the delegate has nothing: the dictionary
    EXPECT_EQ(action->keys, (std::vector<std::string>{"position", "bounds", "bounds"}));
}

// A completion block waits for two things: the commit of its own transaction and the release of
// the tokens taken in it. An outer block does not wait for the tokens of an inner transaction, so
// "outer" is logged first although it was committed last.
TEST_F(CALayerTest, TransactionsNestAndRunTheirCompletionOnceAnimationsLetGo) {
    std::vector<std::string> log;
    EXPECT_FALSE(CATransaction::disableActions());
    EXPECT_DOUBLE_EQ(CATransaction::animationDuration(), 0.25);
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    CATransaction::setAnimationDuration(1);
    CATransaction::setCompletionBlock([&] { log.push_back("outer"); });
    CATransaction::begin();
    EXPECT_TRUE(CATransaction::disableActions());  // inherited
    EXPECT_DOUBLE_EQ(CATransaction::animationDuration(), 1);
    CATransaction::setValueForKey("x", "custom");
    EXPECT_EQ(CATransaction::valueForKey("custom").str(), "x");
    CATransaction::setCompletionBlock([&] { log.push_back("inner"); });
    // Taken while the inner transaction is current, so it holds back the inner block and not the
    // outer one.
    auto running = CATransaction::completionToken();  // an animation in flight
    CATransaction::commit();
    EXPECT_EQ(CATransaction::depth(), 1);
    CATransaction::commit();
    EXPECT_EQ(CATransaction::depth(), 0);
    EXPECT_TRUE(log.empty());  // completions run on the main loop
    drainMainRunLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"outer"}));
    // Letting go of the last token makes the block due, but it still runs on the main loop, so
    // another drain is needed before it is logged.
    running.reset();  // the animation finished
    drainMainRunLoop();
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
    CATransaction::commit();  // unbalanced: logged
    // The local vector hides the fixture's method of the same name, hence the explicit this.
    EXPECT_TRUE(this->log().contains("CATransaction commit without begin"));
    // The implicit transaction is committed by the update pass.
    CATransaction::setCompletionBlock([&] { log.push_back("implicit"); });
    advance(0.01);
    drainMainRunLoop();
    EXPECT_EQ(log.back(), "implicit");
}

}  // namespace

// The two classes declared with RT_CLASS are registered by name here. The delegates and the engine
// are plain C++ classes and do without.
RT_REGISTER(RedLayer);
RT_REGISTER(CountingAction);

}  // namespace CALayer_test
