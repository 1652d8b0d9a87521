// The login screen against the channel fake: the panes' checks, the SMS code
// and its count-down, each login road to the success block through the
// notice and the sub-account choice (a recording double here), refusals and
// their codes, auto login, the real-name form, registration with its
// picture, the box-app pane, and one screen at a time.
#include "channel/screens/ZQLoginVC.h"

#include <gtest/gtest.h>

#include "channel/core/QuorinSDK.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/ScreensTestSupport.h"
#include "channel/screens/ZQLoginRzView.h"
#include "channel/screens/ZQNoticeVC.h"
#include "channel/screens/ZQPhoneLoginView.h"
#include "channel/screens/ZQPwdLoginView.h"
#include "channel/screens/ZQQuickLoginView.h"
#include "channel/screens/ZQRandomLoginView.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIView+Extension.h"
#include "platform/ui/UIPhotoAlbum.h"
#include "platform/ui/ViewRendering.h"

namespace {

using sandbox::channel::ChannelReply;
using sandbox::channel::Json;
using screens_test::ScreensTest;

struct Failure {
    std::string message, code;
};

class ZQLoginVCTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        server->addAccount("player01", "secret01");
        ZQLoginVC::setSubAccountChoice([this](const std::shared_ptr<ZQLoginVC>&, ZQLoginVC::Chosen chosen) {
            ++choicesShown;
            choose = std::move(chosen);
            auto view = makeView<UIView>(CGRectMake(0, 0, 300, 310));
            view->setBackgroundColor(UIColor::whiteColor());
            return view;
        });
        ZQLoginVC::setHelperHandOver(
            [this](ZQScreens::LoginFailed failed, const std::shared_ptr<LoginResult>& data, bool show) {
                helperFailed = std::move(failed);
                helperData = data;
                helperShown = show;
                ++handOvers;
            });
    }
    void TearDown() override {
        ZQLoginVC::closeForTesting();
        login.reset();
        ZQLoginVC::setSubAccountChoice(nullptr);
        ZQLoginVC::setHelperHandOver(nullptr);
        ScreensTest::TearDown();
    }

    // Opens the screen and lets the card slide in.
    std::shared_ptr<ZQLoginVC> open() {
        ZQLoginVC::loadAlterLoginVCResultSuccessFailed(
            [this](const Value& time, const Value& user, const Value& sign, const Value& rz) {
                successes.push_back({time.description(), user.description(), sign.description(), rz.description()});
            },
            [this](const Value& message, const Value& code) {
                failures.push_back({message.description(), code.description()});
            });
        login = ZQLoginVC::current();
        updateScreen();
        advance(1);
        return login;
    }
    // Shows the tab with the title (the pane scrolls into view).
    void showTab(const std::string& title) {
        auto tapped = tapTitle(title);
        ASSERT_TRUE(tapped) << tapped.reason;
        updateScreen();
    }
    static void setText(const std::shared_ptr<UITextField>& field, const std::string& text) {
        ASSERT_TRUE(field);
        field->setText(Value(text));
    }
    void passTheNotice() {
        waitFor([&] { return noticePage() != nullptr; }, "the notice page");
        if (HasFatalFailure()) return;
        auto tapped = tapOutlet(noticePage(), "closeButtonForTests");
        if (!tapped) tapped = tapTitle("我知道了");
        ASSERT_TRUE(tapped) << tapped.reason;
    }
    std::shared_ptr<ZQNoticeVC> noticePage() const {
        if (!login) return nullptr;
        for (auto& child : login->childViewControllers())
            if (auto notice = std::dynamic_pointer_cast<ZQNoticeVC>(child)) return notice;
        return nullptr;
    }
    static std::shared_ptr<ZQSubViewModel> subAccount() {
        auto model = make<ZQSubViewModel>();
        model->setUsername(Value("player01_sub1"));
        model->setSign(Value("sign-1"));
        model->setLogin_time(Value("1765700000"));
        model->setXiaohao_id(Value(int64_t(7)));
        return model;
    }
    // From an accepted login to the hand-over: the notice passed, the
    // sub-account chosen, the card gone.
    void finishTheRoad() {
        advance(1);  // the post-login chain starts a second after the answer
        ASSERT_NO_FATAL_FAILURE(passTheNotice());
        waitFor([&] { return choose != nullptr; }, "the sub-account choice");
        if (HasFatalFailure()) return;
        choose(subAccount());
        advance(1);
        waitFor([&] { return handOvers > 0; }, "the hand-over to the helper");
    }

    std::shared_ptr<ZQLoginVC> login;
    std::vector<std::vector<std::string>> successes;
    std::vector<Failure> failures;
    ZQLoginVC::Chosen choose;
    int choicesShown = 0, handOvers = 0;
    ZQScreens::LoginFailed helperFailed;
    std::shared_ptr<LoginResult> helperData;
    bool helperShown = false;
};

