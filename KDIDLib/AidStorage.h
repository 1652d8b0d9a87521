// AidStorage: the server-issued id of each app name and the time it was
// stored, in the standard user defaults ("PbPauhtfYwicIZvn" and
// "yGwYPyjKPoMaGZLj" followed by the app name). One shared instance; any
// thread (the user defaults are locked).
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Object.h"

class AidStorage : public NSObject {
    RT_CLASS_DECLARED(AidStorage, NSObject)
public:
    static std::shared_ptr<AidStorage> instance();

    // Stores the id and the current time, and writes the defaults.
    void setAidAppName(const std::string& aid, const std::string& appName);
    // The id, or "" when none is stored.
    std::string aidValue(const std::string& appName);
    // Seconds since 1970, 0 when none is stored.
    double aidGenTime(const std::string& appName);
    // Stores "" and 0.
    void cleanAid(const std::string& appName);
};
