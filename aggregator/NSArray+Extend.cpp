#include "aggregator/NSArray+Extend.h"

#include "aggregator/NSDictionary+Extend.h"

namespace NSArray_Extend {

// The same reading as the dictionaries' (the two categories log alike).
Value arrayFromJsonData(const Value& data) { return NSDictionary_Extend::dictionaryFromJsonData(data); }

}  // namespace NSArray_Extend
