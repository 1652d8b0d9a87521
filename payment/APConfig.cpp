/*
 * Copies selected entries of a configuration dictionary into the standard user defaults. Each
 * entry treats a missing or mistyped value differently: the URL keeps what was stored before, the
 * interval falls back to "10", and the launch list is removed.
 */
#include "payment/APConfig.h"

#include "platform/foundation/NSUserDefaults.h"

void APConfig::updateConfig(const Value& config) {
    if (!config.isDictionary()) return;
    auto defaults = NSUserDefaults::standardUserDefaults();
    Value tbreturl = config["tbreturl"];
    if (tbreturl.isString() && !tbreturl.str().empty()) defaults->setObjectForKey(tbreturl, "amb_tbreturl");

    Value interval = config["configQueryInterval"];
    defaults->setObjectForKey(interval.isNumber() ? Value(interval.description()) : Value("10"),
                              "amb_stop_fetch_config_time");

    Value launch = config["launchAppSwitch"];
    if (launch.isArray()) {
        Value schemes = Value::mutableArray();
        for (const Value& entry : launch.items()) {
            if (!entry.isDictionary()) continue;
            if (Value scheme = entry["scheme"]) schemes.add(scheme);
        }
        // An array without a single usable scheme still stores an empty list, unlike a missing
        // array.
        defaults->setObjectForKey(schemes.copy(), "amb_launch_scheme");
    } else {
        defaults->removeObjectForKey("amb_launch_scheme");
    }
}

RT_REGISTER(APConfig);
RT_CLASS_DEFINED(APConfig)
