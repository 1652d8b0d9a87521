// ZQSubViewCell: one sub-account row of the sub-account choice, from the nib
// "ZQSubViewCell" of the SDK bundle: the sub-account's nickname, and a
// marker shown only on the sub-account used last.
//
// Main thread only.
#pragma once

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQSubViewCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQSubViewCell, UITableViewCell)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, lastL, setLastL)
};
