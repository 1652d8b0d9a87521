/*
 * Builds nib and storyboard documents as JSON, turns them into live objects and checks the result:
 * properties, outlets, actions, constraints, load errors and later layout. Some documents are
 * written as files into the test bundle and found by name, others are parsed in place and handed
 * to UINib directly. The fixture classes are registered with the runtime because the documents
 * refer to them by name, and several of them report what happened to them through one shared event
 * list. Tests that compare that list clear it just before the step they observe. Order matters
 * elsewhere too: a controller's outlets are read after its view is asked for, and frames after a
 * layout pass.
 */
#include "platform/ui/UINib.h"

#include "platform/ui/UIControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/UIViewController.h"

namespace {

// One list for the whole process, created on first use. Entries from earlier tests stay in it, so
// a test must clear it before comparing its full contents.
std::vector<std::string>& events() {
    static std::vector<std::string> list;
    return list;
}

// A view with outlets, as the screens' panes have.
class NibPanel : public UIView {
    // Both object outlets are weak, so a panel does not keep its title or its gap constraint
    // alive. They stay set only while something else, such as the view tree, holds those objects.
    RT_CLASS(NibPanel, UIView)
    RT_PROPERTY_WEAK(UIView, titleView, setTitleView)
    RT_PROPERTY_WEAK(NSLayoutConstraint, gap, setGap)
    RT_PROPERTY_COPY(caption, setCaption, rt::objectTypeCode("NSString"))

public:
    // The event is recorded after the base class has decoded, so tag() already has the document's
    // value. Subviews are decoded inside that base call, which is why a child's "init" entry comes
    // before its parent's.
    bool initWithCoder(NSCoder& coder) override {
        if (!UIView::initWithCoder(coder)) return false;
        events().push_back("init " + std::to_string(tag()));
        return true;
    }
    // Records whether titleView was already set when the object woke, which makes the order of
    // connecting and waking visible. A panel whose document connects no title reports
    // "unconnected", as the inner title panel does.
    void awakeFromNib() override {
        UIView::awakeFromNib();
        events().push_back("awake " + std::to_string(tag()) + (titleView() ? " connected" : " unconnected"));
    }
};

// Something that takes target-action pairs by name, as controls do.
class NibTapTarget : public UIView {
    // Stands in for a control without being a UIControl: the nib's action connections reach it
    // through the selector it is registered with, and it writes down the arguments instead of
    // storing a target.
    RT_CLASS(NibTapTarget, UIView)
public:
    // The event mask is logged as a plain number, so a symbolic name in the document shows up as
    // the value it was translated to. A nil target is tested first because there is no object
    // whose class name could be asked for.
    void addTargetActionForControlEvents(const Value& target, const std::string& action, uint64_t controlEvents) {
        events().push_back("action " + action + " " + std::to_string(controlEvents) + " " +
                           (target.isNil() ? "nil" : target.as<NSObject>()->className()));
    }
};

// An owner that is a plain object rather than a view. The same class also serves as the example of
// a registered class that a nib refuses to create.
class NibOwner : public NSObject {
    RT_CLASS(NibOwner, NSObject)
    RT_PROPERTY_WEAK(UIView, panel, setPanel)
public:
    // The body is empty because the tests check that the pair was registered; they do not fire the
    // action.
    void tapped(const Value&) {}
};

// Its name matters: without "Controller" it gives "LoginView", the nib file that is found when no
// nib name is passed. The outlet is weak, so the loaded view tree has to hold the field.
class LoginViewController : public UIViewController {
    RT_CLASS(LoginViewController, UIViewController)
    RT_PROPERTY_WEAK(UIView, nameField, setNameField)
public:
    // Records the state of the outlet at the moment the callback runs, so a test can tell that
    // connections were made before viewDidLoad and not merely before view() returned.
    void viewDidLoad() override {
        UIViewController::viewDidLoad();
        events().push_back(std::string("viewDidLoad ") + (nameField() ? "connected" : "unconnected"));
    }
};

// Adds nothing to its base class, and no test writes a nib called "PlainView", so an instance made
// with init() falls through to a plain view.
class PlainViewController : public UIViewController {
    RT_CLASS(PlainViewController, UIViewController)
};

}  // namespace

RT_REGISTER(NibPanel);
// Binds the method to the selector that controls use for target-action pairs. Without this entry
// the class could not take the nib's action connections by name.
RT_REGISTER(NibTapTarget, RT_OP("addTarget:action:forControlEvents:", &NibTapTarget::addTargetActionForControlEvents));
RT_REGISTER(NibOwner, RT_OP("tapped:", &NibOwner::tapped));
RT_REGISTER(LoginViewController);
RT_REGISTER(PlainViewController);

