// The account forms against the fake: bind, unbind, forgotten password and
// the real-name form, each with its checks (nothing sent when refused), its
// SMS code and count-down, its server road and how it closes.
#include "channel/screens/ZQSuFormView.h"

#include <gtest/gtest.h>

#include "channel/core/ShareVale.h"
#include "channel/screens/ScreensTestSupport.h"
#include "channel/screens/ZQSuBangView.h"
#include "channel/screens/ZQSuForgetView.h"
#include "channel/screens/ZQSuJieView.h"
#include "channel/screens/ZQSuRzView.h"
#include "channel/views/UIView+Extension.h"
#include "uikit/widgets/ZQCountDownButton.h"

namespace {

using screens_test::ScreensTest;

// Drives the real forms through taps and typing against the fake server, in simulated time that
// moves on by advance and the wait helpers. Each test looks at both ends: what the form shows and
// what the server received or stored.
class ZQSuFormViewTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        server->addAccount("u100", "123456");
        // The user name lives in a shared instance, and the unbind form reads it from there for
        // its code request and its commit.
        ShareVale::sharedInstance()->setUserName(Value("u100"));
    }
    void TearDown() override {
        // One second more than the 30 of kCodeSeconds, so a count-down started at the very end of
        // a test still finishes before the base class tears down.
        advance(31);  // count-downs and toasts run out
        drainMainRunLoop();
        ScreensTest::TearDown();
    }

    // The form from its nib, on a cover over the game as the user centre shows
    // it (or straight on the game window without one).
    template <class Form>
    std::shared_ptr<Form> show(bool withCover = true) {
        // The nib is loaded by class, so outlets and button actions are the real ones. A null
        // result is passed on for the test to assert.
        auto form = std::static_pointer_cast<Form>(UIView_Extension::ViewFromXib(Form::staticClass()));
        if (!form) return nullptr;
        if (withCover) {
            // Kept in the fixture so that tests can check whether closing the form took the cover
            // along.
            cover = makeView<UIView>(gameWindow->bounds());
            cover->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.2));
            gameWindow->addSubview(cover);
            form->setCenter(CGPointMake(422, 195));
            cover->addSubview(form);
        } else {
            form->setFrame(CGRectMake(272, 40, 300, 310));
            gameWindow->addSubview(form);
        }
        // Brings the screen up to date before the test looks for buttons to tap.
        updateScreen();
        return form;
    }
    void type(const std::shared_ptr<UIView>& form, const std::string& outletName, const std::string& text) {
        form->endEditing(true);  // in landscape the keyboard covers the lower fields
        advance(0.5);
        auto typed = typeIntoOutlet(form, outletName, text);
        ASSERT_TRUE(typed) << typed.reason;
    }
    // Taps a button by its title once the keyboard is down.
    void tap(const std::shared_ptr<UIView>& form, const std::string& title) {
        form->endEditing(true);
        advance(0.5);
        auto tapped = tapTitle(title);
        ASSERT_TRUE(tapped) << tapped.reason;
    }
    // Looks at direct subviews only and returns the last match, or null when the form has no
    // count-down button.
    std::shared_ptr<ZQCountDownButton> codeButton(const std::shared_ptr<UIView>& form) {
        std::shared_ptr<ZQCountDownButton> found;
        for (auto& view : form->subviews())
            if (auto button = std::dynamic_pointer_cast<ZQCountDownButton>(view)) found = button;
        return found;
    }

    std::shared_ptr<UIView> cover;
};

