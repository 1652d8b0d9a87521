// Test support for the application object and the root controller: on top of
// the shell API fixture, a fresh application, aggregator and progress HUD, the
// headless web engine, an injected network state, the bundle's overlay nib
// (the shipped file), a page host for the game page and a record of the
// shell's requests in the order they were started.
#pragma once

#include <fstream>
#include <sstream>

#include "aggregator/SDKCooperater.h"
#include "aggregator/ZEZIVeltoSDK.h"
#include "http/NetworkReachabilityManager.h"
#include "http/URLSessionTaskSwizzling.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/SCNetworkReachability.h"
#include "platform/runtime/NSURL.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/webkit/HeadlessWebEngine.h"
#include "platform/webkit/WebEngine.h"
#include "sandbox/FakeServer.h"
#include "sandbox/ProgramPath.h"
#include "shell/ShellTestSupport.h"
#include "uikit/hud/KPProgressHUD.h"

#ifndef SHELL_APP_BUNDLE
#error "SHELL_APP_BUNDLE names the example bundle"
#endif

class ShellAppTest : public ShellAPITest {
protected:
    void SetUp() override {
        ShellAPITest::SetUp();
        UIApplication::resetSharedApplicationForTesting();
        UIScreen::mainScreen()->reloadFromDeviceProfile();
        ZEZIVeltoSDK::resetAggregatorForTesting();
        KPProgressHUD::resetSharedViewForTesting();
        engine = std::make_shared<HeadlessWebEngine>();
        WebEngine::setShared(engine);
        SCNetworkReachabilityInjectFlags(kSCNetworkReachabilityFlagsReachable);
        CRURLSessionTaskSwizzling::load();

        std::ifstream nib(pathFromProgram(SHELL_APP_BUNDLE) + "/TQProgressView.nib");
        std::stringstream text;
        text << nib.rdbuf();
        ASSERT_FALSE(text.str().empty());
        writeBundleFile("TQProgressView.nib", text.str());

        pages.route("GET", "/game/indexapp.html",
                    sandbox::Reply::text(200, "<html><title>Game</title><body>game</body></html>", "text/html"));
        ASSERT_TRUE(pages.start());
        api.setStartURL(pages.url("/game/"));

        resumeToken = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            kHTTPTaskHookResumeNotification, Value(), nullptr, [this](const NSNotification& note) {
                auto task = note.object.as<NSURLSessionTask>();
                if (!task || !task->originalRequest()) return;
                const std::string path = NSURL::path(task->originalRequest()->URL());
                if (path.rfind("/api/", 0) == 0) events.push_back("request " + path.substr(5));
            });
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter()->removeObserver(resumeToken.get());
        auto reachability = CRNetworkReachabilityManager::sharedManager();
        reachability->stopMonitoring();
        reachability->setReachabilityStatusChangeBlock(nullptr);
        SCNetworkReachabilityInjectFlags(std::nullopt);
        KPProgressHUD::resetSharedViewForTesting();
        ShellAPITest::TearDown();
        WebEngine::resetShared();
        ZEZIVeltoSDK::resetAggregatorForTesting();
        UIApplication::resetSharedApplicationForTesting();
    }

    // The alert presented on `controller`, if any.
    static std::shared_ptr<UIAlertController> presentedAlert(const std::shared_ptr<UIViewController>& controller) {
        return std::dynamic_pointer_cast<UIAlertController>(controller->presentedViewController());
    }

    std::shared_ptr<HeadlessWebEngine> engine;
    sandbox::FakeServer pages;
    std::vector<std::string> events;
    std::shared_ptr<NSNotificationToken> resumeToken;
};
