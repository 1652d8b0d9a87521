/*
 * Builds signed order texts and checks them with the same keyed hash. Both directions go through
 * signatureOf(), so the signer and the checker agree only if they feed it the same bytes:
 * signedOrderText() hashes the pairs before it adds the signature, and orderSignatureValid() takes
 * the text apart and rebuilds that content.
 */
#include "sandbox/payment/MerchantOrder.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <vector>

namespace sandbox::payment {

namespace {

constexpr const char* kMerchantSecret = "sandbox merchant 2088000000000001";

std::string quoted(const std::string& key, const std::string& value) { return key + "=\"" + value + "\""; }

// SHA-256 yields 32 bytes, so the result is 64 lower-case hex digits; the checker compares it as
// text, so the case matters.
std::string signatureOf(const std::string& content) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string secret = kMerchantSecret;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(content.data()), content.size(), mac, &length);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", mac[i]);
        hex += two;
    }
    return hex;
}

}  // namespace

std::string signedOrderText(const MerchantOrder& order) {
    // The order of the pairs is part of what is signed. Values go in without escaping.
    const std::string content = quoted("partner", "2088000000000001") + "&" + quoted("seller_id", "2088000000000001") +
                                "&" + quoted("out_trade_no", order.tradeNumber) + "&" +
                                quoted("subject", order.subject) + "&" + quoted("total_fee", order.totalFee) + "&" +
                                quoted("notify_url", order.notifyURL) + "&" +
                                quoted("service", "mobile.securitypay.pay") + "&" + quoted("payment_type", "1") + "&" +
                                quoted("_input_charset", "utf-8");
    return content + "&" + quoted("sign", signatureOf(content)) + "&" + quoted("sign_type", "HMAC-SHA256");
}

bool orderSignatureValid(const std::string& text) {
    std::vector<std::string> kept;
    std::string sign;
    size_t start = 0;
    // The bound includes text.size() so that the last pair, which has no "&" after it, is handled
    // too; start then becomes size + 1 and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(start, end - start);
        const std::string key = pair.substr(0, pair.find('='));
        if (key == "sign") {
            sign = pair.substr(pair.find('=') + 1);
            if (sign.size() >= 2 && sign.front() == '"' && sign.back() == '"') sign = sign.substr(1, sign.size() - 2);
        } else if (key != "sign_type" && key != "bizcontext" && !pair.empty()) {
            kept.push_back(pair);
        }
        start = end + 1;
    }
    // A text without a signature is turned down before any hashing.
    if (sign.empty()) return false;
    std::string content;
    for (const std::string& pair : kept) content += (content.empty() ? "" : "&") + pair;
    return signatureOf(content) == sign;
}

}  // namespace sandbox::payment
