// The SDK bundle of the assembled example application bundle: what each
// library contributed is there, and every storyboard scene and nib loads
// with every outlet, action, reuse identifier and image it names resolved.
//
// Conventions checked beyond loading:
//  - a nib whose connections name the owner says which class the owner is
//    ("ownerClass", a key the loader does not read);
//  - an action's destination answers the action;
//  - a storyboard scene's identifier is its controller's class name;
//  - every cell (table or collection) declares a reuse identifier, and a
//    nib that holds a cell is named after the cell's class and registered
//    under that name, so its cell's reuse identifier is the nib's name;
//  - every image a nib names is in the SDK bundle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Class.h"
#include "platform/testing/PlatformTest.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIViewController.h"
#include "sandbox/ProgramPath.h"

#ifndef APP_BUNDLE_DIR
#error "APP_BUNDLE_DIR names the assembled example application bundle"
#endif

namespace fs = std::filesystem;

namespace {

class SdkBundleTest : public PlatformTest {
protected:
    std::string bundleSourcePath() const override { return pathFromProgram(APP_BUNDLE_DIR); }
    void SetUp() override {
        PlatformTest::SetUp();
        UIApplication::resetSharedApplicationForTesting();
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        UINib::installViewControllerLoader();
    }
    void TearDown() override {
        PlatformTest::TearDown();
        UIApplication::resetSharedApplicationForTesting();
    }
    std::string sdk() const { return bundlePath() + "/ZQSDK.bundle"; }

