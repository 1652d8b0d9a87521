// Where a class keeps its shared instance, and the lock that guards it. Both
// are never destroyed: objects torn down at exit may still ask for the
// instance. One per class across the program (a template's statics).
#pragma once

#include <memory>
#include <mutex>

#include "platform/runtime/NeverDestroyed.h"

template <class T>
struct SharedInstanceSlot {
    static std::mutex& mutex() {
        static NeverDestroyed<std::mutex> m;
        return *m;
    }
    static std::shared_ptr<T>& instance() {
        static NeverDestroyed<std::shared_ptr<T>> s;
        return *s;
    }
};
