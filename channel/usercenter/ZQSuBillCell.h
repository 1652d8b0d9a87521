// ZQSuBillCell: one record of the bills page, from the nib "ZQSuBillCell" of
// the SDK bundle: its time, its remark and its amount, led by "+" for income
// and "-" for spending. A missing value shows empty.
//
// Main thread only.
#pragma once

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQSuBillCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQSuBillCell, UITableViewCell)
    RT_PROPERTY_WEAK(UILabel, timeL, setTimeL)
    RT_PROPERTY_WEAK(UILabel, numL, setNumL)
    RT_PROPERTY_WEAK(UILabel, extL, setExtL)

public:
    const Value& dic() const { return dic_; }
    // The record ("time", "remark", "money").
    void setDic(const Value& dic);
    bool isGet() const { return isGet_; }
    // Writes the signed amount: set after the record.
    void setIsGet(bool isGet);

private:
    Value dic_;
    bool isGet_ = false;
};
