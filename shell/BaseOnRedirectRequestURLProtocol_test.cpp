#include "shell/BaseOnRedirectRequestURLProtocol.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/runtime/NSURL.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "platform/webkit/WebResourceLoader.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "shell/ShellTestSupport.h"
#include "shell/TQAssetCacheStore.h"

using sandbox::FakeServer;
using sandbox::RawOptions;
using sandbox::RawServer;
using sandbox::RecordedRequest;
using sandbox::Reply;

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `folder`, relative to it, but for the headers kept beside the cached files.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename() == TQAssetCacheStore::kHeadersFolderName) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

class AssetCacheTest : public ShellAPITest {
protected:
    void SetUp() override {
        ShellAPITest::SetUp();
        // The static asset host: each file's body names its path and the
        // current version, so a test sees whether the network was asked.
        host.setFallback([this](const RecordedRequest& r) {
            if (r.path.find("missing") != std::string::npos) return Reply::text(404, "no such file");
            Reply reply = Reply::text(200, r.path + " v" + std::to_string(version.load()), "image/png");
            if (r.path.find("named") != std::string::npos)
                reply.headers.push_back({"Content-Disposition", "attachment; filename=\"../../evil.png\""});
            return reply;
        });
        ASSERT_TRUE(host.start());
        hostFolder = "127.0.0.1:" + std::to_string(host.port());
    }
    void TearDown() override {
        TQAssetCacheStore::setFillWriteHookForTesting(nullptr);
        TQAssetCacheStore::setTotalLimitForTesting(0);
        NSURLProtocol::unregisterClass<BaseOnRedirectRequestURLProtocol>();
        WKBrowsingContextController::resetRegisteredSchemes();
        ShellAPITest::TearDown();
    }

    // The cache lookup, on the URL-protocol thread as the loading system runs it.
    std::shared_ptr<NSURLRequest> canonical(std::shared_ptr<NSURLRequest> request) {
        // Written on the loading thread, read here: the box keeps the two apart.
        auto box = std::make_shared<std::pair<std::mutex, std::shared_ptr<NSURLRequest>>>();
        NSURLProtocol::performOnLoadingThread([request, box] {
            auto canonical = BaseOnRedirectRequestURLProtocol::canonicalRequestForRequest(request);
            std::lock_guard<std::mutex> lock(box->first);
            box->second = canonical;
        });
        auto read = [box] {
            std::lock_guard<std::mutex> lock(box->first);
            return box->second;
        };
        EXPECT_TRUE(runUntil([&] { return read() != nullptr; }, 15));
        return read();
    }
    std::shared_ptr<NSURLRequest> canonical(const std::string& url) {
        return canonical(NSURLRequest::requestWithURL(Value::url(url)));
    }
    size_t hostRequests(const std::string& path) {
        size_t n = 0;
        for (auto& r : host.requests()) n += r.path == path;
        return n;
    }
    // A load as the web view routes it, through the registered protocols.
    WebResource load(std::shared_ptr<NSURLRequest> request) {
        // The loader answers on its own thread.
        auto box = std::make_shared<std::pair<std::mutex, std::optional<WebResource>>>();
        auto handle = WebResourceLoader::load(request, false, [box](WebResource r) {
            std::lock_guard<std::mutex> lock(box->first);
            box->second = std::move(r);
        });
        EXPECT_TRUE(runUntil(
            [&] {
                std::lock_guard<std::mutex> lock(box->first);
                return box->second.has_value();
            },
            15));
        std::lock_guard<std::mutex> lock(box->first);
        return box->second.value_or(WebResource{});
    }
    WebResource load(const std::string& url) { return load(NSURLRequest::requestWithURL(Value::url(url))); }
    // Starts a load of each URL at once; their results once all have ended.
    std::vector<WebResource> loadTogether(const std::vector<std::string>& urls) {
        struct Box {
            std::mutex mutex;
            std::vector<WebResource> done;
        };
        auto box = std::make_shared<Box>();
        std::vector<std::shared_ptr<WebResourceLoad>> loads;
        for (auto& url : urls)
            loads.push_back(
                WebResourceLoader::load(NSURLRequest::requestWithURL(Value::url(url)), false, [box](WebResource r) {
                    std::lock_guard<std::mutex> lock(box->mutex);
                    box->done.push_back(std::move(r));
                }));
        auto finished = [&] {
            std::lock_guard<std::mutex> lock(box->mutex);
            return box->done.size();
        };
        EXPECT_TRUE(runUntil([&] { return finished() == urls.size(); }, 60)) << finished() << " of " << urls.size();
        std::lock_guard<std::mutex> lock(box->mutex);
        return box->done;
    }
    static std::string bodyOf(const WebResource& resource) {
        return std::string(resource.body.bytes().begin(), resource.body.bytes().end());
    }
    // `count` hosts of images of `bytes` each, whose body names its path.
    // Each answer is held a moment, so that loads asked for together run
    // together; with `chunk`, it goes in chunks of that size (every
    // `chunkMilliseconds`), its length unknown. Fewer when one did not start.
    static std::vector<std::unique_ptr<FakeServer>> imageHosts(size_t count, size_t bytes, size_t chunk,
                                                               int chunkMilliseconds) {
        std::vector<std::unique_ptr<FakeServer>> hosts;
        for (size_t h = 0; h < count; ++h) {
            auto server = std::make_unique<FakeServer>();
            server->setFallback([=](const RecordedRequest& r) {
                Reply reply = Reply::text(200, std::string(bytes - r.path.size(), 'x') + r.path, "image/png");
                reply.delay = std::chrono::milliseconds(100);
                if (chunk > 0) {
                    reply.chunkSizes = {chunk};
                    reply.chunkDelay = std::chrono::milliseconds(chunkMilliseconds);
                }
                return reply;
            });
            if (!server->start()) break;
            hosts.push_back(std::move(server));
        }
        return hosts;
    }
    void route() {
        NSURLProtocol::registerClass<BaseOnRedirectRequestURLProtocol>();
        WKBrowsingContextController::registerSchemeForCustomProtocol(Value("http"));
    }