    // The interface files of the SDK bundle with the given extension, sorted.
    std::vector<std::string> files(const std::string& extension) const {
        std::vector<std::string> found;
        for (auto& entry : fs::directory_iterator(sdk()))
            if (entry.path().extension() == extension) found.push_back(entry.path().stem().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    static Value readJSON(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return NSJSONSerialization::JSONObjectWithDataOptionsError(Value::data(Bytes(text.begin(), text.end())));
    }
};

// The classes of a document's objects by id, and every object description.
void collect(const Value& desc, std::map<std::string, std::string>& classes, std::vector<Value>& objects) {
    if (!desc.isDictionary()) return;
    objects.push_back(desc);
    if (desc["id"].isString() && desc["class"].isString()) classes[desc["id"].str()] = desc["class"].str();
    for (const Value& sub : desc["subviews"].items()) collect(sub, classes, objects);
    collect(desc["view"], classes, objects);
}

bool isCellClass(Class cls) {
    return cls && (cls->isSubclassOfClass(UITableViewCell::staticClass()) ||
                   cls->isSubclassOfClass(UICollectionReusableView::staticClass()));
}

// What a document names beyond what loading it checks: actions answered,
// reuse identifiers declared, images present. `nibName` is set for nibs.
void checkDocument(const Value& doc, const std::string& where, const std::string& nibName, const std::string& sdk) {
    std::map<std::string, std::string> classes;
    std::vector<Value> objects;
    for (const Value& top : doc["objects"].items()) collect(top, classes, objects);
    if (doc["ownerClass"].isString()) classes["owner"] = doc["ownerClass"].str();
    for (const Value& c : doc["connections"].items()) {
        if (!c["action"].isString()) continue;
        const std::string destination = c["destination"].isString() ? c["destination"].str() : "";
        Class cls = NSClassFromString(classes[destination]);
        ASSERT_TRUE(cls) << where << ": the action " << c["action"].str() << " goes to an unknown object";
        EXPECT_TRUE(cls->instancesRespondToSelector(c["action"].str()))
            << where << ": " << cls->name << " does not answer the action " << c["action"].str();
    }
    for (const Value& object : objects) {
        Class cls = NSClassFromString(object["class"].str());
        ASSERT_TRUE(cls) << where << ": unknown class " << object["class"].str();
        if (isCellClass(cls)) {
            const Value reuse = object["properties"]["reuseIdentifier"];
            EXPECT_TRUE(reuse.isString() && !reuse.str().empty())
                << where << ": the cell " << cls->name << " has no reuse identifier";
        }
        for (auto& [key, value] : object["properties"].entries()) {
            const PropertyInfo* p = cls->propertyNamed(key.str());
            if (!p || p->objectClassName() != "UIImage") continue;
            EXPECT_TRUE(value.isString() && UIImage::imageNamedInBundlePath(value.str(), sdk))
                << where << ": the image " << value.description() << " is not in the SDK bundle";
        }
    }
    if (!nibName.empty() && doc["objects"].count() > 0) {
        const Value& first = doc["objects"][0];
        if (isCellClass(NSClassFromString(first["class"].str()))) {
            EXPECT_EQ(first["class"].str(), nibName) << where << ": a cell's nib is named after its class";
            EXPECT_EQ(first["properties"]["reuseIdentifier"].str(), nibName)
                << where << ": a cell's nib registers it under the nib's name";
        }
    }
}

TEST_F(SdkBundleTest, EveryLibrarysPartIsInTheAssembledBundles) {
    const char* expected[] = {
        "ZQSDK.bundle/ZQ_nav_back.png",        // the UI kit's images
        "ZQSDK.bundle/ZQRefresh.bundle",       // the refresh kit's bundle
        "ZQSDK.bundle/ZQUpdateView.nib",       // the screens' nibs
        "ZQSDK.bundle/zq_update_top@2x.png",   // the screens' images
        "KPProgressHUD.bundle/success.png",    // the HUD's images
        "AmbrepaySDK.bundle/bridge.js",        // the payment SDK's written files
        "AmbrepaySDK.bundle/shutdown@2x.png",  // and its images
        "Info.plist",                          // the example bundle's own files
        "TQProgressView.nib",
    };
    for (const char* path : expected) EXPECT_TRUE(fs::exists(bundlePath() + "/" + path)) << path;
}

TEST_F(SdkBundleTest, EveryNibLoadsAndConnects) {
    const auto nibs = files(".nib");
    EXPECT_FALSE(nibs.empty());
    auto bundle = NSBundle::bundleWithPath(sdk());
    ASSERT_TRUE(bundle);
    for (const auto& name : nibs) {
        SCOPED_TRACE(name + ".nib");
        const Value doc = readJSON(sdk() + "/" + name + ".nib");
        ASSERT_TRUE(doc.isDictionary()) << "not JSON";
        bool usesOwner = false;
        for (const Value& c : doc["connections"].items())
            usesOwner = usesOwner || (c["source"].isString() && c["source"].str() == "owner") ||
                        (c["destination"].isString() && c["destination"].str() == "owner");
        Value owner;
        if (usesOwner) {
            ASSERT_TRUE(doc["ownerClass"].isString()) << "its connections name the owner: say \"ownerClass\"";
            Class cls = NSClassFromString(doc["ownerClass"].str());
            ASSERT_TRUE(cls) << "unknown owner class " << doc["ownerClass"].str();
            owner = Value(cls->createInstance());
        }
        auto nib = UINib::nibWithNibNameBundle(name, bundle);
        ASSERT_TRUE(nib) << "not a nib";
        Value error;
        const Value objects = nib->instantiateWithOwnerOptions(owner, Value(), &error);
        EXPECT_FALSE(objects.isNil()) << error.description();
        checkDocument(doc, name + ".nib", name, sdk());
    }
}

TEST_F(SdkBundleTest, EveryStoryboardSceneLoadsAndConnects) {
    auto bundle = NSBundle::bundleWithPath(sdk());
    ASSERT_TRUE(bundle);
    for (const auto& name : files(".storyboard")) {
        const Value doc = readJSON(sdk() + "/" + name + ".storyboard");
        ASSERT_TRUE(doc.isDictionary()) << name << ".storyboard is not JSON";
        auto storyboard = UIStoryboard::storyboardWithNameBundle(name, bundle);
        ASSERT_TRUE(storyboard) << name << ".storyboard is not a storyboard";
        for (const auto& identifier : storyboard->sceneIdentifiers()) {
            const std::string where = name + ".storyboard, scene " + identifier;
            SCOPED_TRACE(where);
            log().clear();
            auto controller = storyboard->instantiateViewControllerWithIdentifier(identifier);
            ASSERT_TRUE(controller) << "does not load";
            EXPECT_EQ(controller->className(), identifier) << "a scene is named after its controller's class";
            ASSERT_TRUE(controller->view());
            for (const auto& line : log().lines()) EXPECT_EQ(line.find("Could not load"), std::string::npos) << line;
            checkDocument(doc["scenes"][Value(identifier)], where, "", sdk());
        }
    }
}

}  // namespace
