/*
 * Exercises the two-level image cache, and the object cache built the same way, against real
 * folders and fixture images. The tests write to one level or both, then use the per-level lookups
 * to see where a value landed and whether a read copied it from disk to memory. Work that finishes
 * later is awaited with runUntil, while checks made right after a call pin down what must already
 * be done when that call returns. A second cache opened on the same folder proves what survives on
 * disk.
 */
#include "imagekit/cache/ZQImageCache.h"

#include <gtest/gtest.h>

#include <atomic>

#include "imagekit/cache/ZQInitError.h"
#include "imagekit/codec/UIImage+ZQImageCoder.h"
#include "imagekit/codec/ZQImage.h"
#include "platform/dispatch/NSThread.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/testing/PlatformTest.h"
#include "sandbox/imageserver/ImageFixtures.h"

namespace images = sandbox::images;

namespace {

// Gives the raw encoded bytes of a fixture, so a test can compare what the disk returns with
// exactly what went in.
Value bytesOf(const std::string& fixture) {
    const std::string& b = images::named(fixture).bytes;
    return Value::data(b.data(), b.size());
}

class ZQImageCacheTest : public PlatformTest {
protected:
    // The same name gives the same folder within a test, which lets a second cache open what the
    // first one wrote.
    std::string folder(const std::string& name = "images") { return temporaryRoot() + "/" + name; }
};

}  // namespace

TEST_F(ZQImageCacheTest, CreationAndTheSharedFolder) {
    EXPECT_THROW(ZQImageCache::init(), ZQInitError);
    EXPECT_FALSE(ZQImageCache::initWithPath(""));
    auto cache = ZQImageCache::initWithPath(folder());
    ASSERT_TRUE(cache);
    EXPECT_DOUBLE_EQ(cache->memoryCache()->ageLimit(), 43200);
    EXPECT_EQ(cache->diskCache()->inlineThreshold(), 20480u);
    EXPECT_TRUE(cache->allowAnimatedImage());
    EXPECT_TRUE(cache->decodeForDisplay());
    auto shared = ZQImageCache::sharedCache();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->diskCache()->path(), appHome() + "/Library/Caches/com.velquin.ZQkit/images");
    EXPECT_EQ(ZQImageCache::sharedCache(), shared);
}

// Passing bytes without an image splits the work: the bytes are on disk when the call returns, but
// memory needs a decoded image, which arrives later and has to be waited for.
TEST_F(ZQImageCacheTest, BytesGoToDiskAtOnceAndAnImageToMemoryShortlyAfter) {
    auto cache = ZQImageCache::initWithPath(folder());
    cache->setImageImageDataForKeyWithType(nullptr, bytesOf("rgba.png"), "k", ZQImageCacheTypeAll);
    EXPECT_TRUE(cache->containsImageForKeyWithType("k", ZQImageCacheTypeDisk)) << "on disk at once";
    EXPECT_TRUE(runUntil([&] { return cache->containsImageForKeyWithType("k", ZQImageCacheTypeMemory); }));
    auto image = cache->getImageForKeyWithType("k", ZQImageCacheTypeMemory);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), GraphicsMainScreenScale()) << "bytes without an image: the main screen's scale";
    EXPECT_EQ(cache->memoryCache()->totalCost(), ZQImageCache::imageCost(image));
    EXPECT_EQ(cache->getImageDataForKey("k").bytes(), bytesOf("rgba.png").bytes());
    // With neither image nor bytes there is nothing to store, and an empty key is turned away as
    // well; both calls must simply return.
    cache->setImageImageDataForKeyWithType(nullptr, Value(), "nothing", ZQImageCacheTypeAll);
    cache->setImageImageDataForKeyWithType(image, Value(), "", ZQImageCacheTypeAll);
    EXPECT_FALSE(cache->containsImageForKey("nothing"));
}