    FakeServer host;
    std::string hostFolder;
    std::atomic<int> version{1};
};

TEST_F(AssetCacheTest, ItTakesPlainHttpThatItIsNotAlreadyLoading) {
    auto take = [](const std::string& url) {
        return BaseOnRedirectRequestURLProtocol::canInitWithRequest(*NSURLRequest::requestWithURL(Value::url(url)));
    };
    EXPECT_TRUE(take("http://h/img/a.png"));
    EXPECT_TRUE(take("HTTP://h/img/a.png"));
    EXPECT_TRUE(take("http://h/main.js"));  // taken, then loaded unchanged
    EXPECT_FALSE(take("https://h/img/a.png"));
    EXPECT_FALSE(take("file:///tmp/a.png"));
    auto marked = NSURLRequest::requestWithURL(Value::url("http://h/img/a.png"))->mutableCopy();
    NSURLProtocol::setPropertyForKeyInRequest(Value(true), BaseOnRedirectRequestURLProtocol::kMarkKey, *marked);
    EXPECT_FALSE(BaseOnRedirectRequestURLProtocol::canInitWithRequest(*marked));
}

// Queries carry tokens: the protocol logs each offered request without them,
// whether it takes the request, answers it from the cache or lets it go.
TEST_F(AssetCacheTest, TheLogShowsNoQueryOfAnOfferedRequest) {
    LogCapture log;
    for (std::string path : {"/main.js?token=s3cret-a", "/img/a.png?token=s3cret-b#s3cret-c"}) {
        std::string url = host.url(path);
        EXPECT_TRUE(
            BaseOnRedirectRequestURLProtocol::canInitWithRequest(*NSURLRequest::requestWithURL(Value::url(url))));
        ASSERT_TRUE(canonical(url)) << path;
    }
    EXPECT_FALSE(BaseOnRedirectRequestURLProtocol::canInitWithRequest(
        *NSURLRequest::requestWithURL(Value::url("https://h/a.png?token=s3cret-d"))));
    EXPECT_TRUE(log.contains(hostFolder + "/main.js"));
    EXPECT_FALSE(log.contains("s3cret"));
}

TEST_F(AssetCacheTest, TheCacheFolderIsNamedByTheGameIdAndNeverLeavesTheCaches) {
    std::string folder = BaseOnRedirectRequestURLProtocol::cacheFolder();
    EXPECT_EQ(fs::path(folder).filename(), "1001");
    EXPECT_NE(folder.find("/Library/Caches/"), std::string::npos);
    TQDatasManager::manager()->setGameId(Value("../../x"));
    EXPECT_EQ(fs::path(BaseOnRedirectRequestURLProtocol::cacheFolder()).filename(), "x");
    TQDatasManager::manager()->setGameId(Value());
    EXPECT_EQ(fs::path(BaseOnRedirectRequestURLProtocol::cacheFolder()).filename(), "(null)");
}

TEST_F(AssetCacheTest, CachedAndUncachedUrls) {
    struct Case {
        std::string path;  // on the asset host
        bool cached;
    };
    std::vector<Case> cases = {
        {"/img/a.png", true},
        {"/res/sound/b.MP3", true},
        {"/img/space%20name.png", true},
        // Another file than /img/k/m.png, which is cached: never served its entry.
        {"/img/k/m.png", true},
        {"/img/k%2Fm.png", false},
        {"/main.js", false},
        {"/lib/mod.MJS", false},
        {"/index.html?v=2", false},
        {"/page.htm", false},
        {"/data.json", false},
        {"/style.CSS", false},
        {"/notes.txt", false},
        {"/engine.wasm", false},
        {"/img/a.png?v=2", false},
        {"/readme", false},
        {"/", false},
        // Hostile paths: nothing may land outside the game's folder.
        {"/img/..%2f..%2f..%2fescape.png", false},
        {"/%2e%2e/%2e%2e/escape.png", false},
        {"/img/a%5c..%5c..%5cescape.png", false},
        {"/img/%00.png", false},
    };
    route();
    std::string folder = BaseOnRedirectRequestURLProtocol::cacheFolder();
    std::string cachesRoot = fs::path(folder).parent_path().string();
    for (auto& c : cases) {
        std::string url = host.url(c.path);
        // The page's load fills what is cached; the lookup afterwards finds
        // it, and a lookup never asks the network.
        WebResource page;
        if (c.cached) page = load(url);
        EXPECT_TRUE(page.error.isNil()) << c.path;
        host.clearRequests();
        auto request = canonical(url);
        ASSERT_TRUE(request) << c.path;
        EXPECT_EQ(host.requestCount(), 0u) << c.path << ": the lookup itself fetched it";
        Value out = request->URL();
        if (!c.cached) {
            EXPECT_EQ(out.absoluteString(), url) << c.path;
            continue;
        }
        ASSERT_TRUE(NSURL::isFileURL(out)) << c.path;
        std::string file = NSURL::path(out);
        EXPECT_EQ(file.rfind(folder + "/" + hostFolder + "/", 0), 0u) << file;
        std::string body = readFile(file);
        EXPECT_TRUE(body.size() > 3 && body.substr(body.size() - 3) == " v1") << c.path << ": " << body;
        EXPECT_EQ(std::string(page.body.bytes().begin(), page.body.bytes().end()), body) << c.path;
    }
    // Only the cached ones are on disk, under the host's folder, nothing else anywhere.
    EXPECT_EQ(filesBelow(cachesRoot),
              (std::vector<std::string>{"1001/" + hostFolder + "/img/a.png", "1001/" + hostFolder + "/img/k/m.png",
                                        "1001/" + hostFolder + "/img/space name.png",
                                        "1001/" + hostFolder + "/res/sound/b.MP3"}));
}

