// The image classes and the coder extension of the platform image.
#include "imagekit/codec/ZQImage.h"

#include <gtest/gtest.h>

#include "imagekit/codec/CodecTestSupport.h"
#include "imagekit/codec/UIImage+ZQImageCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/testing/PlatformTest.h"

using namespace codectest;
namespace images = sandbox::images;

namespace {

// Lets a test place a fixture's bytes in the bundle under a name of its choice, so name, scale
// suffix and extension vary independently of the content.
class ZQImageTest : public PlatformTest {
protected:
    void put(const std::string& name, const std::string& fixture) {
        writeBundleFile(name, images::named(fixture).bytes);
    }
};

}  // namespace

TEST_F(ZQImageTest, ImageNamedTriesScalesBestFirstThenExtensions) {
    // The screen's own scale comes first, then larger ones going up, then smaller ones: on a 2x
    // screen 3 is tried before 1.
    EXPECT_EQ(ZQImage::scalesForScreenScale(1), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(ZQImage::scalesForScreenScale(2), (std::vector<double>{2, 3, 1}));
    EXPECT_EQ(ZQImage::scalesForScreenScale(3), (std::vector<double>{3, 2, 1}));
    // The screen these cases are written for (a screen made earlier in the
    // process takes the device profile's scale).
    const CGFloat screenScale = GraphicsMainScreenScale();
    // With scale 2 the search order is 2, 3, 1, and the expected scales in the table rest on it.
    GraphicsSetMainScreenScale(2);
    // The screen scale outlives this test, and a failed ASSERT in the loop returns early, so a
    // destructor puts it back.
    struct Restore {
        CGFloat scale;
        ~Restore() { GraphicsSetMainScreenScale(scale); }
    } restore{screenScale};
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;  // bundle name, fixture
        std::string asked;
        double scale;        // 0: nothing found
        std::string chosen;  // the fixture expected
    } cases[] = {
        {{{"a.png", "rgba.png"}, {"a@3x.gif", "anim.gif"}, {"a@2x.jpg", "baseline.jpg"}}, "a", 2, "baseline.jpg"},
        {{{"b.png", "rgba.png"}, {"b@3x.gif", "anim.gif"}}, "b", 3, "anim.gif"},
        {{{"c.png", "rgba.png"}}, "c", 1, "rgba.png"},
        {{{"d@2x.jpeg", "baseline.jpg"}, {"d@2x.png", "rgba.png"}}, "d", 2, "rgba.png"},  // png before jpeg
        {{{"e@2x", "opaque.png"}, {"e@2x.png", "rgba.png"}}, "e", 2, "opaque.png"},       // no extension first
        {{{"f@2x.gif", "anim.gif"}, {"f.png", "rgba.png"}}, "f.png", 1, "rgba.png"},      // only its own extension
        {{{"g.apng", "apng.png"}}, "g", 1, "apng.png"},
        {{}, "missing", 0, ""},
        {{}, "dir/", 0, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // Files are added and not removed between cases, so each case uses a letter of its own; a
        // shared name would let an earlier file answer a later case.
        for (auto& [file, fixture] : c.files) put(file, fixture);
        auto image = ZQImage::imageNamed(c.asked);
        if (c.scale == 0) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), c.scale);
        // The file found is recognised by scale and by the type detected in its bytes, not by its
        // extension. Case a must give a JPEG at scale 2, case b a GIF at scale 3.
        EXPECT_EQ(image->animatedImageType(), ZQImageDetectType(dataOf(images::named(c.chosen).bytes)));
    }
}

TEST(ZQImageScaleFromPath, SuffixesBeforeTheExtension) {
    struct Case {
        const char* path;
        double scale;
    } cases[] = {
        {"/x/icon@2x.png", 2},
        {"/x/icon@1.5x.png", 1.5},
        {"/x/icon@3x", 3},
        {"/x/icon.png", 1},
        {"@2x.png", 1},
        {"/x/dir/", 1},
        {"", 1},
        {"/x/a@2x@3x.png", 3},
        {"/x/ab@2x.png", 2},
        {"/x/icon@2x.png.bak", 1},
        {"/x/icon@x.png", 1},
    };
    for (auto& c : cases) EXPECT_DOUBLE_EQ(ZQImageScaleFromPath(c.path), c.scale) << c.path;
}

