/*
 * Collects named callbacks under a mutex and calls them in the order added, the first time run()
 * is asked. ran_ then closes the list: addStep() refuses until resetForTesting() empties the steps
 * and opens it again.
 */
#include "platform/runtime/StartupSequence.h"

#include <algorithm>

#include "platform/runtime/Log.h"
#include "platform/runtime/NeverDestroyed.h"

StartupSequence& StartupSequence::shared() {
    // Never destroyed, like the other process-wide registries.
    static NeverDestroyed<StartupSequence> sequence;
    return *sequence;
}

bool StartupSequence::addStep(std::string name, std::function<void()> step) {
    std::lock_guard lock(mutex_);
    if (ran_) {
        LogWrite("start-up: step \"" + name + "\" added after the sequence ran; ignored");
        return false;
    }
    bool duplicate = std::any_of(steps_.begin(), steps_.end(), [&](const Step& s) { return s.name == name; });
    // An empty std::function would throw when run() calls it, so it is turned away here.
    if (duplicate || !step) {
        LogWrite("start-up: step \"" + name + "\" refused");
        return false;
    }
    steps_.push_back({std::move(name), std::move(step)});
    return true;
}

void StartupSequence::run() {
    std::vector<Step> steps;
    {
        std::lock_guard lock(mutex_);
        if (ran_) return;
        // Set before the steps are called, so hasRun() is already true inside a step and a nested
        // run() returns at once.
        ran_ = true;
        steps = steps_;
    }
    // Outside the lock: a step may read the sequence's state.
    for (const auto& step : steps) step.fn();
}

bool StartupSequence::hasRun() const {
    std::lock_guard lock(mutex_);
    return ran_;
}

std::vector<std::string> StartupSequence::stepNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& s : steps_) names.push_back(s.name);
    return names;
}

void StartupSequence::resetForTesting() {
    std::lock_guard lock(mutex_);
    steps_.clear();
    ran_ = false;
}
