// ZQRouteTable: the channel SDK's table of 73 texts: the SDK version, the API
// base, the box app's scheme and rebate page, the Referer value, the box page
// and the route paths of every server call and web page, in that order.
//
// Paths are kept exactly as the server knows them (case included) and are
// joined to the API base by plain concatenation. The API base (entry 1), the
// Referer value (entry 4) and the box page (entry 5) are deployment settings
// read from "ZQDeploy.plist" in the SDK bundle, as are the wire coding's key
// table ("codingKey": 64 integers 0-65535) and the web sign key ("webSignKey");
// no host and no key is compiled in. The settings are read on first use and
// again whenever the main bundle changes (a test's fresh bundle); a file that
// cannot be used, or a setting in it that cannot, is said in the log at each
// reading, naming the file or the key.
//
// Thread safety: any thread; the table is guarded by one lock. Entries are
// writable (setEntry), as the table has always been, though nothing writes them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class ZQRouteTable {
public:
    static constexpr size_t kCount = 73;
    // Settings.
    static constexpr size_t kVersion = 0, kApiBase = 1, kBoxScheme = 2, kFanliURL = 3, kReferer = 4, kBoxPage = 5;
    // Route paths (the ones this library posts to; the screens and the user
    // centre read the others by index).
    static constexpr size_t kAddLoginLog = 6, kOneRegister = 7, kTelRegister = 8, kAutoLogin = 9, kForgetPassword = 10,
                            kSmsCode = 11, kDoLogin = 12, kRegister = 13, kIdCheck = 14, kGetNotice = 15, kSetRole = 16,
                            kSubAccounts = 17, kAddSubAccount = 19, kLogout = 20, kSetTime = 21, kBuyPtbByWx = 24,
                            kBuyPtbByAmbrepay = 25, kWalletBuy = 26, kBindPhone = 28, kUnbindPhone = 29,
                            kGetCoupons = 55, kPayWays = 56, kGetDJQ = 57, kDjqPay = 58, kStarPay = 59, kPtbPay = 60,
                            kGetTTB = 61, kSdkInfo = 62, kPayRecords = 63, kH5Pay = 64, kWxH5Pay = 65,
                            kWxH5OtherPay = 66, kAmbrepayAppPay = 67, kAmbrepayAppOtherPay = 68, kWalletPay = 69,
                            kPayResult = 70, kAgreement = 71, kPrivacy = 72;

    static std::string entry(size_t index);  // "" past the end
    static void setEntry(size_t index, std::string text);
    static std::string version() { return entry(kVersion); }
    static std::string apiBase() { return entry(kApiBase); }
    // API base + path, plain concatenation.
    static std::string urlFor(const std::string& path) { return apiBase() + path; }

    // The wire coding's 64 offsets; nullopt when "codingKey" is missing or
    // malformed (then every coded call fails locally; logged once).
    static std::optional<std::array<uint16_t, 64>> codingKey();
    // The key of the web-view sign; "pkwd@!fne" unless the settings name one.
    static std::string webSignKey();
    // Reads "ZQDeploy.plist" again now.
    static void reloadDeployment();
};
