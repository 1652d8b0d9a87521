/*
 * Fills a bill row in two steps: setDic stores the record and writes time and remark, then
 * setIsGet writes the amount out of that stored record.
 */
#include "channel/usercenter/ZQSuBillCell.h"

#include "channel/core/NSString+URLEncode.h"

void ZQSuBillCell::setDic(const Value& dic) {
    // Any other value becomes an empty record, so the lookups simply find nothing.
    dic_ = dic.isDictionary() ? dic : Value::dictionary();
    if (auto label = timeL()) label->setText(Value(NSString_URLEncode::textString(dic_["time"])));
    if (auto label = extL()) label->setText(Value(NSString_URLEncode::textString(dic_["remark"])));
}

void ZQSuBillCell::setIsGet(bool isGet) {
    isGet_ = isGet;
    if (auto label = numL())
        label->setText(Value(std::string(isGet ? "+" : "-") + NSString_URLEncode::textString(dic_["money"])));
}

RT_REGISTER(ZQSuBillCell);
RT_CLASS_DEFINED(ZQSuBillCell)
