// Loads against the fake image server, on the virtual clock.
#include "imagekit/web/ZQWebImageOperation.h"

#include <gtest/gtest.h>

#include "imagekit/cache/ZQInitError.h"
#include "imagekit/codec/CodecTestSupport.h"
#include "imagekit/codec/ZQImage.h"
#include "imagekit/web/WebImageTestSupport.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/net/NSHTTPCookie.h"
#include "platform/net/NSURLError.h"

using namespace webtest;
using namespace codectest;
using sandbox::ImageServer;
namespace images = sandbox::images;

namespace {

using ZQWebImageOperationTest = WebImageTest;

int64_t errorCode(const Report& r) { return r.error.code(); }

}  // namespace

// The same URL is loaded again and again, and the server's request count tells which layer
// answered: it stays at 1 through the memory and disk hits, then goes to 2 for the refresh and 3
// for the load that skips the disk.
TEST_F(ZQWebImageOperationTest, SourcesNetworkThenMemoryThenDisk) {
    std::string url = server.imageURL("rgba.png");
    auto first = load(url);
    ASSERT_EQ(first->all().size(), 1u);
    Report r = first->last();
    EXPECT_EQ(r.source, ZQWebImageSourceNetwork);
    EXPECT_EQ(r.stage, ZQWebImageStageFinished);
    ASSERT_TRUE(r.image);
    // Pixels are compared within a tolerance, as an image with alpha need not come back bit for
    // bit.
    EXPECT_LE(maxDifference(pixelsOf(r.image->CGImage()), images::named("rgba.png").frames[0]), kAlphaRounding);
    EXPECT_EQ(r.url.absoluteString(), url);
    EXPECT_EQ(server.primary().lastRequest().header("Accept"), "image/*;q=0.8");
    // Fatal on purpose: without the memory entry, the next load would be answered by another layer
    // and its source check would mislead.
    ASSERT_TRUE(cachedInMemory(url));

    EXPECT_EQ(load(url)->last().source, ZQWebImageSourceMemory);
    // Only the memory layer is emptied, so the next load has to fall through to the disk copy and
    // still makes no request.
    cache->memoryCache()->removeAllObjects();
    EXPECT_EQ(load(url)->last().source, ZQWebImageSourceDisk);
    EXPECT_EQ(server.primary().requestCount(), 1u);
    EXPECT_EQ(load(url, ZQWebImageOptionRefreshCache)->last().source, ZQWebImageSourceNetwork);
    EXPECT_EQ(server.primary().requestCount(), 2u);
    // Memory has to be empty here. With the disk skipped as well, the network is the one source
    // left, and the count goes from 2 to 3.
    cache->memoryCache()->removeAllObjects();
    EXPECT_EQ(load(url, ZQWebImageOptionSkipDiskCache)->last().source, ZQWebImageSourceNetwork);
    EXPECT_EQ(server.primary().requestCount(), 3u);
}

// Each URL is loaded twice with the blacklist option. The first load fails with its own error and
// puts the URL on the list; the second is refused from the list without reaching the server.
TEST_F(ZQWebImageOperationTest, HTTPErrorsAndTheFailedList) {
    struct Case {
        std::string url;
        int64_t code;
        bool listed;
    } cases[] = {
        {server.url("/status/404"), 404, true},
        {server.url("/status/500"), 500, true},
        {server.url("/html-as-png"), -1, true},  // "Web image decode fail."
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        Report r = load(c.url, ZQWebImageOptionBlacklistFailures)->last();
        EXPECT_FALSE(r.image);
        EXPECT_EQ(errorCode(r), c.code);
        EXPECT_EQ(ZQWebImageOperation::isFailedURL(Value::url(c.url)), c.listed);
        // Taken after the first load, so that its request is already counted and any growth can
        // only come from the second load.
        size_t before = server.primary().requestCount();
        Report again = load(c.url, ZQWebImageOptionBlacklistFailures)->last();
        // The code differs from that of the first failure: a URL that first gave 404 now gives the
        // file-not-found code, which shows that the refusal came from the list and not from the
        // server.
        EXPECT_EQ(errorCode(again), NSURLErrorFileDoesNotExist);
        EXPECT_EQ(again.error.userInfo()[NSLocalizedDescriptionKey].str(), "Failed to load URL, blacklisted.");
        EXPECT_EQ(server.primary().requestCount(), before) << "no request for a listed URL";
    }
    // The loop above has already listed this URL. Loaded without the blacklist option it gives the
    // decode error again, not the refusal, so a listed URL is refused only to loads that ask for
    // it.
    Report decode = load(server.url("/html-as-png"))->last();
    EXPECT_EQ(decode.error.domain(), "com.velquin.image");
    EXPECT_EQ(decode.error.userInfo()[NSLocalizedDescriptionKey].str(), "Web image decode fail.");
    EXPECT_TRUE(load(server.url("/as-html/opaque.png"))->last().image) << "the bytes decide, not the label";
}

