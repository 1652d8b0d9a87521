/*
 * The scene stores nothing of its own: the window getters ask the shared application and the
 * screen getters ask the main screen, so each answer is the state at the moment of the call.
 */
#include "platform/ui/UIWindowScene.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

std::vector<std::shared_ptr<UIWindow>> UIWindowScene::windows() const {
    return UIApplication::sharedApplication()->windows();
}

std::shared_ptr<UIWindow> UIWindowScene::keyWindow() const { return UIApplication::sharedApplication()->keyWindow(); }

std::shared_ptr<UIScreen> UIWindowScene::screen() const { return UIScreen::mainScreen(); }

UIInterfaceOrientation UIWindowScene::interfaceOrientation() const {
    return UIScreen::mainScreen()->interfaceOrientation();
}

RT_REGISTER(UIWindowScene);
RT_CLASS_DEFINED(UIWindowScene)