TEST_F(ZQSuFormViewTest, BindChecksItsFieldsAndHandsBackTheMaskedNumber) {
    auto form = show<ZQSuBangView>();
    ASSERT_TRUE(form);
    std::vector<std::string> masked;
    form->setBackBlock([&](const Value& phone) { masked.push_back(phone.str()); });

    // One character short of the 11 required, so the number check refuses before the empty code is
    // looked at.
    type(form, "numF", "1380013800");  // 10 characters
    tap(form, "立即绑定");
    EXPECT_TRUE(toastShown("请输入正确的手机号"));
    // The code button asks all the same.
    tap(form, "获取验证码");
    waitForRequests("Sdkhome/yzm");
    // The short number goes out as typed, since the code button applies no checks. The user name
    // is empty because binding identifies the phone by its number; type "4" marks the bind code.
    EXPECT_EQ(server->requestsTo("Sdkhome/yzm")[0].params,
              (std::map<std::string, std::string>{{"sj", "1380013800"}, {"username", ""}, {"type", "4"}}));
    // The button ignores taps while its request is in flight: its answer must be in.
    waitForCallsDelivered("the first code request's answer");
    advance(3);

    // With 11 characters the number passes, which leaves the empty code as the reason for refusal.
    form->numF()->setText(Value("13800138000"));
    tap(form, "立即绑定");
    EXPECT_TRUE(toastShown("请输入验证码"));
    // Both refusals so far were decided on the form, so no bind request may have reached the
    // server.
    EXPECT_TRUE(server->requestsTo("Sdkhome/bdtel").empty());

    auto button = codeButton(form);
    ASSERT_TRUE(button);
    advance(1);  // the code button may not have finished its first count (the bad number was refused)
    button->setEnabled(true);
    // The title depends on how the first request ended, so the tap uses whatever the button shows
    // now.
    tap(form, button->currentTitle().str());
    waitFor([&] { return !server->smsCodeFor("13800138000", "4").empty(); }, "the bind code");
    // The server stores the code before its answer reaches the form, so the count-down needs a
    // wait of its own.
    waitFor([&] { return button->currentTitle().str() == "剩余30秒"; }, "the count-down");
    EXPECT_FALSE(button->isEnabled());
    type(form, "codeF", server->smsCodeFor("13800138000", "4"));
    tap(form, "立即绑定");
    waitFor([&] { return !masked.empty(); }, "the bind");
    // "138" are the first three characters, "8000" those from the 8th on; the four between are
    // replaced. Comparing the whole vector also proves the block ran once.
    EXPECT_EQ(masked, std::vector<std::string>{"138****8000"});
    EXPECT_EQ(server->account("u100")->phone, "13800138000");
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(cover->superview(), nullptr) << "the cover goes with the form";
    // The test still holds the form after it left the screen, so the cleared field can be read.
    EXPECT_TRUE(form->numF()->text().str().empty());
    EXPECT_TRUE(server->checkFailures().empty());
}

