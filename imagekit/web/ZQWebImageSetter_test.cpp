// The view-free half of the view extensions: the sentinel, the cancels and the
// shared flow, driven with a stand-in target.
#include "imagekit/web/ZQWebImageSetter.h"

#include <gtest/gtest.h>

#include "imagekit/web/WebImageTestSupport.h"
#include "platform/dispatch/NSThread.h"

using namespace webtest;
namespace images = sandbox::images;

namespace {

// What a view would show, and the fades it was asked for.
struct StandInView {
    std::shared_ptr<UIImage> image;
    std::vector<double> fades;
    int fadeRemovals = 0;
    bool highlighted = false;
    // Latches: one call off the main thread keeps it true for the rest of the test.
    bool setOffMain = false;
};

// Builds the hooks around a weak pointer, so neither the target nor a relay holding a copy of it
// keeps the view alive. Once the test drops the view, owner expires and the hooks do nothing.
ZQWebImageTarget targetFor(const std::shared_ptr<StandInView>& view) {
    std::weak_ptr<StandInView> weak = view;
    ZQWebImageTarget t;
    t.owner = view;
    t.setImage = [weak](const std::shared_ptr<UIImage>& image) {
        if (auto v = weak.lock()) {
            v->setOffMain |= !NSThread::isMainThread();
            v->image = image;
        }
    };
    t.removeFade = [weak] {
        if (auto v = weak.lock()) ++v->fadeRemovals;
    };
    t.addFade = [weak](double seconds) {
        if (auto v = weak.lock()) v->fades.push_back(seconds);
    };
    // A view that is gone answers false, as a highlighted one does.
    t.fadeAllowed = [weak] {
        auto v = weak.lock();
        return v && !v->highlighted;
    };
    return t;
}

class ZQWebImageSetterTest : public WebImageTest {
protected:
    // The tests compare this by pointer, so a view showing the placeholder can be told from one
    // showing another image.
    std::shared_ptr<UIImage> placeholder = UIImage::imageWithData(
        Value::data(images::named("single.gif").bytes.data(), images::named("single.gif").bytes.size()), 1);
};

}  // namespace

// Follows the counter through one setter's life: 0 when new, 1 after the new URL, still 1 after a
// refused load, 2 after an accepted one and 3 after the cancel.
TEST_F(ZQWebImageSetterTest, SentinelAndOperationRules) {
    auto setter = make<ZQWebImageSetter>();
    EXPECT_EQ(setter->sentinel(), 0);
    int32_t s = setter->cancelWithNewURL(Value::url("http://a/"));
    EXPECT_EQ(s, 1);
    EXPECT_EQ(setter->imageURL().absoluteString(), "http://a/");
    auto reports = std::make_shared<Reports>();
    // A stale sentinel: reported cancelled, no load.
    EXPECT_EQ(setter->setOperationWithSentinel(0, Value::url(server.imageURL("opaque.png")), 0, manager, nullptr,
                                               nullptr, reports->completion()),
              1);
    // No waiting is needed, because a refusal calls completion before setOperationWithSentinel
    // returns.
    ASSERT_EQ(reports->all().size(), 1u);
    EXPECT_EQ(reports->last().stage, ZQWebImageStageCancelled);
    EXPECT_FALSE(setter->operation());
    // A current one: the load is kept and the sentinel moves once more.
    EXPECT_EQ(setter->setOperationWithSentinel(1, Value::url(server.imageURL("opaque.png")), 0, manager, nullptr,
                                               nullptr, nullptr),
              2);
    // Taken before the cancel, which empties the setter; the copy lets the test look at the
    // operation afterwards.
    auto op = setter->operation();
    ASSERT_TRUE(op);
    setter->cancel();
    EXPECT_TRUE(op->isCancelled());
    EXPECT_EQ(setter->sentinel(), 3);
    // cancel() is cancelWithNewURL with a nil value, so the old URL is cleared as well.
    EXPECT_TRUE(setter->imageURL().isNil());
    EXPECT_EQ(std::string(dispatch_queue_get_label(ZQWebImageSetter::setterQueue())), "com.velquin.webimage.setter");
    // The runtime name has a leading underscore that the C++ name lacks.
    EXPECT_EQ(NSClassFromString("_ZQWebImageSetter"), ZQWebImageSetter::staticClass());
}

