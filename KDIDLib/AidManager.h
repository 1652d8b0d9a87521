// AidManager: the server-issued device id ("aid") of an app name, kept for a
// day. App names that are empty or hold "/", "?", "#" or ".." are refused,
// as are empty tokens and device identifiers. One shared instance; the
// synchronous call blocks its caller, the asynchronous one reports on the
// calling thread's run loop.
#pragma once

#include <memory>
#include <string>

#include "KDIDLib/AidRequester.h"

class AidManager : public NSObject {
    RT_CLASS_DECLARED(AidManager, NSObject)
public:
    static std::shared_ptr<AidManager> instance();

    // The stored id when fresh and not empty, else the service's answer; ""
    // for refused arguments.
    std::string valueTokenKdid(const std::string& appName, const std::string& token, const std::string& kdid);
    void requestAidTokenKdidAidDelegate(const std::string& appName, const std::string& token, const std::string& kdid,
                                        std::shared_ptr<AidDelegate> delegate);
    // (now - stored time) / 86400 < days.
    static bool isUpToDateDiffDay(double days, double storedTime);
    static bool isAcceptableAppName(const std::string& appName);
};