// The validator is added by the headers filter and matches the server's tag, so the reply is a
// 304. The load has no image to show for it: the status becomes the error code, and the URL is
// listed like other HTTP failures.
TEST_F(ZQWebImageOperationTest, NotModifiedIsAnErrorAndListed) {
    manager->setHeadersFilter([](const Value&, const Value& headers) {
        // The incoming headers are copied and added to, so the fields already set stay in what the
        // filter returns.
        Value h = headers.mutableCopy();
        h.set("If-None-Match", "\"opaque.png-v1\"");
        return h;
    });
    std::string url = server.url("/etag/opaque.png");
    Report r = load(url, ZQWebImageOptionBlacklistFailures)->last();
    EXPECT_EQ(errorCode(r), 304);
    EXPECT_TRUE(ZQWebImageOperation::isFailedURL(Value::url(url)));
}

// Time is moved by hand in two steps around the 15 s limit: 14 s must not end the load, 14 + 1.5 =
// 15.5 s must. A time-out may pass by itself, so the URL stays off the list even with the
// blacklist option.
TEST_F(ZQWebImageOperationTest, ATimeOutOnTheVirtualClockIsNotListed) {
    std::string url = server.stalledURL();
    auto reports = std::make_shared<Reports>();
    manager->requestImageWithURL(Value::url(url), ZQWebImageOptionBlacklistFailures, nullptr, nullptr,
                                 reports->completion());
    // The connection must be open before the clock moves. Otherwise the 14 s could go by before
    // the time-out starts to count, and the later 1.5 s would not reach it.
    ASSERT_TRUE(runUntil([&] { return server.rawConnectionCount() == 1; }));
    advance(14);
    // This wait is expected to run out in full, hence its short limit.
    EXPECT_FALSE(runUntil([&] { return reports->finals() > 0; }, 0.3)) << "not before 15 s";
    advance(1.5);
    ASSERT_TRUE(runUntil([&] { return reports->finals() > 0; }, 10));
    EXPECT_EQ(errorCode(reports->last()), NSURLErrorTimedOut);
    EXPECT_FALSE(ZQWebImageOperation::isFailedURL(Value::url(url)));
}

// The reply stops at half of the image's bytes. The load must fail rather than pass the half off
// as an image, and as a lost connection can be retried, the URL is not listed.
TEST_F(ZQWebImageOperationTest, TruncatedReplyIsAConnectionLost) {
    const auto& f = images::named("rgba.png");
    std::string url = server.truncatedURL("rgba.png", f.bytes.size() / 2);
    Report r = load(url, ZQWebImageOptionBlacklistFailures)->last();
    EXPECT_EQ(errorCode(r), NSURLErrorNetworkConnectionLost);
    EXPECT_FALSE(ZQWebImageOperation::isFailedURL(Value::url(url)));
}

// A file URL takes the same path as a web one: the image is decoded with its four frames and
// progress is reported, here with the network indicator option set although no server is involved.
TEST_F(ZQWebImageOperationTest, FileURLs) {
    std::string path = temporaryRoot() + "/local.gif";
    ASSERT_TRUE(NSData_File::writeToFileAtomically(dataOf(images::named("anim.gif").bytes).bytes(), path, true));
    auto reports = load(Value::fileURL(path).absoluteString(), ZQWebImageOptionNetworkIndicator);
    Report r = reports->last();
    ASSERT_TRUE(r.image);
    auto animated = std::dynamic_pointer_cast<ZQImage>(r.image);
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->animatedImageFrameCount(), 4u);
    ASSERT_FALSE(reports->progressReports().empty());
    // The second value of the very first progress report is already the whole file's length.
    EXPECT_EQ(reports->progressReports().front().second, int64_t(images::named("anim.gif").bytes.size()));
}