namespace {

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void.
// After a parse failure the caller therefore carries on with a nil value, and the printed text
// shows which document was at fault.
Value json(const std::string& text) {
    Value error;
    Value v = NSJSONSerialization::JSONObjectWithBytes(text, 0, &error);
    EXPECT_FALSE(v.isNil()) << text << " " << error.description();
    return v;
}

// The constraints decide the final frames, not the title's own [1, 2, 3, 4]. In a 300 by 200 panel
// the title gets x 10, width 300 - 10 - 10 = 280, top 8 and height 20. The body has the standard
// margin of 20 on both sides, so its width is 260; its top is 8 + 20 + 4 = 32 and its height 200 -
// 32 = 168. The constraint with the id "gap" can be the destination of an outlet, just like a
// view.
const char* kPanelNib = R"({
  "objects": [
    { "class": "NibPanel", "id": "panel", "frame": [0, 0, 300, 200],
      "properties": { "tag": 1, "backgroundColor": "#FF8000", "caption": "hello", "alpha": 0.5 },
      "keyPaths": { "layer.cornerRadius": 5 },
      "subviews": [
        { "class": "NibPanel", "id": "title", "frame": [1, 2, 3, 4],
          "properties": { "tag": 2, "translatesAutoresizingMaskIntoConstraints": false, "hidden": true } },
        { "class": "UIView", "id": "body",
          "properties": { "tag": 3, "translatesAutoresizingMaskIntoConstraints": false } }
      ],
      "constraints": [
        { "format": "H:|-10-[t]-10-|", "views": { "t": "title" } },
        { "format": "H:|-[b]-|", "views": { "b": "body" } },
        { "first": "title", "firstAttribute": "top", "second": "self", "secondAttribute": "top", "constant": 8 },
        { "first": "title", "firstAttribute": "height", "constant": 20 },
        { "id": "gap", "first": "body", "firstAttribute": "top", "relation": "==", "second": "title",
          "secondAttribute": "bottom", "constant": 4, "priority": 999 },
        { "first": "body", "firstAttribute": "bottom", "second": "self", "secondAttribute": "bottom" }
      ] },
    { "class": "UIView", "id": "extra", "frame": [0, 0, 10, 10] }
  ],
  "connections": [
    { "outlet": "titleView", "source": "panel", "destination": "title" },
    { "outlet": "gap", "source": "panel", "destination": "gap" },
    { "outlet": "panel", "source": "owner", "destination": "panel" }
  ]
})";

using UINibTest = UITest;

TEST_F(UINibTest, ANibMakesItsObjectsConnectsThemAndWakesThem) {
    writeBundleFile("Panel.nib", kPanelNib);
    auto nib = UINib::nibWithNibNameBundle("Panel");
    ASSERT_TRUE(nib);
    auto owner = make<NibOwner>();
    // Drops what earlier tests recorded, so the exact comparison of events below sees this
    // instantiation alone.
    events().clear();
    const Value objects = nib->instantiateWithOwnerOptions(Value(owner), Value());
    ASSERT_EQ(objects.count(), 2u);
    auto panel = objects[0].as<NibPanel>();
    ASSERT_TRUE(panel);
    // Top-level objects keep the document's order: the panel comes first and the 10 point wide
    // extra view last. Nested views are not in this list.
    EXPECT_EQ(objects.lastObject().as<UIView>()->frame().size.width, 10);

    // Properties, in their declared types.
    EXPECT_EQ(panel->caption().str(), "hello");
    EXPECT_DOUBLE_EQ(panel->alpha(), 0.5);
    CGFloat r, g, b, a;
    ASSERT_TRUE(panel->backgroundColor()->getRedGreenBlueAlpha(&r, &g, &b, &a));
    EXPECT_EQ(r, 1);
    // The middle byte of #FF8000 is 0x80, or 128, so green is 128 / 255, about 0.502, and not
    // exactly one half.
    EXPECT_NEAR(g, 128 / 255.0, 1e-9);
    EXPECT_EQ(b, 0);
    EXPECT_DOUBLE_EQ(panel->layer()->cornerRadius(), 5);
    ASSERT_EQ(panel->subviews().size(), 2u);
    EXPECT_EQ(panel->subviews()[0]->tag(), 2);
    EXPECT_TRUE(panel->subviews()[0]->hidden());

    // Outlets (weak ones held by the tree), the owner's too.
    EXPECT_EQ(panel->titleView(), panel->subviews()[0]);
    // The document names "owner" as a source without declaring it; that id stands for the object
    // passed to the instantiate call.
    EXPECT_EQ(owner->panel(), panel);
    ASSERT_TRUE(panel->gap());
    EXPECT_EQ(panel->gap()->priority(), 999);

    // Subviews decode inside their parent's initWithCoder; awakeFromNib runs
    // after every connection, parents first.
    EXPECT_EQ(events(), (std::vector<std::string>{"init 2", "init 1", "awake 1 connected", "awake 2 unconnected"}));

    // The constraints lay the panel out; an outlet's constant moves it again.
    panel->layoutIfNeeded();
    EXPECT_EQ(panel->subviews()[0]->frame(), CGRectMake(10, 8, 280, 20));
    EXPECT_EQ(panel->subviews()[1]->frame(), CGRectMake(20, 32, 260, 168));
    // Changing the constant from 4 to 10 moves the body's top to 8 + 20 + 10 = 38. Its bottom
    // stays pinned to the panel, so the height shrinks to 200 - 38 = 162. The new frame is read
    // after another layout pass.
    panel->gap()->setConstant(10);
    panel->layoutIfNeeded();
    EXPECT_EQ(panel->subviews()[1]->frame(), CGRectMake(20, 38, 260, 162));

    // Each instantiation makes fresh objects.
    const Value again = nib->instantiateWithOwnerOptions(Value(owner), Value());
    ASSERT_EQ(again.count(), 2u);
    // The first panel is still held here, so a new object cannot have been given its address and
    // the inequality proves that a second one was made.
    EXPECT_NE(again[0].as<NibPanel>(), panel);
}

