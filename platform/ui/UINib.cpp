/*
 * Builds views, controllers and gesture recognisers from a JSON description. A nib object holds
 * the parsed document, and a short-lived loader walks it for one instantiation, keeping the ids,
 * the created objects and the first error. Creation is recursive: the loader makes an object and
 * hands it a coder over its description, and decoding "subviews" through that coder calls back
 * into the loader. Constraints, key paths and connections come after creation because they refer
 * to objects by id, and awakening comes last. A controller's view is split off into a nib of its
 * own, stored on the controller, and a hook on view loading instantiates it later or finds a nib
 * by name.
 */
#include "platform/ui/UINib.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/runtime/StartupSequence.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UICoding.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

namespace {

// --- values from JSON ---------------------------------------------------------------------

std::optional<std::vector<double>> numbers(const Value& v, size_t count) {
    // The length must match exactly and each item must be a number, so callers can tell forms
    // apart by trying one count after another, as colours do with 3 and then 4.
    if (!v.isArray() || v.count() != count) return std::nullopt;
    std::vector<double> out;
    for (const Value& x : v.items()) {
        if (!x.isNumber()) return std::nullopt;
        out.push_back(x.doubleValue());
    }
    return out;
}

// Gives null for whatever it cannot read; the coder's convert turns that into a decoding error
// naming the property.
std::shared_ptr<UIColor> colorFrom(const Value& v) {
    if (v.isString()) {
        const std::string s = v.str();
        // A '#' text of another length, such as "#FFF", falls through to the colour names, matches
        // none of them and gives null.
        if (!s.empty() && s[0] == '#' && (s.size() == 7 || s.size() == 9)) {
            char* end = nullptr;
            const unsigned long bits = std::strtoul(s.c_str() + 1, &end, 16);
            // strtoul stops at the first character that is not a hex digit, so anything but the
            // terminator here means the text was not hex to its end.
            if (*end) return nullptr;
            // Six digits get an opaque alpha appended, so both forms unpack the same way.
            // "#FF8000" becomes 0xFF8000FF: red 255/255 = 1, green 128/255 = about 0.502, blue 0,
            // alpha 1.
            const unsigned long rgba = s.size() == 7 ? (bits << 8 | 0xFF) : bits;
            return UIColor::colorWithRedGreenBlueAlpha(((rgba >> 24) & 255) / 255.0, ((rgba >> 16) & 255) / 255.0,
                                                       ((rgba >> 8) & 255) / 255.0, (rgba & 255) / 255.0);
        }
        // The table holds functions rather than colours, so a colour is made just when its name
        // matches.
        static constexpr std::pair<std::string_view, std::shared_ptr<UIColor> (*)()> named[] = {
            {"black", &UIColor::blackColor},         {"darkGray", &UIColor::darkGrayColor},
            {"lightGray", &UIColor::lightGrayColor}, {"white", &UIColor::whiteColor},
            {"gray", &UIColor::grayColor},           {"red", &UIColor::redColor},
            {"green", &UIColor::greenColor},         {"blue", &UIColor::blueColor},
            {"cyan", &UIColor::cyanColor},           {"yellow", &UIColor::yellowColor},
            {"magenta", &UIColor::magentaColor},     {"orange", &UIColor::orangeColor},
            {"purple", &UIColor::purpleColor},       {"brown", &UIColor::brownColor},
            {"clear", &UIColor::clearColor},
        };
        for (const auto& [name, color] : named)
            if (s == name) return color();
        return nullptr;
    }
    // Array components are passed on unscaled, so they are fractions like the quotients above: [1,
    // 0.5, 0] is an orange, while [255, 128, 0] is not divided by 255.
    if (auto rgb = numbers(v, 3)) return UIColor::colorWithRedGreenBlueAlpha((*rgb)[0], (*rgb)[1], (*rgb)[2], 1);
    if (auto rgba = numbers(v, 4))
        return UIColor::colorWithRedGreenBlueAlpha((*rgba)[0], (*rgba)[1], (*rgba)[2], (*rgba)[3]);
    return nullptr;
}

// Accepts a bare number as a system font size, or a dictionary whose "size" is required. Null
// means the value describes no font, which the coder's convert reports as an error.
std::shared_ptr<UIFont> fontFrom(const Value& v) {
    if (v.isNumber()) return UIFont::systemFontOfSize(v.doubleValue());
    if (!v.isDictionary() || !v["size"].isNumber()) return nullptr;
    const double size = v["size"].doubleValue();
    // A font name takes precedence: when it is present, "weight" is not looked at.
    if (v["name"].isString()) return UIFont::fontWithNameSize(v["name"].str(), size);
    static constexpr std::pair<std::string_view, UIFontWeight> weights[] = {
        {"thin", UIFontWeightThin},     {"light", UIFontWeightLight},       {"regular", UIFontWeightRegular},
        {"medium", UIFontWeightMedium}, {"semibold", UIFontWeightSemibold}, {"bold", UIFontWeightBold},
        {"heavy", UIFontWeightHeavy},   {"black", UIFontWeightBlack},
    };
    // Without a weight text the plain system font is used. An unknown weight text is different: it
    // matches nothing below and gives null. {"size": 15, "weight": "bold"} ends in
    // boldSystemFontOfSize(15).
    if (!v["weight"].isString()) return UIFont::systemFontOfSize(size);
    const std::string weight = v["weight"].str();
    for (const auto& [name, w] : weights)
        if (weight == name)
            return w == UIFontWeightBold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSizeWeight(size, w);
    return nullptr;
}

// Maps names to event bit masks. The two group masks cover ranges of bits: 0x0FFF is bits 0 to 11,
// which takes in touchDown to touchCancel but not valueChanged at bit 12, and 0xF0000 is bits 16
// to 19, the four editing events.
const std::map<std::string, uint64_t>& controlEventNames() {
    static const NeverDestroyed<std::map<std::string, uint64_t>> names(std::map<std::string, uint64_t>{
        {"touchDown", 1 << 0},
        {"touchDownRepeat", 1 << 1},
        {"touchDragInside", 1 << 2},
        {"touchDragOutside", 1 << 3},
        {"touchDragEnter", 1 << 4},
        {"touchDragExit", 1 << 5},
        {"touchUpInside", 1 << 6},
        {"touchUpOutside", 1 << 7},
        {"touchCancel", 1 << 8},
        {"valueChanged", 1 << 12},
        {"primaryActionTriggered", 1 << 13},
        {"editingDidBegin", 1 << 16},
        {"editingChanged", 1 << 17},
        {"editingDidEnd", 1 << 18},
        {"editingDidEndOnExit", 1 << 19},
        {"allTouchEvents", 0x0FFF},
        {"allEditingEvents", 0xF0000},
    });
    return *names;
}

// Declared ahead because the coder keeps a reference to the loader while the loader creates
// coders. The coder methods that call the loader are therefore defined after both classes.
class NibLoader;

// The address of the static is the key, so it cannot collide with another object's address. The
// deferring code and the view loading hook must both use this function to meet at the same
// associated value.
const void* deferredViewKey() {
    static const char key = 0;
    return &key;
}

// The coder an object reads itself from: its description in the nib.
class NibCoder : public NSCoder {
public:
    // The loader and the description are kept by reference, so a coder must not outlive the
    // makeObject call that creates it on the stack.
    NibCoder(NibLoader& loader, Class cls, const Value& description, bool deferView)
        : loader_(loader), cls_(cls), description_(description), deferView_(deferView) {}