// Cancels once before the start and once in the middle of a body. Both must end in exactly one
// final report of the cancelled stage.
TEST_F(ZQWebImageOperationTest, CancelBeforeStartAndMidDownload) {
    auto reports = std::make_shared<Reports>();
    auto request = NSURLRequest::requestWithURL(Value::url(server.imageURL("rgba.png")));
    auto op = ZQWebImageOperation::initWithRequest(request, 0, cache, "", nullptr, nullptr, reports->completion());
    op->cancel();
    EXPECT_TRUE(op->isCancelled());
    EXPECT_FALSE(op->isFinished()) << "not started yet";
    // A cancelled operation must still be started: start is what takes it to finished and brings
    // the cancelled report, without a request being sent.
    op->start();
    EXPECT_TRUE(op->isFinished());
    // Reports are made on the network thread, so the test waits for this one instead of reading it
    // right after start.
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
    EXPECT_EQ(reports->last().stage, ZQWebImageStageCancelled);
    EXPECT_EQ(reports->last().source, ZQWebImageSourceNone);
    EXPECT_EQ(server.primary().requestCount(), 0u);
    EXPECT_FALSE(ZQWebImageOperation::initWithRequest(nullptr, 0, cache, "", nullptr, nullptr, nullptr));
    EXPECT_THROW(ZQWebImageOperation::init(), ZQInitError);

    const auto& f = images::named("interlaced.png");
    sandbox::StreamServer::Plan plan;
    plan.contentType = "image/png";
    plan.body = f.bytes;
    // The server holds the body back and lets out 4096 bytes per release, so the two releases
    // below leave the load standing at 8192 bytes.
    plan.pieceSizes = {4096};
    server.stream().plan("/pieces", plan);
    auto mid = std::make_shared<Reports>();
    auto running =
        manager->requestImageWithURL(Value::url(server.stream().url("/pieces")), ZQWebImageOptionNetworkIndicator,
                                     mid->progress(), nullptr, mid->completion());
    server.stream().release(2);
    // Cancelling only after these bytes have been reported makes sure that the connection is in
    // the middle of the body.
    ASSERT_TRUE(runUntil([&] { return mid->received() == 8192; }));
    running->cancel();
    ASSERT_TRUE(runUntil([&] { return mid->finals() == 1; }));
    EXPECT_EQ(mid->last().stage, ZQWebImageStageCancelled);
    // The rest of the body is let out after the cancel and the clock is moved, to give a late
    // chunk or finish its chance to cause a second final report.
    server.stream().releaseAll();
    advance(1);
    EXPECT_FALSE(runUntil([&] { return mid->finals() > 1; }, 0.5)) << "one final report";
    EXPECT_TRUE(running->isFinished());
    EXPECT_NE(running->description().find("cancelled:YES"), std::string::npos);
}

// What is stored depends on the transform's result: the same image object keeps the downloaded
// bytes as they are, a different one is encoded anew, since the download no longer matches it.
TEST_F(ZQWebImageOperationTest, TransformsKeepOrDropTheDownloadedBytes) {
    std::string same = server.imageURL("rgba.png");
    load(same, 0, [](const std::shared_ptr<UIImage>& image, const Value&) { return image; });
    // Stores run on the decode queues and may come after the final report, so the cache is polled.
    ASSERT_TRUE(runUntil([&] { return cache->getImageDataForKey(same).isData(); }));
    EXPECT_EQ(cache->getImageDataForKey(same).bytes(), dataOf(images::named("rgba.png").bytes).bytes());

    std::string other = server.imageURL("opaque.png");
    // Made from another fixture, so that the result is plainly not the image which the URL serves.
    auto replacement = UIImage::imageWithData(dataOf(images::named("rgba.png").bytes), 1);
    Report r = load(other, 0, [&](const std::shared_ptr<UIImage>&, const Value&) { return replacement; })->last();
    EXPECT_EQ(r.image, replacement);
    ASSERT_TRUE(runUntil([&] { return cache->getImageDataForKey(other).isData(); }));
    EXPECT_NE(cache->getImageDataForKey(other).bytes(), dataOf(images::named("opaque.png").bytes).bytes())
        << "a new image is stored as a fresh encoding";
}

