#include "payment/MQPWebService.h"

#include "payment/AMPayServices.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Log.h"

std::shared_ptr<MQPWebService> MQPWebService::initWithBundleNameSdkVersion(const Value& bundleName,
                                                                           const Value& sdkVersion) {
    auto service = make<MQPWebService>();
    service->setBundleName(bundleName);
    service->setSdkVersion(sdkVersion);
    service->setShouldLoadJSBridge(true);
    return service;
}

bool MQPWebService::openWithUrlH5mode(const std::string& url, int h5mode) {
    return openWithUrlMethodTitleH5mode(url, Value(""), Value(""), h5mode);
}

bool MQPWebService::openWithUrlMethodTitleH5mode(const std::string& url, const Value& method, const Value& title,
                                                 int h5mode) {
    if (url.empty()) return false;
    open_ = true;
    if (AMPayServices::cashierPresenter()->open(*this, url, method, title, h5mode)) return true;
    LogWrite("AmbrepaySDK: the cashier page cannot be shown here");
    auto self = std::static_pointer_cast<MQPWebService>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [self] { self->closeWithResult(Value()); });
    return true;
}

void MQPWebService::closeWithResult(const Value& result) {
    if (!open_) return;  // a second close is ignored
    open_ = false;
    if (auto d = delegate()) d->webServiceCloseWithParams(*this, result);
}

void MQPWebService::onServiceBack() { closeWithResult(Value()); }

RT_REGISTER(MQPWebService);
