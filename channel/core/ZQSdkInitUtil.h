// ZQSdkInitUtil: the channel SDK's work at application start: it installs the
// process's shared URL cache (4 MiB memory, 32 MiB disk, "nsurlcache") and
// asks the channel server for the SDK information. When that names an update
// URL (an http or https URL with a host), the SDK is out of date: the
// forced-update view is shown at once and every later login is refused.
//
// Threads: main thread; the answer arrives on the main queue.
#pragma once

#include <memory>

#include "platform/runtime/Object.h"

class ZQSdkInitUtil : public NSObject {
    RT_CLASS_DECLARED(ZQSdkInitUtil, NSObject)
    // The update URL of the last SDK information answer; absent until one arrives.
    RT_PROPERTY_COPY(updateUrl, setUpdateUrl, rt::objectTypeCode("NSString"))

    static std::shared_ptr<ZQSdkInitUtil> sharedInstance();

    void initDidFinishLaunchingWithOptions();
    // The forced-update view, through the installed screens.
    void showAlterView();
    // Whether the held update URL blocks the login (the same test start-up uses).
    bool needsUpdate() const;
};