// Each case pairs a document that is valid JSON but a wrong nib with a fragment of the expected
// error text. Matching a fragment leaves the rest of the message free to change, but rewording one
// of these fragments means updating the table.
TEST_F(UINibTest, BrokenNibsFailWithAReasonAndNeverCrash) {
    struct Case {
        const char* name;
        const char* document;
        const char* reason;
    } cases[] = {
        {"unknown class", R"({"objects": [{"class": "NoSuchView"}]})", "unknown class NoSuchView"},
        {"unknown class deep down",
         R"({"objects": [{"class": "UIView", "subviews": [{"class": "UIView", "subviews": [{"class": "Nope"}]}]}]})",
         "unknown class Nope"},
        {"a class nibs cannot make", R"({"objects": [{"class": "NibOwner"}]})", "cannot be made from a nib"},
        {"no class", R"({"objects": [{"id": "x"}]})", "without a class"},
        {"id used twice", R"({"objects": [{"class": "UIView", "id": "a"}, {"class": "UIView", "id": "a"}]})",
         "used twice"},
        {"bad colour", R"({"objects": [{"class": "UIView", "properties": {"backgroundColor": "#12"}}]})",
         "not a colour"},
        {"bad frame", R"({"objects": [{"class": "UIView", "frame": [1, 2]}]})", "not a rectangle"},
        {"outlet the source lacks",
         R"({"objects": [{"class": "UIView", "id": "v"}],
             "connections": [{"outlet": "nothing", "source": "v", "destination": "v"}]})",
         "has no outlet \"nothing\""},
        {"outlet to an unknown id",
         R"({"objects": [{"class": "NibPanel", "id": "v"}],
             "connections": [{"outlet": "titleView", "source": "v", "destination": "w"}]})",
         "unknown object"},
        {"outlet of the wrong type",
         R"({"objects": [{"class": "NibPanel", "id": "v"}, {"class": "UIGestureRecognizer", "id": "g"}],
             "connections": [{"outlet": "titleView", "source": "v", "destination": "g"}]})",
         "has no outlet \"titleView\" that takes it"},
        {"a key path to nothing", R"({"objects": [{"class": "UIView", "keyPaths": {"layer.nothing": 1}}]})",
         "CALayer has no key \"nothing\""},
        {"action on a plain view",
         R"({"objects": [{"class": "UIView", "id": "v"}],
             "connections": [{"action": "go:", "source": "v", "destination": "v"}]})",
         "takes no actions"},
        {"constraint to an unknown view",
         R"({"objects": [{"class": "UIView", "constraints": [{"first": "ghost", "firstAttribute": "width"}]}]})",
         "first item is not a view"},
        {"constraint with an unknown attribute",
         R"({"objects": [{"class": "UIView", "constraints": [{"firstAttribute": "girth", "constant": 1}]}]})",
         "unknown attribute"},
        {"a malformed format",
         R"({"objects": [{"class": "UIView", "id": "v", "subviews": [{"class": "UIView", "id": "s"}],
             "constraints": [{"format": "H:|-[s", "views": {"s": "s"}}]}]})",
         "gives no constraints"},
    };
    for (const auto& c : cases) {
        // The log has to be emptied for every case, otherwise the message left by the previous
        // case would satisfy the check at the end of the loop.
        log().clear();
        auto nib = UINib::nibWithJSON(json(c.document), bundlePath(), c.name);
        // Creating the nib succeeds even for these documents. Unknown classes, bad values and bad
        // connections come to light when the objects are made, so the error is collected from the
        // instantiate call.
        ASSERT_TRUE(nib) << c.name;
        Value error;
        const Value objects = nib->instantiateWithOwnerOptions(Value(), Value(), &error);
        // One bad part fails the whole nib: the result is nil and not a list of the objects that
        // did decode.
        EXPECT_TRUE(objects.isNil()) << c.name;
        EXPECT_NE(error.description().find(c.reason), std::string::npos) << c.name << ": " << error.description();
        EXPECT_TRUE(log().contains("Could not load the nib")) << c.name;
    }
    // Files that are no nibs at all.
    writeBundleFile("Broken.nib", "{ not json");
    // This one parses as JSON, but "objects" is a number instead of a list. Unlike the cases
    // above, it is refused when the file is loaded, so no nib object comes back at all.
    writeBundleFile("Wrong.nib", R"({"objects": 3})");
    EXPECT_FALSE(UINib::nibWithNibNameBundle("Broken"));
    EXPECT_FALSE(UINib::nibWithNibNameBundle("Wrong"));
    EXPECT_FALSE(UINib::nibWithNibNameBundle("Missing"));
    // The bundle call reports a missing file by returning nil, which a caller can tell apart from
    // an empty array.
    EXPECT_TRUE(
        NSBundle_UINibLoadingAdditions::loadNibNamedOwnerOptions(NSBundle::mainBundle(), "Missing", Value(), Value())
            .isNil());
    EXPECT_TRUE(log().contains("Could not load NIB in bundle"));
}

