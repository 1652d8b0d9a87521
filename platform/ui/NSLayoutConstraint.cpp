/*
 * Builds constraints, attaches them to views, and converts them to and from coded form and text.
 * No active flag is stored: a constraint counts as active while a view at or above one of its
 * items lists it, so setActive searches up the superviews and then edits that view's list. A
 * changed constant or priority, and a deactivation, end in a layout request for the items'
 * superviews. One table of attribute names serves both decoding and descriptions.
 */
#include "platform/ui/NSLayoutConstraint.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"
#include "platform/ui/UIConstraintLayoutEngine.h"

namespace {

const std::map<std::string, NSLayoutAttribute>& attributeNames() {
    static const NeverDestroyed<std::map<std::string, NSLayoutAttribute>> names(
        std::map<std::string, NSLayoutAttribute>{
            {"notAnAttribute", NSLayoutAttributeNotAnAttribute},
            {"left", NSLayoutAttributeLeft},
            {"right", NSLayoutAttributeRight},
            {"top", NSLayoutAttributeTop},
            {"bottom", NSLayoutAttributeBottom},
            {"leading", NSLayoutAttributeLeading},
            {"trailing", NSLayoutAttributeTrailing},
            {"width", NSLayoutAttributeWidth},
            {"height", NSLayoutAttributeHeight},
            {"centerX", NSLayoutAttributeCenterX},
            {"centerY", NSLayoutAttributeCenterY},
            {"lastBaseline", NSLayoutAttributeLastBaseline},
            {"baseline", NSLayoutAttributeBaseline},
            {"firstBaseline", NSLayoutAttributeFirstBaseline},
            {"leftMargin", NSLayoutAttributeLeftMargin},
            {"rightMargin", NSLayoutAttributeRightMargin},
            {"topMargin", NSLayoutAttributeTopMargin},
            {"bottomMargin", NSLayoutAttributeBottomMargin},
            {"leadingMargin", NSLayoutAttributeLeadingMargin},
            {"trailingMargin", NSLayoutAttributeTrailingMargin},
            {"centerXWithinMargins", NSLayoutAttributeCenterXWithinMargins},
            {"centerYWithinMargins", NSLayoutAttributeCenterYWithinMargins},
        });
    return *names;
}

bool isWithinTree(const UIView* view, const UIView* ancestor) {
    return view && ancestor && view->isDescendantOfView(ancestor);
}

}  // namespace

NSLayoutConstraint::NSLayoutConstraint() {
    // Decoding and the factory both start from these values, so a coded constraint without a
    // multiplier or priority gets 1 and required.
    multiplier_ = 1;
    priority_ = UILayoutPriorityRequired;
    // Views lay out by constraints once the first one exists.
    UIConstraintLayoutEngine::installIfNone();
}

std::shared_ptr<NSLayoutConstraint>
NSLayoutConstraint::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
    const std::shared_ptr<UIView>& view1, NSLayoutAttribute attribute1, NSLayoutRelation relation,
    const std::shared_ptr<UIView>& view2, NSLayoutAttribute attribute2, CGFloat multiplier, CGFloat constant) {
    auto c = make<NSLayoutConstraint>();
    c->firstItem_ = view1;
    c->secondItem_ = view2;
    c->firstAttribute_ = attribute1;
    // Without a second view the constraint compares with the constant alone, so the caller's
    // second attribute is dropped.
    c->secondAttribute_ = view2 ? attribute2 : NSLayoutAttributeNotAnAttribute;
    c->relation_ = relation;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

// Finds the holder by searching, from the first item upwards and then from the second, for a view
// whose list contains this very object. If both items are gone there is nowhere to start, and the
// result is null. The constraint must already be owned by a shared_ptr, as shared_from_this needs
// one.
std::shared_ptr<UIView> NSLayoutConstraint::container() const {
    auto self = std::static_pointer_cast<const NSLayoutConstraint>(shared_from_this());
    for (auto start : {firstItem(), secondItem()})
        for (auto v = start; v; v = v->superview()) {
            const auto& list = v->constraints();
            if (std::find(list.begin(), list.end(), self) != list.end()) return v;
        }
    return nullptr;
}

// Climbs from the first item and stops at the first view whose tree contains the second. For two
// siblings that is their superview. With no second item, as in a fixed width, the first item
// itself holds the constraint.
std::shared_ptr<UIView> NSLayoutConstraint::closestCommonAncestor() const {
    auto first = firstItem(), second = secondItem();
    if (!first) return nullptr;
    if (!second) return first;
    for (auto v = first; v; v = v->superview())
        if (isWithinTree(second.get(), v.get())) return v;
    return nullptr;
}

bool NSLayoutConstraint::isActive() const { return container() != nullptr; }

void NSLayoutConstraint::setActive(bool active) {
    // Besides being what the view's list stores, this reference keeps the constraint alive after
    // removeConstraint drops the list's own, while the lines after it still use the object.
    auto self = std::static_pointer_cast<NSLayoutConstraint>(shared_from_this());
    // Since active is worked out from the view tree and has no setter of its own to announce it,
    // the change is bracketed by hand; both calls run even when the state stays the same.
    rtWillSet("active");
    if (active) {
        // A constraint that already has a holder is left there, so activating twice does not list
        // it twice.
        if (!container()) {
            if (auto holder = closestCommonAncestor()) holder->addConstraint(self);
            else LogWrite("Unable to activate constraint with items that have no common ancestor: " + description());
        }
    } else if (auto holder = container()) {
        holder->removeConstraint(self);
        // The items are still reachable through the weak references after the removal, so their
        // superviews can be asked to lay out without this constraint.
        setNeedsLayoutOfItems();
    }
    rtDidSet("active");
}

void NSLayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    // Null entries are skipped. Each constraint finds its own holder, so one list may span several
    // view trees, and one that cannot be activated does not stop the rest.
    for (auto& c : constraints)
        if (c) c->setActive(true);
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (auto& c : constraints)
        if (c) c->setActive(false);
}

