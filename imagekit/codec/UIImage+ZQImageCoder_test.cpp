// Saving to the device's photo album: which bytes are written, where the
// callback runs, and the failures the album reports.
#include "imagekit/codec/UIImage+ZQImageCoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "imagekit/codec/CodecTestSupport.h"
#include "imagekit/codec/ZQImage.h"
#include "platform/dispatch/NSThread.h"
#include "platform/testing/PlatformTest.h"
#include "platform/ui/UIPhotoAlbum.h"

using namespace codectest;
namespace images = sandbox::images;

namespace {

// The defaults stand for a callback that has not run, so called tells that apart from a callback
// that delivered two nil values.
struct Saved {
    bool called = false;
    bool onMain = false;
    Value assetURL, error;
};

class AlbumTest : public PlatformTest {
protected:
    Saved save(const std::shared_ptr<UIImage>& image) {
        // Shared with the callback, so one that arrives after the wait has ended still writes to
        // live memory and not to a finished stack frame.
        auto saved = std::make_shared<Saved>();
        UIImage_ZQImageCoder::ZQ_saveToAlbumWithCompletionBlock(image, [saved](const Value& url, const Value& error) {
            saved->called = true;
            saved->onMain = NSThread::isMainThread();
            saved->assetURL = url;
            saved->error = error;
        });
        // If the wait ends without the callback, the failure is recorded and the untouched
        // defaults are returned.
        EXPECT_TRUE(runUntil([&] { return saved->called; }));
        return *saved;
    }
    // Binary mode keeps the bytes unchanged for the exact comparison. A file that cannot be opened
    // reads as an empty string.
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

TEST_F(AlbumTest, AnimatedGIFAndPNGBytesGoInAsTheyAreOthersAreEncoded) {
    struct Case {
        const char* name;
        std::shared_ptr<UIImage> image;
        // Expected in capitals in both the asset URL and the file name, although the saver passes
        // the extension in lower case.
        std::string extension;
        bool sameBytes;
    } cases[] = {
        {"animated GIF", ZQImage::imageWithData(dataOf(images::named("anim.gif").bytes)), "GIF", true},
        {"APNG", ZQImage::imageWithData(dataOf(images::named("apng.png").bytes)), "PNG", true},
        {"plain image with alpha", UIImage::imageWithData(dataOf(images::named("rgba.png").bytes), 1), "PNG", false},
    };
    size_t count = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.image);
        Saved saved = save(c.image);
        EXPECT_TRUE(saved.onMain);
        EXPECT_TRUE(saved.error.isNil()) << saved.error.description();
        ASSERT_TRUE(saved.assetURL.isURL());
        EXPECT_NE(saved.assetURL.description().find("ext=" + c.extension), std::string::npos);
        auto paths = UIPhotoAlbum::savedPhotoPaths();
        // The album keeps the photos of earlier cases, so the count runs on through the loop: 1,
        // 2, 3. Each save must add exactly one, which is then the last path.
        ASSERT_EQ(paths.size(), ++count);
        const std::string written = contents(paths.back());
        EXPECT_NE(paths.back().find("." + c.extension), std::string::npos) << paths.back();
        if (c.sameBytes) {
            auto zq = std::dynamic_pointer_cast<ZQImage>(c.image);
            const Bytes& original = zq->animatedImageData().bytes();
            EXPECT_EQ(written, std::string(original.begin(), original.end()));
        } else {
            // Compared by pixels after decoding, because an encoder need not reproduce the source
            // file byte for byte.
            auto decoded = UIImage::imageWithData(dataOf(written), 1);
            ASSERT_TRUE(decoded);
            // Encoded from the premultiplied bitmap: translucent pixels may round by one.
            EXPECT_LE(maxDifference(pixelsOf(decoded->CGImage()), images::named("rgba.png").frames[0]), 1);
        }
    }
}

TEST_F(AlbumTest, FailuresReachTheCallbackAndSaveNothing) {
    // The image itself can be encoded, so the only reason for this save to fail is the refused
    // permission.
    UIPhotoAlbum::setAuthorizationStatus(UIPhotoAlbumAuthorizationDenied);
    Saved denied = save(UIImage::imageWithData(dataOf(images::named("rgba.png").bytes), 1));
    EXPECT_TRUE(denied.onMain);
    EXPECT_TRUE(denied.assetURL.isNil());
    EXPECT_EQ(denied.error.code(), kPhotoAlbumDataUnavailableError);

    // The status is not tied to a single save. It is set back so that the next one fails for want
    // of data and not of permission.
    UIPhotoAlbum::setAuthorizationStatus(UIPhotoAlbumAuthorizationAuthorized);
    // A null image gives no bytes, so the saver reports the error itself, under the album's
    // domain, without asking the album to write.
    Saved nothing = save(nullptr);
    EXPECT_TRUE(nothing.assetURL.isNil());
    EXPECT_EQ(nothing.error.domain(), kPhotoAlbumErrorDomain);
    EXPECT_TRUE(UIPhotoAlbum::savedPhotoPaths().empty()) << "no empty photo";
}