TEST_F(ZQImageTest, StillAndAnimatedImages) {
    auto still = ZQImage::imageWithDataScale(dataOf(images::named("rgba.png").bytes), 2);
    ASSERT_TRUE(still);
    // A still image reports 0 frames, not 1, and so has no animated data and no animated memory
    // size.
    EXPECT_EQ(still->animatedImageFrameCount(), 0u);
    EXPECT_TRUE(still->animatedImageData().isNil());
    EXPECT_EQ(still->animatedImageMemorySize(), 0u);
    EXPECT_FALSE(still->decoder()) << "a still image keeps no decoder";
    EXPECT_TRUE(UIImage_ZQImageCoder::ZQ_isDecodedForDisplay(still));
    // The fixture is 64 pixels wide, which at scale 2 makes 32 points.
    EXPECT_EQ(still->size().width, 32);

    const auto& gif = images::named("anim.gif");
    auto animated = ZQImage::imageWithDataScale(dataOf(gif.bytes), 1);
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->animatedImageFrameCount(), 4u);
    EXPECT_EQ(animated->animatedImageLoopCount(), 2u);
    EXPECT_EQ(animated->animatedImageType(), ZQImageTypeGIF);
    // 20 * 4 * 16 gives 1280 bytes a frame, and the four frames together 5120.
    EXPECT_EQ(animated->animatedImageBytesPerFrame(), 20u * 4 * 16);
    EXPECT_EQ(animated->animatedImageMemorySize(), 4 * animated->animatedImageBytesPerFrame());
    // Delays of 0 and 0.01 s play for 0.1 s; 0.04 and 0.08 as written.
    const double played[] = {double(0.1f), double(0.1f), 0.04, 0.08};
    for (size_t i = 0; i < 4; ++i) {
        // The raised delays are compared with 0.1f widened to double. That value is about 1.5e-9
        // above 0.1, more than the tolerance, so a plain 0.1 in the table would fail.
        EXPECT_NEAR(animated->animatedImageDurationAtIndex(i), played[i], 1e-9) << i;
        auto frame = animated->animatedImageFrameAtIndex(i);
        ASSERT_TRUE(frame);
        // Each frame is compared as a whole picture with the fixture's expected pixels, exactly,
        // since GIF decoding loses nothing.
        EXPECT_EQ(maxDifference(pixelsOf(frame->CGImage()), gif.frames[i]), 0);
    }
    // Valid indexes are 0 to 3; the first one past the end gives null.
    EXPECT_FALSE(animated->animatedImageFrameAtIndex(4));
    // The animated data is the file as it was read, byte for byte, not a new encoding.
    EXPECT_EQ(animated->animatedImageData().bytes(), dataOf(gif.bytes).bytes());
    EXPECT_FALSE(ZQImage::imageWithData(Value::data(Bytes())));
    EXPECT_FALSE(ZQImage::imageWithData(dataOf("plain text, no image here")));
}

// Compares pointers, not pixels: the same object means the frame came from the preloaded list, a
// different one means it was decoded again.
TEST_F(ZQImageTest, PreloadingDecodesOnceAndCanBeDropped) {
    auto animated = ZQImage::imageWithDataScale(dataOf(images::named("apng.png").bytes), 1);
    ASSERT_TRUE(animated);
    animated->setPreloadAllAnimatedImageFrames(true);
    auto first = animated->animatedImageFrameAtIndex(2);
    EXPECT_EQ(animated->animatedImageFrameAtIndex(2), first) << "served from the preloaded list";
    animated->setPreloadAllAnimatedImageFrames(true);
    EXPECT_EQ(animated->animatedImageFrameAtIndex(2), first) << "turning it on twice decodes once";
    animated->setPreloadAllAnimatedImageFrames(false);
    // The earlier frame is still held by first, so a newly decoded one cannot land at the same
    // address and look equal by chance.
    EXPECT_NE(animated->animatedImageFrameAtIndex(2), first) << "decoded on demand again";
}

