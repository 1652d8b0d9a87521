#include "app/ApplicationStartup.h"

#include "AMSecSecuritySDK/Sources/ASSPaymentIdentity.h"
#include "aggregator/ZEZIVeltoSDK.h"
#include "app/ApplicationURLOpener.h"
#include "app/QuorinSDKForwarder.h"
#include "channel/screens/ZQScreensForwarder.h"
#include "channel/usercenter/ZQUserCenterForwarder.h"
#include "channel/usercenter/community/ZQSuStrategyVC.h"
#include "http/URLSessionTaskSwizzling.h"
#include "platform/ui/UIConstraintLayoutEngine.h"
#include "platform/ui/UINib.h"
#include "rpc/DTURLRequestOperation.h"
#include "shell/TQWebView.h"

namespace ApplicationStartup {

void addSteps(StartupSequence& startup) {
    UIConstraintLayoutEngine::addStartupStep(startup);
    UINib::addStartupStep(startup);
    CRURLSessionTaskSwizzling::addStartupStep(startup);
    SDPURLSessionTaskSwizzling::addStartupStep(startup);
    // The channel's entry goes into the aggregator's seam before the
    // aggregator's own steps, so nothing of the aggregator meets the empty seam.
    QuorinSDKForwarder::addStartupStep(startup);
    // The channel's screens go into the core's seam before anything can ask for one.
    ZQScreensForwarder::addStartupStep(startup);
    // The user centre goes into the screens' seam before the helper button can be tapped,
    // its strategy tab from the community pages into the user centre's.
    ZQUserCenterForwarder::addStartupStep(startup);
    ZQSuStrategyVC::addStartupStep(startup);
    ZEZIVeltoSDK::addStartupSteps(startup);
    ASSPaymentIdentity::addStartupStep(startup);
    // Wallets, store pages and the cashier's links go to the device's apps.
    ApplicationURLOpener::addStartupStep(startup);
    DTURLRequestOperation::addStartupStep(startup);
    TQWebView::addStartupSteps(startup);
}

}  // namespace ApplicationStartup