    Value decodeObjectForKey(std::string_view key) override;
    // The classes asked for are ignored here; conversion follows the declared type of the property
    // instead.
    Value decodeObjectOfClassForKey(std::string_view, std::string_view key) override { return decodeObjectForKey(key); }
    Value decodeObjectOfClassesForKey(const std::vector<std::string>&, std::string_view key) override {
        return decodeObjectForKey(key);
    }
    // The scalar readers go through decodeObjectForKey, so they get the same key lookup and type
    // conversion as objects do.
    bool decodeBoolForKey(std::string_view key) override { return decodeObjectForKey(key).boolValue(); }
    int64_t decodeInt64ForKey(std::string_view key) override { return decodeObjectForKey(key).integerValue(); }
    double decodeDoubleForKey(std::string_view key) override { return decodeObjectForKey(key).doubleValue(); }
    float decodeFloatForKey(std::string_view key) override { return decodeObjectForKey(key).floatValue(); }
    // Looks at the unconverted value, so a key counts as present even if converting it would fail.
    bool containsValueForKey(std::string_view key) const override { return !raw(key).isNil(); }

private:
    Value raw(std::string_view key) const {
        const Value k{std::string(key)};
        // A deferred view is hidden from the controller for both reading and presence tests;
        // otherwise its initWithCoder could create the view at once, before the nib made for it
        // exists.
        if (key == "view" && deferView_) return Value();
        // These three keys sit directly in the object's description; other keys are looked up
        // under "properties". A "frame" written inside "properties" is therefore not read here.
        if (key == "frame" || key == "subviews" || key == "view") return description_[k];
        return description_["properties"][k];
    }
    // Turns plain JSON into the type that the class declares for the property, recording an error
    // on the coder when it does not fit.
    Value convert(const Value& raw, std::string_view key);

