#include "shell/ViewController.h"

#include "aggregator/SDKCooperater.h"
#include "aggregator/VeltoSDKText.h"
#include "aggregator/ZEZIVeltoSDK.h"
#include "http/NetworkReachabilityManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/NSURLRequest.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITouch.h"
#include "shell/TQDatasManager.h"
#include "shell/TQUserInfo.h"
#include "uikit/hud/KPProgressHUD.h"

GameWebViewParts makeGameWebView(CGRect frame, const Value& url) {
    // The web view lays the app's overlay over itself until the page reports in.
    TQWebView::setLoadingOverlayMaker(
        []() -> std::shared_ptr<TQLoadingOverlay> { return TQProgressView::loadFromNib(); });
    GameWebViewParts parts;
    if (url.isNilOrNull()) NSLog("game url is missing");
    parts.webView = TQWebView::webViewWithFrameURL(frame, url.isNilOrNull() ? std::string() : url.description());
    parts.overlay = std::dynamic_pointer_cast<TQProgressView>(parts.webView->progressView());
    return parts;
}

void ViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The game never lets the screen dim or lock.
    UIApplication::sharedApplication()->setIdleTimerDisabled(true);
    networkingState();

    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    std::weak_ptr<ViewController> weak = self;
    auto center = NSNotificationCenter::defaultCenter();
    const std::pair<const char*, void (ViewController::*)(const NSNotification&)> handlers[] = {
        {kZeziQPLoginNotification, &ViewController::zeziQpLoginResult},
        {kZeziQPLogoutNotification, &ViewController::zeziQpLogoutResult},
        {kZeziQPNotiRecharge, &ViewController::zeziQpRechargeResult},
        {kZeziQPPauseOverNotification, &ViewController::zeziQpPauseOver},
    };
    for (const auto& [name, handler] : handlers)
        center->addObserverSelectorNameObject(
            self,
            [weak, handler = handler](const NSNotification& note) {
                if (auto controller = weak.lock()) ((*controller).*handler)(note);
            },
            name);
}

void ViewController::networkingState() {
    auto manager = CRNetworkReachabilityManager::sharedManager();
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    manager->setReachabilityStatusChangeBlock([weak](int64_t status) {
        if (auto controller = weak.lock()) controller->reachabilityChanged(status);
    });
    manager->startMonitoring();
}

void ViewController::reachabilityChanged(int64_t status) {
    switch (status) {
        case HTTPNetworkReachabilityStatusUnknown: NSLog("未知网络"); break;
        case HTTPNetworkReachabilityStatusNotReachable: NSLog("网络不可达"); break;
        case HTTPNetworkReachabilityStatusReachableViaWWAN: NSLog("GPRS网络"); break;
        case HTTPNetworkReachabilityStatusReachableViaWiFi: NSLog("wifi网络"); break;
        default: break;
    }
    if (status == HTTPNetworkReachabilityStatusReachableViaWWAN ||
        status == HTTPNetworkReachabilityStatusReachableViaWiFi) {
        NSLog("有网");
        gameDetailsStep();
        // Stopped whatever the request's outcome: a failed request is not retried.
        CRNetworkReachabilityManager::sharedManager()->stopMonitoring();
        return;
    }
    NSLog("没有网");
    unknownNetwork();
}

void ViewController::gameDetailsStep() {
    if (isLoad()) return;
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    TQDatasManager::manager()->getGameUrlsuccessFailure(
        [weak] {
            if (auto controller = weak.lock()) controller->initWebView();
        },
        [weak](const Value& message) {
            if (auto controller = weak.lock()) controller->showDetailsFailure(message);
        });
}

void ViewController::showDetailsFailure(const Value& message) {
    KPProgressHUD::setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0, 0, 0, 0.8));
    KPProgressHUD::setForegroundColor(UIColor::colorWithRedGreenBlueAlpha(240 / 255.0, 240 / 255.0, 240 / 255.0, 1));
    KPProgressHUD::setCornerRadius(10.0);
    KPProgressHUD::showImageStatus(UIImage::imageNamed(""), message);
}

