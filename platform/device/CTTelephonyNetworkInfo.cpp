/*
 * Builds the carrier and radio answers from the shared DeviceProfile, giving nil results when it
 * reports no carrier.
 */
#include "platform/device/CTTelephonyNetworkInfo.h"

#include "platform/device/DeviceProfile.h"

std::shared_ptr<CTTelephonyNetworkInfo> CTTelephonyNetworkInfo::create() {
    return std::make_shared<CTTelephonyNetworkInfo>();
}

std::shared_ptr<CTCarrier> CTTelephonyNetworkInfo::subscriberCellularProvider() const {
    auto profile = DeviceProfile::shared();
    if (!profile->hasCarrier()) return nullptr;
    // Filled anew on each call, so a carrier obtained earlier keeps its old values when the
    // profile changes.
    auto carrier = std::make_shared<CTCarrier>();
    carrier->carrierName = profile->carrierName();
    carrier->mobileCountryCode = profile->mobileCountryCode();
    carrier->mobileNetworkCode = profile->mobileNetworkCode();
    carrier->isoCountryCode = profile->isoCountryCode();
    // A profile without this entry counts as allowing VoIP.
    Value voip = profile->value("allowsVOIP");
    carrier->allowsVOIP = voip ? voip.boolValue() : true;
    return carrier;
}

Value CTTelephonyNetworkInfo::currentRadioAccessTechnology() const {
    auto profile = DeviceProfile::shared();
    if (!profile->hasCarrier()) return {};
    std::string tech = profile->radioAccessTechnology();
    // An empty technology becomes nil, not an empty string.
    return tech.empty() ? Value() : Value(tech);
}
