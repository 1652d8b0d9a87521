// StartupSequence: the steps that must run once, in a fixed order, before the
// application loop starts (what static class-load hooks would do elsewhere).
//
// The application registers its steps explicitly (never from static
// initialisers, whose order is unspecified) and calls run() once on the main
// thread before entering the run loop. Steps run in registration order;
// run() a second time does nothing. Tests call resetForTesting().
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class StartupSequence {
public:
    static StartupSequence& shared();

    // A step named `name` (names are for logs and tests; a second step of the
    // same name is refused and logged). Steps added after run() are refused.
    bool addStep(std::string name, std::function<void()> step);
    // Runs every step once, in order. Must be called on the main thread.
    void run();
    bool hasRun() const;
    std::vector<std::string> stepNames() const;
    void resetForTesting();

private:
    struct Step {
        std::string name;
        std::function<void()> fn;
    };
    mutable std::mutex mutex_;
    std::vector<Step> steps_;
    bool ran_ = false;
};