TEST_F(ZQImageCacheTest, TheScaleIsReadBackByANewCacheOnTheFolder) {
    {
        // The first cache lives in its own scope, so the images read below come from the folder
        // and not from its memory.
        auto cache = ZQImageCache::initWithPath(folder());
        auto image = ZQImage::imageWithDataScale(bytesOf("opaque.png"), 2);
        cache->setImageImageDataForKeyWithType(image, bytesOf("opaque.png"), "two", ZQImageCacheTypeAll);
        auto three = UIImage::imageWithData(bytesOf("rgba.png"), 3);
        // An image without bytes must be encoded before it can be written, so the test waits for
        // the disk entry before it leaves the scope.
        cache->setImageImageDataForKeyWithType(three, Value(), "three", ZQImageCacheTypeDisk);  // encoded later
        ASSERT_TRUE(runUntil([&] { return cache->containsImageForKeyWithType("three", ZQImageCacheTypeDisk); }));
    }
    auto again = ZQImageCache::initWithPath(folder());
    // This lookup names the disk level alone and leaves memory untouched; the lookup of "three"
    // below uses both levels and does promote. The last two checks depend on that difference.
    auto two = again->getImageForKeyWithType("two", ZQImageCacheTypeDisk);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->scale(), 2);
    auto three = again->getImageForKey("three");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->scale(), 3);
    EXPECT_TRUE(again->containsImageForKeyWithType("three", ZQImageCacheTypeMemory)) << "promoted";
    EXPECT_FALSE(again->containsImageForKeyWithType("two", ZQImageCacheTypeMemory)) << "disk-only read";
}

TEST_F(ZQImageCacheTest, MemoryOnlyReadsNeverTouchTheDisk) {
    auto cache = ZQImageCache::initWithPath(folder());
    cache->setImageImageDataForKeyWithType(nullptr, bytesOf("opaque.png"), "k", ZQImageCacheTypeDisk);
    // The entry exists on disk, yet a lookup limited to memory must miss and not fall through to
    // the other level.
    EXPECT_FALSE(cache->getImageForKeyWithType("k", ZQImageCacheTypeMemory));
    EXPECT_FALSE(cache->containsImageForKeyWithType("k", ZQImageCacheTypeMemory));
    // An already decoded image needs no background work, so it is found immediately and as the
    // very same object.
    auto decoded = UIImage_ZQImageCoder::ZQ_imageByDecoded(UIImage::imageWithData(bytesOf("opaque.png"), 1));
    cache->setImageImageDataForKeyWithType(decoded, Value(), "m", ZQImageCacheTypeMemory);
    EXPECT_EQ(cache->getImageForKeyWithType("m", ZQImageCacheTypeMemory), decoded) << "a decoded image at once";
    EXPECT_FALSE(cache->containsImageForKeyWithType("m", ZQImageCacheTypeDisk));
    // The image was stored in memory alone, so removing it there leaves no copy at either level.
    cache->removeImageForKeyWithType("m", ZQImageCacheTypeMemory);
    EXPECT_FALSE(cache->containsImageForKey("m"));
}

