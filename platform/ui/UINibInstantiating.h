// UINibInstantiating: what table and collection views need of a registered
// nib: a fresh set of its top-level objects each time a cell is made; the
// views take the first top-level object that is a cell of the right kind.
//
// A registered object that does not implement this interface is asked by
// name instead ("instantiateWithOwner:options:", answering an array), as the
// nib loader's UINib is.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/runtime/Object.h"

class UINibInstantiating {
public:
    virtual ~UINibInstantiating() = default;
    virtual std::vector<Value> instantiateWithOwnerOptions(const Value& owner, const Value& options) = 0;
};

namespace UINibCells {

// The first top-level object of a new instance of `nib` that is a T, or null.
template <class T>
std::shared_ptr<T> instantiateFirst(const std::shared_ptr<NSObject>& nib) {
    if (!nib) return nullptr;
    std::vector<Value> objects;
    if (auto* loader = dynamic_cast<UINibInstantiating*>(nib.get())) {
        objects = loader->instantiateWithOwnerOptions(Value(), Value());
    } else if (nib->respondsToSelector("instantiateWithOwner:options:")) {
        const Value array = nib->performSelector("instantiateWithOwner:options:", {Value(), Value()});
        for (size_t i = 0; i < array.count(); ++i) objects.push_back(array.objectAtIndex(i));
    }
    for (auto& v : objects)
        if (auto cell = v.as<T>()) return cell;
    return nullptr;
}

}  // namespace UINibCells
