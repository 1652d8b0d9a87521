/*
 * Exercises the cache through its public calls, using small pictures whose bytes are easy to
 * count: 10 x 10 pixels make 400 bytes. Adds run later on the cache's queue, so the tests call
 * memoryUsage() to wait for them and then compare the total or look up what is left. Where the age
 * of entries matters, advance() moves the clock that access dates are taken from, which gives each
 * step its own date without sleeping. The last test makes the calls from many threads and checks
 * that total and contents still agree.
 */
#include "http/AutoPurgingImageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/dispatch/NSNotificationCenter.h"
#include "platform/graphics/GraphicsTestSupport.h"
#include "platform/runtime/NSURL.h"
#include "platform/testing/PlatformTest.h"

namespace {

// A picture of w x h pixels shown at `scale` (so w/scale x h/scale points).
std::shared_ptr<UIImage> picture(size_t w, size_t h, CGFloat scale = 1,
                                 UIImageOrientation orientation = UIImageOrientationUp) {
    // Every pixel gets the same value, since the cache counts bytes from size and scale and does
    // not look at the contents.
    return UIImage::imageWithCGImage(gfxtest::makeImage(w, h, [](size_t, size_t) { return 0x336699FFu; }), scale,
                                     orientation);
}

std::shared_ptr<NSURLRequest> requestFor(const std::string& url) {
    return NSURLRequest::requestWithURL(Value::url(url));
}

class ImageCacheTest : public PlatformTest {};

// The 3 x 3 picture at scale 2 guards the order of the arithmetic: rounding 1.5 points up to 2
// before scaling would give 4 x 4 pixels and 64 bytes instead of 36.
TEST_F(ImageCacheTest, EntriesCountFourBytesPerPixelAtTheImageScale) {
    struct Case {
        size_t w, h;
        CGFloat scale;
        UIImageOrientation orientation;
        uint64_t bytes;
    } cases[] = {
        {10, 10, 1, UIImageOrientationUp, 400}, {10, 10, 2, UIImageOrientationUp, 400},  // 5 x 5 points, 10 x 10 pixels
        {3, 5, 1, UIImageOrientationUp, 60},    {3, 3, 2, UIImageOrientationUp, 36},     // 1.5 x 1.5 points
        {4, 2, 1, UIImageOrientationLeft, 32},                                           // turned sideways, same pixels
        {1, 1, 3, UIImageOrientationUp, 4},
    };
    for (const auto& c : cases) {
        auto image = picture(c.w, c.h, c.scale, c.orientation);
        EXPECT_EQ(CRCachedImage::totalBytesForImage(image), c.bytes) << c.w << "x" << c.h << "@" << c.scale;
        // A new cache for each case makes the total that of a single image.
        auto cache = CRAutoPurgingImageCache::create();
        cache->addImageWithIdentifier(image, "one");
        EXPECT_EQ(cache->memoryUsage(), c.bytes);
    }
    EXPECT_EQ(CRCachedImage::totalBytesForImage(nullptr), 0u);
}

TEST_F(ImageCacheTest, DefaultsAndQueueLabel) {
    auto cache = CRAutoPurgingImageCache::create();
    // Written out as numbers so that a change to the constants shows up here: 100 x 1048576, and
    // 60 x 1048576 on the next line.
    EXPECT_EQ(cache->memoryCapacity(), 104857600u);
    EXPECT_EQ(cache->preferredMemoryUsageAfterPurge(), 62914560u);
    EXPECT_EQ(cache->memoryUsage(), 0u);
    std::string label = dispatch_queue_get_label(cache->synchronizationQueue());
    EXPECT_EQ(label.rfind("com.corvane.autopurgingimagecache-", 0), 0u);
    // A UUID in text form has 36 characters: 32 hex digits and 4 hyphens.
    EXPECT_EQ(label.size(), std::string("com.corvane.autopurgingimagecache-").size() + 36);
    // Each cache takes a fresh UUID, so two labels must differ.
    EXPECT_NE(label, dispatch_queue_get_label(CRAutoPurgingImageCache::create()->synchronizationQueue()));
}

TEST_F(ImageCacheTest, AddReplaceRemoveAndRemoveAllKeepTheByteCount) {
    auto cache = CRAutoPurgingImageCache::create();
    // These count 400 and 800 bytes, so the totals below show which entries are in.
    auto small = picture(10, 10), large = picture(20, 10);
    cache->addImageWithIdentifier(small, "a");
    cache->addImageWithIdentifier(small, "b");
    EXPECT_EQ(cache->memoryUsage(), 800u);
    // Re-adding under an existing identifier replaces the entry, counted once.
    cache->addImageWithIdentifier(large, "a");
    // 800 - 400 + 800 = 1200; a replacement that forgot the old entry would give 1600.
    EXPECT_EQ(cache->memoryUsage(), 1200u);
    EXPECT_EQ(cache->imageWithIdentifier("a"), large);
    cache->addImageWithIdentifier(nullptr, "c");
    EXPECT_EQ(cache->imageWithIdentifier("c"), nullptr);
    EXPECT_EQ(cache->memoryUsage(), 1200u);

    EXPECT_TRUE(cache->removeImageWithIdentifier("a"));
    // The second removal finds nothing and must leave the total alone, which the 400 bytes of "b"
    // confirm below.
    EXPECT_FALSE(cache->removeImageWithIdentifier("a"));
    EXPECT_EQ(cache->imageWithIdentifier("a"), nullptr);
    EXPECT_EQ(cache->memoryUsage(), 400u);

    EXPECT_TRUE(cache->removeAllImages());
    EXPECT_EQ(cache->memoryUsage(), 0u);
    EXPECT_EQ(cache->imageWithIdentifier("b"), nullptr);
    EXPECT_FALSE(cache->removeAllImages());
}

// Three pictures make 1200 bytes and fit in 1500; the fourth brings 1600 and sets off the purge.
// With reads of "c" then "a" and a preferred size of 800, 800 bytes must go: "b", never read, is
// the oldest, and "c" was read before "a", so "a" and "d" stay.
TEST_F(ImageCacheTest, AnAddAboveCapacityPurgesTheLeastRecentlyReadDownToThePreferredSize) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // looked up (in order) after all three are in, before the fourth
        uint64_t preferred;
        std::vector<std::string> kept;
    } cases[] = {
        // 4 x 400 = 1600 > 1500: purge 1600 - 1200 = 400, the oldest one.
        {"oldest goes", {}, 1200, {"b", "c", "d"}},
        {"a read saves it", {"a"}, 1200, {"a", "c", "d"}},
        {"reads set the order", {"b", "a"}, 1200, {"a", "b", "d"}},
        // Purge 1600 - 500 = 1100: three entries (1200) must go.
        {"down to preferred", {}, 500, {"d"}},
        {"two go, the read one stays", {"a"}, 800, {"a", "d"}},
        {"two go after two reads", {"c", "a"}, 800, {"a", "d"}},
        // Preferred above the usage: nothing to purge.
        {"preferred above usage", {}, 5000, {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        auto cache = CRAutoPurgingImageCache::create(1500, c.preferred);
        for (const char* id : {"a", "b", "c"}) {
            cache->addImageWithIdentifier(picture(10, 10), id);
            // An entry takes its date when its add block runs. Moving the clock before that could
            // give two entries the same date and leave their order open.
            cache->memoryUsage();  // the add has run
            advance(1);
        }
        for (const auto& id : c.reads) {
            // The lookup itself is the step under test, as it renews the entry's date; the check
            // only confirms that the entry was there.
            ASSERT_NE(cache->imageWithIdentifier(id), nullptr) << c.name;
            advance(1);
        }
        cache->addImageWithIdentifier(picture(10, 10), "d");
        // Waits for the purge as well as the add, because both blocks were queued before this
        // call.
        EXPECT_EQ(cache->memoryUsage(), 400u * c.kept.size()) << c.name;
        for (const char* id : {"a", "b", "c", "d"}) {
            bool kept = std::find(c.kept.begin(), c.kept.end(), id) != c.kept.end();
            // These lookups renew dates too, which does no harm because no add follows in this
            // cache.
            EXPECT_EQ(cache->imageWithIdentifier(id) != nullptr, kept) << c.name << ": " << id;
        }
    }
}

TEST_F(ImageCacheTest, RequestKeysAreTheURLWithTheAdditionalIdentifier) {
    auto cache = CRAutoPurgingImageCache::create();
    auto request = requestFor("http://127.0.0.1:9/img/a.png?size=2");
    struct Case {
        Value additional;
        std::string key;
    } cases[] = {
        {Value(), "http://127.0.0.1:9/img/a.png?size=2"},
        {Value::string("thumb"), "http://127.0.0.1:9/img/a.png?size=2thumb"},
        {Value::string(""), "http://127.0.0.1:9/img/a.png?size=2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cache->imageCacheKeyFromURLRequestWithAdditionalIdentifier(request, c.additional), c.key);

    auto plain = picture(2, 2), thumb = picture(1, 1);
    EXPECT_TRUE(cache->shouldCacheImageForRequestWithAdditionalIdentifier(plain, request, Value()));
    cache->addImageForRequestWithAdditionalIdentifier(plain, request, Value());
    cache->addImageForRequestWithAdditionalIdentifier(thumb, request, Value::string("thumb"));
    EXPECT_EQ(cache->imageforRequestWithAdditionalIdentifier(request, Value()), plain);
    EXPECT_EQ(cache->imageforRequestWithAdditionalIdentifier(request, Value::string("thumb")), thumb);
    // The joined text also works as a plain identifier, as both kinds of call share one map.
    EXPECT_EQ(cache->imageWithIdentifier("http://127.0.0.1:9/img/a.png?size=2thumb"), thumb);
    // The query is part of the key, so the same path without it is a different image.
    EXPECT_EQ(cache->imageforRequestWithAdditionalIdentifier(requestFor("http://127.0.0.1:9/img/a.png"), Value()),
              nullptr);

    EXPECT_TRUE(cache->removeImageforRequestWithAdditionalIdentifier(request, Value::string("thumb")));
    EXPECT_FALSE(cache->removeImageforRequestWithAdditionalIdentifier(request, Value::string("thumb")));
    EXPECT_EQ(cache->imageforRequestWithAdditionalIdentifier(request, Value()), plain);
    // Only the 2 x 2 picture is left: 4 pixels, 16 bytes.
    EXPECT_EQ(cache->memoryUsage(), 16u);
}

TEST_F(ImageCacheTest, RequestsWithoutURLAreNeitherStoredNorFound) {
    auto cache = CRAutoPurgingImageCache::create();
    // The value given is a string and not a URL, and the request is expected to have no URL text,
    // just like the nil request below.
    auto noURL = NSURLRequest::requestWithURL(Value::string("not a url object"));
    cache->addImageForRequestWithAdditionalIdentifier(picture(2, 2), noURL, Value::string("x"));
    cache->addImageForRequestWithAdditionalIdentifier(picture(2, 2), nullptr, Value());
    EXPECT_EQ(cache->memoryUsage(), 0u);
    EXPECT_EQ(cache->imageforRequestWithAdditionalIdentifier(noURL, Value()), nullptr);
    EXPECT_FALSE(cache->removeImageforRequestWithAdditionalIdentifier(nullptr, Value()));
    // An additional identifier does not make a key by itself.
    EXPECT_EQ(cache->imageCacheKeyFromURLRequestWithAdditionalIdentifier(nullptr, Value::string("x")), "");
}

TEST_F(ImageCacheTest, AMemoryWarningEmptiesEveryLiveCache) {
    auto first = CRAutoPurgingImageCache::create(), second = CRAutoPurgingImageCache::create();
    first->addImageWithIdentifier(picture(4, 4), "a");
    second->addImageWithIdentifier(picture(4, 4), "b");
    {
        auto released = CRAutoPurgingImageCache::create();  // gone before the warning
        released->addImageWithIdentifier(picture(4, 4), "c");
        // The queued blocks own the cache while they wait, so they are given time to run before
        // the scope drops its pointer.
        released->memoryUsage();
    }
    first->memoryUsage(), second->memoryUsage();
    // The totals can be checked right after the post, because the center calls its observers
    // before returning and removeAllImages() waits for its barrier block.
    NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidReceiveMemoryWarningNotification);
    EXPECT_EQ(first->memoryUsage(), 0u);
    EXPECT_EQ(second->memoryUsage(), 0u);
    EXPECT_EQ(first->imageWithIdentifier("a"), nullptr);
}

TEST_F(ImageCacheTest, EntryDescriptionNamesTheIdentifierAndAccessDate) {
    // An entry can be used without a cache or a queue.
    auto entry = make<CRCachedImage>(picture(1, 1), "pic");
    std::string text = entry->description();
    EXPECT_EQ(text.rfind("Idenfitier: pic  lastAccessDate: ", 0), 0u) << text;
    // The format ends in a space, and that is part of the expected text.
    EXPECT_EQ(text.back(), ' ');
    EXPECT_EQ(entry->currentMemoryUsage(), 0u);
    double before = entry->lastAccessDate();
    advance(5);
    EXPECT_NE(entry->accessImage(), nullptr);
    // The date must move by exactly the 5 seconds advanced, which shows that accessImage() renewed
    // it.
    EXPECT_DOUBLE_EQ(entry->lastAccessDate(), before + 5);
}

TEST_F(ImageCacheTest, LookupsAddsAndRemovesFromManyThreadsAtOnce) {
    auto cache = CRAutoPurgingImageCache::create(4000, 2000);
    // One picture serves all keys, yet each entry counts its own 100 bytes: the total goes by
    // entries, not by distinct images.
    auto image = picture(5, 5);  // 100 bytes
    std::atomic<int> hits{0};
    dispatch_apply(400, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t i) {
        std::string id = "k" + std::to_string(i % 50);
        switch (i % 4) {
            case 0: cache->addImageWithIdentifier(image, id); break;
            case 1: cache->removeImageWithIdentifier(id); break;
            default:
                if (cache->imageWithIdentifier(id)) ++hits;
                cache->memoryUsage();
        }
    });
    // dispatch_apply returns once all its iterations are done, but adds they queued may still be
    // waiting; this call lets them finish before the count.
    uint64_t usage = cache->memoryUsage();
    uint64_t counted = 0;
    for (int i = 0; i < 50; ++i)
        if (cache->imageWithIdentifier("k" + std::to_string(i))) counted += 100;
    // The order of the calls differs from run to run, so no fixed total can be expected. What must
    // hold is that the total equals 100 bytes for each key still found.
    EXPECT_EQ(usage, counted);
    EXPECT_LE(usage, 4000u);
}

}  // namespace