void NSLayoutConstraint::setNeedsLayoutOfItems() const {
    for (auto item : {firstItem(), secondItem()}) {
        if (!item) continue;
        // An item's frame is set by its superview's layout, so that is the view to mark; a root
        // view has none and is marked itself. Items that no longer exist are passed over.
        if (auto s = item->superview()) s->setNeedsLayout();
        else item->setNeedsLayout();
    }
}

void NSLayoutConstraint::valuesDidChange() { setNeedsLayoutOfItems(); }

NSLayoutAttribute NSLayoutConstraint::attributeNamed(const std::string& name, bool* ok) {
    auto& names = attributeNames();
    auto it = names.find(name);
    // The flag tells an unknown name from the real entry notAnAttribute, as both return the same
    // value.
    if (ok) *ok = it != names.end();
    return it == names.end() ? NSLayoutAttributeNotAnAttribute : it->second;
}

std::string NSLayoutConstraint::nameOfAttribute(NSLayoutAttribute attribute) {
    // The map runs in alphabetical order and baseline shares the value 11 with lastBaseline.
    // Skipping it makes 11 print as lastBaseline.
    for (auto& [name, a] : attributeNames())
        if (a == attribute && name != "baseline") return name;
    return "notAnAttribute";
}

// --- coding --------------------------------------------------------------------------

namespace {

// Nil succeeds and leaves the output untouched, so initWithCoder can tell a missing attribute by
// its default. Numbers must lie in 0 to 20 before the cast; an unknown name, or a value of another
// kind, fails.
bool decodeAttribute(const Value& v, NSLayoutAttribute& out) {
    if (v.isNil()) return true;
    if (v.isNumber()) {
        const int64_t n = v.integerValue();
        if (n < 0 || n > NSLayoutAttributeCenterYWithinMargins) return false;
        out = static_cast<NSLayoutAttribute>(n);
        return true;
    }
    bool ok = false;
    if (v.isString()) out = NSLayoutConstraint::attributeNamed(v.str(), &ok);
    return ok;
}

// Follows the same pattern as decodeAttribute: nil keeps the default relation, numbers must be -1,
// 0 or 1, and strings may be the operator or its spelled-out name.
bool decodeRelation(const Value& v, NSLayoutRelation& out) {
    if (v.isNil()) return true;
    if (v.isNumber()) {
        const int64_t n = v.integerValue();
        if (n < -1 || n > 1) return false;
        out = static_cast<NSLayoutRelation>(n);
        return true;
    }
    if (!v.isString()) return false;
    const std::string s = v.str();
    if (s == "==" || s == "equal") out = NSLayoutRelationEqual;
    else if (s == "<=" || s == "lessThanOrEqual") out = NSLayoutRelationLessThanOrEqual;
    else if (s == ">=" || s == "greaterThanOrEqual") out = NSLayoutRelationGreaterThanOrEqual;
    else return false;
    return true;
}

}  // namespace