// With the option an animated GIF becomes a still image, both in the report and in the cache; the
// APNG at the end is loaded without it and keeps its five frames.
TEST_F(ZQWebImageOperationTest, FirstFrameOnlyMakesAStillImage) {
    std::string url = server.imageURL("anim.gif");
    Report r = load(url, ZQWebImageOptionFirstFrameOnly)->last();
    ASSERT_TRUE(r.image);
    auto kit = std::dynamic_pointer_cast<ZQImage>(r.image);
    // Either a plain image or the kit's own class with fewer than two frames counts as still.
    EXPECT_TRUE(!kit || kit->animatedImageFrameCount() < 2);
    ASSERT_TRUE(runUntil([&] { return cache->getImageDataForKey(url).isData(); }));
    // The downloaded GIF holds all its frames, so storing it unchanged would bring the animation
    // back on a later load from disk.
    EXPECT_NE(ZQImageDetectType(cache->getImageDataForKey(url)), ZQImageTypeGIF) << "re-encoded";
    Report animated = load(server.imageURL("apng.png"), ZQWebImageOptionRefreshCache)->last();
    ASSERT_TRUE(std::dynamic_pointer_cast<ZQImage>(animated.image));
    EXPECT_EQ(std::dynamic_pointer_cast<ZQImage>(animated.image)->animatedImageFrameCount(), 5u);
}

// Checks the upper limit on a chunk that may give a partial image: 0.99 of the announced 1000
// bytes, which is 990. A second chunk of 989 or 984 bytes is below it and gives one partial; one
// of 990 gives none. The small first chunks add nothing.
TEST_F(ZQWebImageOperationTest, PartialImagesFollowTheChunkRules) {
    // A 1000-byte PNG (padded after its end): the decoder takes it whole or in part.
    sandbox::Pixels p = images::named("interlaced.png").frames[0];
    // A 12 by 10 corner of the fixture, copied pixel by pixel at 4 bytes each, to keep the
    // encoding well under 1000 bytes.
    sandbox::Pixels small(12, 10);
    for (size_t y = 0; y < 10; ++y)
        for (size_t x = 0; x < 12; ++x) std::memcpy(small.at(x, y), p.at(x, y), 4);
    std::string png = images::encodePNG(small, false, true);
    // A longer encoding would be cut by the resize below instead of padded, and the image would be
    // broken.
    ASSERT_LT(png.size(), 1000u);
    png.resize(1000, '\0');
    struct Case {
        std::vector<size_t> pieces;
        size_t partials;
    } cases[] = {
        {{11, 989}, 1},  // below 0.99 of the announced length
        {{10, 990}, 0},  // the final chunk itself
        {{16, 984}, 1},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.pieces[1]);
        sandbox::StreamServer::Plan plan;
        plan.contentType = "image/png";
        plan.body = png;
        plan.pieceSizes = c.pieces;
        // Each case has a path of its own, so its plan does not replace that of an earlier case.
        std::string path = "/rules" + std::to_string(n++);
        server.stream().plan(path, plan);
        // One piece at a time, so that the connection sees each as a chunk of its own.
        auto reports = std::make_shared<Reports>();
        manager->requestImageWithURL(Value::url(server.stream().url(path)),
                                     ZQWebImageOptionProgressive | ZQWebImageOptionRefreshCache, reports->progress(),
                                     nullptr, reports->completion());
        server.stream().release(1);
        ASSERT_TRUE(runUntil([&] { return reports->received() == int64_t(c.pieces[0]); }));
        server.stream().release(1);
        ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
        EXPECT_EQ(reports->partials(), c.partials);
        EXPECT_TRUE(reports->last().image);
    }
}

// Checks the lower limit on a chunk: 16 bytes are too few for a partial image, 17 are enough. The
// count after the pieces 60000, 16, 17 and 16 is therefore 1, 1, 2, 2.
TEST_F(ZQWebImageOperationTest, SixteenByteChunksNeverDecodeSeventeenMay) {
    const auto& f = images::named("interlaced.png");
    sandbox::StreamServer::Plan plan;
    plan.contentType = "image/png";
    plan.body = f.bytes;
    plan.pieceSizes = {60000, 16, 17, 16, 200000};
    server.stream().plan("/sixteen", plan);
    auto reports = std::make_shared<Reports>();
    manager->requestImageWithURL(Value::url(server.stream().url("/sixteen")), ZQWebImageOptionProgressive,
                                 reports->progress(), nullptr, reports->completion());
    int64_t received = 0;
    std::vector<size_t> partialsAfter;
    for (size_t piece : {60000, 16, 17, 16}) {
        server.stream().release(1);
        received += int64_t(piece);
        // Waiting for the exact running total (60000, 60016, 60033, 60049) keeps each piece a
        // chunk of its own. Merged pieces would hide the limit.
        ASSERT_TRUE(runUntil([&] { return reports->received() == received; }));
        advance(0.5);  // the pace never holds a decode back here
        partialsAfter.push_back(reports->partials());
    }
    server.stream().releaseAll();
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
    // Advancing the clock waits for the network thread: each count is final for its chunk.
    EXPECT_EQ(partialsAfter, (std::vector<size_t>{1, 1, 2, 2})) << "16-byte chunks add none, a 17-byte one does";
    EXPECT_EQ(reports->partials(), 3u) << "the next large chunk once; the rest came without the clock moving";
}