TEST_F(ZQLoginVCTest, TheCardOpensInAWindowOfItsOwnThatIsNotKey) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(login->keyWindow());
    EXPECT_FALSE(login->keyWindow()->isHidden());
    EXPECT_FALSE(login->keyWindow()->isKeyWindow());
    EXPECT_TRUE(gameWindow->isKeyWindow());
    EXPECT_EQ(login->scrollView()->contentSize(), CGSizeMake(900, 0));
    EXPECT_EQ(login->loginView()->layer()->cornerRadius(), 8);
    EXPECT_TRUE(CGAffineTransformIsIdentity(login->loginView()->transform())) << "the card slid in";
    EXPECT_EQ(login->phoneView()->frame(), CGRectMake(0, 0, 300, 270));
    EXPECT_EQ(login->pwdView()->frame(), CGRectMake(300, 0, 300, 270));
    EXPECT_EQ(login->randomView()->frame(), CGRectMake(600, 0, 300, 270));
    EXPECT_TRUE(server->checkFailures().empty()) << testing::PrintToString(server->checkFailures());
}

TEST_F(ZQLoginVCTest, ASecondOpeningWhileTheCardIsUpIsIgnored) {
    ASSERT_TRUE(open());
    const auto windows = app()->windows().size();
    ZQLoginVC::loadAlterLoginVCResultSuccessFailed(nullptr, nullptr);
    EXPECT_TRUE(log().contains("the login screen is already open"));
    EXPECT_EQ(app()->windows().size(), windows);
    EXPECT_EQ(ZQLoginVC::current(), login);
}

TEST_F(ZQLoginVCTest, TabsSelectTheirPage) {
    ASSERT_TRUE(open());
    ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
    EXPECT_EQ(login->scrollView()->contentOffset().x, 300);
    EXPECT_EQ(login->nowBtn()->tag(), 11);
    EXPECT_EQ(login->indicator()->center().x, login->nowBtn()->center().x);
    ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
    EXPECT_EQ(login->scrollView()->contentOffset().x, 300) << "the selected tab again changes nothing";
    ASSERT_NO_FATAL_FAILURE(showTab("一键注册"));
    EXPECT_EQ(login->scrollView()->contentOffset().x, 600);
    // A swipe that stops between pages: the truncated page.
    login->scrollView()->setContentOffset(CGPointMake(299, 0));
    login->scrollViewDidEndDecelerating(*login->scrollView());
    EXPECT_EQ(login->nowBtn()->tag(), 10);
    EXPECT_EQ(login->scrollView()->contentOffset().x, 0);
}