    NibLoader& loader_;
    Class cls_;
    const Value& description_;
    bool deferView_;
};

// A coder over ready values (constraints, whose items are already made).
class ValuesCoder : public NSCoder {
public:
    // Takes a dictionary whose "firstItem" and "secondItem" already hold views. No conversion
    // takes place, so the remaining entries reach the constraint as they stand in the JSON.
    explicit ValuesCoder(Value values) : values_(std::move(values)) {}
    Value decodeObjectForKey(std::string_view key) override { return values_[Value(std::string(key))]; }
    bool decodeBoolForKey(std::string_view key) override { return decodeObjectForKey(key).boolValue(); }
    int64_t decodeInt64ForKey(std::string_view key) override { return decodeObjectForKey(key).integerValue(); }
    double decodeDoubleForKey(std::string_view key) override { return decodeObjectForKey(key).doubleValue(); }
    float decodeFloatForKey(std::string_view key) override { return decodeObjectForKey(key).floatValue(); }
    bool containsValueForKey(std::string_view key) const override { return !values_[Value(std::string(key))].isNil(); }

private:
    Value values_;
};

// State of a single instantiation. The methods share ids_, made_ and error_: creation fills the
// first two, the later steps read them, and a non-empty error_ means that the run has failed.
class NibLoader {
public:
    NibLoader(const UINib& nib, const Value& owner) : nib_(nib), owner_(owner) {}

    // Gives the top-level objects, or nil with the reason in error(). Because creation is finished
    // before anything is linked, a constraint or connection may name an object that stands later
    // in the document.
    Value run() {
        const Value& doc = nib_.document();
        std::vector<Value> top;
        for (const Value& desc : doc["objects"].items()) {
            auto object = makeObject(desc);
            if (!object) return Value();
            top.push_back(Value(object));
        }
        // made_ also contains nested views, since makeObject appends them while their parents
        // decode, so their constraints and key paths are handled here without another walk down
        // the tree.
        for (auto& [object, desc] : made_)
            if (!addConstraints(object, *desc) || !setKeyPaths(object, *desc)) return Value();
        placeConstrainedViews(top);
        // Copied into a local list because deferring a view takes connections out of it; the nib's
        // document stays as it was for the next instantiation.
        std::vector<Value> connections;
        for (const Value& c : doc["connections"].items()) connections.push_back(c);
        // Must come before connecting. Objects inside a deferred view do not exist yet and are not
        // in ids_, so a connection naming one would fail as unknown if it were still in the list.
        for (auto& d : deferred_)
            if (!deferView(d, connections)) return Value();
        for (const Value& c : connections)
            if (!connect(c)) return Value();
        auto made = made_;
        // Runs after the connections, so awakeFromNib can already use outlets.
        for (auto& [object, desc] : made) awake(*object);
        return Value::array(std::move(top));
    }

    // Creates one object and, through its decoding, the objects nested in it. Gives null on
    // failure with error_ set; callers stop at the first null.
    std::shared_ptr<NSObject> makeObject(const Value& desc) {
        if (!desc.isDictionary() || !desc["class"].isString()) return failed("an object without a class");
        const std::string name = desc["class"].str();
        Class cls = NSClassFromString(name);
        if (!cls) return failed("unknown class " + name);
        auto object = cls->createInstance();
        auto* coding = dynamic_cast<NSCoding*>(object.get());
        // Recognisers have no coding of their own: their declared properties are set.
        const bool recognizer = dynamic_cast<UIGestureRecognizer*>(object.get()) != nullptr;
        if (!object || (!coding && !recognizer)) return failed("class " + name + " cannot be made from a nib");
        // The id is taken before decoding, so a subview reusing the id of its parent is caught as
        // a duplicate. remember has already set the error when it fails.
        if (desc["id"].isString() && !remember(desc["id"].str(), Value(object))) return nullptr;
        // Appended before decoding, which puts a parent ahead of its subviews. Key paths are set
        // and awakeFromNib is sent in this order.
        made_.emplace_back(object, &desc);
        // A controller's view is made when the controller loads it (so that
        // viewDidLoad follows), from a nib of its own.
        const bool deferView = dynamic_cast<UIViewController*>(object.get()) && desc["view"].isDictionary();
        if (deferView) deferred_.push_back({object, &desc});
        NibCoder coder(*this, cls, desc, deferView);
        const bool ok = coding ? coding->initWithCoder(coder) : UICoding::decodeDeclaredProperties(*object, coder);
        // Checked before the result of decoding, so a failure deep in the subviews keeps its own
        // reason instead of being reported as a refusal by the outer class.
        if (!error_.empty()) return nullptr;
        if (!ok || !coder.error().isNil()) {
            std::string why = coder.error().isNil() ? std::string("refused") : coder.error().description();
            return failed(name + " could not be decoded: " + why);
        }
        return object;
    }

