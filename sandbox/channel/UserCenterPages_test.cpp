// The fake's user-centre pages: its own MD5 against known digests, the task
// page's sign check and the customer-service page's required keys.
#include "sandbox/channel/UserCenterPages.h"

#include <gtest/gtest.h>

namespace {

namespace pages = sandbox::channel::UserCenterPages;

TEST(UserCenterPagesTest, MD5MatchesKnownDigests) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(pages::md5Hex(text), digest) << text;
}

TEST(UserCenterPagesTest, TheTaskPageChecksItsSignWithTheKey) {
    const std::string sign = pages::md5Hex("username=a&b c&appkey=key&logintime=1700000000");
    std::map<std::string, std::string> query = {
        {"username", "a&b c"}, {"logintime", "1700000000"}, {"sign", sign}, {"device", "ios"}};
    EXPECT_EQ(pages::render("Agreement/rw", query, "key").status, 200);
    EXPECT_EQ(pages::render("Agreement/rw", query, "other").status, 403);
    query["logintime"] = "1700000001";
    EXPECT_EQ(pages::render("Agreement/rw", query, "key").status, 403);
    query.erase("sign");
    EXPECT_EQ(pages::render("Agreement/rw", query, "key").status, 403);
}

TEST(UserCenterPagesTest, TheServicePageNeedsItsKeysAndTheSecondTaskPageLinksToTheBox) {
    std::map<std::string, std::string> query = {{"username", "u"}, {"type", "ios"}, {"cpsId", "9"}, {"appid", "1"}};
    EXPECT_EQ(pages::render("sdkservicesdk/sdk_kefu_index", query, "").status, 200);
    query.erase("cpsId");
    EXPECT_EQ(pages::render("sdkservicesdk/sdk_kefu_index", query, "").status, 400);
    EXPECT_NE(pages::render("Agreement/rw2", {}, "").body.find("quorin://rw"), std::string::npos);
    EXPECT_TRUE(pages::isPage("Agreement/tx"));
    EXPECT_FALSE(pages::isPage("Agreement/xieyi"));
}

}  // namespace
