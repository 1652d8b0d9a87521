#include "sandbox/channel/UserCenterPages.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace sandbox::channel::UserCenterPages {
namespace {

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string get(const std::map<std::string, std::string>& query, const std::string& key) {
    auto found = query.find(key);
    return found == query.end() ? std::string() : found->second;
}

uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

}  // namespace

std::string md5Hex(std::string_view bytes) {
    static const int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    static const std::array<uint32_t, 64> k = [] {
        std::array<uint32_t, 64> t{};
        // floor(|sin(i + 1)| * 2^32), written out to stay exact.
        const uint32_t v[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        for (int i = 0; i < 64; ++i) t[i] = v[i];
        return t;
    }();
    std::string message(bytes);
    const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
    message += static_cast<char>(0x80);
    while (message.size() % 64 != 56) message += '\0';
    for (int i = 0; i < 8; ++i) message += static_cast<char>((bits >> (8 * i)) & 0xff);
    uint32_t a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
    for (size_t chunk = 0; chunk < message.size(); chunk += 64) {
        uint32_t m[16];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(message.data() + chunk + 4 * i);
            m[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        uint32_t a = a0, b = b0, c = c0, d = d0;
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            f = f + a + k[i] + m[g];
            a = d;
            d = c;
            c = b;
            b = b + rotl(f, shifts[i]);
        }
        a0 += a, b0 += b, c0 += c, d0 += d;
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint32_t word : {a0, b0, c0, d0})
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = (word >> (8 * i)) & 0xff;
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    return out;
}

bool isPage(const std::string& route) {
    return route == "Agreement/rw" || route == "Agreement/rw2" || route == "sdkservicesdk/sdk_kefu_index" ||
           route == "Agreement/tx";
}

Page render(const std::string& route, const std::map<std::string, std::string>& query, const std::string& taskSignKey) {
    if (route == "Agreement/rw") {
        const std::string user = get(query, "username"), time = get(query, "logintime");
        const std::string expected = md5Hex("username=" + user + "&appkey=" + taskSignKey + "&logintime=" + time);
        if (time.empty() || get(query, "sign") != expected) return {403, "签名错误", "<p>任务页的签名不对。</p>"};
        return {200, "任务中心",
                "<p>玩家 " + escaped(user) +
                    " 的每日任务：登录游戏、充值一次、邀请好友。</p>"
                    "<p><a id=\"more\" href=\"rw2\">更多任务</a></p>"};
    }
    if (route == "Agreement/rw2")
        return {200, "更多任务",
                "<p>下载游戏盒子领取额外奖励。</p><p><a id=\"box\" href=\"quorin://rw\">去盒子领取</a></p>"};
    if (route == "sdkservicesdk/sdk_kefu_index") {
        for (const char* key : {"username", "type", "cpsId", "appid"})
            if (!query.count(key)) return {400, "缺少参数", std::string("<p>缺少 ") + key + "</p>"};
        return {200, "在线客服", "<p>您好，" + escaped(get(query, "username")) + "，客服在线时间 9:00-22:00。</p>"};
    }
    return {200, "用户头衔等级说明", "<p>充值越多，头衔越高：青铜、白银、黄金、钻石。</p>"};
}

}  // namespace sandbox::channel::UserCenterPages