    // The first reason wins: callers further out may fail as a consequence, and their messages are
    // dropped. The nullptr_t result converts to an empty object pointer, while functions returning
    // bool write "return failed(...), false".
    std::nullptr_t failed(const std::string& why) {
        if (error_.empty()) error_ = why;
        return nullptr;
    }
    const std::string& error() const { return error_; }
    const UINib& nib() const { return nib_; }

private:
    // Objects and constraints share one set of ids within a nib. "owner" and "self" are refused
    // because resolve answers them before looking in the map.
    bool remember(const std::string& id, const Value& object) {
        if (id == "owner" || id == "self" || ids_.count(id)) {
            failed("the id \"" + id + "\" is used twice or reserved");
            return false;
        }
        ids_[id] = object;
        return true;
    }

    // "self" is the holding view for constraints; connections pass nullptr for it. An unknown id
    // gives nil, and the callers turn that into an error.
    Value resolve(const Value& id, const std::shared_ptr<NSObject>& self) {
        if (!id.isString()) return Value();
        const std::string s = id.str();
        if (s == "owner") return owner_;
        if (s == "self") return Value(self);
        auto it = ids_.find(s);
        return it == ids_.end() ? Value() : it->second;
    }

    // Adds the constraints listed in one view's description to that view, and collects them in
    // constraints_ so that placeConstrainedViews can look at them together afterwards.
    bool addConstraints(const std::shared_ptr<NSObject>& object, const Value& desc) {
        const Value list = desc["constraints"];
        if (list.isNil()) return true;
        auto holder = std::dynamic_pointer_cast<UIView>(object);
        if (!holder || !list.isArray()) return failed("constraints on something that is not a view"), false;
        for (const Value& c : list.items()) {
            if (c["format"].isString()) {
                Value views = Value::mutableDictionary();
                // The format's own view names are mapped to objects through ids: with "views":
                // {"a": "title"}, the "a" in "H:|-[a]-|" stands for the object whose id is
                // "title".
                for (auto& [name, id] : c["views"].entries()) {
                    Value v = resolve(id, object);
                    if (!v.as<UIView>()) return failed("a format names an unknown view " + id.description()), false;
                    views.set(name, v);
                }
                const auto made = NSLayoutConstraint::constraintsWithVisualFormatOptionsMetricsViews(
                    c["format"].str(), static_cast<uint64_t>(c["options"].integerValue()), c["metrics"], views);
                // An empty result is the sign of a failed format, so it is treated as an error and
                // not as a format with nothing to add.
                if (made.empty()) return failed("the format \"" + c["format"].str() + "\" gives no constraints"), false;
                holder->addConstraints(made);
                constraints_.insert(constraints_.end(), made.begin(), made.end());
                continue;
            }
            // The entries are copied into a new dictionary so that the resolved views can be added
            // under the keys "firstItem" and "secondItem" without changing the nib's document.
            Value values = Value::mutableDictionary();
            for (auto& [k, v] : c.entries()) values.set(k, v);
            const Value first = resolve(c["first"].isNil() ? Value("self") : c["first"], object);
            if (!first.as<UIView>()) return failed("a constraint's first item is not a view"), false;
            values.set("firstItem", first);
            // When "second" is left out no second item is set, unlike "first", which falls back to
            // the holder. This suits a constraint on one view alone, such as a fixed width.
            if (!c["second"].isNil()) {
                const Value second = resolve(c["second"], object);
                if (!second.as<UIView>()) return failed("a constraint's second item is not a view"), false;
                values.set("secondItem", second);
            }
            auto constraint = make<NSLayoutConstraint>();
            ValuesCoder coder(values);
            if (!constraint->initWithCoder(coder))
                return failed("a constraint could not be decoded: " + coder.error().description()), false;
            // The constraint becomes reachable by id, so an outlet can be connected to it in the
            // later connection step.
            if (c["id"].isString() && !remember(c["id"].str(), Value(constraint))) return false;
            holder->addConstraint(constraint);
            constraints_.push_back(constraint);
        }
        return true;
    }

    // A view the nib's constraints place is laid out by them alone: its frame
    // in the file is where the constraints leave what they do not decide,
    // and its autoresizing no longer holds it (unless the file says so).
    // Top-level views are placed by whoever loads them; constraints between
    // a view and its own subviews place the subviews, not the view.
    void placeConstrainedViews(const std::vector<Value>& top) {
        std::set<const NSObject*> topLevel, explicitlySet;
        for (const Value& object : top) topLevel.insert(object.as<NSObject>().get());
        for (auto& [object, desc] : made_)
            if (!(*desc)["properties"]["translatesAutoresizingMaskIntoConstraints"].isNil())
                explicitlySet.insert(object.get());
        // madeHere leaves out views that came from elsewhere, such as the owner when it is itself
        // a view: this nib must not change how those are laid out.
        auto placeable = [&](const std::shared_ptr<UIView>& view) {
            return view && !topLevel.count(view.get()) && !explicitlySet.count(view.get()) && madeHere(view.get());
        };
        // Whether `other` (the constraint's other item) lies inside `view`.
        auto inside = [](const std::shared_ptr<UIView>& other, const std::shared_ptr<UIView>& view) {
            return other && other != view && other->isDescendantOfView(view.get());
        };
        // For a label pinned to its holding view, the label's flag is cleared but the holder's is
        // not, because the label lies inside the holder. Two siblings pinned to each other are
        // both cleared. With no second item, inside gives false and the first view is cleared.
        for (auto& c : constraints_) {
            auto first = c->firstItem(), second = c->secondItem();
            if (placeable(first) && !inside(second, first)) first->setTranslatesAutoresizingMaskIntoConstraints(false);
            if (placeable(second) && !inside(first, second))
                second->setTranslatesAutoresizingMaskIntoConstraints(false);
        }
    }

