/*
 * Tests that a progress view takes on the share of bytes a session task has moved, over a fake
 * server. The usual order is to make a suspended task, attach the view, resume the task and wait
 * for its end; that wait also drains the main run loop, so that queued progress is in place before
 * the check.
 */
#include "http/ui/UIProgressView+Corvane.h"

#include "http/HTTPSessionManager.h"
#include "http/ui/ViewTestSupport.h"

using namespace view_test;

namespace {

class ProgressFollowingTest : public SessionTaskTest {
protected:
    void SetUp() override {
        SessionTaskTest::SetUp();
        server.route("GET", "/sized", sandbox::Reply::text(200, std::string(64 * 1024, 'x')));
        sandbox::Reply chunked = sandbox::Reply::text(200, std::string(64 * 1024, 'y'));
        // The chunks add up to the 64 KiB body (16 + 16 + 32). Sent this way the reply names no
        // total length, so the expected count stays unknown.
        chunked.chunkSizes = {16 * 1024, 16 * 1024, 32 * 1024};
        server.route("GET", "/chunked", chunked);
        server.route("GET", "/held", [this](const sandbox::RecordedRequest& r) {
            gate.wait(r.path);
            return sandbox::Reply::text(200, std::string(8 * 1024, 'z'));
        });
        server.route("POST", "/upload", sandbox::Reply::text(200, "ok"));
        ASSERT_TRUE(server.start());
    }
    std::shared_ptr<NSURLSessionTask> download(const std::string& path) { return dataTask(path); }

    std::shared_ptr<UIProgressView> view = makeView<UIProgressView>(CGRectMake(0, 0, 100, 2));
};

// Table: a known length fills the bar; an unknown one leaves it alone.
TEST_F(ProgressFollowingTest, TheDownloadedShareOfAKnownLengthIsShown) {
    struct Case {
        const char* path;
        float progress;
    } cases[] = {{"/sized", 1.0f}, {"/chunked", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new view for each case: a bar already filled by /sized would hide whether /chunked
        // leaves it at 0.
        auto v = makeView<UIProgressView>(CGRectMake(0, 0, 100, 2));
        auto t = download(c.path);
        UIProgressView_Corvane::setProgressWithDownloadProgressOfTaskAnimated(*v, t, true);
        t->resume();
        waitForEnd(t);
        EXPECT_FLOAT_EQ(v->progress(), c.progress);
    }
}

TEST_F(ProgressFollowingTest, TheUploadedShareIsShown) {
    auto post = NSMutableURLRequest::requestWithURL(Value::url(server.url("/upload")));
    post->setHTTPMethod("POST");
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto t = manager->uploadTaskWithRequestFromDataProgressCompletionHandler(post, Value::data(Bytes(100 * 1024, 7)),
                                                                             nullptr, noteEnd(ended));
    ASSERT_NE(t, nullptr);
    // Registered by hand, as this task does not come from dataTask(); waitForEnd then waits for
    // the completion handler too.
    ends[t.get()] = ended;
    UIProgressView_Corvane::setProgressWithUploadProgressOfTaskAnimated(*view, t, false);
    t->resume();
    waitForEnd(t);
    EXPECT_FLOAT_EQ(view->progress(), 1.0f);
}

TEST_F(ProgressFollowingTest, OnlyTheLatestTaskOfADirectionIsFollowed) {
    gate.hold();
    auto earlier = download("/held");
    UIProgressView_Corvane::setProgressWithDownloadProgressOfTaskAnimated(*view, earlier, false);
    earlier->resume();
    auto later = download("/sized");  // never resumed
    UIProgressView_Corvane::setProgressWithDownloadProgressOfTaskAnimated(*view, later, false);
    gate.releaseAll();
    waitForEnd(earlier);
    // Had the earlier task still been followed, its 8 KiB reply would have moved the bar.
    EXPECT_FLOAT_EQ(view->progress(), 0.0f);
}

TEST_F(ProgressFollowingTest, ACompletedTaskIsNotFollowed) {
    auto t = download("/sized");
    t->resume();
    waitForEnd(t);
    // A value that neither a reset (0) nor the finished download (1) would give.
    view->setProgress(0.25f);
    UIProgressView_Corvane::setProgressWithDownloadProgressOfTaskAnimated(*view, t, false);
    drainMainRunLoop();
    EXPECT_FLOAT_EQ(view->progress(), 0.25f);
}

}  // namespace
