// ZQUserMsgModel: one platform message of the message centre, from a row of
// "Mynews/listnews" ("id" as msgId). A value of the wrong kind is kept as
// no value.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

class ZQUserMsgModel : public NSObject {
    RT_CLASS_DECLARED(ZQUserMsgModel, NSObject)
    RT_PROPERTY(Value, msgId, setMsgId)
    RT_PROPERTY(Value, status, setStatus)
    RT_PROPERTY(Value, title, setTitle)
    RT_PROPERTY(Value, content, setContent)
    RT_PROPERTY(Value, addtime, setAddtime)
    RT_PROPERTY(Value, url, setUrl)

public:
    // Null for a row that is no dictionary.
    static std::shared_ptr<ZQUserMsgModel> withRow(const Value& row);
    // The message was read ("status" reads as true).
    bool isRead() const;
};
