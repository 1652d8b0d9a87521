// The screens' fixture itself: the assembled SDK bundle with the deployment
// inside it, the fake over HTTPS, and the driving and waiting helpers on a
// small form made from a nib, as the screens' tests use them.
#include "channel/screens/ScreensTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "channel/core/NSObject+ZQLoginAPI.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/views/DUVMessage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UITextField.h"

namespace {

using screens_test::ScreensTest;

// A form with outlets and an action, as the screens' panes are: its button
// fetches the notice and toasts its content, with the HUD up meanwhile.
class FixtureForm : public UIView {
    // Both outlets are weak: the form's subviews keep the field and the button alive, and the
    // properties just point at them.
    RT_CLASS(FixtureForm, UIView)
    RT_PROPERTY_WEAK(UITextField, phoneField, setPhoneField)
    RT_PROPERTY_WEAK(UIButton, sendBtn, setSendBtn)

public:
    // Shows the HUD, then asks for the notice. Whichever handler runs hides the HUD first and
    // toasts second, so a failed call ends the waits on the HUD too, and its message shows up as a
    // toast.
    void doSend() {
        // Each handler captures this pointer by value, so the form outlives the call even if it
        // has left the window by the time the reply comes.
        auto self = std::static_pointer_cast<UIView>(shared_from_this());
        ZQProgressHUD::showHUDAddedToAnimated(self, true);
        NSObject_ZQLoginAPI::GetNoticeWithSuccessFailed(
            [self](const std::shared_ptr<GetNotice>& notice) {
                ZQProgressHUD::hideHUDForViewAnimated(self, true);
                DUVMessage::showMessageWithSuperView(notice->content(), self);
            },
            [self](const Value& message, const Value&) {
                ZQProgressHUD::hideHUDForViewAnimated(self, true);
                DUVMessage::showMessageWithSuperView(message, self);
            });
    }
};

// The names here are looked up at run time: the outlets must match the properties of FixtureForm,
// and the action must match the name registered at the end of the file. The form is centred across
// the landscape screen: 272 + 300 + 272 = 844.
constexpr const char* kForm = R"({"objects": [{"class": "FixtureForm", "id": "form", "frame": [272, 45, 300, 270],
    "properties": {"backgroundColor": "#FFFFFF"},
    "subviews": [{"class": "UITextField", "id": "phone", "frame": [20, 40, 260, 40],
                  "properties": {"placeholder": "请输入手机号"}},
                 {"class": "UIButton", "id": "send", "frame": [20, 120, 260, 40],
                  "properties": {"title": "获取公告", "titleColor": "#333333"}}]}],
  "connections": [{"outlet": "phoneField", "source": "form", "destination": "phone"},
                  {"outlet": "sendBtn", "source": "form", "destination": "send"},
                  {"action": "doSend", "source": "send", "destination": "form"}]})";

class ScreensFixtureTest : public ScreensTest {};