// A load's report may come back (on the load's own thread, then on the main
// queue) before the manager's call has returned to the setter: the load must
// be current from the moment the manager is asked, or a view drops the image
// it asked for. The cache-key filter runs inside the manager's call.
TEST_F(ZQWebImageSetterTest, ALoadIsCurrentBeforeTheManagerIsAsked) {
    auto setter = make<ZQWebImageSetter>();
    std::vector<int32_t> duringTheCall;
    manager->setCacheKeyFilter([&](const Value& url) {
        // Reads the sentinel from within the manager's call. sentinel() does not take the setter's
        // lock.
        duringTheCall.push_back(setter->sentinel());
        return Value(url.absoluteString());
    });
    Value url = Value::url(server.imageURL("opaque.png"));
    const int32_t sentinel = setter->cancelWithNewURL(url);
    auto reports = std::make_shared<Reports>();
    const int32_t expected =
        setter->setOperationWithSentinel(sentinel, url, 0, manager, nullptr, nullptr, reports->completion());
    EXPECT_EQ(expected, sentinel + 1);
    // Without this check a filter that did not run would leave nothing to compare.
    ASSERT_FALSE(duringTheCall.empty());
    // cancelWithNewURL gave 1, so the first filter call must already see 2. An increment made
    // after the manager's call would show 1 here.
    EXPECT_EQ(duringTheCall.front(), expected);
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
    // The filter refers to locals of this test, so it is removed before they go out of scope; the
    // wait above lets the load finish first.
    manager->setCacheKeyFilter(nullptr);
}

// The outcome must not depend on when A's queued request runs. If it runs before B arrives, A is
// accepted as 2 and B moves the sentinel to 3, so A is cancelled and stale. If it runs after, it
// carries 1 while the sentinel is past that, and is refused. Both ways A reports a cancel.
TEST_F(ZQWebImageSetterTest, TheLaterURLWinsTheEarlierReportsCancelled) {
    auto view = std::make_shared<StandInView>();
    auto setter = make<ZQWebImageSetter>();
    auto a = std::make_shared<Reports>(), b = std::make_shared<Reports>();
    // A is slow: it waits for pieces the test never releases until B is done.
    sandbox::StreamServer::Plan slow;
    slow.contentType = "image/png";
    slow.body = images::named("rgba.png").bytes;
    slow.pieceSizes = {100};
    server.stream().plan("/a", slow);
    ZQWebImageSetter::loadIntoTarget(setter, targetFor(view), Value(server.stream().url("/a")), placeholder, 0, manager,
                                     nullptr, nullptr, a->completion());
    EXPECT_EQ(view->image, placeholder) << "the placeholder at once";
    ZQWebImageSetter::loadIntoTarget(setter, targetFor(view), Value::url(server.imageURL("opaque.png")), placeholder, 0,
                                     manager, nullptr, nullptr, b->completion());
    ASSERT_TRUE(runUntil([&] { return b->finals() == 1 && a->finals() == 1; }));
    // Released only after both reports are in, so A's cancelled report cannot come from the server
    // finishing its reply.
    server.stream().releaseAll();
    EXPECT_EQ(a->last().stage, ZQWebImageStageCancelled);
    EXPECT_EQ(a->last().source, ZQWebImageSourceNone);
    EXPECT_EQ(b->last().stage, ZQWebImageStageFinished);
    ASSERT_TRUE(view->image);
    // The same object, not just an equal image: the relay sets the view and calls completion with
    // one pointer.
    EXPECT_EQ(view->image, b->last().image);
    EXPECT_FALSE(view->setOffMain);
    advance(1);
    // The cancel must be A's one report, with no late result after it.
    EXPECT_EQ(a->all().size(), 1u);
}

TEST_F(ZQWebImageSetterTest, MemoryHitsAreImmediateAndOptionsShapeTheView) {
    std::string url = server.imageURL("opaque.png");
    // Fills the memory cache first; the request count taken below then shows whether a later call
    // went to the network.
    load(url);
    ASSERT_TRUE(cachedInMemory(url));
    size_t requests = server.primary().requestCount();

    auto view = std::make_shared<StandInView>();
    auto setter = make<ZQWebImageSetter>();
    auto hit = std::make_shared<Reports>();
    // The URL is passed as text here, which loadIntoTarget turns into a URL before it asks for the
    // cache key.
    ZQWebImageSetter::loadIntoTarget(setter, targetFor(view), Value(url), placeholder, ZQWebImageOptionFadeIn, manager,
                                     nullptr, nullptr, hit->completion());
    ASSERT_EQ(hit->all().size(), 1u) << "reported before the call returns";
    EXPECT_EQ(hit->last().source, ZQWebImageSourceMemoryImmediate);
    EXPECT_EQ(view->image, hit->last().image);
    // With the fade option on, an earlier fade is removed even though a memory hit is then set
    // without a new one.
    EXPECT_EQ(view->fadeRemovals, 1);
    EXPECT_FALSE(setter->operation()) << "no operation";
    EXPECT_EQ(server.primary().requestCount(), requests);

    auto keep = std::make_shared<StandInView>();
    keep->image = placeholder;
    auto noAuto = std::make_shared<Reports>();
    // A temporary setter is enough, because a memory hit is reported within the call. The hit also
    // returns before the placeholder step, so the null placeholder does not clear the view.
    ZQWebImageSetter::loadIntoTarget(make<ZQWebImageSetter>(), targetFor(keep), Value(url), nullptr,
                                     ZQWebImageOptionNoAutoSet, manager, nullptr, nullptr, noAuto->completion());
    EXPECT_EQ(keep->image, placeholder) << "option 8192 never sets the view";
    EXPECT_TRUE(noAuto->last().image);

    auto untouched = std::make_shared<StandInView>();
    untouched->image = placeholder;
    ZQWebImageSetter::loadIntoTarget(make<ZQWebImageSetter>(), targetFor(untouched), Value(), nullptr,
                                     ZQWebImageOptionNoPlaceholder, manager, nullptr, nullptr, nullptr);
    EXPECT_EQ(untouched->image, placeholder) << "no URL and option 512: left unchanged";
    // The same call without the option does set the null placeholder, which clears the image kept
    // by the call before.
    ZQWebImageSetter::loadIntoTarget(make<ZQWebImageSetter>(), targetFor(untouched), Value(), nullptr, 0, manager,
                                     nullptr, nullptr, nullptr);
    EXPECT_FALSE(untouched->image) << "no URL: the (absent) placeholder";
}

