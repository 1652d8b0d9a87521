// ZQPingModel: one game comment or reply as the comment routes deliver it,
// filled by the mapping kit (the id from the reply key "id"). One object is
// shared by the comment list's row, the reply page's head and the like, so
// a like made anywhere shows wherever the comment is filled again.
//
// Main thread only.
#pragma once

#include "platform/runtime/Object.h"

class ZQPingModel : public NSObject {
    RT_CLASS_DECLARED(ZQPingModel, NSObject)
    RT_PROPERTY_COPY(full_name, setFull_name, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(content, setContent, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(createtime, setCreatetime, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(plpic, setPlpic, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(avatar, setAvatar, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, number_reply, setNumber_reply, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY(Value, good, setGood, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY(Value, isgood, setIsgood, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY(Value, level, setLevel, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY(Value, goldcoin, setGoldcoin, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY(Value, Id, setId, rt::objectTypeCode("NSNumber"))
    RT_PROPERTY_COPY(vippic, setVippic, rt::objectTypeCode("NSString"))
    RT_PROPERTY(Value, paypic, setPaypic, rt::objectTypeCode("NSDictionary"))

public:
    // The mapping kit's hook: {"Id": "id"}.
    static Value kv_replacedKeyFromPropertyName();
    // The models of a reply's "lists"; rows that are no dictionaries are
    // left out.
    static std::vector<std::shared_ptr<ZQPingModel>> modelsOfList(const Value& lists);

    // The reply page's head height: measured once from the content (the
    // main screen's width less 32, system font 13) plus 147.5, then kept.
    double headH();
    void setHeadH(double height) { headH_ = height; }

private:
    double headH_ = 0;
};
