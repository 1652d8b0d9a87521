// UINib: an interface file of views (and controllers) made by name from a
// bundle. Our nibs are JSON files named "<Name>.nib" in a bundle (storyboards
// are "<Name>.storyboard", see UIStoryboard.h). A nib is read once per UINib
// and can be instantiated many times; each instantiation makes fresh objects.
//
// The format:
//   { "objects":     [ object, ... ],      the top-level objects, in order
//     "connections": [ connection, ... ] } optional
//   object = {
//     "class": "UILabel",                  a registered view, view controller,
//                                          gesture recogniser or other coded class
//     "id": "title",                       optional; names it for connections
//     "frame": [x, y, width, height],      any declared property may also be
//     "properties": { "text": "Hi", "tag": 3, "backgroundColor": "#FF8000",
//                     "font": {"size": 15, "weight": "bold"}, "image": "zq_noPic",
//                     "contentEdgeInsets": [top, left, bottom, right], ... },
//     "keyPaths": { "layer.cornerRadius": 5 },   set after the object is made
//     "subviews": [ object, ... ],         views, back to front
//     "view": object,                      a controller's view
//     "constraints": [ constraint, ... ] } held by this view
//   constraint = { "first": id, "firstAttribute": "leading", "relation": "==",
//                  "second": id, "secondAttribute": "leading", "multiplier": 1,
//                  "constant": 20, "priority": 750, "id": "leftGap" }
//              | { "format": "H:|-[a]-|", "views": {"a": id}, "metrics": {...},
//                  "options": 0 }
//     (id "self" is the holding view; "first"/"second" default to it)
//   connection = { "outlet": "titleLabel", "source": id, "destination": id }
//              | { "action": "doCommit:", "source": id, "destination": id,
//                  "events": "touchUpInside" (or the number) }
//     (id "owner" is the object the nib is instantiated with)
// Property values are converted by the property's declared type: arrays
// into rectangles, sizes, points and insets; "#RRGGBB[AA]" or [r, g, b, a]
// or a colour name into colours; a number or {"size", "weight", "name"}
// into fonts; a name into an image of the nib's bundle.
//
// Instantiation: every object is made through its class's factory and
// initWithCoder (a view's subviews are made while it decodes "subviews"; a
// class that keeps its subviews elsewhere, a cell's content view, reads
// "subviews" itself). A controller's "view" is not made with it: it becomes
// a nib of its own (with the connections that touch it, the controller as
// owner) that the controller loads when its view is first asked for, so
// viewDidLoad runs as usual. Then the constraints are added, the key paths set and
// the connections made (outlets by key-value coding: weak outlets are kept
// alive by the view tree or the returned objects); then awakeFromNib runs on
// each object made, in the order they were made. A view that the nib's
// constraints place (one of their items that is not a top-level object, and
// not just the view its own subviews are pinned to) is laid out by the
// constraints from then on (translatesAutoresizingMaskIntoConstraints false)
// unless its properties set that flag themselves: its frame in the file is
// only where the constraints leave what they do not decide, so an outlet's
// change of a constant moves it. Errors never crash: an
// unknown or unregistered class, a malformed file, an unknown id, an outlet
// the source does not have, an action on something that takes none - the
// instantiation fails with an error and gives nil.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/HookPoint.h"
#include "platform/runtime/Object.h"

class StartupSequence;

class UINib : public NSObject {
    RT_CLASS_DECLARED(UINib, NSObject)

public:
    // The nib "<name>.nib" of the bundle (nullptr: the main bundle); nil
    // when there is no such file or it is not a nib.
    static std::shared_ptr<UINib> nibWithNibNameBundle(const std::string& name,
                                                       const std::shared_ptr<NSBundle>& bundle = nullptr);
    // A nib from JSON text (for storyboards and tests); nil when malformed.
    static std::shared_ptr<UINib> nibWithJSON(const Value& document, const std::string& bundlePath,
                                              const std::string& name = "");

    // The top-level objects as an array; nil on failure (the reason is
    // logged and put in `error` when given).
    Value instantiateWithOwnerOptions(const Value& owner, const Value& options, Value* error = nullptr);

    const std::string& name() const { return name_; }
    const std::string& bundlePath() const { return bundlePath_; }
    const Value& document() const { return document_; }

    // Connects an action: the base adds the target and action to a gesture
    // recogniser, or sends "addTarget:action:forControlEvents:" to an object
    // that answers it; false when the source takes no actions. Controls may
    // install a replacement.
    static HookPoint<bool(NSObject& source, const Value& target, const std::string& action, uint64_t events)>&
    actionConnectorHook();

    // Loads controllers' views from nibs (UIViewController::nibViewLoaderHook):
    // the controller's nibName, else its class name (and, for a name ending in
    // "Controller", the name without it), from its nibBundle (a path) or the
    // main bundle, with the controller as owner; the nib sets the owner's
    // "view" outlet. Installs once.
    static void installViewControllerLoader();
    // The step "UINib" (installViewControllerLoader) for the application.
    static void addStartupStep(StartupSequence& sequence);

    // The control-event names of action connections ("touchUpInside", ...).
    static bool controlEventsNamed(const std::string& name, uint64_t& events);

private:
    std::string name_;
    std::string bundlePath_;
    Value document_;
};

// NSBundle(UINibLoadingAdditions)
namespace NSBundle_UINibLoadingAdditions {
// The top-level objects of the bundle's nib `name`, instantiated with
// `owner`; nil (and a log line) when the nib is missing or fails to load.
Value loadNibNamedOwnerOptions(const std::shared_ptr<NSBundle>& bundle, const std::string& name, const Value& owner,
                               const Value& options);
}  // namespace NSBundle_UINibLoadingAdditions