TEST_F(ZQImageCacheTest, CallbackReadsOnTheMainQueue) {
    auto cache = ZQImageCache::initWithPath(folder());
    cache->setImageImageDataForKeyWithType(nullptr, bytesOf("anim.gif"), "gif", ZQImageCacheTypeDisk);
    struct Report {
        std::shared_ptr<UIImage> image;
        ZQImageCacheType type;
        bool onMain;
    };
    std::vector<Report> reports;
    // Captures the test's locals by reference, so each lookup that uses it is awaited before the
    // test goes on.
    auto record = [&](const std::shared_ptr<UIImage>& image, ZQImageCacheType type) {
        reports.push_back({image, type, NSThread::isMainThread()});
    };
    // A miss still calls back, with no image and the type None, so callers can count on an answer.
    cache->getImageForKeyWithTypeWithBlock("missing", ZQImageCacheTypeAll, record);
    ASSERT_TRUE(runUntil([&] { return reports.size() == 1; }));
    EXPECT_FALSE(reports[0].image);
    EXPECT_EQ(reports[0].type, ZQImageCacheTypeNone);
    EXPECT_TRUE(reports[0].onMain);

    // Unlike the direct disk-only read in the scale test, the callback form does put the image in
    // memory, which the cost check confirms.
    cache->getImageForKeyWithTypeWithBlock("gif", ZQImageCacheTypeDisk, record);
    ASSERT_TRUE(runUntil([&] { return reports.size() == 2; }));
    ASSERT_TRUE(reports[1].image);
    EXPECT_EQ(reports[1].type, ZQImageCacheTypeDisk);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZQImage>(reports[1].image)) << "animated images are allowed";
    EXPECT_EQ(cache->memoryCache()->totalCost(), ZQImageCache::imageCost(reports[1].image))
        << "stored in memory with its cost";

    // Both levels now hold the image; memory answers first and hands back the same object instead
    // of decoding again.
    cache->getImageForKeyWithTypeWithBlock("gif", ZQImageCacheTypeAll, record);
    ASSERT_TRUE(runUntil([&] { return reports.size() == 3; }));
    EXPECT_EQ(reports[2].type, ZQImageCacheTypeMemory);
    EXPECT_EQ(reports[2].image, reports[1].image);
    // Lets further time pass so that a second, unwanted callback would show up in the count.
    advance(1);
    EXPECT_EQ(reports.size(), 3u) << "one report each";

    Value data;
    cache->getImageDataForKeyWithBlock("gif", [&](const Value& d) { data = d; });
    ASSERT_TRUE(runUntil([&] { return data.isData(); }));
    EXPECT_EQ(data.bytes(), bytesOf("anim.gif").bytes());
}

TEST_F(ZQImageCacheTest, WithoutAnimationTheFirstFrame) {
    auto cache = ZQImageCache::initWithPath(folder());
    // The setting acts when bytes are decoded: the stored GIF keeps its frames on disk but is read
    // as a plain UIImage.
    cache->setAllowAnimatedImage(false);
    cache->setImageImageDataForKeyWithType(nullptr, bytesOf("anim.gif"), "gif", ZQImageCacheTypeDisk);
    auto image = cache->getImageForKey("gif");
    ASSERT_TRUE(image);
    EXPECT_FALSE(std::dynamic_pointer_cast<ZQImage>(image));
    EXPECT_EQ(ZQImageCache::imageCost(nullptr), 1u);
    EXPECT_EQ(ZQImageCache::imageCost(std::make_shared<UIImage>()), 1u) << "no bitmap";
}

TEST_F(ZQImageCacheTest, TwoLevelObjectCache) {
    EXPECT_FALSE(ZQCache::init());
    EXPECT_TRUE(log().contains("Use \"initWithName\" or \"initWithPath\" to create ZQCache instance."));
    EXPECT_FALSE(ZQCache::cacheWithName(""));
    auto cache = ZQCache::cacheWithName("objects");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->name().str(), "objects");
    EXPECT_EQ(cache->memoryCache()->name().str(), "objects");
    cache->setObjectForKey(D({{"a", 1}}), "k");
    EXPECT_TRUE(cache->objectForKey("k").isEqual(D({{"a", 1}})));
    // Emptying memory forces the next read to come from disk, which also shows that the archived
    // object survives the round trip.
    cache->memoryCache()->removeAllObjects();
    EXPECT_TRUE(cache->objectForKey("k").isEqual(D({{"a", 1}}))) << "from disk";
    EXPECT_TRUE(cache->memoryCache()->containsObjectForKey("k")) << "and promoted";
    std::atomic<bool> done{false};
    cache->memoryCache()->removeAllObjects();
    Value got;
    // The object is assigned before the atomic flag is set, so once the wait sees the flag, `got`
    // is complete even if the callback ran on another thread.
    cache->objectForKeyWithBlock("k", [&](const std::string&, const Value& o) {
        got = o;
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_TRUE(got.isEqual(D({{"a", 1}})));
    EXPECT_TRUE(cache->memoryCache()->containsObjectForKey("k"));
    // The flag is reused, so it must be cleared first or the wait below would end before the
    // removal has run.
    done = false;
    cache->removeObjectForKeyWithBlock("k", [&](const std::string&) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_FALSE(cache->containsObjectForKey("k"));
    EXPECT_NE(cache->description().find("(objects)"), std::string::npos);
}