TEST_F(UINibTest, ActionsReachControlsAndRecognisers) {
    auto owner = make<NibOwner>();
    // Covers three forms of an action connection: an event given by name, an event given as a
    // number with no destination, and a gesture recogniser, which needs no event.
    auto nib = UINib::nibWithJSON(json(R"({
      "objects": [
        { "class": "NibTapTarget", "id": "button" },
        { "class": "UIGestureRecognizer", "id": "tap" }
      ],
      "connections": [
        { "action": "tapped:", "source": "button", "destination": "owner", "events": "touchUpInside" },
        { "action": "tapped:", "source": "button", "events": 4096 },
        { "action": "tapped:", "source": "tap", "destination": "owner" }
      ]})"),
                                  bundlePath());
    events().clear();
    const Value objects = nib->instantiateWithOwnerOptions(Value(owner), Value());
    ASSERT_EQ(objects.count(), 2u);
    // "touchUpInside" arrives as 64 while 4096 passes through unchanged, and a connection without
    // a destination arrives with a nil target. The recogniser's connection leaves no entry because
    // the list is filled by the fixture view; for it the test relies on the instantiation
    // succeeding.
    EXPECT_EQ(events(), (std::vector<std::string>{"action tapped: 64 NibOwner", "action tapped: 4096 nil"}));
    EXPECT_TRUE(objects[1].as<UIGestureRecognizer>());
}

TEST_F(UINibTest, ControlsTakeTheirActionsFromTheNib) {
    auto owner = make<NibOwner>();
    auto nib = UINib::nibWithJSON(json(R"({
      "objects": [{ "class": "UIButton", "id": "button" }],
      "connections": [{ "action": "tapped:", "source": "button", "destination": "owner", "events": "touchUpInside" }]
    })"),
                                  bundlePath());
    const Value objects = nib->instantiateWithOwnerOptions(Value(owner), Value());
    ASSERT_EQ(objects.count(), 1u);
    auto button = objects[0].as<UIControl>();
    ASSERT_TRUE(button);
    // Asks a real control for the actions stored for this exact target and event, so a pair
    // registered for another event or another owner would not satisfy the check.
    EXPECT_EQ(button->actionsForTargetForControlEvent(owner, UIControlEventTouchUpInside),
              (std::vector<std::string>{"tapped:"}));
}

