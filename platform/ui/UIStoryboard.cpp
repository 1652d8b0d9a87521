/*
 * Finds a storyboard's JSON in a bundle, keeps the parsed document and builds view controllers
 * from it on request. Loading by name ends in storyboardWithJSON, so both ways in share one shape
 * check. The initial controller takes the same path as one asked for by identifier, and each
 * request builds a nib from the kept document.
 */
#include "platform/ui/UIStoryboard.h"

#include <algorithm>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/runtime/Log.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIViewController.h"

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithJSON(const Value& document, const std::string& bundlePath,
                                                               const std::string& name) {
    // Only the outer shape is checked here; a malformed scene shows up when it is instantiated.
    if (!document.isDictionary() || !document["scenes"].isDictionary()) return nullptr;
    auto sb = make<UIStoryboard>();
    sb->name_ = name;
    sb->bundlePath_ = bundlePath;
    sb->document_ = document;
    return sb;
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithNameBundle(const std::string& name,
                                                                     const std::shared_ptr<NSBundle>& bundle) {
    auto b = bundle ? bundle : NSBundle::mainBundle();
    const Value path = b ? b->pathForResourceOfType(name, "storyboard") : Value();
    if (!path.isString()) {
        LogWrite("Could not find a storyboard named '" + name + "' in bundle " + (b ? b->bundlePath() : ""));
        return nullptr;
    }
    Value error;
    // The parse error is not read, since storyboardWithJSON turns down anything that is not a
    // dictionary with scenes and the failure is logged below.
    const Value doc =
        NSJSONSerialization::JSONObjectWithDataOptionsError(NSData_File::dataWithContentsOfFile(path.str()), 0, &error);
    // b cannot be null here, because path is a string only when a bundle was found.
    auto sb = storyboardWithJSON(doc, b->bundlePath(), name);
    if (!sb) LogWrite("UIStoryboard: \"" + path.str() + "\" is not a storyboard");
    return sb;
}

std::vector<std::string> UIStoryboard::sceneIdentifiers() const {
    std::vector<std::string> out;
    for (const Value& k : document_["scenes"].allKeys())
        if (k.isString()) out.push_back(k.str());
    // Sorting gives callers a stable order, whatever order the dictionary lists its keys in.
    std::sort(out.begin(), out.end());
    return out;
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController() {
    const Value initial = document_["initialScene"];
    if (!initial.isString()) return nullptr;
    return instantiateViewControllerWithIdentifier(initial.str());
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
    const Value scene = document_["scenes"][Value(identifier)];
    if (scene.isNil()) {
        LogWrite("Storyboard (" + name_ + ") doesn't contain a view controller with identifier '" + identifier + "'");
        return nullptr;
    }
    auto nib = UINib::nibWithJSON(scene, bundlePath_, name_ + "/" + identifier);
    if (!nib) {
        LogWrite("Storyboard (" + name_ + "): the scene '" + identifier + "' is malformed");
        return nullptr;
    }
    const Value objects = nib->instantiateWithOwnerOptions(Value(), Value());
    auto vc = objects.firstObject().as<UIViewController>();
    // This message is for a nib that gave objects but begins with something else; nil objects
    // return null without it.
    if (!objects.isNil() && !vc)
        LogWrite("Storyboard (" + name_ + "): the scene '" + identifier + "' does not start with a view controller");
    return vc;
}

RT_REGISTER(UIStoryboard);
RT_CLASS_DEFINED(UIStoryboard)
