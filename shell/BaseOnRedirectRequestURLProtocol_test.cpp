#include "shell/BaseOnRedirectRequestURLProtocol.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/runtime/NSURL.h"
#include "platform/webkit/WKBrowsingContextController.h"
#include "platform/webkit/WebResourceLoader.h"
#include "sandbox/FakeServer.h"
#include "sandbox/RawServer.h"
#include "shell/ShellTestSupport.h"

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

// Every file below `folder`, relative to it.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).string());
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
    std::string folder = BaseOnRedirectRequestURLProtocol::cacheFolder();
    std::string cachesRoot = fs::path(folder).parent_path().string();
    for (auto& c : cases) {
        std::string url = host.url(c.path);
        host.clearRequests();
        auto request = canonical(url);
        ASSERT_TRUE(request) << c.path;
        Value out = request->URL();
        if (!c.cached) {
            EXPECT_EQ(out.absoluteString(), url) << c.path;
            EXPECT_EQ(host.requestCount(), 0u) << c.path << ": the lookup itself fetched it";
            continue;
        }
        ASSERT_TRUE(NSURL::isFileURL(out)) << c.path;
        std::string file = NSURL::path(out);
        EXPECT_EQ(file.rfind(folder + "/" + hostFolder + "/", 0), 0u) << file;
        std::string body = readFile(file);
        EXPECT_TRUE(body.size() > 3 && body.substr(body.size() - 3) == " v1") << c.path << ": " << body;
    }
    // Only the cached ones are on disk, under the host's folder, nothing else anywhere.
    EXPECT_EQ(filesBelow(cachesRoot), (std::vector<std::string>{"1001/" + hostFolder + "/img/a.png",
                                                                "1001/" + hostFolder + "/img/space name.png",
                                                                "1001/" + hostFolder + "/res/sound/b.MP3"}));
}

TEST_F(AssetCacheTest, ACachedFileIsServedWithoutAskingTheNetworkAgain) {
    std::string url = host.url("/img/a.png");
    auto first = canonical(url);
    ASSERT_TRUE(NSURL::isFileURL(first->URL()));
    EXPECT_EQ(hostRequests("/img/a.png"), 1u);

    version = 2;  // the server's copy changes; the cached one is still served
    auto second = canonical(url);
    EXPECT_EQ(second->URL().absoluteString(), first->URL().absoluteString());
    EXPECT_EQ(hostRequests("/img/a.png"), 1u);
    EXPECT_EQ(readFile(NSURL::path(second->URL())), "/img/a.png v1");

    // Two hosts never share an entry.
    FakeServer other;
    other.setFallback([](const RecordedRequest&) { return Reply::text(200, "other host", "image/png"); });
    ASSERT_TRUE(other.start());
    auto elsewhere = canonical(other.url("/img/a.png"));
    ASSERT_TRUE(NSURL::isFileURL(elsewhere->URL()));
    EXPECT_EQ(readFile(NSURL::path(elsewhere->URL())), "other host");
}

TEST_F(AssetCacheTest, TheServersSuggestedNameNeitherEscapesNorRenamesTheEntry) {
    auto request = canonical(host.url("/img/named.png"));
    ASSERT_TRUE(NSURL::isFileURL(request->URL()));
    EXPECT_EQ(fs::path(NSURL::path(request->URL())).filename(), "named.png");
    std::string cachesRoot = fs::path(BaseOnRedirectRequestURLProtocol::cacheFolder()).parent_path().string();
    EXPECT_EQ(filesBelow(cachesRoot), std::vector<std::string>{"1001/" + hostFolder + "/img/named.png"});
    // Found again under its own name: no second download.
    canonical(host.url("/img/named.png"));
    EXPECT_EQ(hostRequests("/img/named.png"), 1u);
}

TEST_F(AssetCacheTest, AFailedDownloadLeavesNothingAndIsTriedAgainNextTime) {
    std::string url = host.url("/img/missing.png");
    auto request = canonical(url);
    EXPECT_EQ(request->URL().absoluteString(), url);  // goes to the network as it is
    EXPECT_TRUE(filesBelow(BaseOnRedirectRequestURLProtocol::cacheFolder()).empty());
    canonical(url);
    EXPECT_EQ(hostRequests("/img/missing.png"), 2u);

    // A host that is not there: the same.
    std::string dead = "http://127.0.0.1:" + std::to_string(sandbox::closedPort()) + "/img/a.png";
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
