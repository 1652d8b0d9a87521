/*
 * Runs ZQImageDecoder over encoded fixtures and compares its frames with the pixels, delays and
 * loop counts each fixture carries. Complete files go through decoderWithData, which yields a
 * decoder only when a frame comes out. Tests of growing or frameless input build a decoder and
 * call updateData themselves, since they need its return value or its state between calls. Pixel
 * checks allow a maximum difference: 0 where nothing may change, kAlphaRounding where
 * premultiplied alpha can round, and a larger figure for JPEG.
 */
#include "imagekit/codec/ZQImageDecoder.h"

#include <gtest/gtest.h>

#include "imagekit/codec/CodecTestSupport.h"
#include "imagekit/codec/UIImage+ZQImageCoder.h"
#include "sandbox/imageserver/ImageFixtures.h"

using namespace codectest;
using sandbox::Pixels;
namespace images = sandbox::images;

namespace {

// Gives empty Pixels when the frame or its picture is absent, so a refused frame shows up as a
// failed comparison and not as a dereferenced nullopt.
Pixels framePixels(ZQImageDecoder& d, size_t i, bool decode = true) {
    auto f = d.frameAtIndex(i, decode);
    return f && f->image ? pixelsOf(f->image->CGImage()) : Pixels();
}

}  // namespace

// Every file here must come out as one frame with loop count 0, including three apng files that
// the decoder has to treat as plain PNGs. Tolerance follows the format: 0 for the opaque PNG and
// the GIF, 12 for the lossy JPEGs.
TEST(ZQImageDecoder, StillImagesDecodeToTheServersPixels) {
    struct Case {
        const char* name;
        ZQImageType type;
        int tolerance;
    } cases[] = {
        {"rgba.png", ZQImageTypePNG, kAlphaRounding},
        {"opaque.png", ZQImageTypePNG, 0},
        {"interlaced.png", ZQImageTypePNG, kAlphaRounding},
        {"baseline.jpg", ZQImageTypeJPEG, 12},
        {"progressive.jpg", ZQImageTypeJPEG, 12},
        {"single.gif", ZQImageTypeGIF, 0},
        {"apng-count.png", ZQImageTypePNG, 0},
        {"apng-gap.png", ZQImageTypePNG, 0},
        {"apng-outside.png", ZQImageTypePNG, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& fixture = images::named(c.name);
        auto d = ZQImageDecoder::decoderWithData(dataOf(fixture.bytes), 2);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->type(), c.type);
        EXPECT_EQ(d->frameCount(), 1u);
        EXPECT_EQ(d->loopCount(), 0u);
        // A still GIF keeps its one delay; everything else lasts 0.
        EXPECT_DOUBLE_EQ(d->frameDurationAtIndex(0), c.type == ZQImageTypeGIF ? 0.04 : 0);
        EXPECT_EQ(d->width(), fixture.frames[0].width);
        // Both decode modes must show the same pixels; they differ in the decoded-for-display
        // mark, which has to equal the flag passed in.
        for (bool decode : {true, false}) {
            auto frame = d->frameAtIndex(0, decode);
            ASSERT_TRUE(frame && frame->image);
            EXPECT_EQ(frame->image->scale(), 2);
            EXPECT_EQ(UIImage_ZQImageCoder::ZQ_isDecodedForDisplay(frame->image), decode);
            EXPECT_LE(maxDifference(pixelsOf(frame->image->CGImage()), fixture.frames[0]), c.tolerance);
        }
        EXPECT_FALSE(d->frameAtIndex(1, true));
    }
}

// Palette colours survive decoding exactly, so the allowed difference is 0 for each composed
// frame, not just for the first.
TEST(ZQImageDecoder, GIFFramesDelaysAndLoops) {
    const auto& fixture = images::named("anim.gif");
    auto d = ZQImageDecoder::decoderWithData(dataOf(fixture.bytes), 1);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->frameCount(), 4u);
    EXPECT_EQ(d->loopCount(), 2u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(d->frameDurationAtIndex(i), fixture.delays[i], 1e-9);
        EXPECT_EQ(maxDifference(framePixels(*d, i), fixture.frames[i]), 0);
    }
    // With four frames, index 9 is out of range and must give a duration of 0 instead of failing.
    EXPECT_DOUBLE_EQ(d->frameDurationAtIndex(9), 0);
    EXPECT_TRUE(d->framePropertiesAtIndex(0).isDictionary());
}

