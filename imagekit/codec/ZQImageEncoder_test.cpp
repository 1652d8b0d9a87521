/*
 * Checks the encoder by reading its output back with readers other than its own writer: a small
 * chunk walk, giflib, libpng and then the kit's decoder. Inputs are mostly flat-coloured bitmaps,
 * so the expected pixels follow from the arguments and need no stored fixture. The helpers come
 * first, turning pixels into images and bytes into chunks; the tests then go from delay fractions
 * and settings through single pictures, GIF and animated PNG to files and decoders as input.
 * Within a test the order counts, since settings and added images build up in one encoder until it
 * encodes.
 */
#include "imagekit/codec/ZQImageEncoder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
#include <cstdio>

#include <cstring>

#include "imagekit/cache/ZQInitError.h"
#include "imagekit/codec/CodecTestSupport.h"
#include "imagekit/codec/ZQImage.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/runtime/Log.h"

namespace ZQImageEncoder_test {

using namespace codectest;
using sandbox::Pixels;
namespace images = sandbox::images;

namespace {

// Goes through PNG because that format is lossless: the image holds exactly the given pixels.
// Scale 1 makes points equal pixels.
std::shared_ptr<UIImage> imageOf(const Pixels& p) { return UIImage::imageWithData(dataOf(images::encodePNG(p)), 1); }

// Alpha is 255 throughout, so premultiplying the colours changes nothing and exact comparison
// stays possible.
Pixels solid(size_t w, size_t h, uint8_t r, uint8_t g, uint8_t b) {
    Pixels p(w, h);
    for (size_t i = 0; i < w * h; ++i) {
        p.rgba[i * 4] = r, p.rgba[i * 4 + 1] = g, p.rgba[i * 4 + 2] = b, p.rgba[i * 4 + 3] = 255;
    }
    return p;
}

// Each byte is widened before its shift; as a plain int, a top byte of 128 or more shifted by 24
// would not fit. Four readable bytes are required.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The test's own walk over PNG chunks (not the kit's parser).
struct Walked {
    std::string type;
    std::vector<uint8_t> data;
    bool crcOK;
};
// Starts at 8, past the PNG signature, which is not checked. A chunk takes 12 bytes besides its
// data: length, type and CRC, four each. An IHDR with 13 data bytes therefore spans 25, and the
// next chunk starts at 33.
std::vector<Walked> walk(const Bytes& png) {
    std::vector<Walked> out;
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t len = be32(&png[at]);
        // A length running past the end stops the walk, yet the chunks found so far are returned,
        // so a cut-off file shows up as missing chunks.
        if (at + 12 + len > png.size()) break;
        Walked w;
        w.type.assign(png.begin() + long(at + 4), png.begin() + long(at + 8));
        w.data.assign(png.begin() + long(at + 8), png.begin() + long(at + 8 + len));
        // The CRC covers type and data but not the length: it starts 4 bytes into the chunk and
        // runs for len + 4.
        w.crcOK = uint32_t(crc32(0, &png[at + 4], len + 4)) == be32(&png[at + 8 + len]);
        out.push_back(std::move(w));
        at += 12 + len;
    }
    return out;
}

// Input callback for giflib. UserData points to the buffer and the offset already read, so that
// pair must outlive the GIF handle. Near the end fewer than n bytes are copied, and the returned
// count says how many.
int gifRead(GifFileType* g, GifByteType* out, int n) {
    auto* src = static_cast<std::pair<const Bytes*, size_t>*>(g->UserData);
    size_t take = std::min(size_t(n), src->first->size() - src->second);
    std::memcpy(out, src->first->data() + src->second, take);
    src->second += take;
    return int(take);
}

}  // namespace

