// UIStoryboard: a file of scenes, each a view controller with its views,
// made by identifier. Storyboards are JSON files "<Name>.storyboard" in a
// bundle:
//   { "initialScene": "ZQLoginVC",
//     "scenes": { "ZQLoginVC": nib document, ... } }
// where each scene is a nib document (UINib.h) whose first top-level object
// is the controller; its connections name the controller by its id (owner is
// not used). Each instantiation makes a fresh controller and views.
//
// Errors never crash: an unknown identifier, a scene that fails to load or
// whose first object is no controller gives nil and a log line.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Object.h"

class UIViewController;

class UIStoryboard : public NSObject {
    RT_CLASS_DECLARED(UIStoryboard, NSObject)

public:
    // The storyboard "<name>.storyboard" of the bundle (nullptr: the main
    // bundle); nil when missing or malformed.
    static std::shared_ptr<UIStoryboard> storyboardWithNameBundle(const std::string& name,
                                                                  const std::shared_ptr<NSBundle>& bundle = nullptr);
    // From a parsed document (tests).
    static std::shared_ptr<UIStoryboard> storyboardWithJSON(const Value& document, const std::string& bundlePath,
                                                            const std::string& name = "");

    std::shared_ptr<UIViewController> instantiateInitialViewController();
    std::shared_ptr<UIViewController> instantiateViewControllerWithIdentifier(const std::string& identifier);

    const std::string& name() const { return name_; }
    // The scene identifiers, sorted.
    std::vector<std::string> sceneIdentifiers() const;

private:
    std::string name_, bundlePath_;
    Value document_;
};
