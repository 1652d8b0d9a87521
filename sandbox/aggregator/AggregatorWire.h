// AggregatorWire: the fake aggregator's own implementation of the aggregator's
// request coding, written from the wire format alone: form fields split at "&"
// and at the first "=", MD5 signs, strict Base64 (the fakes' kit) and single DES in ECB mode
// with PKCS#7 padding (OpenSSL, its legacy provider in a library context of
// our own so that the process's default context is left alone).
//
// The wire format of an API request body:
//   json_data=E&product_code=C&sign=S
//   E = Base64(DES-ECB-PKCS7(JSON, key)) with every "+" written "%2B"
//   S = lower-case hex MD5 of "json_data=" E "&product_code=" C K
// where the DES key is the first 8 bytes of the product key, zero-padded.
//
// Stateless functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

struct AggregatorWire {
    // Splits a form body at "&", each piece at its first "=" (a piece without
    // "=" gives an empty value). No percent decoding.
    static std::vector<std::pair<std::string, std::string>> splitForm(std::string_view body);

    static std::string md5Hex(std::string_view bytes);

    // The 8 DES key bytes of a key text: its first 8 bytes, zero-padded.
    static std::string desKey(std::string_view keyText);
    // DES-ECB with PKCS#7 padding under the key text's 8 key bytes. Decryption
    // gives nullopt for a length that is not whole blocks or bad padding.
    static std::optional<std::string> desEncrypt(std::string_view plain, std::string_view keyText);
    static std::optional<std::string> desDecrypt(std::string_view cipher, std::string_view keyText);

    // "%2B" back to "+", and nothing else.
    static std::string unescapePlus(std::string_view text);

    // A request body as the client must write it, for tests of the fake itself.
    static std::string encodeBody(std::string_view json, std::string_view productCode, std::string_view productKey);
};

}  // namespace sandbox
