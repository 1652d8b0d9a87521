// KDIDSettings: the device identifier's built-in keys and addresses, each a
// setting of the app's Info.plist that defaults to the built-in value:
//   "KDIDHMACKey"             the key of the record's check hash
//   "KDIDPackingKeyMaterial"  the text the packing cipher's key is made from
//   "KDIDAidServiceBaseURL"   the device id service's base (https, ends in "/")
// Read at each use (the bundle keeps its Info.plist); any thread.
#pragma once

#include <string>

class KDIDSettings {
public:
    static constexpr const char* kDefaultHMACKey = "a3e91c7b52f0d84e6127cwd9b0e35af7c2d4188bbe73";
    // 256 letters and digits, fixed once for this system.
    static const char* const kDefaultPackingKeyMaterial;
    static constexpr const char* kDefaultAidServiceBaseURL = "https://aid.ambrepay.example/";

    static std::string HMACKey();
    static std::string packingKeyMaterial();
    static std::string aidServiceBaseURL();
};
