// The login screen against the channel fake: the panes' checks, the SMS code
// and its count-down, each login road to the success block through the
// notice and the sub-account choice (a recording double here), refusals and
// their codes, auto login, the real-name form, registration with its
// picture, the box-app pane, and one screen at a time.
#include "channel/screens/ZQLoginVC.h"

#include <gtest/gtest.h>

#include "channel/core/QuorinSDK.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ScreensTestSupport.h"
#include "channel/screens/ZQLoginRzView.h"
#include "channel/screens/ZQNoticeVC.h"
#include "channel/screens/ZQPhoneLoginView.h"
#include "channel/screens/ZQPwdLoginView.h"
#include "channel/screens/ZQQuickLoginView.h"
#include "channel/screens/ZQRandomLoginView.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIView+Extension.h"
#include "platform/graphics/UIGraphics.h"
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
        DUVHelperBtn::resetSharedForTesting();
        server->addAccount("player01", "secret01");
        ZQLoginVC::setSubAccountChoice([this](const std::shared_ptr<ZQLoginVC>&, ZQLoginVC::Chosen chosen) {
            ++choicesShown;
            choose = std::move(chosen);
            auto view = makeView<UIView>(CGRectMake(0, 0, 300, 310));
            view->setBackgroundColor(UIColor::whiteColor());
            return view;
        });
        ZQLoginVC::setHelperHandOver([this](ZQScreens::LoginFailed failed, const std::shared_ptr<LoginResult>& data) {
            helperFailed = std::move(failed);
            helperData = data;
            ++handOvers;
        });
    }
    void TearDown() override {
        ZQLoginVC::closeForTesting();
        login.reset();
        ZQLoginVC::setSubAccountChoice(nullptr);
        ZQLoginVC::setHelperHandOver(nullptr);
        DUVHelperBtn::resetSharedForTesting();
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

    // A picture drawn into a context of its size in pixels (points = pixels / 2).
    static CGContextRef contextOf(const std::shared_ptr<UIImage>& image) {
        const CGSize pixels = CGSizeMake(image->CGImage()->width(), image->CGImage()->height());
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(pixels.width / 2, pixels.height / 2), true, 2);
        image->drawInRect(CGRectMake(0, 0, pixels.width / 2, pixels.height / 2));
        CGContextRef context = UIGraphicsGetCurrentContext();
        UIGraphicsEndImageContext();
        return context;
    }
    // Signs in on the password pane and waits for the answer.
    void signInByPassword(const char* name = "player01", const char* password = "secret01") {
        ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
        setText(login->pwdView()->nameF(), name);
        setText(login->pwdView()->pwdF(), password);
        ASSERT_TRUE(tapOutlet(login->pwdView(), "loginBtn"));
        waitFor([&] { return login->loginData() != nullptr; }, "the login answer");
    }
    // From the accepted login to the moment the success block has run: the
    // card slid out, the window only starting to fade.
    void chooseAndStopAtTheSuccess() {
        advance(1);
        ASSERT_NO_FATAL_FAILURE(passTheNotice());
        waitFor([&] { return choose != nullptr; }, "the sub-account choice");
        if (HasFatalFailure()) return;
        choose(subAccount());
        waitFor(
            [&] {
                advance(0.05);
                return !successes.empty();
            },
            "the success block");
    }

    std::shared_ptr<ZQLoginVC> login;
    std::vector<std::vector<std::string>> successes;
    std::vector<Failure> failures;
    ZQLoginVC::Chosen choose;
    int choicesShown = 0, handOvers = 0;
    ZQScreens::LoginFailed helperFailed;
    std::shared_ptr<LoginResult> helperData;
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