TEST_F(AssetCacheTest, ACachedFileIsServedWithoutAskingTheNetworkAgain) {
    route();
    std::string url = host.url("/img/a.png");
    EXPECT_EQ(bodyOf(load(url)), "/img/a.png v1");
    EXPECT_EQ(hostRequests("/img/a.png"), 1u);
    auto first = canonical(url);
    ASSERT_TRUE(NSURL::isFileURL(first->URL()));

    version = 2;  // the server's copy changes; the cached one is still served
    EXPECT_EQ(bodyOf(load(url)), "/img/a.png v1");
    auto second = canonical(url);
    EXPECT_EQ(second->URL().absoluteString(), first->URL().absoluteString());
    EXPECT_EQ(hostRequests("/img/a.png"), 1u);
    EXPECT_EQ(readFile(NSURL::path(second->URL())), "/img/a.png v1");

    // Two hosts never share an entry.
    FakeServer other;
    other.setFallback([](const RecordedRequest&) { return Reply::text(200, "other host", "image/png"); });
    ASSERT_TRUE(other.start());
    EXPECT_EQ(bodyOf(load(other.url("/img/a.png"))), "other host");
    auto elsewhere = canonical(other.url("/img/a.png"));
    ASSERT_TRUE(NSURL::isFileURL(elsewhere->URL()));
    EXPECT_EQ(readFile(NSURL::path(elsewhere->URL())), "other host");
}

TEST_F(AssetCacheTest, TheServersSuggestedNameNeitherEscapesNorRenamesTheEntry) {
    route();
    EXPECT_EQ(bodyOf(load(host.url("/img/named.png"))), "/img/named.png v1");
    auto request = canonical(host.url("/img/named.png"));
    ASSERT_TRUE(NSURL::isFileURL(request->URL()));
    EXPECT_EQ(fs::path(NSURL::path(request->URL())).filename(), "named.png");
    std::string cachesRoot = fs::path(BaseOnRedirectRequestURLProtocol::cacheFolder()).parent_path().string();
    EXPECT_EQ(filesBelow(cachesRoot), std::vector<std::string>{"1001/" + hostFolder + "/img/named.png"});
    // Found again under its own name: no second download.
    load(host.url("/img/named.png"));
    EXPECT_EQ(hostRequests("/img/named.png"), 1u);
}

TEST_F(AssetCacheTest, AFailedDownloadLeavesNothingAndIsTriedAgainNextTime) {
    route();
    std::string url = host.url("/img/missing.png");
    // The fill fails, then the page's own request goes to the network.
    EXPECT_EQ(bodyOf(load(url)), "no such file");
    EXPECT_EQ(canonical(url)->URL().absoluteString(), url);
    EXPECT_TRUE(filesBelow(BaseOnRedirectRequestURLProtocol::cacheFolder()).empty());
    EXPECT_EQ(hostRequests("/img/missing.png"), 2u);
    load(url);
    EXPECT_EQ(hostRequests("/img/missing.png"), 4u);

    // A host that is not there: the page hears of the failure; nothing is kept.
    std::string dead = "http://127.0.0.1:" + std::to_string(sandbox::closedPort()) + "/img/a.png";
    EXPECT_FALSE(load(dead).error.isNil());
    EXPECT_EQ(canonical(dead)->URL().absoluteString(), dead);
    EXPECT_TRUE(filesBelow(BaseOnRedirectRequestURLProtocol::cacheFolder()).empty());
}

TEST_F(AssetCacheTest, OnlyGetRequestsAreAnsweredFromTheCache) {
    canonical(host.url("/img/a.png"));  // now cached
    auto post = NSURLRequest::requestWithURL(Value::url(host.url("/img/a.png")))->mutableCopy();
    post->setHTTPMethod("POST");
    auto out = canonical(post);
    EXPECT_EQ(out->URL().absoluteString(), host.url("/img/a.png"));
    EXPECT_EQ(out->HTTPMethod(), "POST");
}

TEST_F(AssetCacheTest, ThePageGetsCachedFilesThroughTheRouting) {
    route();
    auto first = load(NSURLRequest::requestWithURL(Value::url(host.url("/img/a.png"))));
    EXPECT_TRUE(first.error.isNil());
    EXPECT_TRUE(first.routed);
    EXPECT_EQ(std::string(first.body.bytes().begin(), first.body.bytes().end()), "/img/a.png v1");
    version = 2;
    auto second = load(NSURLRequest::requestWithURL(Value::url(host.url("/img/a.png"))));
    EXPECT_EQ(std::string(second.body.bytes().begin(), second.body.bytes().end()), "/img/a.png v1");
    EXPECT_EQ(hostRequests("/img/a.png"), 1u);

    // Not cached: loaded by the protocol itself, fresh each time.
    auto script = load(NSURLRequest::requestWithURL(Value::url(host.url("/main.js"))));
    EXPECT_TRUE(script.routed);
    EXPECT_EQ(std::string(script.body.bytes().begin(), script.body.bytes().end()), "/main.js v2");
}

