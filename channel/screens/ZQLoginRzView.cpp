/*
 * Collects a name and an ID number, sends them to be checked and passes the outcome on. doCommit
 * validates through isOK, sets checking_ and posts; success writes the new status to ShareVale and
 * to the shared login answer, runs rzBlock_ and ends in finish, while failure only toasts and lets
 * the user try again. doClose leaves without a check, by way of finish when the form lies on a
 * cover.
 */
#include "channel/screens/ZQLoginRzView.h"

#include "channel/core/NSObject+ZQLoginAPI.h"
#include "channel/core/ShareVale.h"
#include "channel/screens/ZQOpenURL.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIView+Extension.h"
#include "platform/graphics/UIColor.h"
#include "uikit/widgets/UIColor+XTExtention.h"

namespace {
// A missing field and a text that is not a string count as empty too. Spaces are not trimmed, so a
// single space passes as filled in.
bool empty(const std::shared_ptr<UITextField>& field) {
    return !field || !field->text().isString() || field->text().str().empty();
}
void clear(const std::shared_ptr<UITextField>& field) {
    if (field) field->setText(Value(""));
}
}  // namespace

void ZQLoginRzView::awakeFromNib() {
    UIView::awakeFromNib();
    if (auto close = closeBtn())
        UIView_Extension::setLayerBorderWidthBorderColor(*close, 1, UIColor_XTExtention::colorWithHexString("#999999"));
    auto self = std::static_pointer_cast<ZQLoginRzView>(shared_from_this());
    auto delegate = std::shared_ptr<UITextFieldDelegate>(self, this);
    for (auto field : {nameF(), codeF()})
        if (field) field->setDelegate(delegate);
}

void ZQLoginRzView::setLoginData(std::shared_ptr<LoginResult> data) {
    loginData_ = std::move(data);
    // Without an answer the form is not forced: the close button shows and the constraint is 157.5
    // instead of 15.
    const bool forced = loginData_ && loginData_->isMustRZ();
    if (auto close = closeBtn()) close->setHidden(forced);
    if (auto left = rzBtnLeft()) left->setConstant(forced ? 15 : 157.5);
}

bool ZQLoginRzView::isOK() {
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    if (empty(nameF())) {
        DUVMessage::showMessageWithSuperView(Value("请输入姓名"), self);
        return false;
    }
    if (empty(codeF())) {
        DUVMessage::showMessageWithSuperView(Value("请输入身份证号"), self);
        return false;
    }
    return true;
}

void ZQLoginRzView::doCommit() {
    // checking_ is tested first, so a tap during a request does not even toast. isOK returns true
    // only when both fields exist, which is why they are dereferenced below without a test.
    if (checking_ || !isOK()) return;
    checking_ = true;
    std::weak_ptr<ZQLoginRzView> weakSelf = std::static_pointer_cast<ZQLoginRzView>(shared_from_this());
    NSObject_ZQLoginAPI::postRealNameToServerWithRealNameUserNumberSuccessFailed(
        nameF()->text(), codeF()->text(),
        [weakSelf](const std::shared_ptr<rzResult>& result) {
            auto form = weakSelf.lock();
            if (!form) return;
            // Both answers clear the flag; if one did not, the form would ignore commits from then
            // on.
            form->checking_ = false;
            ShareVale::sharedInstance()->setIsRz(result->rzStatus());
            // The login screen holds this same object, so the status written here is the one it
            // reports when the login completes. It must therefore be updated before rzBlock_ moves
            // the login on.
            if (auto data = form->loginData_) {
                data->setIsMustRZ(result->isMustRZ());
                data->setLmitTime(result->lmitTime());
                data->setRzStatus(result->rzStatus());
            }
            if (form->rzBlock_) form->rzBlock_();
            form->finish();
        },
        [weakSelf](const Value& message) {
            auto form = weakSelf.lock();
            if (!form) return;
            form->checking_ = false;
            DUVMessage::showMessageWithSuperView(message, form);
        });
}

void ZQLoginRzView::doClose() {
    if (isShowCover()) {
        finish();
        return;
    }
    // Removing the view can drop its last outside owner; this reference keeps the form alive until
    // the method returns.
    auto keep = shared_from_this();
    clear(nameF());
    clear(codeF());
    if (rzBlock_) rzBlock_();
    removeFromSuperview();
}

void ZQLoginRzView::finish() {
    auto keep = shared_from_this();
    clear(nameF());
    clear(codeF());
    // The cover is looked up while the form still has a superview; after the form's own removal
    // there would be none to find.
    if (isShowCover())
        if (auto cover = superview()) cover->removeFromSuperview();
    removeFromSuperview();
}

void ZQLoginRzView::showDetail() {
    if (goToDetail_) goToDetail_();
}

void ZQLoginRzView::doReceive() {
    ZQOpenURL::openInSystem(ShareVale::sharedInstance()->iosWapBoxUrl(), "ZQLoginRzView");
}

bool ZQLoginRzView::textFieldShouldReturn(const std::shared_ptr<UITextField>& field) {
    if (!field) return true;
    field->resignFirstResponder();
    if (field == nameF())
        if (auto code = codeF()) code->becomeFirstResponder();
    return true;
}

void ZQLoginRzView::touchesBegan(const UITouchSet&, UIEvent*) { endEditing(true); }

RT_REGISTER(ZQLoginRzView, RT_OP("doCommit", &ZQLoginRzView::doCommit), RT_OP("doClose", &ZQLoginRzView::doClose),
            RT_OP("showDetail", &ZQLoginRzView::showDetail), RT_OP("doReceive", &ZQLoginRzView::doReceive),
            RT_OP("isOK", &ZQLoginRzView::isOK));
RT_CLASS_DEFINED(ZQLoginRzView)