// A composed frame depends on what earlier frames left on the canvas, so the order of requests
// matters to the decoder's state. The pictures must still be the same whichever frame was asked
// for before.
TEST(ZQImageDecoder, AnimatedPNGFramesComposeByDisposeAndBlend) {
    for (const char* name : {"apng.png", "apng-hidden.png", "apng-mixed.png"}) {
        SCOPED_TRACE(name);
        const auto& fixture = images::named(name);
        auto d = ZQImageDecoder::decoderWithData(dataOf(fixture.bytes), 1);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->frameCount(), fixture.frames.size());
        EXPECT_EQ(d->loopCount(), size_t(fixture.loopCount));
        EXPECT_TRUE(d->framePropertiesAtIndex(0).isNil()) << "the image source is dropped for APNG";
        // In order, out of order (replaying from blendFromIndex), and again.
        std::vector<size_t> order;
        // For three frames the order is 0 1 2, then 2 1 0, then 2. The middle run repeats a frame
        // and steps backwards, and the last request jumps from 0 to 2, skipping frame 1. The
        // fixtures therefore need at least three frames.
        for (size_t i = 0; i < fixture.frames.size(); ++i) order.push_back(i);
        for (size_t i = fixture.frames.size(); i-- > 0;) order.push_back(i);
        order.push_back(2);
        for (size_t i : order) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_NEAR(d->frameDurationAtIndex(i), fixture.delays[i], 1e-9);
            auto frame = d->frameAtIndex(i, true);
            ASSERT_TRUE(frame);
            // Decoded for display, a frame is reported as the whole canvas at offset 0, even if
            // its stored rectangle is smaller.
            EXPECT_EQ(frame->width, d->width());
            EXPECT_EQ(frame->offsetX, 0u);
            EXPECT_LE(maxDifference(pixelsOf(frame->image->CGImage()), fixture.frames[i]), kAlphaRounding);
        }
    }
}

// Without display decoding the frame keeps its own rectangle, dispose and blend values, which
// makes this the way to see what the parser recorded.
TEST(ZQImageDecoder, APNGFrameRecordsWithoutDisplayDecoding) {
    const auto& fixture = images::named("apng.png");
    auto d = ZQImageDecoder::decoderWithData(dataOf(fixture.bytes), 1);
    ASSERT_TRUE(d);
    auto f1 = d->frameAtIndex(1, false);
    ASSERT_TRUE(f1);
    EXPECT_EQ(f1->width, 10u);
    EXPECT_EQ(f1->height, 8u);
    EXPECT_EQ(f1->offsetX, 5u);
    // PNG counts offsets from the top, the record from the bottom: a canvas 30 high, a top offset
    // of 4 and a frame height of 8 give 30 - 4 - 8 = 18.
    EXPECT_EQ(f1->offsetY, 30u - 4 - 8) << "offsets count from the bottom-left corner";
    EXPECT_EQ(f1->blend, ZQImageBlendOver);
    auto f2 = d->frameAtIndex(2, false);
    EXPECT_EQ(f2->dispose, ZQImageDisposePrevious);
    EXPECT_DOUBLE_EQ(d->frameDurationAtIndex(0), 0.01) << "a delay of 1/0 is 1/100";
}

TEST(ZQImageDecoder, RefusedAndBrokenInput) {
    EXPECT_FALSE(ZQImageDecoder::decoderWithData(Value(), 1));
    EXPECT_FALSE(ZQImageDecoder::decoderWithData(dataOf(images::named("huge-canvas.png").bytes), 1))
        << "a canvas above the pixel cap gives no frames";
    EXPECT_FALSE(ZQImageDecoder::decoderWithData(dataOf("<html>not a picture at all, just text</html>"), 1));
    auto broken = ZQImageDecoder::decoderWithData(dataOf(images::named("apng-past-end.png").bytes), 1);
    // Both outcomes are accepted: no decoder at all, or one that shows a single still picture.
    // What must not appear is a further animation frame.
    if (broken) {
        EXPECT_EQ(broken->frameCount(), 1u) << "at most the plain picture";
    }
    // The explicit length of 24 keeps the embedded zero bytes, which would otherwise end the
    // string early. The size field 0x10 is 16, the bytes that follow the first 8.
    const std::string webp("RIFF\x10\0\0\0WEBPVP8 \0\0\0\0\0\0\0\0", 24);
    // decoderWithData would return nullptr here because there are no frames, so the decoder is
    // built directly to show that the type is recognised and the update still accepted.
    ZQImageDecoder d(1);
    EXPECT_TRUE(d.updateData(dataOf(webp), true));
    EXPECT_EQ(d.type(), ZQImageTypeWebP);
    EXPECT_EQ(d.frameCount(), 0u);
}

// Covers the three reasons for updateData to return false: shorter data, a changed type and a
// decoder that is already final.
TEST(ZQImageDecoder, TheTypeIsFixedBySeventeenBytesAndNeverChanges) {
    const std::string png = images::named("opaque.png").bytes;
    const std::string gif = images::named("anim.gif").bytes;
    ZQImageDecoder d(1);
    EXPECT_TRUE(d.updateData(dataOf(png.substr(0, 16)), false));
    EXPECT_EQ(d.type(), ZQImageTypeUnknown) << "16 bytes never fix a type";
    EXPECT_FALSE(d.updateData(dataOf(png.substr(0, 10)), false)) << "data only grows";
    EXPECT_TRUE(d.updateData(dataOf(png.substr(0, 17)), false));
    EXPECT_EQ(d.type(), ZQImageTypePNG);

    ZQImageDecoder g(1);
    EXPECT_TRUE(g.updateData(dataOf(gif.substr(0, 40)), false));
    EXPECT_EQ(g.type(), ZQImageTypeGIF);
    // These 60 bytes are more than the 40 already given, so the length rule is met and only the
    // change of type can cause the refusal.
    std::string pngAfterGif = png.substr(0, 60);
    EXPECT_FALSE(g.updateData(dataOf(pngAfterGif), false)) << "GIF then PNG is refused";
    // The refused update must leave the decoder usable: the complete GIF is still accepted
    // afterwards and gives all four frames.
    EXPECT_TRUE(g.updateData(dataOf(gif), true));
    EXPECT_FALSE(g.updateData(dataOf(gif), true)) << "final is final";
    EXPECT_EQ(g.frameCount(), 4u);
}