TEST_F(ZQWebImageSetterTest, FadesAndProgressOnTheMainQueue) {
    auto view = std::make_shared<StandInView>();
    auto reports = std::make_shared<Reports>();
    std::vector<std::pair<int64_t, int64_t>> progress;
    // Stays true only if each progress call came on the main thread; the check below that progress
    // is not empty keeps it from passing with no calls.
    bool progressOnMain = true;
    auto setter = make<ZQWebImageSetter>();  // lives as long as its view
    // The refresh option skips the memory lookup, so the result comes through the queued path,
    // where fades and progress are relayed.
    ZQWebImageSetter::loadIntoTarget(
        setter, targetFor(view), Value(server.imageURL("rgba.png")), placeholder,
        ZQWebImageOptionFadeIn | ZQWebImageOptionRefreshCache, manager,
        [&](int64_t r, int64_t e) {
            progressOnMain &= NSThread::isMainThread();
            progress.emplace_back(r, e);
        },
        nullptr, reports->completion());
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1 && view->image != placeholder; }));
    // One finished report gives one fade of 0.2 seconds; a report at an earlier stage would have
    // added 0.4.
    EXPECT_EQ(view->fades, (std::vector<double>{0.2}));
    EXPECT_TRUE(progressOnMain);
    ASSERT_FALSE(progress.empty());
    // The last progress call must have counted the whole body.
    EXPECT_EQ(progress.back().first, int64_t(images::named("rgba.png").bytes.size()));

    auto highlighted = std::make_shared<StandInView>();
    // Makes the fadeAllowed hook answer false, which must stop the fade but not the image.
    highlighted->highlighted = true;
    auto second = std::make_shared<Reports>();
    auto secondSetter = make<ZQWebImageSetter>();
    ZQWebImageSetter::loadIntoTarget(secondSetter, targetFor(highlighted), Value(server.imageURL("opaque.png")),
                                     nullptr, ZQWebImageOptionFadeIn | ZQWebImageOptionRefreshCache, manager, nullptr,
                                     nullptr, second->completion());
    // The placeholder is null in this call, so an image in the view can only be the loaded one.
    ASSERT_TRUE(runUntil([&] { return highlighted->image != nullptr; }));
    EXPECT_TRUE(highlighted->fades.empty()) << "no fade while highlighted";
}

// The view outlives the setter here, so the cancel has to come from the setter's destructor and
// not from an expired owner.
TEST_F(ZQWebImageSetterTest, ADeadSetterCancelsItsLoad) {
    sandbox::StreamServer::Plan slow;
    slow.contentType = "image/png";
    slow.body = images::named("rgba.png").bytes;
    slow.pieceSizes = {100};
    server.stream().plan("/dead", slow);
    auto view = std::make_shared<StandInView>();
    auto reports = std::make_shared<Reports>();
    std::shared_ptr<ZQWebImageOperation> op;
    {
        auto setter = make<ZQWebImageSetter>();
        ZQWebImageSetter::loadIntoTarget(setter, targetFor(view), Value(server.stream().url("/dead")), nullptr, 0,
                                         manager, nullptr, nullptr, reports->completion());
        // The request is made on the setter queue, so the operation appears some time after
        // loadIntoTarget returns. Leaving the scope earlier could end the load before the manager
        // was asked.
        ASSERT_TRUE(runUntil([&] { return setter->operation() != nullptr; }));
        // This copy keeps the operation alive past the setter, so its state can be checked below.
        op = setter->operation();
    }
    EXPECT_TRUE(op->isCancelled());
    ASSERT_TRUE(runUntil([&] { return reports->finals() == 1; }));
    // The relay finds no setter to compare with and passes the report on unchanged, so the
    // cancelled stage comes from the load itself.
    EXPECT_EQ(reports->last().stage, ZQWebImageStageCancelled);
    server.stream().releaseAll();
}