// SetUp has already copied the bundle and written the deployment, so this checks its results: the
// route table must give the running fake's address, and the 390 x 844 profile must come out turned
// to 844 x 390.
TEST_F(ScreensFixtureTest, TheDeploymentIsReadFromTheAssembledSdkBundle) {
    EXPECT_EQ(NSString_URLEncode::getBundlePath(), sdkBundlePath());
    EXPECT_EQ(ZQRouteTable::apiBase(), server->apiBase());
    EXPECT_EQ(server->apiBase().rfind("https://", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(sdkBundlePath() + "/ZQUpdateView.nib"));
    EXPECT_EQ(UIScreen::mainScreen()->bounds().size, CGSizeMake(844, 390));
    EXPECT_EQ(gameWindow->frame().size, CGSizeMake(844, 390));
    EXPECT_TRUE(gameWindow->isKeyWindow());
    portrait();
    EXPECT_EQ(gameWindow->frame().size, CGSizeMake(390, 844));
}

TEST_F(ScreensFixtureTest, AFormIsDrivenByOutletAndTitleAndItsRequestAwaited) {
    // Goes into the copy of the SDK bundle in the test's own folder, so the assembled bundle keeps
    // its contents.
    writeBundleFile("ZQSDK.bundle/FixtureForm.nib", kForm);
    auto objects = NSBundle_UINibLoadingAdditions::loadNibNamedOwnerOptions(NSBundle::bundleWithPath(sdkBundlePath()),
                                                                            "FixtureForm", Value(), Value());
    auto form = objects.lastObject().as<FixtureForm>();
    ASSERT_TRUE(form);
    gameWindow->addSubview(form);
    updateScreen();

    // The notice is asked for on behalf of the user who is logged in ("z").
    ShareVale::sharedInstance()->setUserName(Value("fixture-user"));
    ASSERT_TRUE(typeIntoOutlet(form, "phoneField", "13800138000"));
    EXPECT_EQ(form->phoneField()->text().str(), "13800138000");
    // A name without a property gives a failed result rather than a lookup by key, so a misspelt
    // outlet shows up as a test failure.
    EXPECT_FALSE(tapOutlet(form, "noSuchOutlet"));
    auto before = hudsOver(form);
    ASSERT_TRUE(tapOutlet(form, "sendBtn"));
    ASSERT_NO_FATAL_FAILURE(waitForHUD(form, before));
    // The toast is awaited before the HUD's end because waitForNoHUD moves the virtual clock, and
    // that could let the toast expire before anyone looked for it.
    ASSERT_NO_FATAL_FAILURE(waitForToast("欢迎来到游戏")) << testing::PrintToString(server->checkFailures());
    waitForNoHUD(form);
    waitForRequests("Sdkmsg/getmsg");
    EXPECT_TRUE(server->checkFailures().empty()) << testing::PrintToString(server->checkFailures());
    // By its title, once the keyboard no longer covers it.
    form->endEditing(true);
    advance(0.5);
    auto tapped = tapTitle("获取公告");
    ASSERT_TRUE(tapped) << tapped.reason;
    // Requests are counted from the start of the fake, so the second tap needs 2; a count of 1
    // would hold at once from the first tap.
    waitForRequests("Sdkmsg/getmsg", 2);
    // The fake may have counted the request while its reply is still under way; the HUD goes only
    // after a handler has run.
    waitForNoHUD(form);
}

TEST_F(ScreensFixtureTest, AWaitInVainFailsWithWhatItAwaitedAndLaterWaitsDoNotWait) {
    setWaitSeconds(0.2);
    testing::TestPartResultArray results;
    auto start = std::chrono::steady_clock::now();
    {
        // Failures raised on this thread land in `results` instead of failing this test. FAIL
        // returns only from the helper that raised it, so all three waits in the block are
        // reached.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        waitForToast("从未出现");
        waitForRequests("login/dologin");
        // Fails although its condition is true: waitFor looks at the earlier failure before it
        // calls the condition.
        waitFor([] { return true; }, "what already holds");
    }
    // Only the first wait spends time, about 0.2 s; the 5 s leave room for a slow machine yet stay
    // far below the default bound of 60 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Fatal, because the lines below read the results at 0, 1 and 2.
    ASSERT_EQ(results.size(), 3);
    for (int i = 0; i < results.size(); ++i) EXPECT_TRUE(results.GetTestPartResult(i).fatally_failed());
    EXPECT_THAT(results.GetTestPartResult(0).message(), testing::HasSubstr("in vain for the toast \"从未出现\""));
    EXPECT_THAT(results.GetTestPartResult(1).message(),
                testing::HasSubstr("not waiting for requests to login/dologin: an earlier wait failed"));
    EXPECT_THAT(results.GetTestPartResult(2).message(), testing::HasSubstr("what already holds"));
}

}  // namespace

// Makes the class and its action reachable by name, which is how the nib refers to them.
RT_REGISTER(FixtureForm, RT_OP("doSend", &FixtureForm::doSend));
