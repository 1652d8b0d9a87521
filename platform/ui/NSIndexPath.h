// NSIndexPath: a section and a row (or item) naming a place in a table or
// collection view. Immutable; equal and hashed by value, so it can key
// dictionaries and sets; ordered by section, then row.
//
// Plain value object; safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class NSIndexPath : public NSObject {
    RT_CLASS_DECLARED(NSIndexPath, NSObject)

public:
    static std::shared_ptr<NSIndexPath> indexPathForRowInSection(int64_t row, int64_t section);
    static std::shared_ptr<NSIndexPath> indexPathForItemInSection(int64_t item, int64_t section);

    int64_t section() const { return section_; }
    int64_t row() const { return row_; }
    int64_t item() const { return row_; }
    RT_PROPERTY_COMPUTED(section)
    RT_PROPERTY_COMPUTED(row)
    RT_PROPERTY_COMPUTED(item)

    // -1, 0 or 1 (NSOrderedAscending, same, descending).
    int64_t compare(const NSIndexPath& other) const;
    bool isEqual(const NSObject* other) const override;
    size_t hash() const override;
    std::string description() const override;

private:
    int64_t section_ = 0, row_ = 0;
};
using NSIndexPathRef = std::shared_ptr<NSIndexPath>;

// Value comparison of two possibly null index paths.
inline bool NSIndexPathEqual(const NSIndexPathRef& a, const NSIndexPathRef& b) {
    return a == b || (a && b && a->isEqual(b.get()));
}
