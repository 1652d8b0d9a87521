// ZQSuOrderModel: one game of the reservation lists, from an entry of
// "lists" ("id" as gid). A value of the wrong kind is kept as no value;
// entries of "fuli" that are no text are skipped.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Object.h"

class ZQSuOrderModel : public NSObject {
    RT_CLASS_DECLARED(ZQSuOrderModel, NSObject)
    RT_PROPERTY(Value, gid, setGid)
    RT_PROPERTY(Value, pic1, setPic1)
    RT_PROPERTY(Value, gamename, setGamename)
    RT_PROPERTY(Value, welfare, setWelfare)
    RT_PROPERTY(Value, gamesize, setGamesize)
    RT_PROPERTY(Value, downloadnum, setDownloadnum)
    RT_PROPERTY(Value, box_discount, setBox_discount)
    RT_PROPERTY(Value, booking, setBooking)

public:
    // Null for a row that is no dictionary.
    static std::shared_ptr<ZQSuOrderModel> withRow(const Value& row);
    const std::vector<std::string>& fuli() const { return fuli_; }

private:
    std::vector<std::string> fuli_;
};
