// ZQPayVC: the channel's pay screen.
//
// STAND-IN: the pay controller is not built yet. This class only holds the
// place of the real one: opening it logs and shows nothing, and neither
// block is ever called. The engineer who builds the pay screen replaces this
// file and ZQPayVC.cpp, keeping the class operation below, which the
// screens' seam ZQScreensForwarder calls.
//
// Main thread only.
#pragma once

#include "channel/core/ZQScreens.h"
#include "channel/screens/ZQBaseVC.h"

class ZQPayVC : public ZQBaseVC {
    RT_CLASS(ZQPayVC, ZQBaseVC)

public:
    // Opens the pay screen in a window of its own for the order, with the entry's blocks.
    static void loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
        const Value& roleId, const Value& serviceId, const Value& money, const Value& cpExtend,
        const Value& productName, const Value& productDesc, ZQScreens::PaySuccess success, ZQScreens::PayFailed faild);
};