// Every opening ends in one of its blocks: one that opens no card says so
// at once ("-10"), so its caller does not wait for a card for ever.
TEST_F(ZQLoginVCTest, AnOpeningThatOpensNoCardFailsWithMinusTen) {
    ASSERT_TRUE(open());
    const auto windows = app()->windows().size();
    std::vector<Failure> second;
    ZQLoginVC::loadAlterLoginVCResultSuccessFailed(nullptr, [&](const Value& message, const Value& code) {
        second.push_back({message.str(), code.str()});
    });
    EXPECT_TRUE(log().contains("the login screen is already open"));
    EXPECT_EQ(app()->windows().size(), windows);
    EXPECT_EQ(ZQLoginVC::current(), login);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].code, "-10");
    EXPECT_TRUE(failures.empty()) << "the open card's own blocks are not called";
    ZQLoginVC::closeForTesting();
    login.reset();

    // The scene cannot be loaded: no card, and the failure block says so.
    std::filesystem::remove(sdkBundlePath() + "/ZQUserShow.storyboard");
    ZQLoginVC::loadAlterLoginVCResultSuccessFailed(
        [&](const Value&, const Value&, const Value&, const Value&) { ADD_FAILURE() << "no success without a card"; },
        [&](const Value& message, const Value& code) {
            second.push_back({message.str(), code.str()});
        });
    EXPECT_EQ(ZQLoginVC::current(), nullptr);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].code, "-10");
    EXPECT_EQ(second[1].message, "登录界面无法打开");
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
    // A glide that ends between panes (a finger stopped it) waits for the
    // panes to settle on one: the tab stays.
    login->scrollView()->setContentOffset(CGPointMake(299, 0));
    login->scrollViewDidEndDecelerating(*login->scrollView());
    EXPECT_EQ(login->nowBtn()->tag(), 12);
    EXPECT_EQ(login->scrollView()->contentOffset().x, 299);
}

// The panes flicked back from the password pane toward the phone pane, and
// a finger put on them while they glide: when it lifts they settle on the
// pane nearest to where they stopped, and its tab is the one lit.
TEST_F(ZQLoginVCTest, PanesStoppedByAFingerSettleOnTheNearestPaneWithItsTab) {
    struct Case {
        const char* name;
        CGFloat tappedAbove;  // the tap once the offset is no more than this
        CGFloat rests;
        int64_t tab;
    };
    const Case cases[] = {
        {"stopped nearer the pane it left", 260, 300, 11},
        {"stopped past halfway", 120, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open());
        ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
        advance(1);
        auto scroll = login->scrollView();
        ASSERT_EQ(scroll->contentOffset().x, 300);
        const CGRect b = scroll->bounds();
        const CGFloat y = b.origin.y + 20, from = b.origin.x + 60;
        ASSERT_TRUE(driver().drag(scroll, {CGPointMake(from, y), CGPointMake(from + 30, y)}, 0.03))
            << driver().lastFailure();
        for (int i = 0; i < 100 && scroll->contentOffset().x > c.tappedAbove; ++i) advance(0.005);
        const CGFloat stoppedNear = scroll->contentOffset().x;
        ASSERT_GT(stoppedNear, 0) << "the glide ended before the tap";
        ASSERT_TRUE(driver().tapAt(scroll->convertPointToView(CGPointMake(b.origin.x + 150, y), nullptr)))
            << driver().lastFailure();
        advance(1);
        SCOPED_TRACE("tapped at x " + std::to_string(stoppedNear));
        EXPECT_EQ(scroll->contentOffset().x, c.rests);
        EXPECT_EQ(login->nowBtn()->tag(), c.tab);
        EXPECT_EQ(login->indicator()->center().x, login->nowBtn()->center().x);
        ZQLoginVC::closeForTesting();
        login.reset();
        advance(1);
    }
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
    EXPECT_FALSE(DUVHelperBtn::shared()->isHidden()) << "the helper button shows once the window is gone";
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
    ASSERT_EQ(UIPhotoAlbum::savedPhotoPaths().size(), 1u);
    // The picture is the screen as the player saw it: the card over the
    // dimmed game, at the screen's size and scale.
    auto photo = UIImage::imageWithContentsOfFile(UIPhotoAlbum::savedPhotoPaths()[0]);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->CGImage()->width(), size_t(kLongSide * 2));
    EXPECT_EQ(photo->CGImage()->height(), size_t(kShortSide * 2));
    const CGRect card = login->loginView()->convertRectToView(login->loginView()->bounds(), nullptr);
    auto screen = renderScreenToContext(2);
    auto pictured = contextOf(photo);
    for (const CGPoint probe :
         {CGPointMake(CGRectGetMinX(card) + 20, CGRectGetMinY(card) + 20),
          CGPointMake(CGRectGetMaxX(card) - 20, CGRectGetMaxY(card) - 20),
          CGPointMake(CGRectGetMinX(card) / 2, CGRectGetMidY(card)), CGPointMake(CGRectGetMaxX(card) + 10, 10)}) {
        EXPECT_TRUE(near(pixelAt(pictured, probe.x, probe.y), pixelAt(screen, probe.x, probe.y), 6))
            << probe.x << "," << probe.y << ": " << std::hex << pixelAt(pictured, probe.x, probe.y) << " on the screen "
            << pixelAt(screen, probe.x, probe.y);
    }
    EXPECT_FALSE(near(pixelAt(pictured, CGRectGetMinX(card) + 20, CGRectGetMinY(card) + 20),
                      pixelAt(pictured, CGRectGetMinX(card) / 2, CGRectGetMidY(card)), 6))
        << "the card stands out from the game";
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

