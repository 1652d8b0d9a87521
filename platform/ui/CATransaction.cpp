/*
 * Keeps a stack of open transactions for each thread, with the innermost at the back. Setters call
 * noteChange() first, so there is a transaction to write to, and write to the back one alone. The
 * duration and the action switch are read from the back towards the front, and the first value set
 * wins. Closing a transaction hands its completion block to a shared latch, which posts the block
 * to the main run loop when its last reference goes.
 */
#include "platform/ui/CATransaction.h"

#include <optional>
#include <vector>

#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Log.h"
#include "platform/ui/UIUpdateCycle.h"

namespace {

// Runs the block on the main loop when the last holder lets go.
struct Completion {
    std::function<void()> block;
    ~Completion() {
        // A transaction closed without a completion block leaves this empty, and nothing is
        // posted.
        if (block) NSRunLoop::mainRunLoop()->performBlock(std::move(block));
    }
};

struct Transaction {
    bool implicit = false;
    // Empty means not set here, which differs from false: an inner false overrides an outer true,
    // while an empty one lets the outer value through.
    std::optional<bool> disableActions;
    std::optional<double> duration;
    std::function<void()> completion;
    // Shared with completionToken(). The block stays in `completion` until close, so tokens
    // released before then post nothing.
    std::shared_ptr<Completion> latch = std::make_shared<Completion>();
    Value values = Value::mutableDictionary();
};

std::vector<Transaction>& stack() {
    thread_local std::vector<Transaction> transactions;
    return transactions;
}

void close(std::vector<Transaction>& s) {
    Transaction t = std::move(s.back());
    s.pop_back();
    // With two tokens still out, the latch outlives `t` and the second release posts the block;
    // with none, the end of this function does.
    t.latch->block = std::move(t.completion);
    // The latch runs the block once the animations that took tokens finish.
}

Transaction* innermost() {
    auto& s = stack();
    return s.empty() ? nullptr : &s.back();
}

}  // namespace

void CATransaction::begin() {
    auto& s = stack();
    s.push_back(Transaction{});
}

void CATransaction::commit() {
    auto& s = stack();
    // An implicit transaction on top is left open here; flush() closes it.
    if (s.empty() || s.back().implicit) {
        LogWrite("CATransaction commit without begin");
        return;
    }
    close(s);
}

void CATransaction::flush() {
    auto& s = stack();
    // The implicit transaction sits at the bottom, under any explicit ones
    // left open by mistake; only it is committed here.
    if (!s.empty() && s.front().implicit && s.size() == 1) close(s);
}

void CATransaction::noteChange() {
    auto& s = stack();
    // Implicit transactions are pushed onto an empty stack alone, so one can sit only at the
    // bottom.
    if (s.empty()) {
        s.push_back(Transaction{});
        s.back().implicit = true;
        // The update pass commits it.
        UIUpdateCycle::install();
    }
}

int CATransaction::depth() {
    int n = 0;
    // An implicit transaction with two begin() calls above it gives 2.
    for (auto& t : stack()) n += t.implicit ? 0 : 1;
    return n;
}

bool CATransaction::disableActions() {
    auto& s = stack();
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        if (it->disableActions) return *it->disableActions;
    return false;
}

void CATransaction::setDisableActions(bool flag) {
    noteChange();
    innermost()->disableActions = flag;
}

double CATransaction::animationDuration() {
    auto& s = stack();
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        if (it->duration) return *it->duration;
    return 0.25;
}

void CATransaction::setAnimationDuration(double seconds) {
    noteChange();
    innermost()->duration = seconds;
}

std::function<void()> CATransaction::completionBlock() {
    auto* t = innermost();
    // Unlike the duration, the block is not inherited from an enclosing transaction.
    return t ? t->completion : nullptr;
}

void CATransaction::setCompletionBlock(std::function<void()> block) {
    noteChange();
    innermost()->completion = std::move(block);
}

Value CATransaction::valueForKey(std::string_view key) {
    if (key == "disableActions") return Value::boolean(disableActions());
    if (key == "animationDuration") return Value::real(animationDuration());
    auto& s = stack();
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        if (Value v = it->values[Value(std::string(key))]) return v;
    return Value();
}

void CATransaction::setValueForKey(const Value& value, std::string_view key) {
    if (key == "disableActions") return setDisableActions(value.boolValue());
    if (key == "animationDuration") return setAnimationDuration(value.doubleValue());
    noteChange();
    innermost()->values.set(Value(std::string(key)), value);
}

std::shared_ptr<void> CATransaction::completionToken() {
    auto* t = innermost();
    if (!t) return nullptr;
    // The void pointer keeps the latch's own deleter, so releasing the last token still runs
    // ~Completion.
    return t->latch;
}