// Each file is cut to a percentage of its bytes, shown, and then completed in the same decoder.
TEST(ZQImageDecoder, IncompleteDataShowsFrameZeroProgressively) {
    struct Case {
        const char* name;
        size_t keepPercent;
    } cases[] = {{"interlaced.png", 60}, {"baseline.jpg", 50}, {"progressive.jpg", 40}, {"anim.gif", 60}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& fixture = images::named(c.name);
        ZQImageDecoder d(1);
        std::string part = fixture.bytes.substr(0, fixture.bytes.size() * c.keepPercent / 100);
        ASSERT_TRUE(d.updateData(dataOf(part), false));
        ASSERT_EQ(d.frameCount(), 1u) << "only frame 0 while incomplete";
        EXPECT_FALSE(d.frameAtIndex(1, true));
        auto frame = d.frameAtIndex(0, true);
        ASSERT_TRUE(frame && frame->image);
        Pixels shown = pixelsOf(frame->image->CGImage());
        EXPECT_EQ(shown.width, fixture.frames[0].width);
        // Frame 0 was already decoded from partial bytes, so this also checks that the incomplete
        // picture is replaced once the rest arrives.
        ASSERT_TRUE(d.updateData(dataOf(fixture.bytes), true));
        EXPECT_EQ(d.frameCount(), fixture.frames.size());
        EXPECT_LE(maxDifference(framePixels(d, 0), fixture.frames[0]), fixture.lossy ? 12 : kAlphaRounding);
    }
    // A plain PNG arrives top down: the rows not yet received are transparent.
    Pixels opaqueNoise = images::named("interlaced.png").frames[0];
    // Alpha is the fourth byte of each pixel, so pixel 2 has it at byte 11. Making every source
    // pixel opaque means that a transparent one in the partial picture can only be a row that has
    // not arrived.
    for (size_t i = 0; i < opaqueNoise.width * opaqueNoise.height; ++i) opaqueNoise.rgba[i * 4 + 3] = 255;
    std::string png = images::encodePNG(opaqueNoise);
    ZQImageDecoder d(1);
    // A third of the bytes is enough for the first row but not for the last, which is why the two
    // opposite corners are compared below.
    ASSERT_TRUE(d.updateData(dataOf(png.substr(0, png.size() / 3)), false));
    Pixels partial = framePixels(d, 0);
    ASSERT_EQ(partial.height, opaqueNoise.height);
    EXPECT_EQ(partial.at(0, 0)[3], 255);
    EXPECT_EQ(partial.at(partial.width - 1, partial.height - 1)[3], 0);
}

// The decoder reports the orientation on the image and leaves the bitmap unturned, so size() and
// the stored pixels disagree about which side is the width.
TEST(ZQImageDecoder, EXIFOrientationMapsToTheImageOrientation) {
    const auto& fixture = images::named("orient6.jpg");
    auto d = ZQImageDecoder::decoderWithData(dataOf(fixture.bytes), 1);
    ASSERT_TRUE(d);
    auto frame = d->frameAtIndex(0, true);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image->imageOrientation(), UIImageOrientationRight);
    EXPECT_EQ(frame->image->size().width, 32) << "shown upright: sides exchanged";
    // The stored pixels stay as written; ZQImageCopyWithOrientation turns them upright.
    CGImageRef upright = ZQImageCopyWithOrientation(frame->image->CGImage(), UIImageOrientationRight,
                                                    kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    EXPECT_LE(maxDifference(pixelsOf(upright), fixture.frames[0].oriented(6)), 16);
}

TEST(ZQImageDecoder, SeveralImagesOfAnIconAreSeveralFrames) {
    // A row is 2 pixels of 4 bytes, so 8 bytes, and two rows need the 16 bytes supplied. Colour
    // and alpha are both 0x80, which is valid premultiplied data because no colour exceeds its
    // alpha.
    auto small =
        CGImageCreate(2, 2, 8, 32, 8, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedFirst,
                      CGDataProviderCreateWithCFData(Bytes(16, 0x80)), nullptr, false, kCGRenderingIntentDefault);
    Value data = Value::data(Bytes(), true);
    auto dest = CGImageDestinationCreateWithData(data, kUTTypeICO, 2, Value());
    CGImageDestinationAddImage(dest, small, Value());
    CGImageDestinationAddImage(dest, small, Value());
    ASSERT_TRUE(CGImageDestinationFinalize(dest));
    auto d = ZQImageDecoder::decoderWithData(data.copy(), 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type(), ZQImageTypeICO);
    EXPECT_EQ(d->frameCount(), 2u);
}