TEST_F(AssetCacheTest, APagePostKeepsItsMethodHeadersAndBody) {
    route();
    auto request = NSURLRequest::requestWithURL(Value::url(host.url("/api/save")))->mutableCopy();
    request->setHTTPMethod("POST");
    request->setValueForHTTPHeaderField(Value("yes"), "X-Game");
    request->setValueForHTTPHeaderField(Value("application/json"), "Content-Type");
    request->setHTTPBody(Value::data(Bytes{'{', '"', 'a', '"', ':', '1', '}'}));
    auto result = load(request);
    EXPECT_TRUE(result.error.isNil());
    EXPECT_TRUE(result.routed);
    auto seen = host.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/api/save");
    EXPECT_EQ(seen.header("X-Game"), "yes");
    EXPECT_EQ(seen.body, "{\"a\":1}");
}

// The game's large data files over plain http, a dozen at the cap asked for
// at once, all load in turn through the protocol: each waits for its share of
// the page loads' budget, its transfer paused, instead of failing. Each has
// the page's whole deadline, shorter than the queue: the wait is not counted.
TEST_F(AssetCacheTest, LargeFilesAskedForAtOnceAllLoadInTurn) {
    route();
    const int64_t cap = WebResourceLoader::kMaximumBodyBytes;
    // The body is made as it goes out, never stored: the head announces the
    // cap, and the block repeats until the client, with all of it, closes.
    RawServer data(RawOptions::endless("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                           std::to_string(cap) + "\r\nConnection: close\r\n\r\n",
                                       std::string(64 << 10, 'd')));
    ASSERT_TRUE(data.start());
    struct Box {
        std::mutex mutex;
        std::vector<std::pair<int64_t, Value>> done;  // body size, error
    };
    auto box = std::make_shared<Box>();
    std::vector<std::shared_ptr<WebResourceLoad>> loads;
    constexpr size_t kLoads = 12;
    // On the platform clock, which moves kTurn at each end: the last loads
    // wait many turns (for room, and before that for a connection to the
    // host, which the waiting ones hold), a load runs while a few others end.
    constexpr double kDeadline = 70, kTurn = 20;
    for (size_t i = 0; i < kLoads; ++i) {
        auto request =
            NSMutableURLRequest::requestWithURL(Value::url(data.baseURL() + "/data/" + std::to_string(i) + ".json"));
        request->setTotalTimeoutInterval(kDeadline);
        // The body is let go as it comes, as the engine does once it has written it.
        loads.push_back(WebResourceLoader::load(request, false, [box](WebResource r) {
            std::lock_guard<std::mutex> lock(box->mutex);
            EXPECT_TRUE(r.routed);
            box->done.emplace_back(static_cast<int64_t>(r.body.bytes().size()), r.error);
        }));
    }
    auto finished = [&] {
        std::lock_guard<std::mutex> lock(box->mutex);
        return box->done.size();
    };
    for (size_t seen = 0; seen < kLoads; seen = finished()) {
        ASSERT_TRUE(runUntil([&] { return finished() > seen; }, 300)) << finished() << " of " << kLoads;
        advance(kTurn);
    }
    for (auto& [size, error] : box->done) {
        EXPECT_TRUE(error.isNil()) << error.description();
        EXPECT_EQ(size, cap);
    }
    EXPECT_TRUE(runUntil([] { return WebResourceLoader::heldBytes() == 0; }, 20)) << WebResourceLoader::heldBytes();
}

// A load of unknown length for which the page's loads have no room (two
// large files hold their budget) waits half-way through the protocol, its
// transfer held, instead of failing; it loads whole once they let go.
TEST_F(AssetCacheTest, ALoadOfUnknownLengthWaitsForRoomInsteadOfFailing) {
    route();
    const int64_t cap = WebResourceLoader::kMaximumBodyBytes;
    // Each large file: its length announced, its first megabyte sent, then nothing.
    RawOptions stall;
    stall.bytes =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(cap) +
        "\r\nConnection: close\r\n\r\n" + std::string(1 << 20, 's');
    stall.holdOpen = true;
    stall.holdLimit = std::chrono::seconds(120);
    stall.lifetime = std::chrono::minutes(5);
    RawServer large(stall);
    ASSERT_TRUE(large.start());
    constexpr size_t kBody = 24 << 20;
    sandbox::ServerOptions options;
    options.connectionWait = std::chrono::seconds(120);  // its transfer waits, held
    FakeServer api(options);
    Reply unknown = Reply::text(200, std::string(kBody, 'u'), "application/json");
    unknown.chunkSizes = {64 << 10};
    api.route("POST", "/api/save", unknown);
    ASSERT_TRUE(api.start());

    struct Box {
        std::mutex mutex;
        std::optional<WebResource> result;
    };
    auto box = std::make_shared<Box>();
    std::vector<std::shared_ptr<WebResourceLoad>> loads;
    for (const char* which : {"a", "b"})
        loads.push_back(
            WebResourceLoader::load(NSURLRequest::requestWithURL(Value::url(large.baseURL() + "/big.bin?" + which)),
                                    false, [](WebResource) {}));
    ASSERT_TRUE(runUntil([&] { return WebResourceLoader::heldBytes() >= 2 * cap; }, 30))
        << WebResourceLoader::heldBytes();
    auto save = NSMutableURLRequest::requestWithURL(Value::url(api.url("/api/save")));
    save->setHTTPMethod("POST");
    save->setHTTPBody(Value::data("{}", 2));
    loads.push_back(WebResourceLoader::load(save, false, [box](WebResource r) {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->result = std::move(r);
    }));
    auto ended = [&] {
        std::lock_guard<std::mutex> lock(box->mutex);
        return box->result.has_value();
    };
    ASSERT_TRUE(runUntil([] { return WebResourceLoader::waitingLoads() == 1; }, 30));
    EXPECT_FALSE(runUntil(ended, 1));
    loads[0]->cancel();
    loads[1]->cancel();
    ASSERT_TRUE(runUntil(ended, 60));
    std::lock_guard<std::mutex> lock(box->mutex);
    EXPECT_TRUE(box->result->error.isNil()) << box->result->error.description();
    EXPECT_TRUE(box->result->routed);
    EXPECT_EQ(box->result->body.bytes().size(), kBody);
}

