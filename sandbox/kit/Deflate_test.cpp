/*
 * Round-trips text through deflateStored and inflate in both wrappers, then checks that damaged,
 * shortened, unwrapped and over-limit input is refused.
 */
#include "sandbox/kit/Deflate.h"

#include <gtest/gtest.h>

namespace sandbox::kit {
namespace {

TEST(KitDeflate, InflateReadsStoredBlocksAndRefusesDamage) {
    std::string text = "hello, 世界";
    for (auto w : {Wrapper::Gzip, Wrapper::Zlib}) {
        std::string packed = deflateStored(text, w);
        EXPECT_EQ(inflate(packed), text);
        std::string damaged = packed;
        // Five from the end is the CRC-32's last byte in gzip, but the text's last byte in zlib.
        damaged[damaged.size() - 5] ^= 1;
        EXPECT_FALSE(inflate(damaged));
        EXPECT_FALSE(inflate(packed.substr(0, packed.size() - 3)));
    }
    // A stored block holds at most 65535 bytes, so this text needs two.
    EXPECT_EQ(inflate(deflateStored(std::string(70000, 'a'), Wrapper::Gzip)), std::string(70000, 'a'));
    EXPECT_FALSE(inflate("garbage"));
    EXPECT_FALSE(inflate(deflateStored(std::string(100, 'a'), Wrapper::Gzip), nullptr, 50));
}

}  // namespace
}  // namespace sandbox::kit
