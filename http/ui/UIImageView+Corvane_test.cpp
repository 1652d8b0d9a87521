/*
 * Tests the loading of remote images into an image view against the fixture's fake server. An
 * image's width tells which path it came from, and the gate holds replies back so that a test can
 * act while a download runs. Checks made right after a call, without waiting, show what happens
 * within the call itself.
 */
#include "http/ui/UIImageView+Corvane.h"

#include "http/ui/RemoteImageSlot.h"
#include "http/ui/ViewTestSupport.h"

using namespace view_test;

namespace {

class ImageViewLoadingTest : public RemoteImageTest {
protected:
    std::shared_ptr<UIImageView> view = makeView<UIImageView>(CGRectMake(0, 0, 10, 10));
};

TEST_F(ImageViewLoadingTest, ShowsThePlaceholderThenTheImageAskingForImages) {
    UIImageView_Corvane::setImageWithURLPlaceholderImage(*view, url("/img/3"), placeholder);
    // Nothing has been waited for yet: the placeholder must be on the view when the call returns.
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_NE(UIImageView_Corvane::activeImageDownloadReceipt(*view), nullptr);
    // Three pixels can only be the reply for /img/3, as the placeholder is nine wide.
    ASSERT_TRUE(runUntil([&] { return widthOf(view->image()) == 3; }, 15));
    EXPECT_EQ(UIImageView_Corvane::activeImageDownloadReceipt(*view), nullptr);
    EXPECT_EQ(server.lastRequest().header("Accept"), "image/*");
}

TEST_F(ImageViewLoadingTest, TheSameURLTwiceWhileLoadingStartsOneDownload) {
    // The held reply keeps the first download running, so the second call surely meets it instead
    // of a finished one.
    gate.hold();
    UIImageView_Corvane::setImageWithURL(*view, url("/img/3"));
    auto first = UIImageView_Corvane::activeImageDownloadReceipt(*view);
    UIImageView_Corvane::setImageWithURL(*view, url("/img/3"));
    EXPECT_EQ(UIImageView_Corvane::activeImageDownloadReceipt(*view), first);
    gate.releaseAll();
    ASSERT_TRUE(runUntil([&] { return widthOf(view->image()) == 3; }, 15));
    EXPECT_EQ(requestsFor("/img/3"), 1u);
}

TEST_F(ImageViewLoadingTest, ALateCompletionOfAnEarlierURLChangesNothing) {
    gate.hold();
    Outcome earlier;
    UIImageView_Corvane::setImageWithURLRequestPlaceholderImageSuccessFailure(*view, request("/img/3"), placeholder,
                                                                              earlier.success(), earlier.failure());
    auto earlierReceipt = UIImageView_Corvane::activeImageDownloadReceipt(*view);
    // Replaces the download of /img/3, whose reply is still held. Letting only /img/5 go first
    // puts the new image on the view before the old reply can arrive.
    UIImageView_Corvane::setImageWithURL(*view, url("/img/5"));
    gate.release("/img/5");
    ASSERT_TRUE(runUntil([&] { return widthOf(view->image()) == 5; }, 15));
    gate.releaseAll();
    // Waiting for the replaced task and its callbacks on main gives a late completion its chance
    // to show before the checks.
    waitForEndOf(earlierReceipt);
    EXPECT_EQ(widthOf(view->image()), 5u);
    EXPECT_EQ(earlier.successes + earlier.failures, 0);
}

TEST_F(ImageViewLoadingTest, ARequestWithoutURLShowsThePlaceholderAndReportsABadURLAtOnce) {
    gate.hold();
    UIImageView_Corvane::setImageWithURL(*view, url("/img/3"));
    auto running = UIImageView_Corvane::activeImageDownloadReceipt(*view);
    Outcome outcome;
    UIImageView_Corvane::setImageWithURLRequestPlaceholderImageSuccessFailure(
        *view, NSURLRequest::requestWithURL(Value()), placeholder, outcome.success(), outcome.failure());
    // Not waited for: the failure block has to run before the call returns.
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.domain(), NSURLErrorDomain);
    EXPECT_EQ(outcome.error.code(), NSURLErrorBadURL);
    EXPECT_EQ(outcome.response, nullptr);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(UIImageView_Corvane::activeImageDownloadReceipt(*view), nullptr);
    // The download of the URL before must not put its image over the placeholder later.
    gate.releaseAll();
    waitForEndOf(running);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(outcome.successes, 0);
}

