#include "channel/screens/ZQPayVC.h"

#include "platform/foundation/Format.h"

void ZQPayVC::loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
    const Value&, const Value&, const Value&, const Value&, const Value&, const Value&, ZQScreens::PaySuccess,
    ZQScreens::PayFailed) {
    NSLog("ZQPayVC: the pay screen is a stand-in in this build; nothing is shown");
}

RT_REGISTER(ZQPayVC);
