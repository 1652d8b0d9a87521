/*
 * Builds the two addresses and picks one on each tap: the box app's scheme when the system can
 * open it, the web page otherwise. Only the first path marks a hand-over as pending; this code
 * never lowers the mark, which is left to callers of setHandOverPending.
 */
#include "channel/screens/ZQQuickLoginView.h"

#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "channel/screens/ZQOpenURL.h"
#include "platform/foundation/Format.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIApplication.h"

std::string ZQQuickLoginView::quickLoginURL() {
    return NSStringWithFormat("%@quickLogin&%@", Value(ZQRouteTable::entry(ZQRouteTable::kBoxScheme)),
                              ShareVale::sharedInstance()->gameID());
}

std::string ZQQuickLoginView::boxPageURL() {
    return NSStringWithFormat("%@?ag=%@", Value(ZQRouteTable::entry(ZQRouteTable::kBoxPage)),
                              ShareVale::sharedInstance()->chanelid());
}

void ZQQuickLoginView::doBtnClick() {
    const Value handOver(quickLoginURL());
    if (UIApplication::sharedApplication()->canOpenURL(NSURL::URLWithString(handOver.str()))) {
        // Raised before the app is opened, so the mark already stands when control leaves for the
        // box app.
        handOverPending_ = true;
        ZQOpenURL::openInSystem(handOver, "ZQQuickLoginView");
        return;
    }
    ZQOpenURL::openInSystem(Value(boxPageURL()), "ZQQuickLoginView");
}

RT_REGISTER(ZQQuickLoginView, RT_OP("doBtnClick", &ZQQuickLoginView::doBtnClick));
RT_CLASS_DEFINED(ZQQuickLoginView)