// A card that reported its success is closing: a login the game asks for
// while its window fades (a logout and a new login, say) opens a new card
// instead of being refused for ever. The helper button already has the
// login's blocks and its report by then.
TEST_F(ZQLoginVCTest, ALoginAskedForWhileTheCardFadesOpensANewCard) {
    ASSERT_TRUE(open());
    ASSERT_NO_FATAL_FAILURE(signInByPassword());
    ASSERT_NO_FATAL_FAILURE(chooseAndStopAtTheSuccess());
    auto fading = login;
    ASSERT_TRUE(fading->keyWindow());
    EXPECT_FALSE(fading->keyWindow()->isHidden()) << "the window still fades";
    EXPECT_EQ(handOvers, 1) << "the helper button was handed the login before the fade";
    EXPECT_EQ(ZQLoginVC::current(), nullptr) << "a closing card is no longer open";

    std::vector<Failure> second;
    ZQLoginVC::loadAlterLoginVCResultSuccessFailed(nullptr, [&](const Value& message, const Value& code) {
        second.push_back({message.str(), code.str()});
    });
    auto next = ZQLoginVC::current();
    ASSERT_TRUE(next) << "a new card opened";
    EXPECT_NE(next, fading);
    EXPECT_TRUE(second.empty());
    advance(1);
    EXPECT_EQ(fading->keyWindow(), nullptr) << "the old window is gone";
    ASSERT_TRUE(next->keyWindow());
    EXPECT_FALSE(next->keyWindow()->isHidden());
    EXPECT_EQ(ZQLoginVC::current(), next);
    login = next;
}

// The card's progress overlay covers the button while a request is in flight;
// the card itself must also refuse a second request then. The test lets the
// overlay pass touches, so the second tap reaches the button itself.
TEST_F(ZQLoginVCTest, ADoubleTapOnLoginOrRegisterSendsOneRequest) {
    server->setOneTapNames({"qr123456"});
    UIPhotoAlbum::setAuthorizationStatus(UIPhotoAlbumAuthorizationDenied);
    ASSERT_TRUE(open());
    // Both refusals are still in flight at the second tap: held for seconds,
    // as a loaded machine may take a while between the two taps.
    auto refusal = [](const char* text) {
        auto reply = ChannelReply::coded(Json::object({{"z", Json::number(0)}, {"d", Json::string(text)}}));
        reply.delay = std::chrono::milliseconds(3000);
        return reply;
    };
    auto tapTwice = [&](const std::shared_ptr<NSObject>& pane) {
        ASSERT_TRUE(tapOutlet(pane, "loginBtn"));
        auto hud = hudOver(login->loginView());
        ASSERT_TRUE(hud) << "the overlay covers the card";
        EXPECT_FALSE(driver().reach(outlet(pane, "loginBtn"))) << "the overlay takes the second tap";
        hud->setUserInteractionEnabled(false);
        ASSERT_TRUE(tapOutlet(pane, "loginBtn")) << "the second tap reaches the button";
    };

    ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
    setText(login->pwdView()->nameF(), "player01");
    setText(login->pwdView()->pwdF(), "wrongpw1");
    login->pwdView()->protocolBtn()->setSelected(true);
    server->enqueue("login/dologin", refusal("密码错误"));
    ASSERT_NO_FATAL_FAILURE(tapTwice(login->pwdView()));
    waitFor([&] { return failures.size() == 1; }, "the refusal");
    ASSERT_FALSE(HasFatalFailure());
    advance(1);
    waitForCallsDelivered();
    EXPECT_EQ(server->requestsTo("login/dologin").size(), 1u);
    EXPECT_EQ(failures.size(), 1u);

    auto pane = login->randomView();
    waitFor([&] { return pane->nameF()->text().description() == "qr123456"; }, "the offered name");
    ASSERT_NO_FATAL_FAILURE(showTab("一键注册"));
    setText(pane->pwdF(), "newpass1");
    server->enqueue("login/register", refusal("注册太频繁"));
    ASSERT_NO_FATAL_FAILURE(tapTwice(pane));
    waitFor([&] { return failures.size() == 2; }, "the refused registration");
    ASSERT_FALSE(HasFatalFailure());
    waitForCallsDelivered();
    EXPECT_EQ(server->requestsTo("login/register").size(), 1u);
    EXPECT_EQ(failures.size(), 2u);
}

