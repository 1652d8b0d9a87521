/*
 * Keeps one weak, process-wide reference to the focused responder and moves it by asking first and
 * committing last: the newcomer must be willing, the holder must resign, and only then is the slot
 * rewritten. The hook runs after each write, so a replacement that reads the slot sees the new
 * state. A handover is thus reported as two changes, (old, null) and then (null, new). Touches and
 * action lookups ignore the slot and walk nextResponder instead.
 */
#include "platform/ui/UIResponder.h"
#include "platform/runtime/NeverDestroyed.h"

namespace {

// Weak, so focus does not keep a responder alive: once it is destroyed the slot reads as null,
// with no hook call.
std::weak_ptr<UIResponder>& firstResponderSlot() {
    static NeverDestroyed<std::weak_ptr<UIResponder>> slot;
    return *slot;
}

// A depth rather than a flag, so scopes may nest: with two alive, ending the inner one leaves 1
// and resignation stays forced.
int& forcedResignations() {
    static int depth = 0;
    return depth;
}

}  // namespace

UIResponder::ForcedResignation::ForcedResignation() { ++forcedResignations(); }
UIResponder::ForcedResignation::~ForcedResignation() { --forcedResignations(); }
bool UIResponder::isResignationForced() { return forcedResignations() > 0; }

HookPoint<void(UIResponder*, UIResponder*)>& UIResponder::firstResponderChangeHook() {
    static auto* hook =
        new HookPoint<void(UIResponder*, UIResponder*)>("UIResponder.firstResponderChange", [](auto*, auto*) {});
    return *hook;
}

std::shared_ptr<UIResponder> UIResponder::currentFirstResponder() { return firstResponderSlot().lock(); }

void UIResponder::clearFirstResponderForTesting() { firstResponderSlot().reset(); }

bool UIResponder::isFirstResponder() const { return currentFirstResponder().get() == this; }

bool UIResponder::becomeFirstResponder() {
    auto current = currentFirstResponder();
    if (current.get() == this) return true;
    if (!canBecomeFirstResponder()) return false;
    // Asked only after the newcomer has agreed, so an unwilling newcomer does not cost the current
    // holder its focus.
    if (current && !current->resignFirstResponder()) return false;
    // Resigning may have made someone else first responder (it should not).
    if (auto now = currentFirstResponder(); now && now.get() != this) return false;
    auto self = std::static_pointer_cast<UIResponder>(shared_from_this());
    firstResponderSlot() = self;
    firstResponderChangeHook()(nullptr, this);
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    // The hook may drop the last outside reference to this object; this one keeps it alive until
    // the return.
    auto keep = shared_from_this();
    firstResponderSlot().reset();
    firstResponderChangeHook()(this, nullptr);
    return true;
}

void UIResponder::reloadInputViews() {
    if (isFirstResponder()) firstResponderChangeHook()(this, this);
}

void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesBegan(touches, event);
}

void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesMoved(touches, event);
}

void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

bool UIResponder::canPerformActionWithSender(const std::string& action, const Value& sender) const {
    (void)sender;
    return respondsToSelector(action);
}

std::shared_ptr<UIResponder> UIResponder::targetForActionWithSender(const std::string& action, const Value& sender) {
    // The search starts at this responder itself, and the nearest match wins.
    for (auto r = std::static_pointer_cast<UIResponder>(shared_from_this()); r; r = r->nextResponder())
        if (r->canPerformActionWithSender(action, sender)) return r;
    return nullptr;
}

RT_REGISTER(UIResponder, RT_OP("becomeFirstResponder", &UIResponder::becomeFirstResponder),
            RT_OP("resignFirstResponder", &UIResponder::resignFirstResponder),
            RT_OP("isFirstResponder", &UIResponder::isFirstResponder));
RT_CLASS_DEFINED(UIResponder)
