// MQPWebService: the H5 cashier's facade. The router hands it a cashier URL
// with its options (request method, title, the hosts the page may visit, the
// older form's return-URL prefix); the service lays a navigation controller of
// web pages (MQPWebVC) over the key window, sliding up, marks the web user
// agent with the SDK's name while it is open, and when the cashier closes
// (sliding down) hands the page's result (a dictionary or nil) to the weakly
// held delegate.
//
// A close asked while one is already under way is ignored, so the delegate
// hears of each open once. An installed AMPayCashierPresenter that answers
// `open` replaces the web cashier (tests record with it).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class MQPWebService;
class MQPWebVC;
class UINavigationController;
class UIView;

class MQPWebServiceDelegate {
public:
    virtual ~MQPWebServiceDelegate() = default;
    virtual void webServiceCloseWithParams(MQPWebService& service, const Value& result) = 0;
    // A page's "action" call; absent: nothing happens.
    virtual void webServiceOnJSAction(MQPWebService&, const Value& /*data*/) {}
};

class MQPWebService : public NSObject {
    RT_CLASS_DECLARED(MQPWebService, NSObject)
    RT_PROPERTY(Value, whiteHostList, setWhiteHostList)
    RT_PROPERTY_COPY(paramsStr, setParamsStr, rt::objectTypeCode("NSString"))
    RT_PROPERTY(bool, shouldLoadJSBridge, setShouldLoadJSBridge)
    RT_PROPERTY_COPY(userAgent, setUserAgent, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(bundleName, setBundleName, rt::objectTypeCode("NSString"))
    RT_PROPERTY_COPY(sdkVersion, setSdkVersion, rt::objectTypeCode("NSString"))
public:
    ~MQPWebService() override;
    static std::shared_ptr<MQPWebService> initWithBundleNameSdkVersion(const Value& bundleName,
                                                                       const Value& sdkVersion);

    std::shared_ptr<MQPWebServiceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MQPWebServiceDelegate> delegate) { delegate_ = std::move(delegate); }

    bool openWithUrlH5mode(const std::string& url, int h5mode);
    // False (nothing shown, the user agent restored) for an empty URL. A
    // further open while the cashier shows pushes a page on it.
    bool openWithUrlMethodTitleH5mode(const std::string& url, const Value& method, const Value& title, int h5mode);
    // Slides the cashier down, then the delegate gets `result`. Ignored while
    // a close is under way or nothing is open.
    void closeWithResult(const Value& result);
    // Takes the cashier away at once, with no slide and no word to the
    // delegate (its payment ended otherwise); a close under way reports nothing.
    void closeWithoutResult();
    // The top page had no history to go back to.
    void onServiceBack();
    bool isOpen() const { return open_; }

    std::shared_ptr<MQPWebVC> currentWebVC() const;
    std::shared_ptr<UINavigationController> naviVC() const { return naviVC_; }
    std::shared_ptr<UIView> maskView() const { return maskView_; }

    // Forwarders to the current page.
    void back();
    void refresh();
    void setTitle(const Value& title);
    void setToolbarHidden(bool hidden);
    void setBackButtonHidden(bool hidden);
    void setRefreshButtonHidden(bool hidden);
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    // The user-agent mark ("AmbrepaySDK(bundle/version/sdk)") on and off, in
    // the registration domain of the standard user defaults.
    void changeSDKUA();
    void resumeSDKUA();

private:
    void onServiceClosed(const Value& result);
    void cleanAndRecovery();

    std::weak_ptr<MQPWebServiceDelegate> delegate_;
    std::shared_ptr<UINavigationController> naviVC_;
    std::shared_ptr<UIView> maskView_;
    bool statusBarHidden_ = true;
    int64_t statusBarStyle_ = 0;
    uint64_t shown_ = 0;    // counts the cashiers shown: a slide-down of an earlier one reports nothing
    bool open_ = false;     // a cashier is shown (or recorded by a presenter)
    bool closing_ = false;  // its slide-down runs
};
