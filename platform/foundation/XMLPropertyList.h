// XMLPropertyList: the reader of XML property lists. Internal to
// platform/foundation; NSPropertyListSerialization is the way in.
//
// Strict where a lenient reader would make up values: an integer, real, date
// or data element whose text does not read as one, a key without a value, an
// unknown element, unbalanced tags or text after the document are errors.
// Integers above INT64_MAX (up to UINT64_MAX) read as UInt. Entities: the five
// named ones and numeric character references (a reference to NUL or to a
// surrogate is an error). Comments, processing instructions, a DOCTYPE and
// CDATA sections are understood; the text must be UTF-8.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/BinaryPropertyList.h"
#include "platform/runtime/Value.h"

namespace XMLPropertyList {

// The document's top value, or nil with `reason` set.
Value read(std::string_view text, const BinaryPropertyList::ReadOptions& options, std::string& reason);

}  // namespace XMLPropertyList