TEST_F(ZQLoginVCTest, EachPanesChecksRunInOrderAndRefusedInputSendsNothing) {
    struct Case {
        const char* tab;
        int pane;  // 0 phone, 1 password, 2 registration
        const char* first;
        const char* second;
        bool ticked;
        const char* toast;
    };
    const Case cases[] = {
        {"短信登录", 0, "13800138000", "123456", false, "请确认用户协议"},
        {"短信登录", 0, "1380013800", "123456", true, "请检查手机号"},
        {"短信登录", 0, "138001380001", "123456", true, "请检查手机号"},
        {"短信登录", 0, "13800138000", "", true, "输入验证码"},
        {"账号登录", 1, "playr", "secret01", false, "用户名不少于6位"},
        {"账号登录", 1, "player01", "", false, "请输入密码"},
        {"账号登录", 1, "player01", "x", false, "请确认用户协议"},
        {"一键注册", 2, "playr", "abc", false, "请确认用户协议"},
        {"一键注册", 2, "playr", "secret", true, "用户名不少于6位"},
        {"一键注册", 2, "newplayer", "12345", true, "密码不能少于6位"},
    };
    ASSERT_TRUE(open());
    waitForRequests("login/oneRegister");
    const std::shared_ptr<ZQLoginPane> panes[] = {login->phoneView(), login->pwdView(), login->randomView()};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " " + c.first + " / " + c.second);
        advance(10);  // earlier toasts are gone
        ASSERT_FALSE(toastShown(c.toast));
        ASSERT_NO_FATAL_FAILURE(showTab(c.tab));
        auto pane = panes[c.pane];
        setText(pane->firstField(), c.first);
        setText(pane->secondField(), c.second);
        pane->protocolBtn()->setSelected(c.ticked);
        auto tapped = tapOutlet(pane, "loginBtn");
        ASSERT_TRUE(tapped) << tapped.reason;
        EXPECT_TRUE(toastShown(c.toast));
    }
    advance(1);
    for (const char* route : {"Login/telregister", "login/dologin", "login/register"})
        EXPECT_TRUE(server->requestsTo(route).empty()) << route;
    EXPECT_TRUE(failures.empty());
}

TEST_F(ZQLoginVCTest, TheSmsCodeIsAskedForALoginAndTheButtonCountsDown) {
    ASSERT_TRUE(open());
    auto pane = login->phoneView();
    auto button = pane->codeBtn();
    setText(pane->phoneF(), "1380013800");
    ASSERT_TRUE(tapOutlet(pane, "codeBtn"));
    EXPECT_TRUE(toastShown("请检查手机号"));

    setText(pane->phoneF(), "13800138000");
    auto tapped = tapOutlet(pane, "codeBtn");
    ASSERT_TRUE(tapped) << tapped.reason;
    ASSERT_TRUE(tapOutlet(pane, "codeBtn")) << "a second tap while asking is ignored";
    ASSERT_NO_FATAL_FAILURE(waitForToast("验证码已发送"));
    ASSERT_EQ(server->requestsTo("Sdkhome/yzm").size(), 1u);
    const auto asked = server->requestsTo("Sdkhome/yzm")[0].params;
    EXPECT_EQ(asked, (std::map<std::string, std::string>{{"sj", "13800138000"}, {"username", ""}, {"type", "8"}}));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->titleForState(UIControlStateNormal).str(), "剩余30秒");
    advance(1);
    EXPECT_EQ(button->titleForState(UIControlStateNormal).str(), "剩余29秒");
    advance(28);
    EXPECT_EQ(button->titleForState(UIControlStateNormal).str(), "剩余1秒");
    EXPECT_FALSE(button->isEnabled());
    advance(1);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->titleForState(UIControlStateNormal).str(), "重新获取");
}

TEST_F(ZQLoginVCTest, AFailedCodeRequestLeavesTheButtonEnabled) {
    server->setFault("Sdkhome/yzm", sandbox::channel::Fault::Status500);
    ASSERT_TRUE(open());
    auto pane = login->phoneView();
    setText(pane->phoneF(), "13800138000");
    ASSERT_TRUE(tapOutlet(pane, "codeBtn"));
    ASSERT_NO_FATAL_FAILURE(waitForToast("服务器错误"));
    EXPECT_TRUE(pane->codeBtn()->isEnabled());
    EXPECT_EQ(pane->codeBtn()->titleForState(UIControlStateNormal).str(), "获取验证码");
    EXPECT_FALSE(pane->isAskingForCode());
}

