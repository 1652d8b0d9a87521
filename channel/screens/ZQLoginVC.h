// ZQLoginVC: the channel's login screen, the scene "ZQLoginVC" of the
// storyboard "ZQUserShow". It shows a card in a window of its own above the
// game (never made key): three panes in a paged scroll view under three tabs
// (phone and SMS code, account and password, one-tap registration). After
// an accepted login it runs, on the same card: the real-name form when the
// answer asks for it, the notice, the sub-account choice; the chosen
// sub-account goes to the success block, the card slides out, the window
// fades and is dropped, and the helper button takes over.
//
// Every failed login attempt calls the failure block while the card stays.
// A refusing answer's "z" of -8, -9 or -10 reaches it as "-1": the entry's
// callers read those codes as a failed registration, a logout and a card
// that did not open.
//
// Every opening ends in one of its blocks: one that opens no card (another
// card is up, or the scene cannot be loaded) calls its failure block at
// once with "-10", so the caller knows no card is waiting for the player.
// A card that reported its success is closing: it no longer counts as open,
// so a login asked for during its fade opens a new card.
//
// Passwords never reach a log, a toast or a HUD; the credentials of a
// registration are dropped once its login is answered. A box-app hand-over
// that arrives while a login is in flight waits for it: it signs in when
// that login is refused and is dropped when it succeeds.
//
// The sub-account choice and the helper button live in their own files;
// they plug in here (setSubAccountChoice, setHelperHandOver). Without a
// sub-account choice the card stops after the notice, with a log line. The
// helper button gets the failure block and the login answer (and starts its
// report) right after the success block, before the window fades; it is
// shown once the window is gone, unless the player switched it off or the
// game logged out in the meantime.
//
// Main thread only; the blocks are called on the main thread.
#pragma once

#include <functional>
#include <memory>

#include "channel/core/ZQBaseResponse.h"
#include "channel/core/ZQScreens.h"
#include "channel/core/ZQSubViewModel.h"
#include "channel/screens/ZQBaseVC.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"

class ZQPhoneLoginView;
class ZQPwdLoginView;
class ZQRandomLoginView;
class ZQQuickLoginView;
class ZQLoginRzView;
class ZQLoginWebView;

class ZQLoginVC : public ZQBaseVC, public UIScrollViewDelegate {
    RT_CLASS_DECLARED(ZQLoginVC, ZQBaseVC)
    RT_PROPERTY_WEAK(UIButton, oneBtn, setOneBtn)
    RT_PROPERTY_WEAK(UIButton, nowBtn, setNowBtn)
    RT_PROPERTY_WEAK(UIView, indicator, setIndicator)
    RT_PROPERTY_WEAK(UIScrollView, scrollView, setScrollView)
    RT_PROPERTY_WEAK(UIView, btnsView, setBtnsView)
    RT_PROPERTY_WEAK(UIView, loginView, setLoginView)

public:
    using Chosen = std::function<void(const std::shared_ptr<ZQSubViewModel>&)>;
    // Makes the sub-account view for the controller: it loads its list and
    // calls `chosen` with the player's choice. Null: none is available.
    using SubAccountChoice =
        std::function<std::shared_ptr<UIView>(const std::shared_ptr<ZQLoginVC>& controller, Chosen chosen)>;
    // Gives the helper button the failure block and the login answer and
    // starts its online-time report (the button is shown later, by itself).
    using HelperHandOver =
        std::function<void(ZQScreens::LoginFailed failed, const std::shared_ptr<LoginResult>& loginData)>;
    // The failure code of an opening that opened no card.
    static constexpr const char* kNotOpenedCode = "-10";

    // Opens the login screen in a window of its own with the entry's blocks.
    static void loadAlterLoginVCResultSuccessFailed(ZQScreens::LoginSuccess success, ZQScreens::LoginFailed failed);
    // The login screen now open (null when none, or when it is closing).
    static std::shared_ptr<ZQLoginVC> current();
    static void setSubAccountChoice(SubAccountChoice choice);
    static void setHelperHandOver(HelperHandOver handOver);
    // Tests only: hides and drops the open screen's window, ending it.
    static void closeForTesting();