// The cache keeps to its total: past it, the files used longest ago go first
// (a lookup that serves a file counts as a use), with the folders they leave empty.
TEST_F(AssetCacheTest, PastItsTotalTheLeastRecentlyUsedFilesGoFirst) {
    // Two of the host's 13-byte files with their kept headers (40 bytes each: the format line and the type).
    TQAssetCacheStore::setTotalLimitForTesting(110);
    route();
    std::string folder = BaseOnRedirectRequestURLProtocol::cacheFolder();
    auto cached = [&] {
        std::vector<std::string> out;
        for (auto& f : filesBelow(folder)) out.push_back(f.substr(hostFolder.size() + 1));
        return out;
    };
    using Files = std::vector<std::string>;
    EXPECT_EQ(bodyOf(load(host.url("/img/a.png"))), "/img/a.png v1");
    EXPECT_EQ(bodyOf(load(host.url("/snd/b.png"))), "/snd/b.png v1");
    EXPECT_EQ(cached(), (Files{"img/a.png", "snd/b.png"}));
    EXPECT_EQ(bodyOf(load(host.url("/img/a.png"))), "/img/a.png v1");  // served from the file: a use

    EXPECT_EQ(bodyOf(load(host.url("/img/c.png"))), "/img/c.png v1");
    EXPECT_EQ(cached(), (Files{"img/a.png", "img/c.png"}));
    EXPECT_FALSE(fs::exists(folder + "/" + hostFolder + "/snd"));

    // Gone means fetched again, and now a is the one used longest ago.
    EXPECT_EQ(bodyOf(load(host.url("/snd/b.png"))), "/snd/b.png v1");
    EXPECT_EQ(hostRequests("/snd/b.png"), 2u);
    EXPECT_EQ(cached(), (Files{"img/c.png", "snd/b.png"}));
    EXPECT_EQ(hostRequests("/img/a.png"), 1u);
}

// A run that ended during fills leaves staging folders (empty, or with a part
// of a file); an earlier run may have left more than the total. Both are put
// right when the cache is first opened: the leftovers go, and the files whose
// last use is oldest go until the total holds.
TEST_F(AssetCacheTest, WhatAnEarlierRunLeftIsSweptAndTrimmedWhenTheCacheOpens) {
    TQAssetCacheStore::setTotalLimitForTesting(30);
    std::string folder = BaseOnRedirectRequestURLProtocol::cacheFolder();
    std::string staging = folder + "/" + TQAssetCacheStore::kStagingFolderName;
    fs::create_directories(staging + "/2A4C0F3E-0000-4000-8000-000000000001");
    fs::create_directories(staging + "/2A4C0F3E-0000-4000-8000-000000000002");
    std::ofstream(staging + "/2A4C0F3E-0000-4000-8000-000000000002/.download-1.part") << "half";
    std::ofstream(staging + "/2A4C0F3E-0000-4000-8000-000000000003.part") << "half";
    // On the platform's clock, as the cache stamps its files.
    const auto now =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(PlatformClock::now())));
    struct Earlier {
        std::string path;
        int minutesAgo;  // its last use
    };
    for (const Earlier& e : std::vector<Earlier>{{"img/new.png", 1}, {"img/old.png", 30}, {"snd/mid.png", 10}}) {
        std::string file = folder + "/" + hostFolder + "/" + e.path;
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << "thirteen byte";
        fs::last_write_time(file, fs::file_time_type::clock::from_sys(now - std::chrono::minutes(e.minutesAgo)));
    }
    route();
    EXPECT_EQ(bodyOf(load(host.url("/img/new.png"))), "thirteen byte");
    EXPECT_EQ(filesBelow(folder), (std::vector<std::string>{hostFolder + "/img/new.png", hostFolder + "/snd/mid.png"}));
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging));
    EXPECT_EQ(host.requestCount(), 0u);
}

// The bytes of every file below `folder`, and how many of them are in its staging folder.
std::pair<int64_t, size_t> folderUse(const std::string& folder) {
    int64_t bytes = 0;
    size_t staging = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        auto size = it->file_size(fileError);
        if (fileError) continue;
        bytes += static_cast<int64_t>(size);
        staging += it->path().parent_path().filename() == TQAssetCacheStore::kStagingFolderName;
    }
    return {bytes, staging};
}

