/*
 * Keeps default property values per class, optionally limited to certain containers, and gives
 * them to views as they enter a window. Setters store entries in a proxy, and one shared registry
 * holds the proxies. On window entry, applyTo() collects the proxies that match the view, orders
 * them from weakest to strongest, and sets their values in that order, so the strongest wins.
 * Plain properties that already differ from a fresh instance count as the caller's own and are
 * left alone. The resolved lookups use the same ordering without touching a view.
 */
#include "platform/ui/UIAppearance.h"

#include <algorithm>
#include <map>

#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace {

struct Registry {
    std::vector<std::shared_ptr<UIAppearance>> proxies;
    // What a freshly made instance of a class has, per property.
    std::map<std::pair<Class, std::string>, Value> defaults;
    // Breaks ties between otherwise equal proxies: the one created later is stronger.
    uint64_t nextOrder = 0;
};

Registry& registry() {
    static NeverDestroyed<Registry> r;
    return *r;
}

// Counts the class itself, so a root class has depth 1, its direct subclass 2, and null 0.
int depthOf(Class cls) {
    int depth = 0;
    for (Class c = cls; c; c = c->superclass) ++depth;
    return depth;
}

// The marker of views that were given their appearance.
const char kApplied = 0;

void onWindowEntry(UIView& view) {
    if (view.associatedValue(&kApplied).boolValue()) return;
    // Marked before applying, so a nested entry does not start over. A view gets its appearance
    // once: moving it to another window or changing a proxy later does not restyle it.
    view.setAssociatedValue(&kApplied, Value::boolean(true));
    UIAppearance::applyTo(view);
}

// A fresh instance's value: made once per class and property. Windows join
// the application when made, so they are never made for this.
Value pristineValue(Class cls, const std::string& key) {
    auto& defaults = registry().defaults;
    auto found = defaults.find({cls, key});
    if (found != defaults.end()) return found->second;
    Value value;
    if (!cls->isSubclassOfClass(UIWindow::staticClass())) {
        if (auto instance = cls->createInstance()) {
            // Views are set up with a frame first, so defaults assigned in initWithFrame count as
            // pristine and not as the caller's choice.
            if (auto view = std::dynamic_pointer_cast<UIView>(instance)) view->initWithFrame(CGRectZero);
            value = instance->valueForKey(key);
        }
    }
    // Nil results are stored too, so a class that cannot be made, or a window class, is not tried
    // again.
    defaults[{cls, key}] = value;
    return value;
}

// Turns "titleColor" into "setTitleColor:forState:".
std::string stateSetter(const std::string& key) {
    std::string name = key;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return "set" + name + ":forState:";
}

}  // namespace

std::shared_ptr<UIAppearance> UIAppearance::forClass(Class cls) { return forClassWhenContainedIn(cls, {}); }

std::shared_ptr<UIAppearance> UIAppearance::forClassWhenContainedIn(Class cls, const std::vector<Class>& containers) {
    if (!cls) return nullptr;
    // Installed on the first request for a proxy, so until then views enter windows without this
    // work.
    UIView::setWindowEntryObserver(&onWindowEntry);
    auto& r = registry();
    // The same class and container list give the same proxy, so settings accumulate in it. The
    // order of containers counts: {A, B} and {B, A} are two proxies.
    for (auto& p : r.proxies)
        if (p->cls_ == cls && p->containers_ == containers) return p;
    auto proxy = make<UIAppearance>();
    proxy->cls_ = cls;
    proxy->containers_ = containers;
    proxy->order_ = r.nextOrder++;
    r.proxies.push_back(proxy);
    return proxy;
}

void UIAppearance::resetForTesting() {
    registry().proxies.clear();
    registry().defaults.clear();
}

// An entry is identified by key and state together; no state means the plain property, which is
// distinct from state 0. Nil removes the entry, so a weaker proxy's value shows through again.
void UIAppearance::store(const Value& value, const std::string& key, std::optional<uint64_t> state) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.key == key && e.state == state; });
    if (value.isNil()) {
        if (it != entries_.end()) entries_.erase(it);
        return;
    }
    if (it != entries_.end()) it->value = value;
    else entries_.push_back({key, state, value});
}

