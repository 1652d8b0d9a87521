/*
 * Checks the two fields of the real-name form, posts them and spreads a good answer. doCommit runs
 * isOK, then beginCommit, which both callbacks pair with endCommit; success goes on through done
 * to clearing and closing, while a failure only toasts and leaves the typed text in place. doClose
 * takes the same way out without a request.
 */
#include "channel/screens/ZQSuRzView.h"

#include "channel/core/NSObject+ZQLoginAPI.h"
#include "channel/core/ShareVale.h"

void ZQSuRzView::setLoginData(std::shared_ptr<LoginResult> data) {
    loginData_ = std::move(data);
    if (auto close = closeBtn()) close->setHidden(true);
}

bool ZQSuRzView::isOK() {
    if (length(nameF()->text()) == 0) {
        toast(Value("请输入姓名"));
        return false;
    }
    if (length(codeF()->text()) == 0) {
        toast(Value("请输入身份证号"));
        return false;
    }
    return true;
}

void ZQSuRzView::doCommit() {
    if (isCommitting() || !isOK()) return;
    beginCommit();
    std::weak_ptr<ZQSuRzView> weak = std::static_pointer_cast<ZQSuRzView>(shared_from_this());
    NSObject_ZQLoginAPI::postRealNameToServerWithRealNameUserNumberSuccessFailed(
        nameF()->text(), codeF()->text(),
        [weak](const std::shared_ptr<rzResult>& result) {
            auto self = weak.lock();
            if (!self) return;
            // Ends the commit before the result is looked at, so a reply without a result still
            // leaves the form usable.
            self->endCommit();
            if (!result) return;
            ShareVale::sharedInstance()->setIsRz(result->rzStatus());
            if (auto data = self->loginData_) {
                data->setIsMustRZ(result->isMustRZ());
                data->setLmitTime(result->lmitTime());
                data->setRzStatus(result->rzStatus());
            }
            self->done();
            self->clearFields();
            self->closeWithCover(self->isShowCover());
        },
        [weak](const Value& message) {
            if (auto self = weak.lock()) {
                self->endCommit();
                self->toast(message);
            }
        });
}

void ZQSuRzView::doClose() {
    clearFields();
    if (!isShowCover()) done();  // closing counts as done
    closeWithCover(isShowCover());
}

void ZQSuRzView::done() {
    if (!rzBlock_) return;
    // Runs a copy, so the block may replace rzBlock_ while it is running.
    auto block = rzBlock_;
    block();
}

RT_REGISTER(ZQSuRzView, RT_OP("doCommit", &ZQSuRzView::doCommit), RT_OP("doClose", &ZQSuRzView::doClose));
RT_CLASS_DEFINED(ZQSuRzView)