    bool madeHere(const NSObject* object) const {
        return std::any_of(made_.begin(), made_.end(), [&](auto& m) { return m.first.get() == object; });
    }

    bool setKeyPaths(const std::shared_ptr<NSObject>& object, const Value& desc) {
        // The nib's values are set as they stand in the JSON, without the conversion the coder
        // does for "properties".
        for (auto& [pathValue, value] : desc["keyPaths"].entries()) {
            if (!pathValue.isString()) return failed("a key path that is not a text"), false;
            std::string path = pathValue.str();
            NSObject* target = object.get();
            // A view's layer is reached through the view, as its own properties are.
            auto* view = dynamic_cast<UIView*>(target);
            // The six characters of "layer." are removed together with the change of target:
            // "layer.cornerRadius" on a view becomes "cornerRadius" on its layer.
            if (view && path.rfind("layer.", 0) == 0) target = view->layer().get(), path.erase(0, 6);
            const std::string first = path.substr(0, path.find('.'));
            // The first part of the path must be a declared property of the target, which turns a
            // misspelt key into a load error. Later parts of a longer path are not checked here.
            if (!target->getClass()->propertyNamed(first))
                return failed(target->className() + " has no key \"" + first + "\""), false;
            target->setValueForKeyPath(value, path);
        }
        return true;
    }

    // Makes one outlet or action connection. It needs the ids of the whole nib, and therefore runs
    // after creation and after the constraints have been added.
    bool connect(const Value& c) {
        auto sourceValue = resolve(c["source"], nullptr);
        auto source = sourceValue.as<NSObject>();
        if (!source) return failed("a connection from an unknown object " + c["source"].description()), false;
        const Value destination = resolve(c["destination"], nullptr);
        // Leaving out the destination is allowed and passes nil on. Naming one that resolves to
        // nil is an error, which includes "owner" when the nib is instantiated without an owner.
        if (!c["destination"].isNil() && destination.isNil())
            return failed("a connection to an unknown object " + c["destination"].description()), false;
        if (c["outlet"].isString()) {
            const std::string outlet = c["outlet"].str();
            const PropertyInfo* p = source->getClass()->propertyNamed(outlet);
            // The setter is called last, and its refusal counts as a failure too, for instance
            // when it does not accept the destination.
            if (!p || p->readOnly || !p->set || !p->set(*source, destination))
                return failed(source->className() + " has no outlet \"" + outlet + "\" that takes it"), false;
            return true;
        }
        if (c["action"].isString()) {
            // Used when "events" is missing. A number is taken as the mask itself, and a name is
            // looked up and replaces this value.
            uint64_t events = 1 << 6;  // touch up inside
            if (c["events"].isNumber()) events = c["events"].unsignedValue();
            else if (c["events"].isString() && !UINib::controlEventsNamed(c["events"].str(), events))
                return failed("unknown control events \"" + c["events"].str() + "\""), false;
            // Called through the hook so that an installed replacement also handles actions that
            // come from nibs.
            if (!UINib::actionConnectorHook()(*source, destination, c["action"].str(), events))
                return failed(source->className() + " takes no actions"), false;
            return true;
        }
        return failed("a connection that is neither an outlet nor an action"), false;
    }

    // Remembers a controller whose view is still to be split off, with the description that
    // contains the view.
    struct Deferred {
        std::shared_ptr<NSObject> controller;
        const Value* description;
    };

    // The ids inside a view's description; an unknown class there is an
    // error now, not only when the view loads.
    bool collectIds(const Value& desc, std::set<std::string>& ids) {
        if (!desc["class"].isString()) return failed("an object without a class"), false;
        if (!NSClassFromString(desc["class"].str())) return failed("unknown class " + desc["class"].str()), false;
        if (desc["id"].isString()) ids.insert(desc["id"].str());
        // Constraint ids count as well, so an outlet to a constraint inside the view moves into
        // the view's nib along with the outlets to its subviews.
        for (const Value& c : desc["constraints"].items())
            if (c["id"].isString()) ids.insert(c["id"].str());
        for (const Value& s : desc["subviews"].items())
            if (!collectIds(s, ids)) return false;
        return true;
    }