TEST_F(UINibTest, ButtonsTakeTheirPerStateValuesFromTheNib) {
    // The images must exist in the bundle directory before the nib is instantiated, because the
    // document refers to them by bare file name and the nib is given that directory.
    for (const char* name : {"tab.png", "tab_on.png", "bg.png"})
        ASSERT_TRUE(UIGraphicsWritePNGFile(bundlePath() + "/" + name, CGSizeMake(20, 10), 1, [](const CGContextRef& c) {
            CGContextSetRGBFillColor(c, 1, 0, 0, 1);
            CGContextFillRect(c, CGRectMake(0, 0, 20, 10));
        }));
    auto nib = UINib::nibWithJSON(json(R"({
      "objects": [{ "class": "UIButton", "frame": [0, 0, 120, 40], "properties": {
        "title": "Phone", "titleColor": "#333333", "image": "tab.png", "backgroundImage": "bg.png",
        "selectedTitle": "Phone!", "selectedTitleColor": "#FF8000", "selectedImage": "tab_on.png",
        "selectedBackgroundImage": "bg.png", "disabledTitleColor": "lightGray",
        "titleFont": {"size": 15, "weight": "bold"} } }]
    })"),
                                  bundlePath());
    const Value objects = nib->instantiateWithOwnerOptions(Value(), Value());
    ASSERT_EQ(objects.count(), 1u);
    auto button = objects[0].as<UIButton>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleForState(UIControlStateNormal).str(), "Phone");
    EXPECT_EQ(button->titleForState(UIControlStateSelected).str(), "Phone!");
    // Each channel of #333333 is 0x33, or 51, and 51 / 255 = 0.2. The colours are compared by
    // value, since the expected one is a separate object.
    EXPECT_TRUE(CGColorEqualToColor(
        button->titleColorForState(UIControlStateNormal)->CGColor(),
        UIColor::colorWithRedGreenBlueAlpha(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0, 1)->CGColor()));
    EXPECT_TRUE(CGColorEqualToColor(button->titleColorForState(UIControlStateDisabled)->CGColor(),
                                    UIColor::lightGrayColor()->CGColor()));
    ASSERT_TRUE(button->imageForState(UIControlStateNormal));
    ASSERT_TRUE(button->imageForState(UIControlStateSelected));
    // Both files hold the same red pixels, so a difference here shows that two images were loaded
    // and not that their contents differ.
    EXPECT_NE(button->imageForState(UIControlStateNormal), button->imageForState(UIControlStateSelected));
    EXPECT_TRUE(button->backgroundImageForState(UIControlStateNormal));
    EXPECT_TRUE(button->backgroundImageForState(UIControlStateSelected));
    EXPECT_EQ(button->titleLabel()->font()->pointSize(), 15);
    // Selecting shows the selected state's values.
    EXPECT_EQ(button->currentTitle().str(), "Phone");
    // The nib filled in the values for both states up front. Selecting only changes which of them
    // the current title and image return.
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle().str(), "Phone!");
    EXPECT_EQ(button->currentImage(), button->imageForState(UIControlStateSelected));
    // A title that is not a text is refused.
    EXPECT_TRUE(UINib::nibWithJSON(json(R"({"objects": [{"class": "UIButton", "properties": {"titleColor": 3}}]})"),
                                   bundlePath())
                    ->instantiateWithOwnerOptions(Value(), Value())
                    .isNil());
}

TEST_F(UINibTest, BundlesLoadNibsByNameWithAnOwner) {
    // The nib is placed in a bundle nested inside the test bundle, so the load below succeeds only
    // if the name is looked up in the bundle that is passed in.
    writeBundleFile("ZQSDK.bundle/Card.nib",
                    R"({"objects": [{"class": "UIView", "properties": {"tag": 7}},
                                    {"class": "NibPanel", "id": "card", "properties": {"tag": 8}}],
                        "connections": [{"outlet": "panel", "source": "owner", "destination": "card"}]})");
    auto sdk = NSBundle::bundleWithPath(bundlePath() + "/ZQSDK.bundle");
    ASSERT_TRUE(sdk);
    auto owner = make<NibOwner>();
    const Value objects = NSBundle_UINibLoadingAdditions::loadNibNamedOwnerOptions(sdk, "Card", Value(owner), Value());
    ASSERT_EQ(objects.count(), 2u);
    // The last top-level object is the view a "from its nib" loader takes.
    EXPECT_EQ(objects.lastObject().as<UIView>()->tag(), 8);
    // The outlet has to refer to the very object returned in the list, not to a second copy. It is
    // weak, so the returned list is what keeps the card alive here.
    EXPECT_EQ(owner->panel(), objects.lastObject().as<UIView>());
    // An owner outlet without an owner is an error.
    EXPECT_TRUE(NSBundle_UINibLoadingAdditions::loadNibNamedOwnerOptions(sdk, "Card", Value(), Value()).isNil());
}

