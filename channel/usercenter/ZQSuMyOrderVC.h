// ZQSuMyOrderVC: the player's reserved games ("我的预约",
// "Sdkhome/mybookinglist"), pushed from the reservations page: the same
// list, rows and paging as ZQSuOrderVC, without the bar button.
//
// Main thread only.
#pragma once

#include "channel/usercenter/ZQSuOrderVC.h"

class ZQSuMyOrderVC : public ZQSuOrderVC {
    RT_CLASS_DECLARED(ZQSuMyOrderVC, ZQSuOrderVC)

protected:
    const char* route() const override { return "Sdkhome/mybookinglist"; }
    const char* pageTitle() const override { return "我的预约"; }
    bool hasBarButton() const override { return false; }
};