// A refused registration passes the server's "d" with "-8"; one that cannot
// reach the server "服务器错误" with "-8". The card stays for another try.
TEST_F(ZQLoginVCTest, ARefusedOrFailedRegistrationReportsMinusEight) {
    server->setOneTapNames({"qr123456"});
    ASSERT_TRUE(open());
    auto pane = login->randomView();
    waitFor([&] { return pane->nameF()->text().description() == "qr123456"; }, "the offered name");
    ASSERT_NO_FATAL_FAILURE(showTab("一键注册"));
    setText(pane->pwdF(), "newpass1");
    server->enqueue("login/register",
                    ChannelReply::coded(Json::object({{"z", Json::number(0)}, {"d", Json::string("用户名已存在")}})));
    ASSERT_TRUE(tapOutlet(pane, "loginBtn"));
    waitFor([&] { return failures.size() == 1; }, "the refusal");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(failures[0].message, "用户名已存在");
    EXPECT_EQ(failures[0].code, "-8");
    EXPECT_TRUE(toastShown("用户名已存在"));
    EXPECT_FALSE(login->isBusy());

    advance(5);
    server->setFault("login/register", sandbox::channel::Fault::Status500);
    ASSERT_TRUE(tapOutlet(pane, "loginBtn"));
    waitFor([&] { return failures.size() == 2; }, "the transport failure");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(failures[1].message, "服务器错误");
    EXPECT_EQ(failures[1].code, "-8");
    EXPECT_TRUE(toastShown("服务器错误"));
    EXPECT_TRUE(UIPhotoAlbum::savedPhotoPaths().empty());
    EXPECT_TRUE(server->requestsTo("login/dologin").empty());
    EXPECT_EQ(ZQLoginVC::current(), login) << "the card stays";
}

// Without the album's permission the picture is not saved: the new account
// signs in at once, without the toast.
TEST_F(ZQLoginVCTest, ARegistrationWhosePictureCannotBeSavedSignsInAtOnce) {
    server->setOneTapNames({"qr123456"});
    UIPhotoAlbum::setAuthorizationStatus(UIPhotoAlbumAuthorizationDenied);
    ASSERT_TRUE(open());
    auto pane = login->randomView();
    waitFor([&] { return pane->nameF()->text().description() == "qr123456"; }, "the offered name");
    ASSERT_NO_FATAL_FAILURE(showTab("一键注册"));
    setText(pane->pwdF(), "newpass1");
    ASSERT_TRUE(tapOutlet(pane, "loginBtn"));
    waitForRequests("login/dologin");  // no second's wait: the clock does not move
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(server->requestsTo("login/dologin")[0].params.at("z"), "qr123456");
    EXPECT_TRUE(UIPhotoAlbum::savedPhotoPaths().empty());
    EXPECT_FALSE(toastShown("注册成功，已截图"));
    EXPECT_TRUE(failures.empty());
}

