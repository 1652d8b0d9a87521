/*
 * Decides whether a class belongs to the platform by testing it against a list of base classes
 * that is looked up by name once and then shared.
 */
#include "channel/core/ZQFoundation.h"

#include "platform/runtime/Object.h"

const std::vector<Class>& ZQFoundation::foundationClasses() {
    // Initialised once even with several threads, and never freed, so the reference stays valid
    // until the process ends.
    static const std::vector<Class>* set = [] {
        auto* v = new std::vector<Class>;
        for (const char* name : {"NSURL", "NSDate", "NSValue", "NSData", "NSError", "NSArray", "NSDictionary",
                                 "NSString", "NSAttributedString"})
            if (Class c = NSClassFromString(name)) v->push_back(c);
        return v;
    }();
    return *set;
}

bool ZQFoundation::isClassFromFoundation(Class cls) {
    if (!cls) return false;
    // Compared for identity only: models descend from NSObject too, so a subclass test here would
    // count them as platform classes.
    if (cls == NSObject::staticClass()) return true;
    for (Class f : foundationClasses())
        if (cls->isSubclassOfClass(f)) return true;
    return false;
}