// Each file is sent in about eight pieces with the clock moved between them, so pacing cannot be
// the reason for a missing partial. The baseline JPEG gives none but still loads.
TEST_F(ZQWebImageOperationTest, BlurredPartialsOnlyForProgressiveJPEGAndInterlacedPNG) {
    struct Case {
        const char* fixture;
        bool partials;
    } cases[] = {{"baseline.jpg", false}, {"progressive.jpg", true}, {"interlaced.png", true}};
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto& f = images::named(c.fixture);
        sandbox::StreamServer::Plan plan;
        plan.contentType = f.contentType;
        plan.body = f.bytes;
        // The division drops the remainder, so a ninth piece may be needed: 1003 bytes would make
        // eight pieces of 125 and one of 3. The loop below allows for nine.
        plan.pieceSizes = {f.bytes.size() / 8};
        std::string path = "/blur" + std::to_string(n++);
        server.stream().plan(path, plan);
        auto reports = std::make_shared<Reports>();
        manager->requestImageWithURL(Value::url(server.stream().url(path)), ZQWebImageOptionProgressiveBlur,
                                     reports->progress(), nullptr, reports->completion());
        for (int i = 0; i < 9 && reports->finals() == 0; ++i) {
            int64_t before = reports->received();
            server.stream().release(1);
            // The result is not checked, as a wait that runs out is no failure here; the wait for
            // the final report after the loop decides.
            runUntil([&] { return reports->received() > before || reports->finals() > 0; });
            advance(0.5);
        }
        server.stream().releaseAll();
        ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
        EXPECT_EQ(reports->partials() > 0, c.partials);
        for (auto& r : reports->all()) {
            if (r.stage == ZQWebImageStagePartial) {
                EXPECT_EQ(r.source, ZQWebImageSourceNetwork);
            }
        }
        EXPECT_TRUE(reports->last().image);
    }
}

