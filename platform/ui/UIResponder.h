// UIResponder: an object that takes part in event handling. Touches not
// handled by the view they began in travel up the responder chain: a view,
// its view controller (when it is a controller's main view), its superview,
// ... the window, the application, the application delegate (when it is a
// responder). The touches... methods' base bodies pass the call on to
// nextResponder, which is what "not handled" means.
//
// First responder: the one object (application-wide, here) that receives
// typing. becomeFirstResponder asks canBecomeFirstResponder and the current
// first responder's resignFirstResponder; a view must be in a window. Every
// change is reported through firstResponderChangeHook(), where the keyboard
// shows and hides.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/HookPoint.h"
#include "platform/runtime/Object.h"
#include "platform/ui/UITouch.h"

class UIEvent;
class UIView;

class UIResponder : public NSObject {
    RT_CLASS_DECLARED(UIResponder, NSObject)

public:
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }

    // --- first responder ---------------------------------------------------------
    virtual bool canBecomeFirstResponder() const { return false; }
    // True when this object is (now) the first responder.
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    // True when this object is not (any more) the first responder.
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The application's first responder, or null.
    static std::shared_ptr<UIResponder> currentFirstResponder();
    // Called after every change of first responder (either side may be null).
    // The keyboard installs its replacement here; the base does nothing.
    static HookPoint<void(UIResponder* previous, UIResponder* current)>& firstResponderChangeHook();
    // Forgets the first responder without asking it (tests, application reset).
    static void clearFirstResponderForTesting();
    // While one is alive (UIView::endEditing with force), a responder that
    // asks a delegate whether editing may end resigns without asking.
    class ForcedResignation {
    public:
        ForcedResignation();
        ~ForcedResignation();
        ForcedResignation(const ForcedResignation&) = delete;
        ForcedResignation& operator=(const ForcedResignation&) = delete;
    };
    static bool isResignationForced();

    // --- input views (the keyboard reads these; the base has none) -----------------
    virtual std::shared_ptr<UIView> inputView() const { return nullptr; }
    virtual std::shared_ptr<UIView> inputAccessoryView() const { return nullptr; }
    // Tells the keyboard that the input views changed (a reported change of
    // first responder to itself).
    virtual void reloadInputViews();

    // --- touches (base: pass on to nextResponder) --------------------------------
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

    // --- actions -------------------------------------------------------------------
    // Whether the responder can perform the action named so (an operation
    // registered by name, as target-action sends them).
    virtual bool canPerformActionWithSender(const std::string& action, const Value& sender) const;
    // The first responder on the chain from this one that can perform it.
    std::shared_ptr<UIResponder> targetForActionWithSender(const std::string& action, const Value& sender);
};