// A cached asset is answered as its fill was (status 200, its content type,
// its cross-origin headers), just filled and from the cache afterwards; the
// fill asks with the page's origin, for servers that answer only the origin
// they are asked for. Nothing else of the server's answer (a cookie) is kept.
// A cached answer is one the server would give its reader: a reader of an
// origin the kept answer does not allow (a frame of another origin, the page
// after a restart on another host, a crossOrigin image after a plain one) is
// answered by a fill of its own, whether the server says it varies on the
// origin or not; so are readers of files kept before the fill's origin was.
TEST_F(AssetCacheTest, ACachedAssetIsAnsweredWithItsFillsHeaders) {
    host.route("GET", "/cors/*", [](const RecordedRequest& r) {
        Reply reply = Reply::text(200, "pixels of " + r.path, "image/webp");
        std::string origin = r.header("Origin");
        if (r.path == "/cors/any.png") {
            reply.headers.push_back({"Access-Control-Allow-Origin", "*"});
        } else if (!origin.empty()) {
            reply.headers.push_back({"Access-Control-Allow-Origin", origin});
            reply.headers.push_back({"Access-Control-Allow-Credentials", "true"});
        }
        if (r.path.find("varied") != std::string::npos) reply.headers.push_back({"Vary", "Origin"});
        reply.headers.push_back({"Access-Control-Expose-Headers", "X-Level"});
        reply.headers.push_back({"Set-Cookie", "seen=1"});
        return reply;
    });
    route();
    const std::string a = "http://game.test", b = "https://other.test:8443";
    auto read = [&](const std::string& path, const std::string& origin) {
        auto request = NSURLRequest::requestWithURL(Value::url(host.url(path)))->mutableCopy();
        if (!origin.empty()) request->setValueForHTTPHeaderField(Value(origin), "Origin");
        return load(request);
    };
    auto field = [](const WebResource& result, const char* name) {
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(result.response);
        Value v = http ? http->valueForHTTPHeaderField(name) : Value();
        return v.isString() ? std::string(v.str()) : std::string();
    };
    struct Case {
        std::string path;
        std::vector<std::string> origins;  // the reader's, filled, cached, cached after a restart ("" for none)
        size_t requests;                   // the server's, all reads together
    };
    const std::vector<Case> cases = {
        {"/cors/any.png", {"", a, b}, 1},
        {"/cors/echo.png", {a, a, a}, 1},
        // a frame of another origin after the page, the server varying on the origin
        {"/cors/varied.png", {a, b, b}, 2},
        // the game on another host after a restart, the server not saying it varies
        {"/cors/echo-moved.png", {a, a, b}, 2},
        // a plain image, then a crossOrigin one
        {"/cors/echo-plain-first.png", {"", a, a}, 2},
    };
    for (const auto& c : cases) {
        const char* when[] = {"filled", "cached", "cached, after a restart"};
        for (size_t i = 0; i < 3; ++i) {
            const std::string& origin = c.origins[i];
            SCOPED_TRACE(c.path + " " + when[i] + " for " + (origin.empty() ? "no origin" : origin));
            if (i == 2) TQAssetCacheStore::forgetStoresForTesting();
            auto result = read(c.path, origin);
            EXPECT_TRUE(result.error.isNil());
            EXPECT_EQ(bodyOf(result), "pixels of " + c.path);
            auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(result.response);
            ASSERT_TRUE(http);
            EXPECT_EQ(http->statusCode(), 200);
            const bool echoes = c.path != "/cors/any.png";
            EXPECT_EQ(field(result, "Content-Type"), "image/webp");
            EXPECT_EQ(field(result, "Access-Control-Allow-Origin"), echoes ? origin : "*");
            EXPECT_EQ(field(result, "Access-Control-Allow-Credentials"), echoes && !origin.empty() ? "true" : "");
            EXPECT_EQ(field(result, "Access-Control-Expose-Headers"), "X-Level");
            EXPECT_EQ(field(result, "Set-Cookie"), "");
            EXPECT_EQ(field(result, "Content-Length"), std::to_string(bodyOf(result).size()));
        }
        EXPECT_EQ(hostRequests(c.path), c.requests) << c.path;
    }

    // Files kept before: one with no headers is still served, as a file, to a
    // reader with no origin; one whose headers do not say what the fill asked
    // with is served to the origins it allows. Any other reader gets a fill.
    const std::string folder = BaseOnRedirectRequestURLProtocol::cacheFolder();
    auto keepEarlier = [&](const std::string& path, const std::string& headers) {
        std::string file = folder + "/" + hostFolder + path;
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << "kept before";
        if (headers.empty()) return;
        std::string kept = folder + "/" + TQAssetCacheStore::kHeadersFolderName + "/" + hostFolder + path;
        fs::create_directories(fs::path(kept).parent_path());
        std::ofstream(kept) << headers;
    };
    keepEarlier("/img/earlier.png", "");
    keepEarlier("/cors/bare.png", "");
    keepEarlier("/cors/earlier.png",
                "asset-headers 1\nContent-Type: image/webp\nAccess-Control-Allow-Origin: " + a + "\n");
    TQAssetCacheStore::forgetStoresForTesting();
    struct Earlier {
        std::string path, origin;
        std::string body, allowed;  // "" for the kept file's body
    };
    const std::vector<Earlier> earlier = {
        {"/img/earlier.png", "", "", ""},
        {"/cors/bare.png", "", "", ""},
        {"/cors/bare.png", a, "pixels of /cors/bare.png", a},
        {"/cors/earlier.png", "", "", a},
        {"/cors/earlier.png", a, "", a},
        {"/cors/earlier.png", b, "pixels of /cors/earlier.png", b},
    };
    for (const auto& e : earlier) {
        SCOPED_TRACE(e.path + " kept before, for " + (e.origin.empty() ? "no origin" : e.origin));
        auto result = read(e.path, e.origin);
        EXPECT_TRUE(result.error.isNil());
        EXPECT_EQ(bodyOf(result), e.body.empty() ? "kept before" : e.body);
        EXPECT_EQ(field(result, "Access-Control-Allow-Origin"), e.allowed);
        EXPECT_EQ(hostRequests(e.path), e.body.empty() ? 0u : 1u);
    }
}