TEST_F(ZQSuFormViewTest, TheCodeButtonCountsDownThirtySecondsOrComesBackAtOnce) {
    auto form = show<ZQSuBangView>();
    auto button = codeButton(form);
    ASSERT_TRUE(button);
    type(form, "numF", "13800138000");
    tap(form, "获取验证码");
    waitForToast("验证码已发送");
    EXPECT_EQ(button->currentTitle().str(), "剩余30秒");
    EXPECT_FALSE(button->isEnabled());
    // The count follows simulated time: 30 - 1 = 29, then 29 - 28 = 1, and the last second ends it
    // with the button enabled again.
    advance(1);
    EXPECT_EQ(button->currentTitle().str(), "剩余29秒");
    advance(28);
    EXPECT_EQ(button->currentTitle().str(), "剩余1秒");
    EXPECT_FALSE(button->isEnabled());
    advance(1);
    EXPECT_EQ(button->currentTitle().str(), "重新获取");
    EXPECT_TRUE(button->isEnabled());

    // The fault applies to one request. A failure must not start a count-down: the button is
    // usable at once and has its first title back, not "重新获取".
    server->setFault("Sdkhome/yzm", sandbox::channel::Fault::Status500, 1);
    tap(form, "重新获取");
    waitForToast("服务器错误");
    EXPECT_EQ(button->currentTitle().str(), "获取验证码");
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(ZQSuFormViewTest, UnbindAsksTheCodeByUserNameAndRefusesAnEmptyCode) {
    // The form has no number field, so the server needs a bound phone to send the code to.
    server->bindPhone("u100", "13900139000");
    auto form = show<ZQSuJieView>();
    ASSERT_TRUE(form);
    int unbound = 0;
    form->setBackBlock([&] { ++unbound; });
    tap(form, "立即解绑");
    EXPECT_TRUE(toastShown("请输入验证码"));
    tap(form, "获取验证码");
    waitForRequests("Sdkhome/yzm");
    // The reverse of binding: the number is empty and the user name tells the server whose phone
    // to use.
    EXPECT_EQ(server->requestsTo("Sdkhome/yzm")[0].params,
              (std::map<std::string, std::string>{{"sj", ""}, {"username", "u100"}, {"type", "7"}}));
    waitFor([&] { return !server->smsCodeFor("13900139000", "7").empty(); }, "the unbind code");
    // Any non-empty code passes the form's own check, so this one reaches the server and is
    // refused there.
    type(form, "codeF", "000000");
    tap(form, "立即解绑");
    waitFor([&] { return !server->requestsTo("Sdkhome/jiebang").empty(); }, "the unbind");
    advance(0.5);
    // Accepts any outcome, right or wrong, so that a form that closed by mistake fails the
    // expectations below and not the wait.
    waitFor([&] { return form->superview() == nullptr || unbound > 0 || toastShown("验证码错误"); }, "the answer");
    EXPECT_EQ(unbound, 0) << "a wrong code keeps the form";
    EXPECT_EQ(form->superview(), cover);
    advance(3);
    form->codeF()->setText(Value(server->smsCodeFor("13900139000", "7")));
    tap(form, "立即解绑");
    // Exactly 1: the refused attempt must not have counted.
    waitFor([&] { return unbound == 1; }, "the unbind");
    EXPECT_EQ(server->account("u100")->phone, "");
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(cover->superview(), nullptr);
}

TEST_F(ZQSuFormViewTest, ForgottenPasswordToastsEveryReplyAndClosesHalfASecondAfterASuccess) {
    server->bindPhone("u100", "13700137000");
    // Stored here to be compared at the end: the change is made on the server, not in the stored
    // credentials.
    ShareVale::sharedInstance()->setPassWord(Value("123456"));
    auto form = show<ZQSuForgetView>(false);
    ASSERT_TRUE(form);
    type(form, "numF", "13700137000");
    // Five characters, one below the minimum. The password is checked before the code, so the
    // made-up code plays no part yet.
    type(form, "pwdF", "abcde");
    type(form, "codeF", "1234");
    tap(form, "确认修改");
    EXPECT_TRUE(toastShown("密码不少于6位"));
    EXPECT_TRUE(form->pwdF()->isSecureTextEntry());
    std::shared_ptr<UIButton> eye;
    // The eye has no title to tap by, so it is found by its image for the selected state.
    for (auto& view : form->subviews())
        if (auto button = std::dynamic_pointer_cast<UIButton>(view);
            button && button->imageForState(UIControlStateSelected))
            eye = button;  // the one button with a selected look
    ASSERT_TRUE(eye);
    ASSERT_TRUE(driver().tap(eye));
    EXPECT_FALSE(form->pwdF()->isSecureTextEntry());
    EXPECT_TRUE(eye->isSelected());

    // The fields now pass the form's checks, but no code was ever requested, so the server refuses
    // "1234".
    form->pwdF()->setText(Value("654321"));
    tap(form, "确认修改");
    waitFor([&] { return !server->requestsTo("Sdkhome/forgetpassword").empty(); }, "the refused change");
    advance(1);
    EXPECT_EQ(form->superview(), gameWindow) << "a refusal keeps the form";
    advance(3);

    tap(form, "获取验证码");
    waitFor([&] { return !server->smsCodeFor("13700137000", "5").empty(); }, "the code");
    form->codeF()->setText(Value(server->smsCodeFor("13700137000", "5")));
    tap(form, "确认修改");
    // The second request: the refused one is counted as well.
    waitFor([&] { return server->requestsTo("Sdkhome/forgetpassword").size() == 2; }, "the change");
    waitFor([&] { return server->account("u100")->password == "654321"; }, "the new password");
    // The server changes the password before the form has its reply, and the half second runs from
    // the reply. Waiting for the commit to end fixes that starting point.
    waitFor([&] { return !form->isCommittingForTesting(); }, "the reply");
    EXPECT_EQ(form->superview(), gameWindow) << "not at once";
    // Just past the 0.5 of kCloseDelay.
    advance(0.6);
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_EQ(ShareVale::sharedInstance()->passWord().str(), "123456") << "the stored credentials stay";
}

TEST_F(ZQSuFormViewTest, TheRealNameFormIsDoneOnceWhetherCommittedOrClosed) {
    auto form = show<ZQSuRzView>(false);
    ASSERT_TRUE(form);
    int done = 0;
    form->setRzBlock([&] { ++done; });
    tap(form, "提交认证");
    EXPECT_TRUE(toastShown("请输入姓名"));
    type(form, "nameF", "张三");
    tap(form, "提交认证");
    EXPECT_TRUE(toastShown("请输入身份证号"));
    // Neither the missing name nor the missing number may cost a request.
    EXPECT_TRUE(server->requestsTo("login/idcheck").empty());

    auto data = std::make_shared<LoginResult>();
    form->setLoginData(data);
    // Once login data is set, the form may not offer its close button.
    EXPECT_TRUE(form->closeBtn()->isHidden());
    type(form, "codeF", "11010519491231002X");
    tap(form, "提交认证");
    waitFor([&] { return done == 1; }, "the check");
    // The outcome must agree in the shared instance and in the login data handed to the form; the
    // next check rules out that both are merely nil.
    EXPECT_EQ(ShareVale::sharedInstance()->isRz().str(), data->rzStatus().str());
    EXPECT_FALSE(data->rzStatus().isNil());
    EXPECT_EQ(form->superview(), nullptr);
    EXPECT_TRUE(form->nameF()->text().str().empty());

    auto again = show<ZQSuRzView>(false);
    // A counter of its own, so the first form's completed check can't be mistaken for this one's.
    int closed = 0;
    again->setRzBlock([&] { ++closed; });
    again->doClose();
    EXPECT_EQ(closed, 1) << "closing without a cover counts as done";
    EXPECT_EQ(again->superview(), nullptr);
}

// A refusal without the server's "b" still says something: the server error.
TEST_F(ZQSuFormViewTest, ARefusalThatSaysNothingIsStillToasted) {
    // Pairs a server route with the title of the button that posts to it.
    struct Case {
        const char* route;
        const char* commit;
    } cases[] = {{"Sdkhome/bdtel", "立即绑定"}, {"Sdkhome/forgetpassword", "确认修改"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        std::shared_ptr<UIView> form;
        // Each form needs its own fields filled to get past its checks; otherwise the queued reply
        // would never be fetched.
        if (std::string(c.route) == "Sdkhome/bdtel") {
            form = show<ZQSuBangView>();
            ASSERT_TRUE(form);
            type(form, "numF", "13800138000");
        } else {
            form = show<ZQSuForgetView>(false);
            ASSERT_TRUE(form);
            type(form, "numF", "13800138000");
            type(form, "pwdF", "654321");
        }
        type(form, "codeF", "1234");
        // "a" of 0 refuses and "b" is absent, so the form has no server text to show and must fall
        // back to its own.
        server->enqueue(c.route,
                        sandbox::channel::ChannelReply::coded(*sandbox::channel::parseJson(R"({"a":0})", true)));
        tap(form, c.commit);
        waitFor(
            [&] {
                // Time moves in tenths with a look after each step, so the toast is seen while it
                // is up.
                advance(0.1);
                return toastShown("服务器错误");
            },
            "the toast");
        EXPECT_TRUE(form->superview()) << "a refusal keeps the form";
        advance(3);
        // A refused form stays on screen, so it is taken down by hand before the next round. In
        // the second round `cover` still holds the first one, as show(false) leaves it alone.
        form->removeFromSuperview();
        if (cover) cover->removeFromSuperview();
    }
}

}  // namespace
