#include "payment/AMPayAlertView.h"

#include "payment/AMPayServices.h"

std::shared_ptr<AMPayAlertView> AMPayAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
    const Value& title, const Value& message, std::weak_ptr<AMPayAlertViewDelegate> delegate, const Value& cancelTitle,
    std::vector<Value> otherTitles) {
    auto alert = make<AMPayAlertView>();
    alert->setTitle(title);
    alert->setMessage(message);
    alert->delegate_ = std::move(delegate);
    if (cancelTitle.isString()) {
        alert->cancelButtonIndex_ = 0;
        alert->buttons_.push_back(cancelTitle);
    }
    for (Value& t : otherTitles)
        if (t.isString()) alert->buttons_.push_back(std::move(t));
    return alert;
}

void AMPayAlertView::show() {
    AMPayServices::alertPresenter()->present(std::static_pointer_cast<AMPayAlertView>(shared_from_this()));
}

void AMPayAlertView::clickedButtonAtIndex(long index) {
    if (answered_) return;
    answered_ = true;
    if (auto delegate = delegate_.lock()) delegate->alertViewClickedButtonAtIndex(*this, index);
}

RT_REGISTER(AMPayAlertView);