// An answer that varies on a request header is the answer for readers that
// send the same value of it: another reader is answered by a fill that asks
// as it does, or by the network where a fill may not ask so (credentials).
// The coding the transport undoes is no difference; an answer that varies on
// everything is never kept.
TEST_F(AssetCacheTest, AnAnswerThatVariesOnAHeaderIsServedToReadersThatSendTheSame) {
    host.route("GET", "/vary/*", [](const RecordedRequest& r) {
        // "/vary/<header>/<file>": varies on that header and names what it was sent.
        std::string header = r.path.substr(6, r.path.find('/', 6) - 6);
        Reply reply = Reply::text(200, "for " + header + " " + r.header(header), "image/png");
        reply.headers.push_back({"Vary", header});
        return reply;
    });
    route();
    struct Case {
        std::string header;
        std::vector<std::string> values;  // each reader's, in turn ("" for none)
        size_t requests;                  // the server's, all reads together
        bool kept;
    };
    const std::vector<Case> cases = {
        {"Accept-Language", {"en", "en", "fr", "fr"}, 3, true},
        {"Accept-Encoding", {"gzip", "", "br"}, 1, true},
        {"Authorization", {"Bearer k", "Bearer k", ""}, 3, true},
        {"*", {"", ""}, 4, false},
    };
    for (const auto& c : cases) {
        const std::string path = "/vary/" + c.header + "/a.png";
        std::string first;
        for (const auto& value : c.values) {
            SCOPED_TRACE(c.header + ": " + value);
            auto request = NSURLRequest::requestWithURL(Value::url(host.url(path)))->mutableCopy();
            if (!value.empty()) request->setValueForHTTPHeaderField(Value(value), c.header);
            auto result = load(request);
            EXPECT_TRUE(result.error.isNil());
            if (first.empty()) first = bodyOf(result);
            // The server names the coding the transport asked for, the same for every reader.
            EXPECT_EQ(bodyOf(result), c.header == "Accept-Encoding" ? first : "for " + c.header + " " + value);
        }
        EXPECT_EQ(hostRequests(path), c.requests) << c.header;
        auto files = filesBelow(BaseOnRedirectRequestURLProtocol::cacheFolder());
        EXPECT_EQ(std::count(files.begin(), files.end(), hostFolder + path), c.kept ? 1 : 0) << c.header;
    }
}

