#include "channel/screens/ZQLoginVC.h"

#include "platform/foundation/Format.h"

void ZQLoginVC::loadAlterLoginVCResultSuccessFailed(ZQScreens::LoginSuccess, ZQScreens::LoginFailed) {
    NSLog("ZQLoginVC: the login screen is a stand-in in this build; nothing is shown");
}

RT_REGISTER(ZQLoginVC);
