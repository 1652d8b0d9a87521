#include "channel/screens/ZQScreensForwarder.h"

#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ZQLoginVC.h"
#include "channel/screens/ZQPayVC.h"
#include "channel/views/ZQSdkInitUtil+View.h"

void ZQScreensForwarder::loadAlterLoginVCResultSuccessFailed(LoginSuccess success, LoginFailed failed) {
    ZQLoginVC::loadAlterLoginVCResultSuccessFailed(std::move(success), std::move(failed));
}

void ZQScreensForwarder::loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
    const Value& roleId, const Value& serviceId, const Value& money, const Value& cpExtend, const Value& productName,
    const Value& productDesc, PaySuccess success, PayFailed failed) {
    ZQPayVC::loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
        roleId, serviceId, money, cpExtend, productName, productDesc, std::move(success), std::move(failed));
}

void ZQScreensForwarder::hideHelperBtn() { DUVHelperBtn::hide(); }

dispatch_source_t ZQScreensForwarder::helperBtnTimer() { return DUVHelperBtn::shared()->timer(); }

void ZQScreensForwarder::setHelperBtnTimer(dispatch_source_t timer) {
    DUVHelperBtn::shared()->setTimer(std::move(timer));
}

void ZQScreensForwarder::showUpdateView() { ZQSdkInitUtil_View::showAlterView(); }

void ZQScreensForwarder::addStartupStep(StartupSequence& sequence) {
    sequence.addStep("ZQScreens", [] { ZQScreens::install(std::make_shared<ZQScreensForwarder>()); });
}
