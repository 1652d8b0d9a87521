/*
 * The setters leave the container check to Value::set and return its answer, except where nothing
 * is stored.
 */
#include "channel/core/NSMutableDictionary+HTTP.h"

namespace NSMutableDictionary_HTTP {

bool setObjectForField(Value& d, const Value& v, const std::string& key) {
    return d.set(Value(key), v ? v : Value(""));
}
bool setObjectForFKField(Value& d, const Value& v, const std::string& key) {
    return d.set(Value(key), v ? v : Value::null());
}
bool setObjectForTMField(Value& d, const Value& v, const std::string& key) {
    return d.set(Value(key), v ? v : Value(0));
}
bool setObjectForOPField(Value& d, const Value& v, const std::string& key) {
    // With no set() call to refuse, the check is made here, so false means the same as in the
    // other setters.
    if (!v) return d.isDictionary() && d.isMutable();
    return d.set(Value(key), v);
}

}  // namespace NSMutableDictionary_HTTP