TEST_F(ZQLoginVCTest, ThePhoneRoadReportsTheChosenSubAccount) {
    ASSERT_TRUE(open());
    auto pane = login->phoneView();
    ASSERT_TRUE(typeIntoOutlet(pane, "phoneF", "13800138000"));
    ASSERT_TRUE(tapOutlet(pane, "codeBtn"));
    waitFor([&] { return !server->smsCodeFor("13800138000", "8").empty(); }, "the SMS code");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(typeIntoOutlet(pane, "codeF", server->smsCodeFor("13800138000", "8")));
    pane->endEditing(true);
    advance(0.5);  // the keyboard goes
    auto before = hudsOver(login->loginView());
    auto tapped = tapOutlet(pane, "loginBtn");
    ASSERT_TRUE(tapped) << tapped.reason;
    ASSERT_NO_FATAL_FAILURE(waitForHUD(login->loginView(), before));
    waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
    ASSERT_FALSE(HasFatalFailure());
    auto vale = ShareVale::sharedInstance();
    EXPECT_EQ(vale->userName().description(), "13800138000");
    EXPECT_EQ(vale->loginStyle(), 1u);
    EXPECT_FALSE(vale->sid().description().empty());

    ASSERT_NO_FATAL_FAILURE(finishTheRoad());
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0][0], "1765700000");
    EXPECT_EQ(successes[0][1], "player01_sub1");
    EXPECT_EQ(successes[0][2], "sign-1");
    EXPECT_EQ(vale->subUserName().description(), "player01_sub1");
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ZQLoginVC::current(), nullptr) << "the window is dropped";
    EXPECT_TRUE(helperShown);
    EXPECT_EQ(helperData, login->loginData());
    EXPECT_TRUE(server->checkFailures().empty()) << testing::PrintToString(server->checkFailures());
}

TEST_F(ZQLoginVCTest, ThePasswordRoadStoresTheAccountAndKeepsThePasswordOutOfTheLog) {
    ASSERT_TRUE(open());
    ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
    auto pane = login->pwdView();
    setText(pane->nameF(), "player01");
    setText(pane->pwdF(), "secret01");
    ASSERT_TRUE(tapOutlet(pane, "loginBtn"));
    waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
    ASSERT_FALSE(HasFatalFailure());
    auto vale = ShareVale::sharedInstance();
    EXPECT_EQ(vale->userName().description(), "player01");
    EXPECT_EQ(vale->passWord().description(), "secret01");
    ASSERT_NO_FATAL_FAILURE(finishTheRoad());
    EXPECT_EQ(successes.size(), 1u);
    EXPECT_FALSE(log().contains("secret01"));
}

TEST_F(ZQLoginVCTest, RefusedLoginsReachTheFailureBlockAndTheCardStays) {
    struct Case {
        long long z;
        const char* message;
        const char* code;
    };
    const Case refusals[] = {
        {0, "用户名或密码错误", "0"}, {-8, "账号异常", "-1"},   {-9, "账号已注销", "-1"},
        {-10, "账号已冻结", "-1"},    {-3, "账号已锁定", "-3"},
    };
    ASSERT_TRUE(open());
    ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
    auto pane = login->pwdView();
    setText(pane->nameF(), "player01");
    setText(pane->pwdF(), "secret01");
    for (const auto& r : refusals) {
        server->enqueue("login/dologin",
                        ChannelReply::coded(Json::object({{"z", Json::number(r.z)}, {"x", Json::string(r.message)}})));
        const size_t before = failures.size();
        ASSERT_TRUE(tapOutlet(pane, "loginBtn"));
        waitFor([&] { return failures.size() > before; }, std::string("the refusal ") + r.message);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(failures.back().message, r.message);
        EXPECT_EQ(failures.back().code, r.code) << r.message;
        EXPECT_TRUE(toastShown(r.message));
        EXPECT_FALSE(login->isBusy());
        advance(5);
    }
    server->setFault("login/dologin", sandbox::channel::Fault::Status500);
    ASSERT_TRUE(tapOutlet(pane, "loginBtn"));
    waitFor([&] { return failures.size() == std::size(refusals) + 1; }, "the transport failure");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(failures.back().message, "服务器错误");
    EXPECT_EQ(failures.back().code, "501");
    EXPECT_EQ(ZQLoginVC::current(), login) << "the card stays";
    EXPECT_TRUE(successes.empty());
}

