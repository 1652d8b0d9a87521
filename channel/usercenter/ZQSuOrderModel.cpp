/*
 * Turns one row of a list reply into a model, reading the text fields by key through a shared text
 * reader and collecting the texts of "fuli" in their order.
 */
#include "channel/usercenter/ZQSuOrderModel.h"

#include "channel/core/NSString+URLEncode.h"

std::shared_ptr<ZQSuOrderModel> ZQSuOrderModel::withRow(const Value& row) {
    if (!row.isDictionary()) return nullptr;
    auto model = make<ZQSuOrderModel>();
    auto text = [&](const char* key) { return NSString_URLEncode::textValue(row[key]); };
    // The id keeps its kind, number or string, instead of becoming text.
    model->setGid(row["id"].isNumber() || row["id"].isString() ? row["id"] : Value());
    model->setPic1(text("pic1"));
    model->setGamename(text("gamename"));
    model->setWelfare(text("welfare"));
    model->setGamesize(text("gamesize"));
    model->setDownloadnum(text("downloadnum"));
    model->setBox_discount(text("box_discount"));
    model->setBooking(text("booking"));
    const Value tags = row["fuli"];
    // A "fuli" that is no array ends the loop at once.
    for (size_t i = 0; tags.isArray() && i < tags.count(); ++i)
        if (const Value tag = NSString_URLEncode::textValue(tags[i])) model->fuli_.push_back(tag.str().str());
    return model;
}

RT_REGISTER(ZQSuOrderModel);
RT_CLASS_DEFINED(ZQSuOrderModel)
