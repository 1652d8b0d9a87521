// CATransaction: groups layer changes. Every change to a layer belongs to a
// transaction: an explicit one (begin ... commit, nested) or the implicit one
// that the first change outside begin/commit opens and that the main loop's
// update pass commits (UIUpdateCycle), after its layout and display.
//
// What a transaction carries:
//  - disableActions: while true, layer changes look up no action, so nothing
//    animates (the model value changes at once either way);
//  - animationDuration (0.25 s by default) for implicit animations;
//  - a completion block, run on the main run loop once the transaction is
//    committed and every animation added while it was open has finished.
//    Animations say they are running by holding completionToken() (the
//    animation system takes it when an animation is added); without
//    animations the block runs on the main loop's next turn after commit.
//
// Main thread only (as every UI object); settings of a nested transaction
// are inherited from the enclosing one until set.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/runtime/Value.h"

class CATransaction {
public:
    static void begin();
    // Closes the innermost transaction (explicit, or else the implicit one).
    static void commit();
    // Commits the implicit transaction, if one is open (the update pass).
    static void flush();

    static bool disableActions();
    static void setDisableActions(bool flag);
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static std::function<void()> completionBlock();
    // The block runs on the main run loop (see above).
    static void setCompletionBlock(std::function<void()> block);
    // Per-transaction values by key ("disableActions" and
    // "animationDuration" are the properties above).
    static Value valueForKey(std::string_view key);
    static void setValueForKey(const Value& value, std::string_view key);

    // Keeps the innermost transaction's completion block from running while
    // held (the animation system holds one per running animation). Null when
    // no transaction is open.
    static std::shared_ptr<void> completionToken();
    // Opens the implicit transaction when none is open (layers call this as
    // they change).
    static void noteChange();
    // Explicit transactions open now (tests, nesting checks).
    static int depth();
};