TEST_F(ZQLoginVCTest, TheStoredAccountSignsInByItselfOnlyAfterALogin) {
    auto vale = ShareVale::sharedInstance();
    vale->setUserName(Value("player01"));
    vale->setPassWord(Value("secret01"));
    vale->setLoginStyle(2);
    ASSERT_TRUE(open());
    advance(1);
    EXPECT_TRUE(server->requestsTo("login/dologin").empty()) << "after a logout nothing starts by itself";
    ZQLoginVC::closeForTesting();
    ASSERT_EQ(ZQLoginVC::current(), nullptr);

    vale->setLoginStyle(1);
    ASSERT_TRUE(open());
    waitForRequests("login/dologin");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(server->requestsTo("login/dologin")[0].params.at("z"), "player01");
}

TEST_F(ZQLoginVCTest, TheNoticeIsShownAtEveryLoginOrOncePerId) {
    struct Case {
        std::optional<std::string> content;
        int status;
        const char* id;
        const char* storedBefore;
        bool shown;
        const char* storedAfter;
    };
    const Case cases[] = {
        {"每次都显示", 1, "5", "5", true, "5"},
        {"只显示一次", 0, "5", "5", false, "5"},
        {"新的公告", 0, "6", "5", true, "6"},
        {std::nullopt, 1, "7", "5", false, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.shown ? " shown" : " skipped"));
        server->setNotice(sandbox::channel::Notice{c.content, c.status, c.id});
        ShareVale::sharedInstance()->setNoticeId(Value(c.storedBefore));
        ShareVale::sharedInstance()->setLoginStyle(2);
        choose = nullptr;
        ASSERT_TRUE(open());
        ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
        setText(login->pwdView()->nameF(), "player01");
        setText(login->pwdView()->pwdF(), "secret01");
        ASSERT_TRUE(tapOutlet(login->pwdView(), "loginBtn"));
        waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
        ASSERT_FALSE(HasFatalFailure());
        advance(1);
        waitFor([&] { return noticePage() != nullptr || choose != nullptr; }, "the notice or the choice");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(noticePage() != nullptr, c.shown);
        if (auto page = noticePage()) {
            EXPECT_EQ(page->textView()->text().description(), *c.content);
        }
        EXPECT_EQ(ShareVale::sharedInstance()->noticeId().description(), c.storedAfter);
        if (noticePage()) {
            ASSERT_NO_FATAL_FAILURE(passTheNotice());
        }
        EXPECT_FALSE(noticePage());
        EXPECT_TRUE(choose) << "the choice follows";
        EXPECT_FALSE(login->loginView()->isHidden());
        choose(subAccount());
        advance(1);
        waitFor([&] { return ZQLoginVC::current() == nullptr; }, "the window to go");
        ASSERT_FALSE(HasFatalFailure());
    }
}

TEST_F(ZQLoginVCTest, AFailedNoticeFetchGoesOnToTheChoiceSilently) {
    server->setFault("Sdkmsg/getmsg", sandbox::channel::Fault::Status500);
    ASSERT_TRUE(open());
    ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
    setText(login->pwdView()->nameF(), "player01");
    setText(login->pwdView()->pwdF(), "secret01");
    ASSERT_TRUE(tapOutlet(login->pwdView(), "loginBtn"));
    waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
    ASSERT_FALSE(HasFatalFailure());
    advance(1);
    waitFor([&] { return choose != nullptr; }, "the sub-account choice");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(noticePage());
    EXPECT_FALSE(toastShown("服务器错误"));
    EXPECT_FALSE(login->loginView()->isHidden());
    EXPECT_TRUE(failures.empty());
}

TEST_F(ZQLoginVCTest, ARealNameFormOnACoverClosesWithItsCoverAndRunsNoBlock) {
    auto form = std::dynamic_pointer_cast<ZQLoginRzView>(UIView_Extension::ViewFromXib(ZQLoginRzView::staticClass()));
    ASSERT_TRUE(form);
    int finished = 0;
    form->setRzBlock([&] { ++finished; });
    form->setIsShowCover(true);
    auto cover = makeView<UIView>(gameWindow->bounds());
    cover->addSubview(form);
    gameWindow->addSubview(cover);
    form->nameF()->setText(Value("张三"));
    form->doClose();
    EXPECT_FALSE(cover->superview());
    EXPECT_FALSE(form->superview());
    EXPECT_EQ(form->nameF()->text().description(), "");
    EXPECT_EQ(finished, 0);
}