TEST_F(UINibTest, ControllersLoadTheirViewsFromNibs) {
    // Installed before a controller's view is asked for, since the nib lookups below happen at
    // that moment.
    UINib::installViewControllerLoader();
    writeBundleFile("LoginView.nib", R"({
      "objects": [{ "class": "UIView", "id": "root", "frame": [0, 0, 320, 480], "properties": {"tag": 5},
                    "subviews": [{ "class": "UIView", "id": "name", "properties": {"tag": 6} }] }],
      "connections": [{ "outlet": "view", "source": "owner", "destination": "root" },
                      { "outlet": "nameField", "source": "owner", "destination": "name" }]})");
    writeBundleFile("Other.nib", R"({"objects": [{ "class": "UIView", "id": "v", "properties": {"tag": 9} }],
                                     "connections": [{ "outlet": "view", "source": "owner", "destination": "v" }]})");
    // Contains a view but no connection to the owner's "view" outlet, so the file loads and yet
    // gives the controller nothing to show.
    writeBundleFile("NoView.nib", R"({"objects": [{ "class": "UIView" }]})");

    // By class name without "Controller".
    auto login = make<LoginViewController>();
    login->init();
    // Asking for the view is what loads the nib, so this line must come before the outlet is read.
    EXPECT_EQ(login->view()->tag(), 5);
    ASSERT_TRUE(login->nameField());
    EXPECT_EQ(login->nameField()->tag(), 6);

    // By the nib name given.
    auto named = make<PlainViewController>();
    // An explicit name takes the place of the one derived from the class. Tag 9 appears only in
    // Other.nib, which shows which file was used.
    named->initWithNibNameBundle(Value("Other"), Value());
    EXPECT_EQ(named->view()->tag(), 9);

    // No nib: a plain view; a nib that sets no view: logged, then a plain view.
    auto plain = make<PlainViewController>();
    plain->init();
    // Every nib view in this test that could be mistaken for this one has a nonzero tag, so 0
    // points to a view made without a nib.
    EXPECT_EQ(plain->view()->tag(), 0);
    auto noView = make<PlainViewController>();
    noView->initWithNibNameBundle(Value("NoView"), Value());
    EXPECT_TRUE(noView->view());
    EXPECT_TRUE(log().contains("the view outlet was not set"));
}

TEST_F(UINibTest, StoryboardsMakeScenesByIdentifier) {
    writeBundleFile("ZQUserShow.storyboard", R"({
      "initialScene": "Login",
      "scenes": {
        "Login": { "objects": [{ "class": "LoginViewController", "id": "vc", "properties": {"title": "Log in"},
                                 "view": { "class": "UIView", "id": "root",
                                           "subviews": [{ "class": "UIView", "id": "f", "properties": {"tag": 4} }] } }],
                   "connections": [{ "outlet": "nameField", "source": "vc", "destination": "f" }] },
        "Notice": { "objects": [{ "class": "PlainViewController", "properties": {"title": "Notice"} }] },
        "Broken": { "objects": [{ "class": "Missing" }] },
        "BrokenView": { "objects": [{ "class": "PlainViewController",
                                      "view": { "class": "UIView", "subviews": [{ "class": "Gone" }] } }] },
        "NotAController": { "objects": [{ "class": "UIView" }] }
      }})");
    auto sb = UIStoryboard::storyboardWithNameBundle("ZQUserShow");
    ASSERT_TRUE(sb);
    // The identifiers come back in alphabetical order and not in the order of the document, where
    // "Login" is first.
    EXPECT_EQ(sb->sceneIdentifiers(),
              (std::vector<std::string>{"Broken", "BrokenView", "Login", "NotAController", "Notice"}));
    events().clear();
    auto login = std::dynamic_pointer_cast<LoginViewController>(sb->instantiateInitialViewController());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->title().str(), "Log in");
    // The view comes when first asked for, connected before viewDidLoad.
    EXPECT_FALSE(login->isViewLoaded());
    // The controller exists, but its view's objects have not been connected yet, so the outlet is
    // still null until view() is called below.
    EXPECT_FALSE(login->nameField());
    ASSERT_TRUE(login->view());
    // The single entry shows two things: viewDidLoad ran once, and the outlet was already set when
    // it did.
    EXPECT_EQ(events(), (std::vector<std::string>{"viewDidLoad connected"}));
    ASSERT_TRUE(login->nameField());
    EXPECT_EQ(login->nameField()->tag(), 4);
    EXPECT_EQ(login->view()->subviews()[0], login->nameField());
    auto again = sb->instantiateViewControllerWithIdentifier("Login");
    EXPECT_NE(again, login);
    EXPECT_EQ(sb->instantiateViewControllerWithIdentifier("Notice")->title().str(), "Notice");

    EXPECT_FALSE(sb->instantiateViewControllerWithIdentifier("Nobody"));
    EXPECT_TRUE(log().contains("doesn't contain a view controller with identifier 'Nobody'"));
    EXPECT_FALSE(sb->instantiateViewControllerWithIdentifier("Broken"));
    log().clear();
    // A good scene delays its view until it is asked for, yet an unknown class inside the view
    // already makes this call return null. The caller therefore does not receive a controller
    // whose view would fail later.
    EXPECT_FALSE(sb->instantiateViewControllerWithIdentifier("BrokenView"));
    EXPECT_TRUE(log().contains("unknown class Gone"));
    // The object in this scene is valid and can be created, but it is a view, so it cannot be
    // returned as a controller.
    EXPECT_FALSE(sb->instantiateViewControllerWithIdentifier("NotAController"));
    EXPECT_FALSE(UIStoryboard::storyboardWithNameBundle("Absent"));
}

}  // namespace

