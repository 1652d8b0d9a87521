#include "sandbox/aggregator/AggregatorWire.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>

namespace sandbox {

namespace {

// A library context with the legacy provider (single DES lives there) and the
// default one, made once and kept for the process.
struct LegacyContext {
    OSSL_LIB_CTX* ctx = nullptr;
    EVP_CIPHER* des = nullptr;
    EVP_MD* md5 = nullptr;

    LegacyContext() {
        ctx = OSSL_LIB_CTX_new();
        if (!ctx) return;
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
    if (!c || EVP_CipherInit_ex2(c.get(), lc.des, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                                 encrypt ? 1 : 0, nullptr) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(c.get(), 1);
    std::string out(input.size() + 16, '\0');
    int written = 0, last = 0;
    if (EVP_CipherUpdate(c.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(c.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<size_t>(written + last));
    return out;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> AggregatorWire::splitForm(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= body.size()) {
        size_t amp = body.find('&', start);
        std::string_view piece =
            body.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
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

std::string AggregatorWire::base64Encode(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n =
            (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> AggregatorWire::base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        bool lastGroup = i + 4 == text.size();
        int pad = 0;
        if (lastGroup) pad = (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=');
        int v[4];
        for (int k = 0; k < 4; ++k) {
            if (k >= 4 - pad) {
                v[k] = 0;
                continue;
            }
            v[k] = sextet(text[i + k]);
            if (v[k] < 0) return std::nullopt;
        }
        uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        // The bits under the padding must be zero (one text per byte string).
        if (pad == 1 && (n & 0xFF) != 0) return std::nullopt;
        if (pad == 2 && (n & 0xFFFF) != 0) return std::nullopt;
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

std::string AggregatorWire::desKey(std::string_view keyText) {
    std::string key(8, '\0');
    for (size_t i = 0; i < 8 && i < keyText.size(); ++i) key[i] = keyText[i];
    return key;
}

std::optional<std::string> AggregatorWire::desEncrypt(std::string_view plain, std::string_view keyText) {
    return desCrypt(true, plain, keyText);
}

std::optional<std::string> AggregatorWire::desDecrypt(std::string_view cipher, std::string_view keyText) {
    if (cipher.empty() || cipher.size() % 8 != 0) return std::nullopt;
    return desCrypt(false, cipher, keyText);
}

std::string AggregatorWire::unescapePlus(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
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
    for (char c : base64Encode(cipher)) {
        if (c == '+') e += "%2B";
        else e += c;
    }
    std::string sign = md5Hex("json_data=" + e + "&product_code=" + std::string(productCode) + std::string(productKey));
    return "json_data=" + e + "&product_code=" + std::string(productCode) + "&sign=" + sign;
}

}  // namespace sandbox