// A game asks for its assets all at once as it starts: each is cached in that
// start, within the cache's total (none goes unfilled for want of a turn), and
// the next start is served them from the cache.
TEST_F(AssetCacheTest, AssetsAskedForTogetherAreAllCachedInOneStart) {
    constexpr size_t kAssets = 30;
    constexpr size_t kBody = 8 << 10;
    struct Case {
        std::string name;
        size_t hosts;    // the assets spread over this many hosts
        bool announced;  // else chunks of unknown total
        int64_t total;   // the cache's; 0 for the default
    };
    const std::vector<Case> cases = {
        {"one host", 1, true, 0},
        {"three hosts, unknown lengths", 3, false, 0},
        {"more than the total holds", 1, true, 16 * int64_t{kBody}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQAssetCacheStore::setTotalLimitForTesting(c.total);
        auto hosts = imageHosts(c.hosts, kBody, c.announced ? 0 : 2048, 0);
        ASSERT_EQ(hosts.size(), c.hosts);
        route();
        const std::string folder = BaseOnRedirectRequestURLProtocol::cacheFolder();
        std::vector<std::string> urls;
        for (size_t i = 0; i < kAssets; ++i)
            urls.push_back(hosts[i % c.hosts]->url("/start/" + c.name.substr(0, 3) + std::to_string(i) + ".png"));
        for (const auto& r : loadTogether(urls)) {
            EXPECT_TRUE(r.error.isNil()) << r.error.code();
            EXPECT_EQ(bodyOf(r).size(), kBody);
        }
        std::vector<std::string> cachedURLs;
        for (const auto& f : filesBelow(folder))
            if (f.find("/start/" + c.name.substr(0, 3)) != std::string::npos) cachedURLs.push_back("http://" + f);
        auto [bytes, staging] = folderUse(folder);
        EXPECT_EQ(staging, 0u);
        if (c.total == 0) {
            EXPECT_EQ(cachedURLs.size(), kAssets);
        } else {
            // As many as the total holds, each with its headers.
            EXPECT_LE(bytes, c.total);
            EXPECT_GE(cachedURLs.size(), static_cast<size_t>(c.total) / (kBody + 512));
        }
        // The next start: what is cached is served without asking the network.
        TQAssetCacheStore::forgetStoresForTesting();
        for (auto& h : hosts) h->clearRequests();
        for (const auto& r : loadTogether(cachedURLs)) EXPECT_EQ(bodyOf(r).size(), kBody);
        for (auto& h : hosts) EXPECT_EQ(h->requestCount(), 0u);
        // A fresh folder for the next row.
        fs::remove_all(folder);
        TQAssetCacheStore::forgetStoresForTesting();
    }
}

// Many fills at once: what they write counts against the total before it is
// written, so the folder (staging included) never holds more than the total
// and one fill, measured at every write; a fill makes its staging file only
// once its answer comes, so no more are open than the hosts' connections.
// Every load still gets its file, from the cache or the network.
TEST_F(AssetCacheTest, FillsInFlightKeepTheFolderWithinItsTotalPlusOneFill) {
    constexpr size_t kBody = 40 << 10;
    struct Case {
        std::string name;
        int64_t total;
        bool announced;  // the length is announced; else chunks of unknown total
        size_t hosts;    // the loads spread over this many hosts
    };
    const std::vector<Case> cases = {
        {"announced, small total", 64 << 10, true, 1},
        {"unknown length, small total", 64 << 10, false, 1},
        {"unknown length, many hosts", 16 << 20, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQAssetCacheStore::setTotalLimitForTesting(c.total);
        auto hosts = imageHosts(c.hosts, kBody, c.announced ? 0 : 4096, 5);
        ASSERT_EQ(hosts.size(), c.hosts);
        route();
        std::string folder = BaseOnRedirectRequestURLProtocol::cacheFolder();
        std::mutex seenMutex;
        int64_t mostBytes = 0;
        size_t mostStaging = 0;
        TQAssetCacheStore::setFillWriteHookForTesting([&] {
            auto [bytes, staging] = folderUse(folder);
            std::lock_guard<std::mutex> lock(seenMutex);
            mostBytes = std::max(mostBytes, bytes);
            mostStaging = std::max(mostStaging, staging);
        });
        std::vector<std::string> urls;
        for (size_t i = 0; i < 12; ++i)
            urls.push_back(hosts[i % c.hosts]->url("/img/" + c.name.substr(0, 3) + std::to_string(i) + ".png"));
        auto results = loadTogether(urls);
        TQAssetCacheStore::setFillWriteHookForTesting(nullptr);
        for (auto& r : results) {
            EXPECT_TRUE(r.error.isNil()) << r.error.code();
            EXPECT_EQ(bodyOf(r).size(), kBody);
        }
        std::lock_guard<std::mutex> lock(seenMutex);
        EXPECT_GT(mostBytes, 0);
        EXPECT_LE(mostBytes, c.total + static_cast<int64_t>(kBody));
        const auto perHost = NSURLSessionConfiguration::defaultSessionConfiguration()->HTTPMaximumConnectionsPerHost();
        EXPECT_LE(mostStaging, static_cast<size_t>(perHost) * c.hosts);
        EXPECT_LE(folderUse(folder).first, c.total);
        EXPECT_EQ(folderUse(folder).second, 0u);
    }
}

// The process exits while fills stream into their staging files: the exit
// removes them (the next run would sweep them only if it used the cache).
using AssetCacheDeathTest = AssetCacheTest;
TEST_F(AssetCacheDeathTest, AnExitDuringFillsRemovesTheirStagingFiles) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an exit under running threads is checked by the plain and address-sanitizer runs";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shareFoldersWithDeathTestChildren();  // the child's folders are this test's, removed at its end
    std::string staging = BaseOnRedirectRequestURLProtocol::cacheFolder() + "/" + TQAssetCacheStore::kStagingFolderName;
    EXPECT_EXIT(
        {
            static FakeServer slow;
            slow.setFallback([](const RecordedRequest&) {
                Reply reply = Reply::endlessBody(std::string(1024, 'e'), "image/png");
                reply.chunkDelay = std::chrono::milliseconds(10);
                return reply;
            });
            if (!slow.start()) std::_Exit(2);
            route();
            static std::vector<std::shared_ptr<WebResourceLoad>> loads;
            for (int i = 0; i < 3; ++i)
                loads.push_back(WebResourceLoader::load(
                    NSURLRequest::requestWithURL(Value::url(slow.url("/img/endless" + std::to_string(i) + ".png"))),
                    false, [](WebResource) {}));
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // A child process of its own: it waits for the files in real time.
            while (folderUse(staging).second < 3 || folderUse(staging).first < 3 * 4096) {
                if (std::chrono::steady_clock::now() > end) std::_Exit(3);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(folderUse(staging).second, 0u);
}

// Slow downloads of many files from one host: they share the protocol's one
// session, so no more connections are open to the host than its limit (six),
// and the lookup before each never waits for a download.
TEST_F(AssetCacheTest, ManySlowDownloadsKeepToTheHostsConnectionLimit) {
    RawOptions options =
        RawOptions::keepAliveReply("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5\r\n\r\nimage");
    RawServer slow(options);
    ASSERT_TRUE(slow.start());
    // No reply leaves before six connections are open: the first six wait together.
    slow.holdRepliesUntilOpen(6);
    route();
    std::string first = slow.baseURL() + "/img/0.png";
    EXPECT_EQ(canonical(first)->URL().absoluteString(), first);
    EXPECT_EQ(slow.connectionCount(), 0u);

    struct Box {
        std::mutex mutex;
        std::vector<WebResource> done;
    };
    auto box = std::make_shared<Box>();
    std::vector<std::shared_ptr<WebResourceLoad>> loads;
    constexpr size_t kLoads = 12;
    for (size_t i = 0; i < kLoads; ++i) {
        auto request = NSURLRequest::requestWithURL(Value::url(slow.baseURL() + "/img/" + std::to_string(i) + ".png"));
        loads.push_back(WebResourceLoader::load(request, false, [box](WebResource r) {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->done.push_back(std::move(r));
        }));
    }
    auto finished = [&] {
        std::lock_guard<std::mutex> lock(box->mutex);
        return box->done.size();
    };
    ASSERT_TRUE(runUntil([&] { return finished() == kLoads; }, 30)) << finished() << " of " << kLoads;
    for (auto& r : box->done) {
        EXPECT_TRUE(r.error.isNil());
        EXPECT_EQ(bodyOf(r), "image");
    }
    EXPECT_LE(slow.connectionCount(), 6u);
    // Every load filled its file, none waiting for another's turn.
    EXPECT_EQ(filesBelow(BaseOnRedirectRequestURLProtocol::cacheFolder()).size(), kLoads);
}

TEST_F(AssetCacheTest, ABrokenTransferReachesThePageAsAFailure) {
    route();
    // Promises 100 bytes, sends 5, closes.
    RawServer broken(
        RawOptions::reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: text/plain\r\n\r\nhello"));
    ASSERT_TRUE(broken.start());
    auto result = load(NSURLRequest::requestWithURL(Value::url(broken.baseURL() + "/data.json")));
    EXPECT_TRUE(result.routed);
    EXPECT_FALSE(result.error.isNil());
}

}  // namespace
