/*
 * Swaps the implementations behind two operation names of a class, but only while a start-up step
 * of the kit runs. addSteps wraps each given body so that running it raises inStartupStep, and
 * exchange, the shared path of both public functions, reads that flag before it looks up either
 * operation. The public functions differ just in the operation table and the lookup they hand
 * over.
 */
#include "uikit/refresh/NSObject+ZQRefresh.h"

#include "platform/runtime/Log.h"
#include "platform/runtime/StartupSequence.h"

namespace {
// Set while one of the kit's start-up steps runs (main thread only).
bool inStartupStep = false;

// Clears the flag in its destructor, so a body that throws leaves no exchange permitted
// afterwards. Scopes must not nest: the end of the inner one would clear the flag for the outer.
struct StartupStepScope {
    StartupStepScope() { inStartupStep = true; }
    ~StartupStepScope() { inStartupStep = false; }
    StartupStepScope(const StartupStepScope&) = delete;
    StartupStepScope& operator=(const StartupStepScope&) = delete;
};

template <class Table, class Find>
bool exchange(Class cls, const std::string& method1, const std::string& method2, const char* kind, Table table,
              Find find) {
    const std::string what = std::string("ZQRefresh: exchange of ") + kind + " operations " + method1 + " and " +
                             method2 + " of " + NSStringFromClass(cls);
    if (!inStartupStep) {
        LogWrite(what + " refused outside start-up");
        return false;
    }
    const auto* first = cls ? find(cls, method1) : nullptr;
    const auto* second = cls ? find(cls, method2) : nullptr;
    if (!first || !second) {
        LogWrite(what + " refused: no such operation");
        return false;
    }
    // Both are copied before either is written, because the found pointers may lead into the table
    // changed below.
    auto one = *first;
    auto two = *second;
    auto& ops = table(rt::mutableClass(cls));
    ops[method1] = std::move(two);
    ops[method2] = std::move(one);
    return true;
}
}  // namespace

namespace NSObject_ZQRefresh {

// The auto& return type hands exchange the class's own table, not a copy, so its writes last.
bool exchangeInstanceMethod1Method2(Class cls, const std::string& method1, const std::string& method2) {
    return exchange(
        cls, method1, method2, "instance", [](ClassInfo * info) -> auto& { return info->instanceOperations; },
        [](Class c, const std::string& name) { return c->instanceOperation(name); });
}

bool exchangeClassMethod1Method2(Class cls, const std::string& method1, const std::string& method2) {
    return exchange(
        cls, method1, method2, "class", [](ClassInfo * info) -> auto& { return info->classOperations; },
        [](Class c, const std::string& name) { return c->classOperation(name); });
}

}  // namespace NSObject_ZQRefresh

namespace ZQRefreshStartup {

void addSteps(std::function<void()> tableViewLoad, std::function<void()> collectionViewLoad) {
    // By default both stay empty: reloadData is not exchanged for ZQ_reloadData.
    auto step = [](std::function<void()> body) {
        // The flag covers just this call. An empty std::function would throw when called, hence
        // the test before it.
        return [body = std::move(body)] {
            StartupStepScope scope;
            if (body) body();
        };
    };
    StartupSequence::shared().addStep(kTableViewStep, step(std::move(tableViewLoad)));
    StartupSequence::shared().addStep(kCollectionViewStep, step(std::move(collectionViewLoad)));
}

}  // namespace ZQRefreshStartup