// An animated image has to come back with its frames, while a still one goes through the platform
// image's archiving. Both are unarchived under the kit's class name.
TEST_F(ZQImageTest, ArchivingKeepsAnimatedBytes) {
    auto animated = ZQImage::imageWithDataScale(dataOf(images::named("anim.gif").bytes), 3);
    Value archive = NSKeyedArchiver::archivedDataWithRootObject(Value(animated));
    ASSERT_TRUE(archive.isData());
    auto back = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("ZQImage", archive).as<ZQImage>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->scale(), 3);
    // Four frames after the round trip show that the encoded file was archived; a single bitmap
    // could not bring them back.
    EXPECT_EQ(back->animatedImageFrameCount(), 4u);

    auto still = ZQImage::imageWithDataScale(dataOf(images::named("opaque.png").bytes), 2);
    Value stillArchive = NSKeyedArchiver::archivedDataWithRootObject(Value(still));
    auto stillBack = NSKeyedUnarchiver::unarchivedObjectOfClassFromDataError("ZQImage", stillArchive).as<ZQImage>();
    ASSERT_TRUE(stillBack) << "the platform image's own archiving";
    // Sizes are in points, so a scale of 2 lost on the way would double the width.
    EXPECT_EQ(stillBack->size().width, still->size().width);
}

TEST_F(ZQImageTest, FrameImagesAndSpriteSheets) {
    std::string dir = temporaryRoot();
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        // The @2x in the name matters: it is the source of the scale of 2 expected of the frame
        // image below.
        paths.push_back(dir + "/frame" + std::to_string(i) + "@2x.png");
        // Frames 0 and 2 come from rgba.png, frame 1 from opaque.png, so neighbouring frames
        // differ.
        NSData_File::writeToFileAtomically(dataOf(images::named(i % 2 ? "opaque.png" : "rgba.png").bytes).bytes(),
                                           paths.back(), true);
    }
    auto frames = ZQFrameImage::initWithImagePathsOneFrameDurationLoopCount(paths, 0.2, 5);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->scale(), 2);
    EXPECT_EQ(frames->animatedImageFrameCount(), 3u);
    EXPECT_EQ(frames->animatedImageLoopCount(), 5u);
    EXPECT_DOUBLE_EQ(frames->animatedImageDurationAtIndex(2), 0.2);
    // Past the last frame the duration is 0 and, as checked below, the frame itself is null.
    EXPECT_DOUBLE_EQ(frames->animatedImageDurationAtIndex(3), 0);
    // The frame is loaded from its file on request and must arrive already marked as decoded.
    EXPECT_TRUE(UIImage_ZQImageCoder::ZQ_isDecodedForDisplay(frames->animatedImageFrameAtIndex(1)));
    EXPECT_FALSE(frames->animatedImageFrameAtIndex(3));
    // Three paths with one duration: the counts must match, or no image is made.
    EXPECT_FALSE(ZQFrameImage::initWithImagePathsFrameDurationsLoopCount(paths, {0.1}, 0));
    auto buffers = ZQFrameImage::initWithImageDataArrayOneFrameDurationLoopCount(
        {dataOf(images::named("rgba.png").bytes)}, 0.1, 0);
    ASSERT_TRUE(buffers);
    // One buffer is enough here and counts as 1 frame, unlike a still ZQImage, which reports 0.
    EXPECT_EQ(buffers->animatedImageFrameCount(), 1u);

    auto sheet = UIImage::imageWithData(dataOf(images::named("rgba.png").bytes), 1);  // 64 x 48 points
    auto sprites = ZQSpriteSheetImage::initWithSpriteSheetImageContentRectsFrameDurationsLoopCount(
        sheet, {CGRectMake(0, 0, 32, 24), CGRectMake(32, 24, 40, 40)}, {0.1, 0.2}, 0);
    ASSERT_TRUE(sprites);
    EXPECT_EQ(sprites->animatedImageFrameCount(), 2u);
    // Each frame of a sprite sheet is the whole sheet, returned as the same object; only the
    // contents rectangle tells frames apart.
    EXPECT_EQ(sprites->animatedImageFrameAtIndex(1), sprites);
    // Rectangles are turned from points into fractions of the 64 x 48 sheet: 32 / 64 and 24 / 48
    // both give 0.5.
    EXPECT_EQ(sprites->contentsRectForCALayerAtIndex(0), CGRectMake(0, 0, 0.5, 0.5));
    // The origin (32, 24) becomes (0.5, 0.5). The size of 40 x 40 would be 0.625 x 0.83 and reach
    // past the edge, so both are cut to 0.5.
    EXPECT_EQ(sprites->contentsRectForCALayerAtIndex(1), CGRectMake(0.5, 0.5, 0.5, 0.5))
        << "clipped to the unit square";
    // An index without a rectangle falls back to the full unit square, which shows the whole
    // sheet.
    EXPECT_EQ(sprites->contentsRectForCALayerAtIndex(7), CGRectMake(0, 0, 1, 1));
    // Contents rectangles are optional for an animated image: the sprite sheet answers the call,
    // the frame image reports it as not implemented.
    EXPECT_TRUE(sprites->animatedImageContentsRectAtIndex(1).isImplemented());
    EXPECT_FALSE(frames->animatedImageContentsRectAtIndex(1).isImplemented());
    EXPECT_TRUE(UIImage_ZQImageCoder::ZQ_isDecodedForDisplay(sprites));
    // One rectangle for two durations is refused, by the same rule as for the frame images.
    EXPECT_FALSE(ZQSpriteSheetImage::initWithSpriteSheetImageContentRectsFrameDurationsLoopCount(
        sheet, {CGRectMake(0, 0, 1, 1)}, {0.1, 0.2}, 0));
}

