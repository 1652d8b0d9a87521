// APConfig: stores the three values of the gateway's SDK configuration that
// the pay flow uses, in the standard user defaults: "amb_tbreturl",
// "amb_stop_fetch_config_time" (seconds as text, "10" by default) and
// "amb_launch_scheme" (the wallet schemes of "launchAppSwitch").
//
// Stateless; any thread.
#pragma once

#include "platform/runtime/Object.h"

class APConfig : public NSObject {
    RT_CLASS_DECLARED(APConfig, NSObject)
    RT_PROPERTY(Value, configContent, setConfigContent)  // kept for callers; the SDK never reads it
public:
    // Anything that is not a dictionary is ignored.
    static void updateConfig(const Value& config);
};
