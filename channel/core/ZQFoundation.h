// ZQFoundation: which classes the mapping kit treats as the platform's own
// (values it copies as they are) rather than as models it converts.
//
// The set: URL, date, value (numbers included), data, error, array,
// dictionary, string and attributed string. A class is from Foundation when
// it is the root object class or one of the set or a subclass of one; no
// class (nullptr) is not. Built once; any thread.
#pragma once

#include <vector>

#include "platform/runtime/Class.h"

class ZQFoundation {
public:
    static const std::vector<Class>& foundationClasses();
    static bool isClassFromFoundation(Class cls);
};
