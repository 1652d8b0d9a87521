// MerchantOrder: the order text a merchant's server signs for the payment
// gateway, as the fakes make and check it. The channel fake signs every
// order it hands to the app; the gateway fake checks the order it is asked
// to pay.
//
// The text is pairs joined by "&" with quoted values, the last two "sign"
// and "sign_type". The signature is the hexadecimal HMAC-SHA256, under the
// sandbox's merchant secret, of the other pairs as they stand, joined by "&"
// in their order; pairs the payment SDK adds on the way ("bizcontext") are
// not part of it.
//
// Thread safety: plain functions.
#pragma once

#include <string>

namespace sandbox::payment {

struct MerchantOrder {
    std::string tradeNumber;  // "out_trade_no"
    std::string subject;
    std::string totalFee;  // yuan, as text
    std::string notifyURL;
};

std::string signedOrderText(const MerchantOrder& order);
// True when the text carries a "sign" that is the merchant's for its pairs.
bool orderSignatureValid(const std::string& text);

}  // namespace sandbox::payment