// A cell's nib subviews keep their places: their autoresizing masks are read
// against the cell's size in the nib, not against an empty content view.
TEST_F(UINibTest, CellSubviewsKeepTheirNibPlacesAndFollowTheCellsWidth) {
    // Both cell classes must pass the same checks, because each has a content view that takes over
    // the subviews the nib declares.
    for (const char* cellClass : {"UITableViewCell", "UICollectionViewCell"}) {
        SCOPED_TRACE(cellClass);
        // The masks are the platform's autoresizing bits: 1 is a flexible left margin, and 10 is 2
        // + 8, a flexible width and a flexible top margin. The first view has a right margin of
        // 366 - 300 - 50 = 16, and the divider reaches the right edge exactly.
        auto nib = UINib::nibWithJSON(json(std::string(R"({ "objects": [{ "class": ")") + cellClass +
                                           R"(", "frame": [0, 0, 366, 60], "subviews": [
                { "class": "UIView", "id": "pinnedRight", "frame": [300, 10, 50, 40],
                  "properties": { "autoresizingMask": 1 } },
                { "class": "UIView", "id": "divider", "frame": [15, 59, 351, 1],
                  "properties": { "autoresizingMask": 10 } } ] }] })"),
                                      bundlePath());
        const Value objects = nib->instantiateWithOwnerOptions(Value(), Value());
        ASSERT_EQ(objects.count(), 1u);
        auto cell = objects[0].as<UIView>();
        ASSERT_TRUE(cell);
        // The content view's size is checked below, so the cell is laid out first.
        cell->layoutIfNeeded();
        ASSERT_EQ(cell->subviews().size(), 1u) << "the nib's views moved into the content view";
        auto content = cell->subviews()[0];
        ASSERT_EQ(content->subviews().size(), 2u);
        auto pinned = content->subviews()[0], divider = content->subviews()[1];
        EXPECT_TRUE(CGRectEqualToRect(content->frame(), CGRectMake(0, 0, 366, 60)));
        EXPECT_TRUE(CGRectEqualToRect(pinned->frame(), CGRectMake(300, 10, 50, 40)));
        EXPECT_TRUE(CGRectEqualToRect(divider->frame(), CGRectMake(15, 59, 351, 1)));

        // The cell grows by 34 points. The pinned view keeps its right margin of 16, so its x
        // becomes 400 - 16 - 50 = 334. The divider takes the growth as width, 351 + 34 = 385, and
        // stays at y 59 because the height is unchanged.
        cell->setFrame(CGRectMake(0, 0, 400, 60));
        cell->layoutIfNeeded();
        EXPECT_TRUE(CGRectEqualToRect(pinned->frame(), CGRectMake(334, 10, 50, 40)));
        EXPECT_TRUE(CGRectEqualToRect(divider->frame(), CGRectMake(15, 59, 385, 1)));
    }
}

