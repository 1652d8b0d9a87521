// ZQSuSubNameModel: one sub-account of the sub-account page, filled by the
// mapping kit from a row of "Sdkhome/myxiaohao" (reply keys equal the
// property names); isShow is the row's local expanded state.
//
// Main thread only.
#pragma once

#include "platform/runtime/Object.h"

class ZQSuSubNameModel : public NSObject {
    RT_CLASS_DECLARED(ZQSuSubNameModel, NSObject)
    RT_PROPERTY_COPY(username, setUsername, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(nickname, setNickname, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(lasttime, setLasttime, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(rolename, setRolename, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(rolelevel, setRolelevel, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(zonename, setZonename, rt::objectTypeCode("NSString"))
    RT_PROPERTY(bool, isShow, setIsShow)
};
