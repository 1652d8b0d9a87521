/*
 * Turns a reply row into a message object whose status can later change in place.
 */
#include "channel/usercenter/ZQUserMsgModel.h"

#include "channel/core/NSString+URLEncode.h"

std::shared_ptr<ZQUserMsgModel> ZQUserMsgModel::withRow(const Value& row) {
    if (!row.isDictionary()) return nullptr;
    auto model = make<ZQUserMsgModel>();
    auto text = [&](const char* key) { return NSString_URLEncode::textValue(row[key]); };
    // The id keeps its own kind, number or string, since it is sent back as the "id" of the read
    // mark.
    model->setMsgId(row["id"].isNumber() || row["id"].isString() ? row["id"] : Value());
    model->setStatus(text("status"));
    model->setTitle(text("title"));
    model->setContent(text("content"));
    model->setAddtime(text("addtime"));
    model->setUrl(text("url"));
    return model;
}

bool ZQUserMsgModel::isRead() const { return status() && status().boolValue(); }

RT_REGISTER(ZQUserMsgModel);
RT_CLASS_DEFINED(ZQUserMsgModel)
