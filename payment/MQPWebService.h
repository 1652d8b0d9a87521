// MQPWebService: the H5 cashier's facade. The router hands it a cashier URL
// with its options (request method, title, the hosts the page may visit, the
// older form's return-URL prefix); the installed AMPayCashierPresenter shows
// the page (the web-view layer's cashier controllers), and the close hands
// the page's result (a dictionary or nil) to the weakly held delegate.
//
// Without a presenter that can show the page, an open that has a URL closes
// at once with no result, so the payment still ends with the router's default
// status instead of waiting for ever.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class MQPWebService;

class MQPWebServiceDelegate {
public:
    virtual ~MQPWebServiceDelegate() = default;
    virtual void webServiceCloseWithParams(MQPWebService& service, const Value& result) = 0;
    // A page's "action" call; absent: nothing happens.
    virtual void webServiceOnJSAction(MQPWebService&, const Value& /*data*/) {}
};

class MQPWebService : public NSObject {
    RT_CLASS(MQPWebService, NSObject)
    RT_PROPERTY(Value, whiteHostList, setWhiteHostList)
    RT_PROPERTY_COPY(paramsStr, setParamsStr, rt::objectTypeCode("NSString"))
    RT_PROPERTY(bool, shouldLoadJSBridge, setShouldLoadJSBridge)
    RT_PROPERTY_COPY(bundleName, setBundleName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sdkVersion, setSdkVersion, rt::objectTypeCode("NSString"))
public:
    static std::shared_ptr<MQPWebService> initWithBundleNameSdkVersion(const Value& bundleName,
                                                                       const Value& sdkVersion);

    std::shared_ptr<MQPWebServiceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQPWebServiceDelegate> delegate) { delegate_ = std::move(delegate); }

    bool openWithUrlH5mode(const std::string& url, int h5mode);
    // False for an empty URL.
    bool openWithUrlMethodTitleH5mode(const std::string& url, const Value& method, const Value& title, int h5mode);
    void closeWithResult(const Value& result);
    void onServiceBack();
    bool isOpen() const { return open_; }

private:
    std::weak_ptr<MQPWebServiceDelegate> delegate_;
    bool open_ = false;
};
