/*
 * Builds and takes apart a form body that carries DES-encrypted, base64-encoded JSON with an MD5
 * signature. encodeBody() encrypts, encodes, escapes and signs in that order; splitForm(),
 * unescapePlus() and desDecrypt() are the pieces for the way back. Cipher and digest come from one
 * OpenSSL library context shared by the process.
 */
#include "sandbox/aggregator/AggregatorWire.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>

#include "sandbox/kit/Base64.h"

namespace sandbox {

namespace {

// A library context with the legacy provider (single DES lives there) and the
// default one, made once and kept for the process.
struct LegacyContext {
    // The members stay null when a step fails, so users test `des` or `md5` before use.
    OSSL_LIB_CTX* ctx = nullptr;
    EVP_CIPHER* des = nullptr;
    EVP_MD* md5 = nullptr;

    LegacyContext() {
        ctx = OSSL_LIB_CTX_new();
        if (!ctx) return;
        // Loading a provider explicitly turns off the automatic loading of the default one, so
        // both are named here.
        OSSL_PROVIDER_load(ctx, "default");
        OSSL_PROVIDER_load(ctx, "legacy");
        des = EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
        md5 = EVP_MD_fetch(ctx, "MD5", nullptr);
    }

    static LegacyContext& shared() {
        static LegacyContext& context = *new LegacyContext;  // kept for threads still serving at exit
        return context;
    }
};

std::optional<std::string> desCrypt(bool encrypt, std::string_view input, std::string_view keyText) {
    LegacyContext& lc = LegacyContext::shared();
    if (!lc.des) return std::nullopt;
    std::string key = AggregatorWire::desKey(keyText);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // No initialisation vector is passed, because ECB mode has none.
    if (!c || EVP_CipherInit_ex2(c.get(), lc.des, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                                 encrypt ? 1 : 0, nullptr) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(c.get(), 1);
    // Padding adds 1 to 8 bytes: 5 bytes of input become 8, and 8 become 16. The 16 spare bytes
    // cover that.
    std::string out(input.size() + 16, '\0');
    int written = 0, last = 0;
    if (EVP_CipherUpdate(c.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) != 1)
        return std::nullopt;
    // When decrypting, the padding is checked here, so damaged data or a wrong key usually ends in
    // nullopt.
    if (EVP_CipherFinal_ex(c.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<size_t>(written + last));
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> AggregatorWire::splitForm(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    // The "<=" keeps an empty last piece: "a=1&" gives the pair a/1 and an empty pair, and an
    // empty body gives one empty pair.
    while (start <= body.size()) {
        size_t amp = body.find('&', start);
        std::string_view piece =
            body.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        // Splits at the first "=", so base64 padding stays in the value: "x=ab==" gives "ab==".
        // Nothing is percent-decoded here.
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) out.emplace_back(std::string(piece), "");
        else out.emplace_back(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

std::string AggregatorWire::md5Hex(std::string_view bytes) {
    LegacyContext& lc = LegacyContext::shared();
    std::array<unsigned char, 16> digest{};
    unsigned int length = 0;
    if (!lc.md5 || EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, lc.md5, nullptr) != 1) return "";
    std::string hex;
    char buf[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", digest[i]);
        hex += buf;
    }
    return hex;
}

std::string AggregatorWire::desKey(std::string_view keyText) {
    // DES takes exactly 8 bytes: "abc" is filled up with five zero bytes, and "0123456789" is cut
    // to "01234567".
    std::string key(8, '\0');
    for (size_t i = 0; i < 8 && i < keyText.size(); ++i) key[i] = keyText[i];
    return key;
}

std::optional<std::string> AggregatorWire::desEncrypt(std::string_view plain, std::string_view keyText) {
    return desCrypt(true, plain, keyText);
}

std::optional<std::string> AggregatorWire::desDecrypt(std::string_view cipher, std::string_view keyText) {
    // Padded output is at least one 8-byte block, so an empty or uneven length cannot come from
    // desEncrypt().
    if (cipher.empty() || cipher.size() % 8 != 0) return std::nullopt;
    return desCrypt(false, cipher, keyText);
}

std::string AggregatorWire::unescapePlus(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only this exact spelling is replaced: "%2B%3D" becomes "+%3D". The loop's own step skips
        // the third character.
        if (text.substr(i, 3) == "%2B") {
            out += '+';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string AggregatorWire::encodeBody(std::string_view json, std::string_view productCode,
                                       std::string_view productKey) {
    std::string cipher = desEncrypt(json, productKey).value_or("");
    std::string e;
    // A form decoder reads "+" as a space, so it is the one base64 character escaped here.
    for (char c : kit::base64Encode(cipher)) {
        if (c == '+') e += "%2B";
        else e += c;
    }
    // The digest covers the escaped text, so a receiver must check it before calling
    // unescapePlus(). The product key follows the product code without a separator and is not part
    // of the returned body.
    std::string sign = md5Hex("json_data=" + e + "&product_code=" + std::string(productCode) + std::string(productKey));
    return "json_data=" + e + "&product_code=" + std::string(productCode) + "&sign=" + sign;
}

}  // namespace sandbox