TEST_F(ZQImageTest, DecodedCopiesAndMarks) {
    auto plain = UIImage::imageWithData(dataOf(images::named("rgba.png").bytes), 2);
    ASSERT_TRUE(plain);
    // A plain platform image starts without the mark, so the next call has to make a real copy.
    EXPECT_FALSE(UIImage_ZQImageCoder::ZQ_isDecodedForDisplay(plain));
    auto decoded = UIImage_ZQImageCoder::ZQ_imageByDecoded(plain);
    ASSERT_NE(decoded, plain);
    EXPECT_TRUE(UIImage_ZQImageCoder::ZQ_isDecodedForDisplay(decoded));
    EXPECT_EQ(decoded->scale(), 2);
    // The copy has one fixed layout, 32-bit pixels in host byte order with premultiplied alpha
    // first, whatever the source used.
    EXPECT_EQ(decoded->CGImage()->bitmapInfo(), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    EXPECT_EQ(UIImage_ZQImageCoder::ZQ_imageByDecoded(decoded), decoded) << "already marked: the same object";

    auto kit = ZQImage::imageWithData(dataOf(images::named("anim.gif").bytes));
    // The mark is cleared to force a copy. A marked image would come back as the same object, and
    // the class check below would then pass without testing anything.
    UIImage_ZQImageCoder::setZQ_isDecodedForDisplay(kit, false);
    auto kitCopy = UIImage_ZQImageCoder::ZQ_imageByDecoded(kit);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZQImage>(kitCopy)) << "a new image of the same class";

    auto empty = std::make_shared<UIImage>();
    // Without a bitmap there is nothing to decode: the same object comes back and stays unmarked.
    EXPECT_EQ(UIImage_ZQImageCoder::ZQ_imageByDecoded(empty), empty);
    EXPECT_FALSE(UIImage_ZQImageCoder::ZQ_isDecodedForDisplay(empty)) << "nothing decoded, nothing marked";
}

// The format follows the image: an animated one returns its original bytes, one with alpha becomes
// a PNG, which keeps transparency, and an opaque one becomes a JPEG.
TEST_F(ZQImageTest, DataRepresentations) {
    const auto& gif = images::named("anim.gif");
    auto animated = ZQImage::imageWithData(dataOf(gif.bytes));
    EXPECT_EQ(UIImage_ZQImageCoder::ZQ_imageDataRepresentation(animated).bytes(), dataOf(gif.bytes).bytes());
    auto withAlpha = UIImage::imageWithData(dataOf(images::named("rgba.png").bytes), 1);
    EXPECT_EQ(ZQImageDetectType(UIImage_ZQImageCoder::ZQ_imageDataRepresentation(withAlpha)), ZQImageTypePNG);
    auto opaque = UIImage::imageWithData(dataOf(images::named("baseline.jpg").bytes), 1);
    EXPECT_EQ(ZQImageDetectType(UIImage_ZQImageCoder::ZQ_imageDataRepresentation(opaque)), ZQImageTypeJPEG);
    auto turned = ZQImage::imageWithData(dataOf(images::named("orient6.jpg").bytes));
    // Read back through the plain platform image. The turn has to be in the pixels themselves, so
    // the orientation is up and the bitmap has its upright width of 32.
    auto upright = UIImage::imageWithData(UIImage_ZQImageCoder::ZQ_imageDataRepresentation(turned), 1);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(upright->CGImage()->width(), 32u) << "written upright";
}