    // Moves the connections that touch the controller's view into the view's
    // own nib (the controller becomes its owner) and keeps that nib on the
    // controller for loadView.
    bool deferView(const Deferred& d, std::vector<Value>& connections) {
        const Value& view = (*d.description)["view"];
        std::set<std::string> inside;
        if (!collectIds(view, inside)) return false;
        const Value ownId = (*d.description)["id"];
        auto touches = [&](const Value& id) { return id.isString() && inside.count(id.str()); };
        std::vector<Value> viewConnections, rest;
        for (const Value& c : connections) {
            // A connection with neither end inside the view stays in the outer list, where run
            // connects it after the splitting is done.
            if (!touches(c["source"]) && !touches(c["destination"])) {
                rest.push_back(c);
                continue;
            }
            Value moved = Value::mutableDictionary();
            // Inside the new nib the controller is the owner, so its id is rewritten. With a
            // controller "vc", a connection from source "vc" to destination "label" becomes one
            // from "owner" to "label".
            for (auto& [k, v] : c.entries()) moved.set(k, ownId.isString() && v.isEqual(ownId) ? Value("owner") : v);
            viewConnections.push_back(moved);
        }
        connections = std::move(rest);
        // The view is the sole top-level object of the new nib. The loading hook relies on this
        // when it takes the first object, and placeConstrainedViews leaves the view's own
        // autoresizing flag alone for the same reason.
        const Value doc = D({{"objects", Value::array({view})}, {"connections", Value::array(viewConnections)}});
        auto nib = UINib::nibWithJSON(doc, nib_.bundlePath(), nib_.name() + " (view)");
        d.controller->setAssociatedValue(deferredViewKey(), Value(nib));
        // Installed here too, so that a deferred view can be loaded even if the startup step has
        // not run.
        UINib::installViewControllerLoader();
        return true;
    }

    // Views and controllers are called directly; other objects, such as gesture recognisers, get
    // the message if they respond to it.
    static void awake(NSObject& object) {
        if (auto* view = dynamic_cast<UIView*>(&object)) view->awakeFromNib();
        else if (auto* vc = dynamic_cast<UIViewController*>(&object)) vc->awakeFromNib();
        else if (object.respondsToSelector("awakeFromNib")) object.performSelector("awakeFromNib");
    }

