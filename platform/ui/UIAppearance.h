// UIAppearance: appearance proxies. A proxy belongs to a class (and
// optionally to a containment chain) and records property values that
// instances of the class take: views when they first enter a window, bar
// items when a bar builds their views. Asking a proxy for a property it does
// not hold answers nil ("unset"), so code can tell whether anything set it.
//
// Which values win, from weakest to strongest: proxies of superclasses
// before those of subclasses; within a class the plain proxy before the
// contained ones (longer chains later); then the instance's own value: a
// property whose value differs from what a freshly made instance of the
// class has counts as set by the caller and is left alone (tintColor,
// which views inherit, is always taken from the proxy).
//
// Containment lists the containers innermost first, as the platform does:
// {UINavigationBar, X} means "inside a navigation bar that is inside an X".
// A view's containers are its superviews and their view controllers.
//
// Per-state values (setValueForPropertyState) go to views through their
// "set<Key>:forState:" operation by name; bar items read them directly.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class UIView;

class UIAppearance : public NSObject {
    RT_CLASS_DECLARED(UIAppearance, NSObject)

public:
    // The one proxy of `cls`, or of `cls` inside the containers (innermost first).
    static std::shared_ptr<UIAppearance> forClass(Class cls);
    static std::shared_ptr<UIAppearance> forClassWhenContainedIn(Class cls, const std::vector<Class>& containers);
    // "appearance" sent by name to a class: that class's proxy (registered
    // on the bars and bar items, so their subclasses get their own).
    static std::shared_ptr<UIAppearance> appearanceOfReceivingClass(rt::ReceivingClass cls) { return forClass(cls); }
    template <class T>
    static std::shared_ptr<UIAppearance> of() {
        return forClass(T::staticClass());
    }

    Class appearanceClass() const { return cls_; }
    const std::vector<Class>& containers() const { return containers_; }

    // Records a value for the property `key` (nil forgets it).
    void setValueForProperty(const Value& value, const std::string& key);
    // The value this proxy holds for the property, nil when unset.
    Value valueForProperty(const std::string& key) const;
    void setValueForPropertyState(const Value& value, const std::string& key, uint64_t state);
    Value valueForPropertyState(const std::string& key, uint64_t state) const;

    // The value for the property that applies to an instance of `cls` inside
    // `container` (may be null): the strongest proxy holding it; nil when none.
    static Value resolvedValue(Class cls, const std::string& key, const UIView* container);
    static Value resolvedValueForState(Class cls, const std::string& key, uint64_t state, const UIView* container);

    // Gives the view what its proxies hold (see above). Runs by itself as a
    // view enters a window the first time; callable for a view made by hand.
    static void applyTo(UIView& view);

    // Forgets every proxy (tests).
    static void resetForTesting();

private:
    struct Entry {
        std::string key;
        std::optional<uint64_t> state;
        Value value;
    };
    static std::vector<std::shared_ptr<UIAppearance>> matching(Class cls, const UIView* container);
    bool matchesContainers(const UIView* container) const;
    const Entry* find(const std::string& key, std::optional<uint64_t> state) const;
    void store(const Value& value, const std::string& key, std::optional<uint64_t> state);

    Class cls_ = nullptr;
    std::vector<Class> containers_;
    std::vector<Entry> entries_;
    uint64_t order_ = 0;
};