TEST_F(ZQLoginVCTest, ForcedRealNameHasNoWayOutButASuccessfulCheck) {
    server->setRealName("player01", sandbox::channel::RealName::Forced);
    ASSERT_TRUE(open());
    ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
    setText(login->pwdView()->nameF(), "player01");
    setText(login->pwdView()->pwdF(), "secret01");
    ASSERT_TRUE(tapOutlet(login->pwdView(), "loginBtn"));
    waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
    ASSERT_FALSE(HasFatalFailure());
    advance(1);
    auto form = login->rzView();
    ASSERT_EQ(form->superview(), login->loginView());
    EXPECT_TRUE(form->closeBtn()->isHidden());
    updateScreen();
    // The commit button takes the whole row the hidden close button leaves.
    auto commit = form->rzBtnLeft()->firstItem();
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->frame(), CGRectMake(15, 230, 270, 42));

    ASSERT_TRUE(tapTitle("提交认证"));
    EXPECT_TRUE(toastShown("请输入姓名"));
    setText(form->nameF(), "张三");
    setText(form->codeF(), "12345");
    ASSERT_TRUE(tapTitle("提交认证"));
    ASSERT_NO_FATAL_FAILURE(waitForToast("身份证号码有误"));
    EXPECT_EQ(form->superview(), login->loginView()) << "the form stays";
    setText(form->codeF(), "11010519491231002X");
    ASSERT_TRUE(tapTitle("提交认证"));
    ASSERT_NO_FATAL_FAILURE(finishTheRoad());
    EXPECT_FALSE(form->superview());
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0][3], "1") << "the status after the check";
}

TEST_F(ZQLoginVCTest, OptionalRealNameMayBeClosed) {
    server->setRealName("player01", sandbox::channel::RealName::Optional);
    ASSERT_TRUE(open());
    ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
    setText(login->pwdView()->nameF(), "player01");
    setText(login->pwdView()->pwdF(), "secret01");
    ASSERT_TRUE(tapOutlet(login->pwdView(), "loginBtn"));
    waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
    ASSERT_FALSE(HasFatalFailure());
    advance(1);
    auto form = login->rzView();
    ASSERT_EQ(form->superview(), login->loginView());
    EXPECT_FALSE(form->closeBtn()->isHidden());
    const std::string status = login->loginData()->rzStatus().description();
    updateScreen();
    // Close and commit share the row.
    auto commit = form->rzBtnLeft()->firstItem();
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->frame(), CGRectMake(157.5, 230, 127.5, 42));
    EXPECT_EQ(form->closeBtn()->frame(), CGRectMake(15, 230, 127.5, 42));
    ASSERT_TRUE(tapOutlet(form, "closeBtn"));
    EXPECT_TRUE(server->requestsTo("login/idcheck").empty());
    ASSERT_NO_FATAL_FAILURE(passTheNotice());
    waitFor([&] { return choose != nullptr; }, "the sub-account choice");
    ASSERT_FALSE(HasFatalFailure());
    choose(subAccount());
    advance(1);
    waitFor([&] { return !successes.empty(); }, "the success block");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(successes[0][3], status) << "as the server sent it";
}

TEST_F(ZQLoginVCTest, ARegistrationIsPicturedInTheAlbumAndThenSignsIn) {
    server->setOneTapNames({"qr123456"});
    UIPhotoAlbum::setAuthorizationStatus(UIPhotoAlbumAuthorizationAuthorized);
    ASSERT_TRUE(open());
    auto pane = login->randomView();
    waitFor([&] { return pane->nameF()->text().description() == "qr123456"; }, "the offered name");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(showTab("一键注册"));
    setText(pane->pwdF(), "newpass1");
    ASSERT_TRUE(tapOutlet(pane, "loginBtn"));
    ASSERT_NO_FATAL_FAILURE(waitForToast("注册成功，已截图"));
    EXPECT_EQ(UIPhotoAlbum::savedPhotoPaths().size(), 1u);
    EXPECT_TRUE(server->requestsTo("login/dologin").empty()) << "a second later";
    advance(1);
    waitForRequests("login/dologin");
    ASSERT_FALSE(HasFatalFailure());
    const auto params = server->requestsTo("login/dologin")[0].params;
    EXPECT_EQ(params.at("z"), "qr123456");
    EXPECT_EQ(params.at("b"), "newpass1");
}