TEST_F(ImageViewLoadingTest, ACachedImageIsGivenAtOnceWithoutARequest) {
    auto cached = UIImage::imageWithCGImage(gfxtest::makeImage(7, 1, [](size_t, size_t) { return 0xFFu; }));
    // The entry is filed under the request that RemoteImageSlot builds for a URL, with no extra
    // identifier; the plain request further down has to find it too. The cached image is 7 wide
    // where the server would send 3.
    cache->addImageForRequestWithAdditionalIdentifier(cached, RemoteImageSlot::imageRequest(url("/img/3")), Value());

    UIImageView_Corvane::setImageWithURLPlaceholderImage(*view, url("/img/3"), placeholder);
    EXPECT_EQ(view->image(), cached);
    EXPECT_EQ(UIImageView_Corvane::activeImageDownloadReceipt(*view), nullptr);

    // With a success block the caller shows it.
    auto other = makeView<UIImageView>(CGRectMake(0, 0, 10, 10));
    Outcome outcome;
    UIImageView_Corvane::setImageWithURLRequestPlaceholderImageSuccessFailure(*other, request("/img/3"), placeholder,
                                                                              outcome.success(), outcome.failure());
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.image, cached);
    EXPECT_EQ(outcome.response, nullptr);
    // Not even the placeholder is set: the cached image goes straight to the success block and the
    // view stays as it was made.
    EXPECT_EQ(other->image(), nullptr);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ImageViewLoadingTest, BlocksTakeTheOutcomeInsteadOfTheView) {
    Outcome loaded, broken;
    UIImageView_Corvane::setImageWithURLRequestPlaceholderImageSuccessFailure(*view, request("/img/4"), placeholder,
                                                                              loaded.success(), loaded.failure());
    ASSERT_TRUE(runUntil([&] { return loaded.successes == 1; }, 15));
    EXPECT_EQ(widthOf(loaded.image), 4u);
    ASSERT_NE(loaded.response, nullptr);
    EXPECT_EQ(loaded.response->statusCode(), 200);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(UIImageView_Corvane::activeImageDownloadReceipt(*view), nullptr);

    // A null placeholder leaves the present image alone, which is why the view still holds the
    // earlier placeholder after the 500.
    UIImageView_Corvane::setImageWithURLRequestPlaceholderImageSuccessFailure(*view, request("/broken"), nullptr,
                                                                              broken.success(), broken.failure());
    ASSERT_TRUE(runUntil([&] { return broken.failures == 1; }, 15));
    ASSERT_NE(broken.response, nullptr);
    EXPECT_EQ(broken.response->statusCode(), 500);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(UIImageView_Corvane::activeImageDownloadReceipt(*view), nullptr);
}

TEST_F(ImageViewLoadingTest, ACancelledDownloadCallsNoBlockAndShowsNothing) {
    gate.hold();
    Outcome outcome;
    // No success block is given, so the view itself would show an image that got through; the
    // check of the view below depends on that.
    UIImageView_Corvane::setImageWithURLRequestPlaceholderImageSuccessFailure(*view, request("/img/3"), placeholder,
                                                                              nullptr, outcome.failure());
    auto receipt = UIImageView_Corvane::activeImageDownloadReceipt(*view);
    UIImageView_Corvane::cancelImageDownloadTask(*view);
    EXPECT_EQ(UIImageView_Corvane::activeImageDownloadReceipt(*view), nullptr);
    gate.releaseAll();
    waitForEndOf(receipt);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(view->image(), placeholder);
}

TEST_F(ImageViewLoadingTest, TheSharedDownloaderIsTheDefaultUnlessOneIsSet) {
    EXPECT_EQ(UIImageView_Corvane::sharedImageDownloader(), downloader);
    // Empties the class's slot, which the fixture had filled with its own downloader.
    UIImageView_Corvane::setSharedImageDownloader(nullptr);
    auto fallback = CRImageDownloader::defaultInstance();
    EXPECT_EQ(UIImageView_Corvane::sharedImageDownloader(), fallback);
    // Its session holds its manager until invalidated (made again on next use).
    fallback->sessionManager()->invalidateSessionCancelingTasksResetSession(true, true);
}

}  // namespace