TEST(ZQAPNGDelayFraction, ContinuedFractionsWithinBounds) {
    struct Case {
        double seconds;
        uint16_t num, den;
    } cases[] = {{0.1, 1, 10},        {0.5, 1, 2},   {300, 255, 1}, {255, 255, 1},   {0.001, 1, 255},
                 {1.0 / 255, 1, 255}, {0.04, 1, 25}, {2.5, 5, 2},   {0.333333, 1, 3}};
    // Both ends of the range are covered: 300 s is held at 255/1 and 0.001 s at 1/255. For
    // 0.333333 the convergent after 1/3 needs a denominator far above 255, so 1/3 stands.
    for (auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto [num, den] = ZQAPNGDelayFraction(c.seconds);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
    // Pi has no exact answer within the bounds. Its convergents run 3, 22/7, 333/106, and 333 is
    // already too large; 22/7 is off by about 0.0013, inside the 0.002 allowed.
    auto [num, den] = ZQAPNGDelayFraction(3.14159);
    EXPECT_LE(num, 255);
    EXPECT_LE(den, 255);
    EXPECT_NEAR(double(num) / den, 3.14159, 0.002);
}

TEST(ZQImageEncoder, CreationAndSettings) {
    EXPECT_THROW(ZQImageEncoder::init(), ZQInitError);
    LogCapture log;
    EXPECT_FALSE(ZQImageEncoder::initWithType(ZQImageTypeWebP));
    EXPECT_FALSE(ZQImageEncoder::initWithType(ZQImageTypeUnknown));
    EXPECT_TRUE(log.contains("Unsupported image type:0"));
    // Defaults depend on the type: JPEG starts lossy at 0.9, PNG lossless at 1.
    auto jpeg = ZQImageEncoder::initWithType(ZQImageTypeJPEG);
    EXPECT_DOUBLE_EQ(jpeg->quality(), 0.9);
    EXPECT_FALSE(jpeg->lossless());
    auto png = ZQImageEncoder::initWithType(ZQImageTypePNG);
    EXPECT_DOUBLE_EQ(png->quality(), 1.0);
    EXPECT_TRUE(png->lossless());
    png->setQuality(1.5);
    EXPECT_DOUBLE_EQ(png->quality(), 1);
    png->setQuality(-2);
    EXPECT_DOUBLE_EQ(png->quality(), 0);
    EXPECT_TRUE(png->encode().isNil()) << "no images";
    png->addImage(std::make_shared<UIImage>(), 1);  // no bitmap: ignored
    png->addImageWithData(Value::data(Bytes()), 1);
    // Nil as for the empty encoder above: neither the image without a bitmap nor the empty bytes
    // may count as an entry.
    EXPECT_TRUE(png->encode().isNil());
}

TEST(ZQImageEncoder, OnePNGGoesThroughTheImageDestination) {
    auto encoder = ZQImageEncoder::initWithType(ZQImageTypePNG);
    encoder->addImage(imageOf(solid(5, 4, 1, 2, 3)), 0);
    Value png = encoder->encode();
    auto chunks = walk(png.bytes());
    // An acTL chunk would mark the file as animated; a single image has to stay a plain PNG.
    for (auto& c : chunks) EXPECT_NE(c.type, "acTL");
    auto d = ZQImageDecoder::decoderWithData(png, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(maxDifference(pixelsOf(d->frameAtIndex(0, false)->image->CGImage()), solid(5, 4, 1, 2, 3)), 0);
}

// The second image is green, so keeping the last one or mixing them would miss the red by far more
// than the tolerance of 8, which is there for JPEG's loss. The third enters as bytes, mixing both
// kinds of input in one list.
TEST(ZQImageEncoder, JPEGOfThreeImagesKeepsTheFirst) {
    auto encoder = ZQImageEncoder::initWithType(ZQImageTypeJPEG);
    encoder->addImage(imageOf(solid(8, 8, 250, 0, 0)), 0);
    encoder->addImage(imageOf(solid(8, 8, 0, 250, 0)), 0);
    encoder->addImageWithData(dataOf(images::named("opaque.png").bytes), 0);
    auto d = ZQImageDecoder::decoderWithData(encoder->encode(), 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->frameCount(), 1u);
    EXPECT_LE(maxDifference(pixelsOf(d->frameAtIndex(0, false)->image->CGImage()), solid(8, 8, 250, 0, 0)), 8);
}

TEST(ZQImageEncoder, GIFKeepsDelaysAndTheLoopCount) {
    auto encoder = ZQImageEncoder::initWithType(ZQImageTypeGIF);
    encoder->setLoopCount(2);
    const double delays[] = {0.1, 0.04, 0.5};
    const uint8_t reds[] = {255, 0, 0};
    // The frames are (255,0,0), (0,100,0) and (0,200,0), so no two neighbours are alike.
    for (int i = 0; i < 3; ++i) encoder->addImage(imageOf(solid(6, 5, reds[i], uint8_t(i * 100), 0)), delays[i]);
    Value gif = encoder->encode();
    ASSERT_TRUE(gif.isData());
    // Read back with giflib.
    std::pair<const Bytes*, size_t> src{&gif.bytes(), 0};
    int error = 0;
    GifFileType* g = DGifOpen(&src, gifRead, &error);
    ASSERT_TRUE(g);
    ASSERT_EQ(DGifSlurp(g), GIF_OK);
    ASSERT_EQ(g->ImageCount, 3);
    // Stays -1 if no loop block is found, so a missing one cannot pass for 0, which means for
    // ever.
    int loops = -1;
    for (int i = 0; i < 3; ++i) {
        GraphicsControlBlock gcb;
        DGifSavedExtensionToGCB(g, i, &gcb);
        // GIF counts delays in hundredths of a second: 0.04 s becomes 4. Adding 0.5 rounds, so a
        // product just below a whole number is not cut down by one.
        EXPECT_EQ(gcb.DelayTime, int(delays[i] * 100 + 0.5)) << "frame " << i;
    }
    // giflib attaches the extensions read before a picture to that picture, so the loop block is
    // looked for on the first one.
    for (int e = 0; e < g->SavedImages[0].ExtensionBlockCount; ++e) {
        const ExtensionBlock& b = g->SavedImages[0].ExtensionBlocks[e];
        if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
            std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < g->SavedImages[0].ExtensionBlockCount) {
            const ExtensionBlock& sub = g->SavedImages[0].ExtensionBlocks[e + 1];
            // The block after the NETSCAPE2.0 name holds an id byte, then the count with its low
            // byte first: 2, 0 reads as 2.
            loops = sub.Bytes[1] | sub.Bytes[2] << 8;
        }
    }
    EXPECT_EQ(loops, 2);
    DGifCloseFile(g, &error);
}

TEST(ZQImageEncoder, APNGOfMixedSizesOnTheLargestCanvas) {
    auto encoder = ZQImageEncoder::initWithType(ZQImageTypePNG);
    encoder->setLoopCount(4);
    // No picture is largest both ways: the canvas takes its width of 10 from a and its height of
    // 12 from b.
    Pixels a = solid(10, 6, 255, 0, 0), b = solid(4, 12, 0, 255, 0), c = solid(7, 7, 0, 0, 255);
    encoder->addImage(imageOf(a), 0.1);
    encoder->addImage(imageOf(b), 0.5);
    encoder->addImageWithData(dataOf(images::encodePNG(c)), 300);
    Value apng = encoder->encode();
    ASSERT_TRUE(apng.isData());

    // The chunks, read by the test's own walk: CRCs, sequence numbers, sizes, delays.
    auto chunks = walk(apng.bytes());
    uint32_t expectedSequence = 0;
    std::vector<std::array<uint32_t, 4>> fctl;  // width, height, num, den
    for (auto& ch : chunks) {
        EXPECT_TRUE(ch.crcOK) << ch.type;
        if (ch.type == "acTL") {
            EXPECT_EQ(be32(ch.data.data()), 3u);
            EXPECT_EQ(be32(ch.data.data() + 4), 4u);
        }
        if (ch.type == "fcTL" || ch.type == "fdAT") {
            // fcTL and fdAT share one counter, starting at 0 without gaps. The IDAT chunks of the
            // first frame carry no number and are left out.
            EXPECT_EQ(be32(ch.data.data()), expectedSequence++);
        }
        if (ch.type == "fcTL") {
            ASSERT_EQ(ch.data.size(), 26u);
            EXPECT_EQ(be32(ch.data.data() + 12), 0u);
            EXPECT_EQ(be32(ch.data.data() + 16), 0u);
            // Width and height follow the sequence number at 4 and 8; the delay is two big-endian
            // 16-bit values at 20 and 22.
            fctl.push_back({be32(ch.data.data() + 4), be32(ch.data.data() + 8),
                            uint32_t(ch.data[20] << 8 | ch.data[21]), uint32_t(ch.data[22] << 8 | ch.data[23])});
            EXPECT_EQ(ch.data[24], 1) << "dispose background";
            EXPECT_EQ(ch.data[25], 0) << "blend source";
        }
    }
    ASSERT_EQ(fctl.size(), 3u);
    // The first picture is only 10 x 6, but it is also the default image, which must fill the
    // canvas, so it is written as 10 x 12.
    EXPECT_EQ(fctl[0], (std::array<uint32_t, 4>{10, 12, 1, 10})) << "the first frame takes the canvas";
    EXPECT_EQ(fctl[1], (std::array<uint32_t, 4>{4, 12, 1, 2}));
    EXPECT_EQ(fctl[2], (std::array<uint32_t, 4>{7, 7, 255, 1}));

    // libpng reads the default image: the first frame on the canvas, at the top left.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, apng.bytes().data(), apng.bytes().size()));
    // Set between the two calls: the first fills in the file's own format and the size needed for
    // the buffer, the second converts to what is asked here.
    image.format = PNG_FORMAT_RGBA;
    Pixels first(image.width, image.height);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, first.rgba.data(), 0, nullptr));
    EXPECT_EQ(first.width, 10u);
    EXPECT_EQ(first.height, 12u);
    // Picture a has rows 0 to 5, so row 5 is its last red row and row 6 the first clear one.
    EXPECT_EQ(std::memcmp(first.at(9, 5), a.at(0, 0), 4), 0);
    EXPECT_EQ(first.at(9, 6)[3], 0) << "below the first picture the canvas is clear";

    // And the decoder (checked against the server's own APNGs) shows each frame.
    auto d = ZQImageDecoder::decoderWithData(apng, 1);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->frameCount(), 3u);
    EXPECT_EQ(d->loopCount(), 4u);
    EXPECT_DOUBLE_EQ(d->frameDurationAtIndex(1), 0.5);
    Pixels second = pixelsOf(d->frameAtIndex(1, true)->image->CGImage());
    // (3, 11) is the bottom right corner of the 4 x 12 frame; (9, 0), checked next, was red in the
    // first frame and lies outside this one.
    EXPECT_EQ(std::memcmp(second.at(3, 11), b.at(0, 0), 4), 0);
    EXPECT_EQ(second.at(9, 0)[3], 0) << "the first frame was disposed to the background";
}