TEST_F(ZQLoginVCTest, TheBoxPaneOpensTheBoxPageWithoutTheApp) {
    ASSERT_TRUE(open());
    auto router = std::make_shared<UIRecordingURLRouter>();
    app()->setURLRouter(router);
    login->quickView()->doBtnClick();
    ASSERT_EQ(router->asked().size(), 1u);
    EXPECT_EQ(router->asked()[0].description(), "tavoBox://quickLogin&77");
    ASSERT_EQ(router->opened().size(), 1u);
    EXPECT_EQ(router->opened()[0].description(),
              server->baseURL() + "/dazidid/welcome/box?ag=" + ShareVale::sharedInstance()->chanelid().description());
}

// A phone where the box app is installed: it is asked and opened, nothing more.
class BoxAppRouter : public UIApplicationURLRouter {
public:
    std::vector<std::string> opened;
    bool canOpenURL(const Value& url) override { return url.description().rfind("tavoBox://", 0) == 0; }
    bool openURL(const Value& url, const Value&) override {
        opened.push_back(url.description());
        return true;
    }
};

TEST_F(ZQLoginVCTest, TheBoxAppsAnswerSignsInOnlyWhenThePaneAskedForIt) {
    ASSERT_TRUE(open());
    auto router = std::make_shared<BoxAppRouter>();
    app()->setURLRouter(router);
    auto vale = ShareVale::sharedInstance();
    auto answer = [](const std::string& name, const std::string& pwd) {
        QuorinSDK::applicationOpenURLOptions(
            Value(), Value::url("QuorinAmbrePayScheme77://QUO_QUICK&" + name + "&" + pwd), Value());
    };
    // Unasked: dropped, nothing sent or stored.
    answer("planted", "plantedpw");
    login->quickView()->doBtnClick();
    EXPECT_EQ(router->opened, std::vector<std::string>{"tavoBox://quickLogin&77"});
    advance(1);
    EXPECT_TRUE(server->requestsTo("login/dologin").empty());
    EXPECT_NE(vale->userName().description(), "planted");

    // Asked: signs in with the answer; it is stored once the login succeeds.
    answer("player01", "secret01");
    waitForRequests("login/dologin");
    ASSERT_FALSE(HasFatalFailure());
    const auto params = server->requestsTo("login/dologin")[0].params;
    EXPECT_EQ(params.at("z"), "player01");
    EXPECT_EQ(params.at("b"), "secret01");
    waitFor([&] { return vale->passWord().description() == "secret01"; }, "the account stored after the login");
    // A second answer to the same request is not taken.
    answer("player01", "secret01");
    advance(1);
    EXPECT_EQ(server->requestsTo("login/dologin").size(), 1u);
}

TEST_F(ZQLoginVCTest, AToastWhileTheCardIsUpIsDrawnAboveIt) {
    ASSERT_TRUE(open());
    DUVMessage::showMessage(Value("网络不稳定"));
    std::shared_ptr<UIView> box;
    for (auto& view : login->keyWindow()->subviews())
        for (auto& sub : view->subviews())
            if (auto label = std::dynamic_pointer_cast<UILabel>(sub);
                label && label->text().description() == "网络不稳定")
                box = view;
    ASSERT_TRUE(box) << "the toast is on the login window";
    updateScreen();
    auto picture = renderScreenToContext(2);
    const CGRect frame = box->convertRectToView(box->bounds(), nullptr);
    // Inside the toast's dark box, off its text, where the white card lies beneath.
    const CGPoint probe = CGPointMake(frame.origin.x + 3, frame.origin.y + 3);
    const CGRect card = login->loginView()->convertRectToView(login->loginView()->bounds(), nullptr);
    ASSERT_TRUE(CGRectContainsPoint(card, probe));
    EXPECT_TRUE(near(pixelAt(picture, probe.x, probe.y), 0x000000FF, 40))
        << std::hex << pixelAt(picture, probe.x, probe.y);
}

}  // namespace
