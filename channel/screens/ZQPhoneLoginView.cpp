/*
 * Supplies the phone pane's checks and the action that asks for an SMS code. A tap passes two
 * guards and sends the request; one of two callbacks then clears the in-flight flag, shows a toast
 * and sets the button, to a count-down after success or to a fresh try after failure. Both
 * callbacks hold weak references, so a late answer to a closed pane does nothing.
 */
#include "channel/screens/ZQPhoneLoginView.h"

#include "channel/core/NSObject+ZQLoginAPI.h"
#include "platform/foundation/Format.h"

std::vector<ZQLoginPane::Check> ZQPhoneLoginView::checks() {
    // The lambdas read the fields when they run, through a plain this, so the list must not
    // outlive the pane.
    return {{[this] { return agreed(); }, "请确认用户协议"},
            {[this] { return length(phoneF()) == 11; }, "请检查手机号"},
            {[this] { return length(codeF()) > 0; }, "输入验证码"}};
}

void ZQPhoneLoginView::getCode(const std::shared_ptr<ZQCountDownButton>& sender) {
    if (askingForCode_) return;
    if (length(phoneF()) != 11) {
        toast(Value("请检查手机号"));
        return;
    }
    // Both callbacks must clear this again, or every later tap would stop at the first guard.
    askingForCode_ = true;
    std::weak_ptr<ZQPhoneLoginView> weakSelf = std::static_pointer_cast<ZQPhoneLoginView>(self());
    std::weak_ptr<ZQCountDownButton> weakButton = sender;
    NSObject_ZQLoginAPI::getSdkCodeWithNumberNameTypeSuccessFailed(
        phoneF()->text(), Value(""), Value("8"),
        [weakSelf, weakButton](const std::shared_ptr<ZQBaseResponse>& sent) {
            auto pane = weakSelf.lock();
            if (!pane) return;
            pane->askingForCode_ = false;
            pane->toast(sent->mesage());
            auto button = weakButton.lock();
            if (!button) return;
            // The in-flight flag is already down here, so the disabled button is what holds back a
            // second request during the count-down.
            button->setEnabled(false);
            button->setTitleForState(Value(NSStringWithFormat("剩余%d秒", kCountDownSeconds)), UIControlStateNormal);
            button->didChange(
                [](ZQCountDownButton&, int32_t second) { return Value(NSStringWithFormat("剩余%d秒", second)); });
            button->didFinished([](ZQCountDownButton& counted, int32_t) {
                counted.setEnabled(true);
                return Value("重新获取");
            });
            button->startWithSecond(kCountDownSeconds);
        },
        [weakSelf, weakButton](const Value& message) {
            auto pane = weakSelf.lock();
            if (!pane) return;
            pane->askingForCode_ = false;
            pane->toast(message);
            if (auto button = weakButton.lock()) {
                button->setEnabled(true);
                button->setTitleForState(Value("获取验证码"), UIControlStateNormal);
            }
        });
}

RT_REGISTER(ZQPhoneLoginView, RT_OP("getCode:", &ZQPhoneLoginView::getCode));
RT_CLASS_DEFINED(ZQPhoneLoginView)