void ViewController::unknownNetwork() {
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto controller = weak.lock();
        if (!controller) return;
        auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
            Value(kAlertTitle), Value(kAlertMessage), UIAlertControllerStyleAlert);
        alert->addAction(UIAlertAction::actionWithTitleStyleHandler(
            Value(kAlertConfirm), UIAlertActionStyleDefault, [](std::shared_ptr<UIAlertAction>) {
                UIApplication::sharedApplication()->openURL(Value::url(UIApplicationOpenSettingsURLString));
            }));
        alert->addAction(
            UIAlertAction::actionWithTitleStyleHandler(Value(kAlertCancel), UIAlertActionStyleCancel, nullptr));
        controller->presentViewControllerAnimatedCompletion(alert, true, nullptr);
    });
}

void ViewController::initWebView() {
    if (isLoad()) return;
    setIsLoad(true);
    const CGRect screen = UIScreen::mainScreen()->bounds();
    auto parts =
        makeGameWebView(CGRectMake(0, 0, screen.size.width, screen.size.height), TQDatasManager::manager()->gameUrl());
    webview_ = parts.webView;
    overlay_ = parts.overlay;
    webview_->setOpaque(false);
    webview_->setBackgroundColor(UIColor::clearColor());
    if (auto scroll = webview_->scrollView()) scroll->setBackgroundColor(UIColor::clearColor());
    view()->addSubview(webview_);
    webview_->setTag(kWebViewTag);
}

void ViewController::touchesBegan(const UITouchSet& touches, UIEvent*) {
    auto touch = touches.anyObject();
    if (!touch || !webview_) return;
    const CGPoint inView = touch->locationInView(view().get());
    const CGPoint inLayer = view()->layer()->convertPointToLayer(inView, webview_->layer().get());
    auto state = TQDatasManager::manager();
    if (webview_->layer()->containsPoint(inLayer) && state->httpIsOn()) state->setHttpIsOn(false);
}

void ViewController::zeziQpLoginResult(const NSNotification& note) {
    // The notification carries the user's token: only its redacted form is logged.
    NSLog("登录成功通知%@", Value(VeltoSDKText::redactedDescription(note.userInfo)));
    const auto result = ZeziQPLoginUserInfo::read(note.userInfo);
    if (result.error != 0) return;
    const Value token = result.userToken;
    const Value uid = ZEZIVeltoSDK::defaultInstance()->userId();
    // Both are needed for the login check; without them it could only fail.
    if (token.isNilOrNull() || uid.isNilOrNull()) {
        NSLog("login check skipped: no %@", std::string(token.isNilOrNull() ? "user_token" : "user id"));
        return;
    }
    TQDatasManager::manager()->verifyLoginSuccessFailure(
        Value::dictionary({{Value("token"), token}, {Value("uid"), uid}}),
        [](const Value& userId) {
            TQUserInfo::sharedUser()->setUserId(userId);
            TQDatasManager::manager()->login(userId);
        },
        nullptr);
}

void ViewController::zeziQpLogoutResult(const NSNotification& note) {
    NSLog("zeziQpLogoutResult:");
    if (ZeziQPLogoutUserInfo::read(note.userInfo).error != 0) {
        NSLog("注销失败");
        return;
    }
    NSLog("注销成功");
    if (webview_) webview_->reloadAfterLogout();
}

void ViewController::zeziQpRechargeResult(const NSNotification& note) {
    NSLog("充值结果%@", note.userInfo);
    const auto result = ZeziQPRechargeUserInfo::read(note.userInfo);
    if (result.error == 0) NSLog("充值成功数据：%@,%@", result.orderId, result.cpOrderId);
    else if (result.error == -400 || result.error == -401) NSLog("充值失败数据%@,%@", result.orderId, result.cpOrderId);
}

void ViewController::zeziQpPauseOver(const NSNotification&) { NSLog("收到VeltoSDK暂停结束通知"); }

RT_REGISTER(ViewController, RT_OP("networkingState", &ViewController::networkingState),
            RT_OP("unknownNetwork", &ViewController::unknownNetwork),
            RT_OP("initWebView", &ViewController::initWebView));
RT_CLASS_DEFINED(ViewController)