    // A reference, so the nib has to stay alive for the whole run; instantiateWithOwnerOptions
    // holds it.
    const UINib& nib_;
    Value owner_;
    // Holds the objects and the constraints that have an id; the owner is not stored here but
    // answered by resolve.
    std::map<std::string, Value> ids_;
    // Strong references in order of creation. They keep objects alive until the run ends, even
    // those that no view or outlet holds yet.
    std::vector<std::pair<std::shared_ptr<NSObject>, const Value*>> made_;
    std::vector<Deferred> deferred_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    std::string error_;
};

Value NibCoder::decodeObjectForKey(std::string_view key) {
    const Value value = raw(key);
    if (value.isNil()) return value;
    if (key == "subviews") {
        std::vector<Value> views;
        for (const Value& d : value.items()) {
            auto view = loader_.makeObject(d);
            // One bad subview fails the whole list. The loader's reason is copied to this coder so
            // that the decoding class can see the error as well.
            if (!view) {
                failWithError(Value::error("UINib", 1, D({{"NSDebugDescription", loader_.error()}})));
                return Value();
            }
            views.push_back(Value(view));
        }
        return Value::array(std::move(views));
    }
    if (key == "view") {
        auto view = loader_.makeObject(value);
        if (!view) failWithError(Value::error("UINib", 1, D({{"NSDebugDescription", loader_.error()}})));
        return Value(view);
    }
    return convert(value, key);
}

Value NibCoder::convert(const Value& value, std::string_view key) {
    // A key the class does not declare is handed over unconverted, leaving its meaning to the
    // class's initWithCoder.
    const PropertyInfo* p = cls_->propertyNamed(key);
    if (!p) return value;
    auto fail = [&](const char* what) {
        failWithError(Value::error(
            "UINib", 2, D({{"NSDebugDescription", std::string("\"") + std::string(key) + "\" is not " + what}})));
        return Value();
    };
    // The type code settles the geometry types; object properties are then told apart by class
    // name. Other types get the JSON value unchanged, which is enough for texts, numbers and
    // flags.
    const std::string& type = p->typeCode;
    if (type == kCGRectTypeCode) {
        auto n = numbers(value, 4);
        return n ? NSValue_UIGeometry::valueWithCGRect(CGRectMake((*n)[0], (*n)[1], (*n)[2], (*n)[3]))
                 : fail("a rectangle [x, y, width, height]");
    }
    if (type == kCGSizeTypeCode) {
        auto n = numbers(value, 2);
        return n ? NSValue_UIGeometry::valueWithCGSize(CGSizeMake((*n)[0], (*n)[1])) : fail("a size [width, height]");
    }
    if (type == kCGPointTypeCode) {
        auto n = numbers(value, 2);
        return n ? NSValue_UIGeometry::valueWithCGPoint(CGPointMake((*n)[0], (*n)[1])) : fail("a point [x, y]");
    }
    if (type == kUIEdgeInsetsTypeCode) {
        auto n = numbers(value, 4);
        return n ? NSValue_UIGeometry::valueWithUIEdgeInsets(UIEdgeInsets{(*n)[0], (*n)[1], (*n)[2], (*n)[3]})
                 : fail("insets [top, left, bottom, right]");
    }
    const std::string cls = p->objectClassName();
    if (cls == "UIColor") {
        auto c = colorFrom(value);
        return c ? Value(c) : fail("a colour");
    }
    if (cls == "UIFont") {
        auto f = fontFrom(value);
        return f ? Value(f) : fail("a font");
    }
    if (cls == "UIImage") {
        // A value that is not a text is a mistake in the nib and fails, whereas a name without a
        // picture merely gives nil.
        if (!value.isString()) return fail("an image name");
        auto image = UIImage::imageNamedInBundlePath(value.str(), loader_.nib().bundlePath());
        return image ? Value(image) : Value();  // a missing image shows none
    }
    return value;
}

// Picks the nib name for a controller, or "" when there is none. An explicit nibName is returned
// without checking that its file exists; the names derived from the class are checked.
std::string controllerNibName(UIViewController& vc, const std::shared_ptr<NSBundle>& bundle) {
    const Value named = vc.nibName();
    if (named.isString() && !named.str().empty()) return named.str();
    std::string name = vc.className();
    if (bundle->pathForResourceOfType(name, "nib").isString()) return name;
    const std::string suffix = "Controller";
    // "SettingsViewController" is tried first and then "SettingsView". The strict size comparison
    // keeps a class called just "Controller" from being cut down to an empty name.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.erase(name.size() - suffix.size());
        if (bundle->pathForResourceOfType(name, "nib").isString()) return name;
    }
    return "";
}

}  // namespace

std::shared_ptr<UINib> UINib::nibWithJSON(const Value& document, const std::string& bundlePath,
                                          const std::string& name) {
    // Checks the outer shape alone. Mistakes inside the objects show up when the nib is
    // instantiated, except that deferring a controller's view checks the classes within it early.
    if (!document.isDictionary() || !document["objects"].isArray()) return nullptr;
    if (!document["connections"].isNil() && !document["connections"].isArray()) return nullptr;
    auto nib = make<UINib>();
    nib->name_ = name;
    nib->bundlePath_ = bundlePath;
    nib->document_ = document;
    return nib;
}

std::shared_ptr<UINib> UINib::nibWithNibNameBundle(const std::string& name, const std::shared_ptr<NSBundle>& bundle) {
    auto b = bundle ? bundle : NSBundle::mainBundle();
    if (!b) return nullptr;
    const Value path = b->pathForResourceOfType(name, "nib");
    // A missing file gives nullptr without a log line, so callers can treat it as "no such nib"; a
    // file that exists but is malformed is logged below.
    if (!path.isString()) return nullptr;
    Value error;
    const Value doc =
        NSJSONSerialization::JSONObjectWithDataOptionsError(NSData_File::dataWithContentsOfFile(path.str()), 0, &error);
    // Text that could not be parsed and JSON of the wrong shape are both rejected here, so a
    // single test covers them; the parser's error is added to the log if there is one.
    auto nib = nibWithJSON(doc, b->bundlePath(), name);
    if (!nib) LogWrite("UINib: \"" + path.str() + "\" is not a nib: " + (error.isNil() ? "" : error.description()));
    return nib;
}

Value UINib::instantiateWithOwnerOptions(const Value& owner, const Value& options, Value* error) {
    (void)options;
    // Holds the nib during the run: the loader refers to it, while setters and awakeFromNib run
    // other code that could drop the last outside reference.
    auto keep = shared_from_this();
    NibLoader loader(*this, owner);
    Value objects = loader.run();
    if (objects.isNil()) {
        const std::string why = "Could not load the nib \"" + name_ + "\": " + loader.error();
        LogWrite(why);
        if (error) *error = Value::error("UINib", 1, D({{"NSDebugDescription", why}}));
    }
    return objects;
}