bool NSLayoutConstraint::initWithCoder(NSCoder& coder) {
    auto fail = [&](const std::string& why) {
        coder.failWithError(Value::error("UICoding", 3, D({{"NSDebugDescription", "constraint: " + why}})));
        return false;
    };
    const Value first = coder.decodeObjectForKey("firstItem");
    const Value second = coder.decodeObjectForKey("secondItem");
    firstItem_ = first.as<UIView>();
    secondItem_ = second.as<UIView>();
    if (!firstItem_.lock()) return fail("the first item is not a view");
    // A second item may be absent, but one that is present and not a view is an error; otherwise
    // it would quietly turn into a constraint against a constant.
    if (!second.isNil() && !secondItem_.lock()) return fail("the second item is not a view");
    if (!decodeAttribute(coder.decodeObjectForKey("firstAttribute"), firstAttribute_) ||
        !decodeAttribute(coder.decodeObjectForKey("secondAttribute"), secondAttribute_))
        return fail("unknown attribute");
    if (!decodeRelation(coder.decodeObjectForKey("relation"), relation_)) return fail("unknown relation");
    if (firstAttribute_ == NSLayoutAttributeNotAnAttribute) return fail("no first attribute");
    // A second view without its own attribute takes the first one: leading with no second
    // attribute means leading to leading. This has to follow the check above, which ensures there
    // is a first attribute to copy.
    if (secondItem_.lock() && secondAttribute_ == NSLayoutAttributeNotAnAttribute) secondAttribute_ = firstAttribute_;
    // The key is tested first so that a missing one keeps the default instead of whatever the
    // decoder returns for an absent number.
    if (coder.containsValueForKey("multiplier")) multiplier_ = coder.decodeDoubleForKey("multiplier");
    if (coder.containsValueForKey("constant")) constant_ = coder.decodeDoubleForKey("constant");
    if (coder.containsValueForKey("priority")) priority_ = coder.decodeFloatForKey("priority");
    if (coder.containsValueForKey("identifier")) setIdentifier(coder.decodeObjectForKey("identifier"));
    return true;
}

void NSLayoutConstraint::encodeWithCoder(NSCoder& coder) {
    coder.encodeObjectForKey(Value(firstItem()), "firstItem");
    if (auto s = secondItem()) coder.encodeObjectForKey(Value(s), "secondItem");
    // Attributes and the relation go out as numbers, a form that decodeAttribute and
    // decodeRelation accept alongside names.
    coder.encodeInt64ForKey(firstAttribute_, "firstAttribute");
    coder.encodeInt64ForKey(secondAttribute_, "secondAttribute");
    coder.encodeInt64ForKey(relation_, "relation");
    coder.encodeDoubleForKey(multiplier_, "multiplier");
    coder.encodeDoubleForKey(constant_, "constant");
    coder.encodeFloatForKey(priority_, "priority");
    if (!identifier_.isNil()) coder.encodeObjectForKey(identifier_, "identifier");
}

std::string NSLayoutConstraint::description() const {
    auto item = [](const std::shared_ptr<UIView>& v) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s:%p", v ? v->className().c_str() : "nil", static_cast<const void*>(v.get()));
        return std::string(buf);
    };
    const char* rel = relation_ == NSLayoutRelationEqual             ? "=="
                      : relation_ == NSLayoutRelationLessThanOrEqual ? "<="
                                                                     : ">=";
    std::string out = "<NSLayoutConstraint: ";
    if (identifier_.isString()) out += "'" + identifier_.str() + "' ";
    out += item(firstItem()) + "." + nameOfAttribute(firstAttribute_) + " " + rel + " ";
    char num[64];
    if (auto s = secondItem()) {
        out += item(s) + "." + nameOfAttribute(secondAttribute_);
        // The comma joins formatting and appending into one statement, so the condition governs
        // both. A multiplier of 1 and a constant of 0 are left out; %+g writes the sign, so 8
        // gives " +8" and -8 gives " -8".
        if (multiplier_ != 1) std::snprintf(num, sizeof num, "*%g", multiplier_), out += num;
        if (constant_ != 0) std::snprintf(num, sizeof num, " %+g", constant_), out += num;
    } else {
        // Here the constant is the whole right-hand side, so it is printed even when it is 0.
        std::snprintf(num, sizeof num, "%g", constant_);
        out += num;
    }
    if (priority_ < UILayoutPriorityRequired) std::snprintf(num, sizeof num, " @%g", priority_), out += num;
    return out + ">";
}

RT_REGISTER(NSLayoutConstraint);
RT_CLASS_DEFINED(NSLayoutConstraint)
