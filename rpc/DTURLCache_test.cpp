/*
 * These tests check that cached replies are keyed by the request body alone, that a reply is
 * admitted by its ETag, and that entries survive on disk. The two helpers build a request and a
 * reply that vary only in what the cache looks at, and the fixture drops the shared cache around
 * each test so no entry carries over. The last test covers the digest function that both the key
 * and the ETag rest on.
 */
#include "rpc/DTURLCache.h"

#include <filesystem>

#include "platform/foundation/NSBundle.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"
#include "rpc/DTMD5Util.h"

namespace {

std::shared_ptr<NSMutableURLRequest> post(const std::string& body, const std::string& uuid = "u1") {
    auto r = NSMutableURLRequest::requestWithURL(Value::url("https://gw.example/mgw.htm"));
    r->setHTTPMethod("POST");
    // An empty string leaves the request with no body at all, so post("") reaches the "(null)" key
    // and not the digest of zero bytes.
    if (!body.empty()) r->setHTTPBody(Value::data(body.data(), body.size()));
    r->setValueForHTTPHeaderField(Value(uuid), "uuid");
    return r;
}

std::shared_ptr<NSCachedURLResponse> reply(const std::string& body, const std::string& etag) {
    HTTPHeaderList headers;
    // An empty etag means no header is added, which differs from a header with an empty value.
    if (!etag.empty()) headers.emplace_back("ETag", etag);
    auto response = NSHTTPURLResponse::responseWithURLStatusCodeHTTPVersionHeaderFields(
        Value::url("https://gw.example/mgw.htm"), 200, "HTTP/1.1", headers);
    return NSCachedURLResponse::cachedResponseWithResponseData(response, Value::data(body.data(), body.size()));
}

class DTURLCacheTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // Discarded after the base set-up, so the next sharedCache() is made for the app that is
        // in place by then.
        DTURLCache::discardSharedCache();
    }
    void TearDown() override {
        DTURLCache::discardSharedCache();
        PlatformTest::TearDown();
    }
};

TEST_F(DTURLCacheTest, KeysByTheBodysDigest) {
    auto key = DTURLCache::synthesisRequest(*post("abc"));
    EXPECT_EQ(key->HTTPMethod(), "GET");
    EXPECT_EQ(NSURL::absoluteString(key->URL()), std::string(DTURLCache::kDefaultKeyURL) + "#" +
                                                     DTMD5Util::MD5StringFromData(Value::data("abc", 3)).str());
    EXPECT_EQ(NSURL::absoluteString(DTURLCache::synthesisRequest(*post(""))->URL()),
              std::string(DTURLCache::kDefaultKeyURL) + "#(null)");
    EXPECT_EQ(DTURLCache::CalculateETag(Value::data("abc", 3)), "\"900150983cd24fb0d6963f7d28e17f72\"");
}

TEST_F(DTURLCacheTest, TheKeyURLIsASetting) {
    writeBundlePlist("Info.plist",
                     D({{"CFBundleIdentifier", "com.test.app"}, {"MGRpcETagKeyURL", "https://k.test/e"}}));
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // URL begins with this text.
    EXPECT_EQ(NSURL::absoluteString(DTURLCache::synthesisRequest(*post("abc"))->URL()).rfind("https://k.test/e#", 0),
              0u);
}

TEST_F(DTURLCacheTest, KeepsOnlyAReplyCarryingItsQuotedDigest) {
    auto cache = DTURLCache::sharedCache();
    const std::string body = R"({"resultStatus":1000})";
    const std::string digest = DTMD5Util::MD5StringFromData(Value::data(body.data(), body.size())).str();
    // Each store uses its own request body, hence its own key, so a refused reply cannot be hidden
    // by an accepted one.
    cache->storeCachedResponseForRequest(reply(body, digest), *post("a"));       // unquoted
    cache->storeCachedResponseForRequest(reply(body, ""), *post("b"));           // none
    cache->storeCachedResponseForRequest(reply(body, "\"other\""), *post("c"));  // another's
    cache->storeCachedResponseForRequest(reply(body, "\"" + digest + "\""), *post("d"));
    EXPECT_FALSE(cache->cachedResponseForRequest(*post("a")));
    EXPECT_FALSE(cache->cachedResponseForRequest(*post("b")));
    EXPECT_FALSE(cache->cachedResponseForRequest(*post("c")));
    // Another uuid, the same body: the same entry.
    auto kept = cache->cachedResponseForRequest(*post("d", "u2"));
    // Stops the test here on a miss, because the next line dereferences the entry.
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->data(), Value::data(body.data(), body.size()));
    EXPECT_EQ(cache->ETagForRequest(*post("d")), Value("\"" + digest + "\""));
    EXPECT_TRUE(cache->ETagForRequest(*post("a")).isNil());
    cache->removeCachedResponseForRequest(*post("d"));
    EXPECT_TRUE(cache->ETagForRequest(*post("d")).isNil());
}

TEST_F(DTURLCacheTest, LivesInRPCdbUnderTheCachesFolderWithItsCapacities) {
    auto cache = DTURLCache::sharedCache();
    EXPECT_EQ(cache->memoryCapacity(), 5242880u);
    EXPECT_EQ(cache->diskCapacity(), 52428800u);
    EXPECT_EQ(cache->diskPath(), "RPC.db");
    EXPECT_EQ(cache->diskFolder(), appHome() + "/Library/Caches/RPC.db");
    const std::string body = "{}";
    // CalculateETag returns the digest already quoted, which is the form the store demands.
    cache->storeCachedResponseForRequest(reply(body, DTURLCache::CalculateETag(Value::data("{}", 2))), *post("k"));
    // A new process finds it on disk.
    DTURLCache::discardSharedCache();
    EXPECT_TRUE(DTURLCache::sharedCache()->cachedResponseForRequest(*post("k")));
}

TEST(DTMD5Util, DigestsAsHexText) {
    EXPECT_EQ(DTMD5Util::MD5StringFromData(Value::data("abc", 3)), Value("900150983cd24fb0d6963f7d28e17f72"));
    // Empty data gives nil, just as missing data does, and not the digest of zero bytes.
    EXPECT_TRUE(DTMD5Util::MD5StringFromData(Value::data("", 0)).isNil());
    EXPECT_TRUE(DTMD5Util::MD5StringFromData(Value()).isNil());
    // The string holds seven bytes with a NUL after the third, yet its digest equals that of
    // "abc": text is hashed only up to the first NUL.
    EXPECT_EQ(DTMD5Util::MD5StringFromString(Value(std::string("abc\0def", 7))),
              Value("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(DTMD5Util::MD5StringFromString(Value("")).isNil());
}

}  // namespace