// Each pane's two agreement links open their page over the card, the
// navigation bar shown while it is on top and hidden again on the way back.
TEST_F(ZQLoginVCTest, TheAgreementLinksOpenTheirPagesOverTheCard) {
    ASSERT_TRUE(open());
    const std::string base = ZQRouteTable::apiBase();
    struct Case {
        const char* tab;
        int pane;      // 0 phone, 1 password, 2 registration
        int64_t link;  // the link's tag: 10 the user agreement, 11 the privacy policy
        const char* title;
        std::string url;
    } cases[] = {
        {"短信登录", 0, 10, "用户协议", base + "Agreement/xieyi"},
        {"账号登录", 1, 11, "隐私协议", base + "User/yinsi"},
        {"一键注册", 2, 10, "用户协议", base + "Agreement/xieyi"},
    };
    const std::shared_ptr<ZQLoginPane> panes[] = {login->phoneView(), login->pwdView(), login->randomView()};
    auto navigation = login->navigationController();
    ASSERT_TRUE(navigation);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " " + c.title);
        ASSERT_NO_FATAL_FAILURE(showTab(c.tab));
        const size_t before = userCenter->webPages.size();
        auto link = panes[c.pane]->viewWithTag(c.link);
        ASSERT_TRUE(link);
        auto tapped = driver().tap(link);
        ASSERT_TRUE(tapped) << tapped.reason;
        advance(1);
        updateScreen();
        ASSERT_EQ(userCenter->webPages.size(), before + 1);
        const auto& page = userCenter->webPages.back();
        EXPECT_EQ(page.name.description(), c.title);
        EXPECT_EQ(page.url.description(), c.url);
        EXPECT_TRUE(page.isShowSuperVc);
        EXPECT_EQ(navigation->topViewController(), page.page);
        EXPECT_FALSE(navigation->isNavigationBarHidden());
        navigation->popViewControllerAnimated(true);
        advance(1);
        updateScreen();
        EXPECT_EQ(navigation->topViewController(), login);
        EXPECT_TRUE(navigation->isNavigationBarHidden());
    }
}

TEST_F(ZQLoginVCTest, ForgottenPasswordPutsItsFormOnTheCard) {
    ASSERT_TRUE(open());
    ASSERT_NO_FATAL_FAILURE(showTab("账号登录"));
    auto tapped = tapTitle("忘记密码?");
    ASSERT_TRUE(tapped) << tapped.reason;
    updateScreen();
    auto form = login->pwdView()->forgetView();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->className(), "ZQSuForgetView");
    EXPECT_EQ(form->superview(), login->loginView());
    EXPECT_EQ(form->frame(), CGRectMake(0, 0, 300, 310));
    EXPECT_TRUE(driver().reach(form)) << "the form lies on top of the panes";
}

// The box app answers while the stored account's own login is still out:
// its answer waits, and signs in once that login is refused.
TEST_F(ZQLoginVCTest, TheBoxAppsAnswerWaitsForALoginInFlight) {
    server->addAccount("player02", "secret02");
    auto vale = ShareVale::sharedInstance();
    vale->setUserName(Value("player01"));
    vale->setPassWord(Value("stalepw1"));
    vale->setLoginStyle(1);
    server->enqueue("login/dologin", [] {
        auto reply = ChannelReply::coded(Json::object({{"z", Json::number(0)}, {"x", Json::string("密码错误")}}));
        // Held for seconds: still out once the page has opened on a loaded machine.
        reply.delay = sandbox::kMaxDelay;
        return reply;
    }());
    ASSERT_TRUE(open());  // the stored account signs in by itself
    ASSERT_TRUE(login->isBusy());
    auto router = std::make_shared<BoxAppRouter>();
    app()->setURLRouter(router);
    login->quickView()->doBtnClick();
    QuorinSDK::applicationOpenURLOptions(Value(), Value::url("QuorinAmbrePayScheme77://QUO_QUICK&player02&secret02"),
                                         Value());
    waitForRequests("login/dologin", 2);
    ASSERT_FALSE(HasFatalFailure());
    const auto requests = server->requestsTo("login/dologin");
    EXPECT_EQ(requests[0].params.at("z"), "player01");
    EXPECT_EQ(requests[1].params.at("z"), "player02");
    EXPECT_EQ(requests[1].params.at("b"), "secret02");
    waitFor([&] { return vale->userName().description() == "player02"; }, "the box app's account signed in");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "密码错误");
}

}  // namespace