    // --- the panes (made on first use) ----------------------------------------------
    std::shared_ptr<ZQPhoneLoginView> phoneView();
    std::shared_ptr<ZQPwdLoginView> pwdView();
    std::shared_ptr<ZQRandomLoginView> randomView();
    std::shared_ptr<ZQQuickLoginView> quickView();
    std::shared_ptr<ZQLoginRzView> rzView();
    std::shared_ptr<ZQLoginWebView> webView();
    std::shared_ptr<UIView> subNameView() const { return subNameView_; }
    std::shared_ptr<LoginResult> loginData() const { return loginData_; }
    std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_; }

    // --- the panes' callbacks -------------------------------------------------------
    void phoneLoginWithNumberCode(const Value& number, const Value& code);
    void pwdLoginWithNamePwd(const Value& name, const Value& pwd);
    void doRegisterWithNamePwd(const Value& name, const Value& pwd);
    void goToProtocalVcWithNameUrl(const Value& name, const Value& url);
    // Password login with the credentials stored in ShareVale.
    void quickLogin();
    // The box app's quick-login answer: taken (and signed in with) only while
    // the quick pane's hand-over is pending.
    bool quickLoginReturned(const Value& userName, const Value& password);
    // A login or registration request is in flight (the panes' taps are ignored).
    bool isBusy() const { return busy_; }

    // --- tabs ---------------------------------------------------------------------
    void doTypeBtnClick(const std::shared_ptr<UIButton>& sender);
    void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override {}

    // --- after the login ------------------------------------------------------------
    void initGameView();
    void ShowOrHideNotice();
    void goToSuNameVC();
    // The sub-account choice's dead end (it took itself off the card): the
    // login panes again, the HUD hidden and the login answer dropped.
    void backToLoginPanes();
    void callBackLoginWithModel(const std::shared_ptr<ZQSubViewModel>& model);
    void loginSuccessLogintimeUserNameSignLoginData(const Value& loginTime, const Value& userName, const Value& sign,
                                                    const std::shared_ptr<LoginResult>& loginData);
    void goBackToPreviousWindow();
    void loginFailedMessageCode(const Value& message, const Value& code);
    void goToDetailWebVc();
    void goToReceiveWebVcWithUrl(const Value& url);

    // --- the registration picture -------------------------------------------------------
    // The view drawn into an opaque image of the key window's size at the
    // screen's scale (the window manager's top window is what is passed).
    std::shared_ptr<UIImage> captureImageFromView(const std::shared_ptr<UIView>& view);
    void loadImageFinished(const std::shared_ptr<UIImage>& image);
    void imageDidFinishSavingWithErrorContextInfo(const Value& image, const Value& error, const Value& context);

    // --- view events ----------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotate() const override { return false; }

private:
    std::shared_ptr<ZQLoginVC> self() { return std::static_pointer_cast<ZQLoginVC>(shared_from_this()); }
    void initUI();
    void initScrollView();
    // The scroll view the card lies in (the storyboard's), which makes room
    // for the keyboard.
    std::shared_ptr<UIScrollView> cardRoom() const;
    void login(bool byPhone, const Value& first, const Value& second);
    void toastOnCard(const Value& message);
    void hideHUD();
    void placeOnCard(const std::shared_ptr<UIView>& view);

    std::shared_ptr<ZQPhoneLoginView> phoneView_;
    std::shared_ptr<ZQPwdLoginView> pwdView_;
    std::shared_ptr<ZQRandomLoginView> randomView_;
    std::shared_ptr<ZQQuickLoginView> quickView_;
    Value quickName_, quickPwd_;
    std::shared_ptr<ZQLoginRzView> rzView_;
    std::shared_ptr<ZQLoginWebView> webView_;
    std::shared_ptr<UIView> subNameView_;
    std::shared_ptr<LoginResult> loginData_;
    ZQScreens::LoginSuccess successBlock_;
    ZQScreens::LoginFailed failedBlock_;
    std::shared_ptr<UIWindow> keyWindow_;
    Value name_, pwd_;
    bool busy_ = false;
    bool closing_ = false;  // the success block was called; the window fades
};