// The views a nib's constraints place follow those constraints when an
// outlet changes a constant at run time, as a screen sets a bar's height;
// a bar whose height falls to zero hides and no longer takes touches for
// what it holds; views that no constraint places keep their frames and
// autoresizing.
TEST_F(UINibTest, ViewsTheNibsConstraintsPlaceMoveWhenAConstantChanges) {
    auto nib = UINib::nibWithJSON(json(R"({ "objects": [
        { "class": "UIView", "id": "panel", "frame": [0, 0, 400, 300], "subviews": [
            { "class": "UIView", "id": "bar", "frame": [0, 0, 400, 42], "properties": { "clipsToBounds": true },
              "subviews": [ { "class": "UIButton", "id": "switch", "frame": [12, 9, 140, 24] } ] },
            { "class": "UIView", "id": "list", "frame": [0, 42, 400, 250] },
            { "class": "UIView", "id": "badge", "frame": [350, 260, 40, 30], "properties": { "autoresizingMask": 1 } },
            { "class": "UIView", "id": "byFrame", "frame": [5, 5, 10, 10],
              "properties": { "translatesAutoresizingMaskIntoConstraints": true } } ],
          "constraints": [
            { "first": "bar", "firstAttribute": "top", "second": "self", "secondAttribute": "top" },
            { "first": "bar", "firstAttribute": "leading", "second": "self", "secondAttribute": "leading" },
            { "first": "bar", "firstAttribute": "trailing", "second": "self", "secondAttribute": "trailing" },
            { "first": "bar", "firstAttribute": "height", "constant": 42, "id": "barH" },
            { "first": "list", "firstAttribute": "top", "second": "bar", "secondAttribute": "bottom" },
            { "first": "list", "firstAttribute": "leading", "second": "self", "secondAttribute": "leading" },
            { "first": "list", "firstAttribute": "trailing", "second": "self", "secondAttribute": "trailing" },
            { "first": "list", "firstAttribute": "height", "constant": 250, "id": "listH" },
            { "first": "byFrame", "firstAttribute": "width", "constant": 99 } ] } ],
      "connections": [ { "outlet": "gap", "source": "owner", "destination": "barH" } ] })"),
                                  bundlePath());
    // A panel serves as owner here because it has a "gap" outlet for a constraint. The outlet's
    // name need not match the constraint's id, which is "barH".
    auto owner = make<NibPanel>();
    const Value objects = nib->instantiateWithOwnerOptions(Value(owner), Value());
    ASSERT_EQ(objects.count(), 1u);
    auto panel = objects[0].as<UIView>();
    // The owner's outlet is weak, so it being set here also shows that the constraint is still
    // held elsewhere after loading.
    ASSERT_TRUE(panel && owner->gap());
    auto bar = panel->subviews()[0], list = panel->subviews()[1], badge = panel->subviews()[2];
    auto byFrame = panel->subviews()[3];
    auto button = bar->subviews()[0];

    // The panel goes into a shown window because the test also asks whether the button can be
    // reached by touch, not just where the frames lie.
    auto window = makeShownWindow();
    window->addSubview(panel);
    updateScreen();
    EXPECT_EQ(bar->frame(), CGRectMake(0, 0, 400, 42));
    EXPECT_EQ(list->frame(), CGRectMake(0, 42, 400, 250));
    EXPECT_TRUE(driver().reach(button));

    // The bar's height to zero: the list moves up, the switch is gone.
    owner->gap()->setConstant(0);
    updateScreen();
    EXPECT_EQ(bar->frame(), CGRectMake(0, 0, 400, 0));
    // The list's top is tied to the bar's bottom, which has gone from 42 to 0. Its height has a
    // constraint of its own, so the list moves without growing.
    EXPECT_EQ(list->frame(), CGRectMake(0, 0, 400, 250));
    EXPECT_FALSE(driver().reach(button)) << "the bar clips what it holds";

    // The panel's width on a wider screen: the placed views follow their
    // constraints, the badge its autoresizing; the view the file keeps
    // by its frame ignores its constraint.
    panel->setFrame(CGRectMake(0, 0, 700, 300));
    updateScreen();
    EXPECT_EQ(bar->frame().size.width, 700);
    EXPECT_EQ(list->frame(), CGRectMake(0, 0, 700, 250));
    // The badge had a right margin of 400 - 350 - 40 = 10 and keeps it: 700 - 10 - 40 = 650.
    EXPECT_EQ(badge->frame(), CGRectMake(650, 260, 40, 30));
    // The document sets translatesAutoresizingMaskIntoConstraints to true for this view, so its
    // frame wins and the width constraint of 99 has no effect.
    EXPECT_EQ(byFrame->frame(), CGRectMake(5, 5, 10, 10));
    EXPECT_TRUE(panel->translatesAutoresizingMaskIntoConstraints()) << "the top-level view is placed by its loader";
}
