// ZQSubViewModel: one sub-account row of the sub-account replies, filled by
// the mapping kit (its id comes from the reply key "id"). Main thread.
#pragma once

#include "platform/runtime/Object.h"

class ZQSubViewModel : public NSObject {
    RT_CLASS_DECLARED(ZQSubViewModel, NSObject)
    RT_PROPERTY(Value, xiaohao_id, setXiaohao_id, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY_COPY(nickname, setNickname, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(username, setUsername, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sign, setSign, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(login_time, setLogin_time, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(lasttime, setLasttime, rt::objectTypeCode("NSString"))

    // The mapping kit's hook: {"xiaohao_id": "id"}.
    static Value kv_replacedKeyFromPropertyName();
};