TEST(ZQImageEncoder, EncodeToFileAndFromADecoder) {
    std::string dir = ::testing::TempDir();
    // Cleans up in a destructor because a failed ASSERT leaves the test early.
    struct RemovedAtEnd {
        std::string dir;
        ~RemovedAtEnd() {
            for (const char* name : {"/two.png", "/one.jpg"}) std::remove((dir + name).c_str());
        }
    } removed{dir};
    auto gifDecoder = ZQImageDecoder::decoderWithData(dataOf(images::named("anim.gif").bytes), 1);
    Value again = ZQImageEncoder::encodeImageWithDecoder(gifDecoder, ZQImageTypeGIF, 1);
    auto d = ZQImageDecoder::decoderWithData(again, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->frameCount(), 4u);
    EXPECT_NEAR(d->frameDurationAtIndex(3), 0.08, 1e-9);
    EXPECT_TRUE(ZQImageEncoder::encodeImageWithDecoder(nullptr, ZQImageTypePNG, 1).isNil());

    auto encoder = ZQImageEncoder::initWithType(ZQImageTypePNG);
    encoder->addImage(imageOf(solid(3, 3, 9, 9, 9)), 0);
    encoder->addImage(imageOf(solid(3, 3, 90, 9, 9)), 0);
    // Images are present here, so the empty path alone has to cause the refusal.
    EXPECT_FALSE(encoder->encodeToFile(""));
    ASSERT_TRUE(encoder->encodeToFile(dir + "/two.png"));
    auto file = ZQImage::imageWithContentsOfFile(dir + "/two.png");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->animatedImageFrameCount(), 2u);
    auto one = ZQImageEncoder::initWithType(ZQImageTypeJPEG);
    // Takes the file written above as input, so that step must come first.
    one->addImageWithFile(dir + "/two.png", 0);
    ASSERT_TRUE(one->encodeToFile(dir + "/one.jpg"));
    EXPECT_EQ(ZQImageDetectType(NSData_File::dataWithContentsOfFile(dir + "/one.jpg")), ZQImageTypeJPEG);
    // A BMP file starts with the letters BM.
    EXPECT_EQ(ZQImageEncoder::encodeImage(imageOf(solid(2, 2, 1, 1, 1)), ZQImageTypeBMP, 1).bytes()[0], 'B');
}

}  // namespace ZQImageEncoder_test
