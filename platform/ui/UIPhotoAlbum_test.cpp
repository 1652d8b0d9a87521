/*
 * Saves small generated images and checks the files, the error values and the thread on which the
 * result arrives. Results come through the main queue, so each test starts a save and then uses
 * runUntil to wait for a flag or counter set by the callback. SaveWatcher is the target for saves
 * that report by selector; the last test passes a completion function from a background queue
 * instead.
 */
#include "platform/ui/UIPhotoAlbum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/DeviceFolder.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UITestSupport.h"

namespace UIPhotoAlbum_test {

namespace {

// Records what the selector call delivered. The tests wait on calls; the other fields describe the
// latest call and mean nothing while calls is 0.
class SaveWatcher : public NSObject {
    RT_CLASS(SaveWatcher, NSObject)
public:
    void imageDidFinishSavingWithErrorContextInfo(const Value& image, const Value& error, const Value& context) {
        EXPECT_TRUE(NSThread::isMainThread());
        calls++;
        gotImage = !image.isNil();
        lastError = error;
        lastContext = context;
    }
    int calls = 0;
    bool gotImage = false;
    Value lastError, lastContext;
};

}  // namespace

// Ties the selector string to the method, so that performSelector can reach it by the name the
// tests pass in.
RT_REGISTER(SaveWatcher, RT_OP("image:didFinishSavingWithError:contextInfo:",
                               &SaveWatcher::imageDidFinishSavingWithErrorContextInfo));

namespace {

int modeOf(const std::string& path) {
    struct stat st {};
    // A failed stat gives -1, which no set of permission bits can equal.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

using UIPhotoAlbumTest = UITest;

TEST_F(UIPhotoAlbumTest, AScreenshotIsSavedPrivatelyAndTheTargetIsTold) {
    auto image = UIImage::imageWithColorSize(UIColor::redColor(), CGSizeMake(4, 3));
    auto watcher = make<SaveWatcher>();
    UIImageWriteToSavedPhotosAlbum(image, watcher, "image:didFinishSavingWithError:contextInfo:", Value("ctx"));
    EXPECT_EQ(watcher->calls, 0);  // told later, on the main queue
    ASSERT_TRUE(runUntil([&] { return watcher->calls == 1; }));
    EXPECT_TRUE(watcher->lastError.isNil());
    EXPECT_TRUE(watcher->gotImage);
    EXPECT_EQ(watcher->lastContext.str(), "ctx");
    const auto photos = UIPhotoAlbum::savedPhotoPaths();
    ASSERT_EQ(photos.size(), 1u);
    // The album starts empty, so the first number is 0 + 1, and the "png" extension is stored in
    // upper case.
    EXPECT_EQ(photos[0], DeviceFolder::photosPath() + "/IMG_0001.PNG");
    EXPECT_EQ(modeOf(photos[0]), 0600);
    EXPECT_EQ(modeOf(DeviceFolder::photosPath()), 0700);
    auto back = UIImage::imageWithContentsOfFile(photos[0]);
    ASSERT_TRUE(back);
    // Width times scale is the width in pixels, so the comparison holds even if the reloaded image
    // has another scale.
    EXPECT_EQ(back->size().width * back->scale(), image->size().width * image->scale());
}

TEST_F(UIPhotoAlbumTest, AuthorisationDecidesWhetherSavingWorks) {
    // saved tells whether a file must appear, after which status the profile must hold afterwards.
    // The two differ from a plain pass-through in the second row, where not determined allows the
    // save and turns into authorised.
    struct Case {
        const char* name;
        UIPhotoAlbumAuthorizationStatus status;
        bool saved;
        UIPhotoAlbumAuthorizationStatus after;
    } cases[] = {
        {"authorised", UIPhotoAlbumAuthorizationAuthorized, true, UIPhotoAlbumAuthorizationAuthorized},
        {"not asked yet: asked and allowed", UIPhotoAlbumAuthorizationNotDetermined, true,
         UIPhotoAlbumAuthorizationAuthorized},
        {"denied", UIPhotoAlbumAuthorizationDenied, false, UIPhotoAlbumAuthorizationDenied},
        {"restricted", UIPhotoAlbumAuthorizationRestricted, false, UIPhotoAlbumAuthorizationRestricted},
    };
    auto image = UIImage::imageWithColorSize(UIColor::blueColor(), CGSizeMake(2, 2));
    for (const auto& c : cases) {
        UIPhotoAlbum::setAuthorizationStatus(c.status);
        // The album is not emptied between rows, so each row compares with its own starting count.
        const size_t before = UIPhotoAlbum::savedPhotoPaths().size();
        auto watcher = make<SaveWatcher>();
        UIImageWriteToSavedPhotosAlbum(image, watcher, "image:didFinishSavingWithError:contextInfo:", Value());
        // A refused save must call the target too; without that call this wait would fail for the
        // denied and restricted rows.
        ASSERT_TRUE(runUntil([&] { return watcher->calls == 1; })) << c.name;
        EXPECT_EQ(watcher->lastError.isNil(), c.saved) << c.name;
        if (!c.saved) {
            EXPECT_EQ(watcher->lastError.domain(), kPhotoAlbumErrorDomain) << c.name;
            EXPECT_EQ(watcher->lastError.code(), kPhotoAlbumDataUnavailableError) << c.name;
        }
        EXPECT_EQ(UIPhotoAlbum::savedPhotoPaths().size(), before + (c.saved ? 1 : 0)) << c.name;
        EXPECT_EQ(UIPhotoAlbum::authorizationStatus(), c.after) << c.name;
    }
}

TEST_F(UIPhotoAlbumTest, ImageDataFromAnotherThreadGetsAnAssetURLOnMain) {
    Value url, error;
    bool done = false;
    const Bytes bytes =
        UIImagePNGRepresentation(UIImage::imageWithColorSize(UIColor::greenColor(), CGSizeMake(1, 1))).bytes();
    // The bytes are copied into the block for the background thread. The result variables are
    // captured by reference and written later, on the main queue.
    dispatch_async(dispatch_get_global_queue(0, 0), [&, bytes] {
        UIPhotoAlbum::writeImageDataToSavedPhotosAlbum(bytes, "png", [&](const Value& u, const Value& e) {
            EXPECT_TRUE(NSThread::isMainThread());
            // done is set last, so the url and error are in place once the wait ends.
            url = u, error = e, done = true;
        });
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(error.isNil());
    // rfind with position 0 tests for a prefix. The id that follows is new for each save, so the
    // comparison stops before it.
    EXPECT_EQ(url.absoluteString().rfind("assets-library://asset/asset.PNG?id=", 0), 0u) << url.absoluteString();
    // The album belongs to the device: reinstalling the app keeps it.
    reinstallApp();
    EXPECT_EQ(UIPhotoAlbum::savedPhotoPaths().size(), 1u);
}

}  // namespace

}  // namespace UIPhotoAlbum_test