// The first load leaves the reply in the system's URL cache. The second sends its tag, gets a 304
// and is given the stored body, so it ends with an image, unlike a 304 to a validator set by the
// caller.
TEST_F(ZQWebImageOperationTest, SystemURLCacheRevalidatesWithTheETag) {
    std::string url = server.url("/etag/opaque.png");
    ASSERT_TRUE(load(url, ZQWebImageOptionSystemURLCache)->last().image);
    ASSERT_TRUE(load(url, ZQWebImageOptionSystemURLCache)->last().image) << "a 304 served from the URL cache";
    auto requests = server.primary().requests();
    // Two requests show that the second load did go to the server and was not answered from the
    // image cache.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("If-None-Match"), "\"opaque.png-v1\"");
    EXPECT_EQ(lastOperation->request()->cachePolicy(), NSURLRequestUseProtocolCachePolicy);
    load(url, ZQWebImageOptionRefreshCache);
    EXPECT_EQ(server.primary().lastRequest().header("If-None-Match"), "") << "policy 1 ignores the local cache";
    EXPECT_EQ(lastOperation->request()->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
}

TEST_F(ZQWebImageOperationTest, RedirectsWithinAndAcrossHosts) {
    EXPECT_TRUE(load(server.url("/redirect/301/opaque.png"))->last().image);
    EXPECT_TRUE(load(server.url("/redirect/302-second/rgba.png"))->last().image);
    // The request seen by the second server proves that the redirect really left the first host.
    EXPECT_EQ(server.second().requestCount(), 1u);
}

// The stored cookie matches the server's host and every path, so whether it is sent depends on the
// option alone. Both loads refresh, as a cached image would make no request to look at.
TEST_F(ZQWebImageOperationTest, CookiesOnlyWhenAsked) {
    auto cookie = NSHTTPCookie::cookieWithProperties(D({{NSHTTPCookieName, "session"},
                                                        {NSHTTPCookieValue, "abc"},
                                                        {NSHTTPCookieDomain, "127.0.0.1"},
                                                        {NSHTTPCookiePath, "/"}}));
    ASSERT_TRUE(cookie);
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(cookie);
    load(server.imageURL("opaque.png"), ZQWebImageOptionRefreshCache);
    EXPECT_EQ(server.primary().lastRequest().header("Cookie"), "");
    load(server.imageURL("opaque.png"), ZQWebImageOptionRefreshCache | ZQWebImageOptionSendCookies);
    EXPECT_EQ(server.primary().lastRequest().header("Cookie"), "session=abc");
    // The cookie storage is shared by the whole process, so a cookie left behind could reach other
    // tests.
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteCookie(cookie);
}

// Each kind of certificate is tried with and without the trust-any option, and the option changes
// no outcome: a wrong host and a self-signed certificate fail with the same code either way.
TEST_F(ZQWebImageOperationTest, NoOptionAcceptsAnInvalidCertificate) {
    struct Case {
        ImageServer::TLS kind;
        ZQWebImageOptions options;
        bool loads;
    } cases[] = {
        {ImageServer::TLS::Trusted, 0, true},
        {ImageServer::TLS::Trusted, ZQWebImageOptionTrustAnyCertificate, true},
        {ImageServer::TLS::WrongHost, 0, false},
        {ImageServer::TLS::WrongHost, ZQWebImageOptionTrustAnyCertificate, false},
        {ImageServer::TLS::SelfSigned, 0, false},
        {ImageServer::TLS::SelfSigned, ZQWebImageOptionTrustAnyCertificate, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " options " + std::to_string(c.options));
        // The refresh is needed for the two trusted cases, which share one URL: without it the
        // second would come from the cache and never evaluate a certificate.
        Report r = load(server.httpsImageURL(c.kind, "opaque.png"), c.options | ZQWebImageOptionRefreshCache)->last();
        EXPECT_EQ(bool(r.image), c.loads);
        if (!c.loads) {
            EXPECT_EQ(errorCode(r), NSURLErrorServerCertificateUntrusted);
        }
    }
}

// The steps build on each other: no credential, a user name alone, the full pair, a redirect to
// another host, then a wrong password. Only the full pair on the first host loads an image.
TEST_F(ZQWebImageOperationTest, TheCredentialAnswersOnlyItsOwnHostAndPort) {
    Report without = load(server.url("/basic/opaque.png"))->last();
    EXPECT_EQ(errorCode(without), 401);
    manager->setUsername(ImageServer::kUser);
    EXPECT_EQ(errorCode(load(server.url("/basic/opaque.png"))->last()), 401) << "no password: no credential";
    manager->setPassword(ImageServer::kPassword);
    EXPECT_TRUE(load(server.url("/basic/opaque.png"))->last().image);
    Report across = load(server.url("/basic-redirect/rgba.png"))->last();
    EXPECT_EQ(errorCode(across), 401) << "the second host's challenge is not answered";
    // The second host was reached, so the 401 is its own answer, and the header check below shows
    // that the credential was not passed on to it.
    ASSERT_EQ(server.second().requestCount(), 1u);
    EXPECT_EQ(server.second().lastRequest().header("Authorization"), "");
    manager->setPassword("wrong");
    // Uses another image than the successful load above, whose cached copy would answer without
    // any challenge.
    EXPECT_EQ(errorCode(load(server.url("/basic/rgba.png"))->last()), 401) << "one try, then without";
}

// Covers both ways over the limit. Without an announced length the bytes have to be counted as
// they arrive; with one, the length alone is enough to refuse the body.
TEST_F(ZQWebImageOperationTest, BodiesAreCappedWithTooLarge) {
    manager->setMaxBodyBytes(100000);
    sandbox::StreamServer::Plan endless;
    // Repeated without end: six rounds make 98304 bytes, still under the limit of 100000, and the
    // seventh makes 114688.
    endless.body = std::string(16384, 'x');
    endless.endless = true;
    endless.withLength = false;
    server.stream().plan("/endless", endless);
    endless.withLength = true;  // announces a terabyte
    server.stream().plan("/announced", endless);
    for (const char* path : {"/endless", "/announced"}) {
        SCOPED_TRACE(path);
        Report r = load(server.stream().url(path), ZQWebImageOptionBlacklistFailures)->last();
        EXPECT_EQ(errorCode(r), NSURLErrorDataLengthExceedsMaximum);
    }
    // Put back before the last load, so that an ordinary image is measured against the default
    // limit.
    manager->setMaxBodyBytes(ZQWebImageManager::kDefaultMaxBodyBytes);
    EXPECT_TRUE(load(server.imageURL("interlaced.png"))->last().image);
}