HookPoint<bool(NSObject&, const Value&, const std::string&, uint64_t)>& UINib::actionConnectorHook() {
    // The default tries recognisers first, which have no control events and so ignore the mask,
    // then controls, and lastly other objects that answer the selector.
    static NeverDestroyed<HookPoint<bool(NSObject&, const Value&, const std::string&, uint64_t)>> hook(
        "UINib.connectAction", [](NSObject& source, const Value& target, const std::string& action, uint64_t events) {
            if (auto* recognizer = dynamic_cast<UIGestureRecognizer*>(&source)) {
                recognizer->addTargetAction(target.as<NSObject>(), action);
                return true;
            }
            if (auto* control = dynamic_cast<UIControl*>(&source)) {
                control->addTargetActionForControlEvents(target.as<NSObject>(), action,
                                                         static_cast<UIControlEvents>(events));
                return true;
            }
            if (!source.respondsToSelector("addTarget:action:forControlEvents:")) return false;
            source.performSelector("addTarget:action:forControlEvents:",
                                   {target, Value(action), Value::unsignedInteger(events)});
            return true;
        });
    return *hook;
}

// Leaves events untouched when the name is unknown, so check the result before using the value.
bool UINib::controlEventsNamed(const std::string& name, uint64_t& events) {
    auto& names = controlEventNames();
    auto it = names.find(name);
    if (it == names.end()) return false;
    events = it->second;
    return true;
}

// May be called repeatedly, from the startup step and from each deferred view; the flag makes the
// later calls do nothing.
void UINib::installViewControllerLoader() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    UIViewController::nibViewLoaderHook().install([](UIViewController& vc, const auto& original) {
        if (auto pending = vc.associatedValue(deferredViewKey()).as<UINib>()) {
            // Cleared before instantiating, so the pending nib is used for one attempt. If the
            // view is asked for again, during loading or after a failure, the search goes on to
            // the nib by name.
            vc.setAssociatedValue(deferredViewKey(), Value());
            const Value objects = pending->instantiateWithOwnerOptions(Value(vc.shared_from_this()), Value());
            // A failed instantiation leaves no view here, and the hook reports failure. The view
            // is set directly because this nib needs no "view" outlet.
            auto view = objects.firstObject().as<UIView>();
            if (!view) return false;
            vc.setView(view);
            return true;
        }
        const Value bundleValue = vc.nibBundle();
        auto bundle = bundleValue.isString() ? NSBundle::bundleWithPath(bundleValue.str()) : NSBundle::mainBundle();
        // Without a bundle, a name or a readable nib the call goes to the original loader, so
        // controllers that have no nib behave as they did before the hook.
        if (!bundle) return original(vc);
        const std::string name = controllerNibName(vc, bundle);
        if (name.empty()) return original(vc);
        auto nib = nibWithNibNameBundle(name, bundle);
        if (!nib) return original(vc);
        const Value objects = nib->instantiateWithOwnerOptions(Value(vc.shared_from_this()), Value());
        // Once a nib was found, failing to instantiate it counts as a failure and does not fall
        // back to the original loader.
        if (objects.isNil()) return false;
        // Here the view has to arrive through a connection from "owner" with the outlet "view".
        // Without this test a nib lacking it would count as loaded while the controller still had
        // no view.
        if (!vc.isViewLoaded()) {
            LogWrite("UINib: \"" + name + "\" was loaded but the view outlet was not set");
            return false;
        }
        return true;
    });
}

void UINib::addStartupStep(StartupSequence& sequence) {
    sequence.addStep("UINib", &UINib::installViewControllerLoader);
}

// Table and collection views ask a registered nib for its objects by name.
RT_REGISTER(UINib, RT_OP("instantiateWithOwner:options:",
                         ::Operation([](NSObject* self, const std::vector<Value>& args) -> Value {
                             auto* nib = dynamic_cast<UINib*>(self);
                             if (!nib) return Value();
                             // Arguments that were not passed become nil, so the operation also
                             // works without an owner or options.
                             return nib->instantiateWithOwnerOptions(args.size() > 0 ? args[0] : Value(),
                                                                     args.size() > 1 ? args[1] : Value());
                         })));
RT_CLASS_DEFINED(UINib)

Value NSBundle_UINibLoadingAdditions::loadNibNamedOwnerOptions(const std::shared_ptr<NSBundle>& bundle,
                                                               const std::string& name, const Value& owner,
                                                               const Value& options) {
    auto nib = UINib::nibWithNibNameBundle(name, bundle);
    // Logged here because a missing file is silent in nibWithNibNameBundle. Failures after this
    // point are logged by the instantiation itself.
    if (!nib) {
        LogWrite("Could not load NIB in bundle: '" + (bundle ? bundle->bundlePath() : std::string("main")) +
                 "' with name '" + name + "'");
        return Value();
    }
    return nib->instantiateWithOwnerOptions(owner, options);
}
