// BinaryPropertyList: the reader of binary property lists ("bplist00").
// Internal to platform/foundation; NSPropertyListSerialization is the way in.
//
// Written here rather than taken from the property-list library because
// binary lists arrive from outside (keyed archives from files, the keychain,
// pasteboards) and must never bring the process down: every offset, length
// and reference is checked, objects that contain themselves are refused,
// nesting is limited, and an object referenced many times is decoded once.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/Value.h"

namespace BinaryPropertyList {

struct ReadOptions {
    bool mutableContainers = false;
    bool mutableLeaves = false;  // data comes back mutable
    int maxDepth = 512;
};

// The list's top object, or nil with `reason` set. Keyed-archive references
// (UIDs) read as {"CF$UID": n}.
Value read(std::string_view bytes, const ReadOptions& options, std::string& reason);

}  // namespace BinaryPropertyList
