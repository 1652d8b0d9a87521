/*
 * Passes the core's screen requests on to the classes that own the screens and holds no state of
 * its own. It also plugs two hooks into the login controller: one builds the sub-account list, the
 * other gives the login's result to the helper button. The start-up step does the plugging and the
 * installing in one go.
 */
#include "channel/screens/ZQScreensForwarder.h"

#include "channel/screens/DUVHelperBtn.h"
#include "channel/screens/ZQLoginVC.h"
#include "channel/screens/ZQPayVC.h"
#include "channel/screens/ZQSubView.h"
#include "channel/screens/ZQUpdateView.h"
#include "channel/views/UIView+Extension.h"
#include "channel/views/ZQSdkInitUtil+View.h"

void ZQScreensForwarder::loadAlterLoginVCResultSuccessFailed(LoginSuccess success, LoginFailed failed) {
    ZQLoginVC::loadAlterLoginVCResultSuccessFailed(std::move(success), std::move(failed));
}

void ZQScreensForwarder::loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
    const Value& roleId, const Value& serviceId, const Value& money, const Value& cpExtend, const Value& productName,
    const Value& productDesc, PaySuccess success, PayFailed failed) {
    ZQPayVC::loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
        roleId, serviceId, money, cpExtend, productName, productDesc, std::move(success), std::move(failed));
}

void ZQScreensForwarder::hideHelperBtn() { DUVHelperBtn::hide(); }

dispatch_source_t ZQScreensForwarder::helperBtnTimer() { return DUVHelperBtn::shared()->timer(); }

// The timer is kept on the shared helper button, so the getter above reads back what is set here.
void ZQScreensForwarder::setHelperBtnTimer(dispatch_source_t timer) {
    DUVHelperBtn::shared()->setTimer(std::move(timer));
}

void ZQScreensForwarder::showUpdateView() { ZQSdkInitUtil_View::showAlterView(ZQUpdateView::staticClass()); }

bool ZQScreensForwarder::quickLoginReturned(const Value& userName, const Value& password) {
    auto login = ZQLoginVC::current();
    // With no login card open the answer is false and the name and password go nowhere.
    return login && login->quickLoginReturned(userName, password);
}

void ZQScreensForwarder::plugLoginSteps() {
    ZQLoginVC::setSubAccountChoice(
        [](const std::shared_ptr<ZQLoginVC>& controller, ZQLoginVC::Chosen chosen) -> std::shared_ptr<UIView> {
            auto view = std::dynamic_pointer_cast<ZQSubView>(UIView_Extension::ViewFromXib(ZQSubView::staticClass()));
            // Covers both a nib that gave no view and one whose view is of another class.
            if (!view) return nullptr;
            view->setMyVC(controller);
            view->setLoginBlock(std::move(chosen));
            // The view keeps this block, so a strong capture would keep the controller alive for
            // as long as the view lives.
            std::weak_ptr<ZQLoginVC> weak = controller;
            view->setDeadEndBlock([weak] {
                if (auto login = weak.lock()) login->backToLoginPanes();
            });
            // Comes last, so that the controller and both blocks are in place before any answer to
            // the load can need them.
            view->loadData();
            return view;
        });
    ZQLoginVC::setHelperHandOver([](ZQScreens::LoginFailed failed, const std::shared_ptr<LoginResult>& loginData) {
        auto button = DUVHelperBtn::shared();
        button->setFailedBlock(std::move(failed));
        button->setLoginData(loginData);
        // Started after the block and the login data are set, so the first tick already finds
        // both.
        button->startTimer();
    });
}

void ZQScreensForwarder::addStartupStep(StartupSequence& sequence) {
    sequence.addStep("ZQScreens", [] {
        // Plugged before the install, so a login opened through the installed forwarder finds both
        // hooks.
        plugLoginSteps();
        ZQScreens::install(std::make_shared<ZQScreensForwarder>());
    });
}