// The pointer goes into entries_, so it must not be kept across a store().
const UIAppearance::Entry* UIAppearance::find(const std::string& key, std::optional<uint64_t> state) const {
    for (auto& e : entries_)
        if (e.key == key && e.state == state) return &e;
    return nullptr;
}

void UIAppearance::setValueForProperty(const Value& value, const std::string& key) { store(value, key, std::nullopt); }

Value UIAppearance::valueForProperty(const std::string& key) const {
    const Entry* e = find(key, std::nullopt);
    return e ? e->value : Value();
}

void UIAppearance::setValueForPropertyState(const Value& value, const std::string& key, uint64_t state) {
    store(value, key, state);
}

Value UIAppearance::valueForPropertyState(const std::string& key, uint64_t state) const {
    const Entry* e = find(key, state);
    return e ? e->value : Value();
}

// Containers are listed innermost first. For {A, B} the walk upwards must meet an A and later,
// further out, a B; other views may lie between. Each view fills at most one place, by its own
// class or by its controller's. An empty list matches everywhere, even with no container.
bool UIAppearance::matchesContainers(const UIView* container) const {
    size_t next = 0;
    for (const UIView* v = container; v && next < containers_.size(); v = v->superview().get()) {
        if (v->isKindOfClass(containers_[next])) {
            ++next;
            continue;
        }
        if (auto vc = v->viewController(); vc && vc->isKindOfClass(containers_[next])) ++next;
    }
    return next == containers_.size();
}

std::vector<std::shared_ptr<UIAppearance>> UIAppearance::matching(Class cls, const UIView* container) {
    std::vector<std::shared_ptr<UIAppearance>> out;
    for (auto& p : registry().proxies)
        if (cls->isSubclassOfClass(p->cls_) && p->matchesContainers(container)) out.push_back(p);
    // Weakest first.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        const int da = depthOf(a->cls_), db = depthOf(b->cls_);
        if (da != db) return da < db;
        if (a->containers_.size() != b->containers_.size()) return a->containers_.size() < b->containers_.size();
        return a->order_ < b->order_;
    });
    return out;
}

Value UIAppearance::resolvedValue(Class cls, const std::string& key, const UIView* container) {
    auto list = matching(cls, container);
    // Goes from the strongest down; a proxy that lacks this key is passed over, not taken as nil.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (const Entry* e = (*it)->find(key, std::nullopt)) return e->value;
    return Value();
}

Value UIAppearance::resolvedValueForState(Class cls, const std::string& key, uint64_t state, const UIView* container) {
    auto list = matching(cls, container);
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (const Entry* e = (*it)->find(key, state)) return e->value;
    return Value();
}

void UIAppearance::applyTo(UIView& view) {
    if (registry().proxies.empty()) return;
    Class cls = view.getClass();
    // The search starts at the superview, so a view never counts as its own container.
    auto list = matching(cls, view.superview().get());
    if (list.empty()) return;
    // Decide what the caller set before anything is applied.
    std::map<std::string, bool> callerSet;
    for (auto& p : list)
        for (auto& e : p->entries_) {
            if (e.state || callerSet.count(e.key)) continue;
            // tintColor is never treated as set by the caller, so an appearance value for it is
            // always applied.
            callerSet[e.key] = e.key != "tintColor" && !view.valueForKey(e.key).isEqual(pristineValue(cls, e.key));
        }
    // A separate pass is needed: once a weaker proxy had set a font, that font would differ from
    // the pristine one, look like the caller's, and block the stronger proxy.
    for (auto& p : list)
        for (auto& e : p->entries_) {
            // Values for a state are set without the caller check, and skipped when the view has
            // no such setter.
            if (e.state) {
                const std::string setter = stateSetter(e.key);
                if (view.respondsToSelector(setter))
                    view.performSelector(setter, {e.value, Value::unsignedInteger(*e.state)});
                continue;
            }
            if (!callerSet[e.key]) view.setValueForKey(e.value, e.key);
        }
}

RT_REGISTER(UIAppearance);
RT_CLASS_DEFINED(UIAppearance)
