/*
 * Builds index paths and compares, hashes and prints them by section and row alone; the item
 * factory goes through the row one, so equal numbers give equal paths from either.
 */
#include "platform/ui/NSIndexPath.h"

std::shared_ptr<NSIndexPath> NSIndexPath::indexPathForRowInSection(int64_t row, int64_t section) {
    auto path = make<NSIndexPath>();
    path->row_ = row;
    path->section_ = section;
    return path;
}

std::shared_ptr<NSIndexPath> NSIndexPath::indexPathForItemInSection(int64_t item, int64_t section) {
    return indexPathForRowInSection(item, section);
}

// The section decides first: section 1, row 9 comes before section 2, row 0.
int64_t NSIndexPath::compare(const NSIndexPath& other) const {
    if (section_ != other.section_) return section_ < other.section_ ? -1 : 1;
    if (row_ != other.row_) return row_ < other.row_ ? -1 : 1;
    return 0;
}

bool NSIndexPath::isEqual(const NSObject* other) const {
    // Null or an object of another class gives a null cast, hence unequal.
    auto* path = dynamic_cast<const NSIndexPath*>(other);
    return path && compare(*path) == 0;
}

// Reads the same two fields as isEqual, so equal paths hash alike.
size_t NSIndexPath::hash() const { return std::hash<int64_t>()(section_ * 1000003 + row_); }

std::string NSIndexPath::description() const {
    return "<NSIndexPath> {length = 2, path = " + std::to_string(section_) + " - " + std::to_string(row_) + "}";
}

RT_REGISTER(NSIndexPath, RT_CLASS_OP("indexPathForRow:inSection:", &NSIndexPath::indexPathForRowInSection),
            RT_CLASS_OP("indexPathForItem:inSection:", &NSIndexPath::indexPathForItemInSection));
RT_CLASS_DEFINED(NSIndexPath)
