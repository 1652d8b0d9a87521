// demo_servers PAGE_DIR [options]: every fake server the demo needs, in one
// process, each on a free loopback port:
//   - the shell API (both bases, HTTPS with the test CA),
//   - a static host serving PAGE_DIR under /game/ (the demo game page),
//   - the aggregator with its server-list page (listing itself) and its
//     anti-addiction page,
//   - the channel API (its wire coding with a key table made for this run),
//     with a demo state: the account "demo_player" (password "demo2024")
//     bound to the phone kDemoPhone, so that it logs in by SMS code; a
//     notice; two sub-accounts. SMS codes are read at the sandbox's own route
//     (the CHANNEL_SMS_CODES line: GET <url>?phone=<phone>&type=8),
//   - the payment gateway (HTTPS, a key pair made for this run), which sends
//     an order that comes without the wallet app to the H5 cashier: a page
//     of the fake cashier site (HTTP) that the player pays on with one tap.
//
// Options:
//   --seconds N              serve this long (default 300), or until SIGTERM/SIGINT
//   --bundle DIR             write the bundle's configuration for these servers:
//                            Info.plist keys (shell API bases, trust anchors, the
//                            aggregator's settings) and ZQDeploy.plist (channel API
//                            base, key table, box page and Referer host; inside
//                            ZQSDK.bundle when the bundle has one) and the payment
//                            SDK's AmbrepaySettings.plist (gateway, log endpoint
//                            and the gateway's public key)
//   --product CODE KEY       the aggregator's product (default: the example bundle's)
//   --channel TYPE           the channel type of the server-list and anti-addiction
//                            pages (default: the example bundle's)
//
// Prints what was started ("<name> <value>" lines), then "READY"; afterwards
// one "FAKE [time] <server>: <what>" line for each request, at the time it
// arrived (page host, shell API and channel API; the aggregator's when read), so
// that a person sees the aggregator's init (server list, init report,
// anti-addiction) and the channel's start-up as they happen; at the end each
// shell API call ("CALL <base> <path> <fields>").
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/FakeServer.h"
#include "sandbox/TestCertificates.h"
#include "sandbox/aggregator/FakeAggregator.h"
#include "sandbox/channel/ChannelServer.h"
#include "sandbox/payment/FakeCashierSite.h"
#include "sandbox/payment/FakeGateway.h"
#include "sandbox/shell/FakeShellAPI.h"

namespace {

std::atomic<bool> interrupted{false};
void onSignal(int) { interrupted = true; }

std::string contentTypeOf(const std::string& name) {
    auto ends = [&](const char* suffix) {
        const std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".png")) return "image/png";
    return "application/octet-stream";
}

// A file of the page folder; only plain names, nothing outside the folder.
sandbox::Reply servePage(const std::string& dir, const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    const size_t query = name.find('?');
    if (query != std::string::npos) name.resize(query);
    if (name.empty()) name = "indexapp.html";
    if (name.find("..") != std::string::npos || name.find('\\') != std::string::npos || name[0] == '.')
        return sandbox::Reply::text(404, "not found");
    std::ifstream in(dir + "/" + name, std::ios::binary);
    if (!in) return sandbox::Reply::text(404, "not found");
    std::stringstream body;
    body << in.rdbuf();
    return sandbox::Reply::text(200, body.str(), contentTypeOf(name));
}

constexpr const char* kDemoPhone = "13800138000";

// What a player of the demo meets at the channel.
void loadDemoChannelState(sandbox::channel::ChannelServer& channel) {
    using sandbox::channel::SubAccount;
    channel.addAccount("demo_player", "demo2024");
    channel.bindPhone("demo_player", kDemoPhone);
    channel.setSubAccounts("demo_player",
                           {SubAccount{101, "剑客", "demosub101", "demosign101", "1700000000", true, false},
                            SubAccount{102, "法师", "demosub102", "demosign102", "1700000000", false, false}});
    channel.setNotice(
        sandbox::channel::Notice{std::string("欢迎来到演示服！今晚 20:00 开启新区，登录即送新手礼包。"), 1, "demo-1"});
}

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string plistString(const std::string& key, const std::string& value, const std::string& indent) {
    return indent + "<key>" + xmlEscaped(key) + "</key>\n" + indent + "<string>" + xmlEscaped(value) + "</string>\n";
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Adds `entries` (plist key/value lines) to the top dictionary of the bundle's
// Info.plist, before its closing line.
bool addToInfoPlist(const std::string& bundle, const std::string& entries) {
    const std::string path = bundle + "/Info.plist";
    std::string text;
    if (!readFile(path, text)) return false;
    const size_t end = text.rfind("</dict>");
    if (end == std::string::npos) return false;
    text.insert(end, entries);
    return writeFile(path, text);
}

std::string clockText(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// `at`: when the request reached the server (the records are read every few
// milliseconds, later); the application's ROAD lines use the same clock.
void event(const std::string& server, const std::string& what,
           std::chrono::system_clock::time_point at = std::chrono::system_clock::now()) {
    std::printf("FAKE [%s] %s: %s\n", clockText(at).c_str(), server.c_str(), what.c_str());
    std::fflush(stdout);
}

// What an aggregator API path is, for a person.
std::string aggregatorCallName(const std::string& path) {
    if (path == sandbox::kAggregatorInitPath) return "init report";
    if (path == sandbox::kAggregatorCheckLoginPath) return "login check";
    if (path == sandbox::kAggregatorRolePath) return "role report";
    if (path == sandbox::kAggregatorOrderPath) return "order";
    if (path == sandbox::kAggregatorCheckVersionPath) return "version check";
    return "call";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PAGE_DIR [--seconds N] [--bundle DIR] [--product CODE KEY] [--channel TYPE]\n",
                     argv[0]);
        return 2;
    }
    const std::string pageDir = argv[1];
    int seconds = 300;
    std::string bundle;
    std::string productCode = "demo-product-code", productKey = "demo-product-key", channelType = "quorin";
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) seconds = std::atoi(argv[++i]);
        else if (a == "--bundle" && i + 1 < argc) bundle = argv[++i];
        else if (a == "--product" && i + 2 < argc) {
            productCode = argv[++i];
            productKey = argv[++i];
        } else if (a == "--channel" && i + 1 < argc) channelType = argv[++i];
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (seconds <= 0) {
        std::fprintf(stderr, "--seconds must be positive\n");
        return 2;
    }
    const std::chrono::milliseconds lifetime = std::chrono::seconds(seconds);

    sandbox::ServerOptions pageOptions;
    pageOptions.lifetime = lifetime;
    pageOptions.idleTimeout = std::chrono::milliseconds(0);
    sandbox::FakeServer pages(pageOptions);
    pages.route("GET", "/game/*",
                [pageDir](const sandbox::RecordedRequest& request) { return servePage(pageDir, request.path); });
    if (!pages.start()) {
        std::fprintf(stderr, "cannot start the page host\n");
        return 1;
    }

    sandbox::FakeShellAPI api;
    api.setLifetime(lifetime);
    if (!api.start()) {
        std::fprintf(stderr, "cannot start the shell API\n");
        return 1;
    }
    api.setStartURL(pages.url("/game/"), pages.url("/game/launch.png"));

    sandbox::FakeAggregatorOptions aggregatorOptions;
    aggregatorOptions.productCode = productCode;
    aggregatorOptions.productKey = productKey;
    aggregatorOptions.lifetime = lifetime;
    sandbox::FakeAggregator aggregator(aggregatorOptions);
    const std::string aggregatorHost = aggregator.addHost();
    if (aggregatorHost.empty()) {
        std::fprintf(stderr, "cannot start the aggregator\n");
        return 1;
    }
    aggregator.setServerList(productCode, channelType, "[\"" + aggregatorHost + "\"]");
    aggregator.setAntiAddiction(productCode, channelType, R"({"limit":90,"night":[22,8]})");

    // A key table of this run; the channel reads it from the bundle's deployment settings.
    sandbox::channel::ChannelServerOptions channelOptions;
    channelOptions.lifetime = lifetime;
    channelOptions.idleTimeout = std::chrono::milliseconds(0);  // --stay leaves it idle for long spells
    const auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (size_t i = 0; i < channelOptions.key.size(); ++i)
        channelOptions.key[i] = static_cast<uint16_t>((seed / 7 + i * 7919 + 13) % 60000);
    sandbox::channel::ChannelServer channel(channelOptions);
    if (!channel.start()) {
        std::fprintf(stderr, "cannot start the channel API\n");
        return 1;
    }
    loadDemoChannelState(channel);

    sandbox::payment::FakeGateway gateway;
    gateway.setLifetime(lifetime);
    if (!gateway.start()) {
        std::fprintf(stderr, "cannot start the payment gateway\n");
        return 1;
    }
    sandbox::ServerOptions cashierOptions;
    cashierOptions.lifetime = lifetime;
    cashierOptions.idleTimeout = std::chrono::milliseconds(0);
    sandbox::payment::FakeCashierSite cashier("m.cashier.test", cashierOptions);
    if (!cashier.start()) {
        std::fprintf(stderr, "cannot start the cashier site\n");
        return 1;
    }
    // Without the wallet app the gateway routes every order to the cashier's
    // page, whose button ends the payment as paid.
    const std::string cashierPage =
        cashier.url("/checkout?title=" + sandbox::payment::FakeCashierSite::escape("收银台") +
                    "&result=paid%3D1&resultStatus=9000");
    gateway.setReply("cashier.main", sandbox::payment::GatewayReply::command(
                                         "loc:openweb('" + cashierPage + "','收银台')", "\"end_code\":\"8000\""));

    const std::string caFile = sandbox::TestCertificates::shared().caCertFile;
    if (!bundle.empty()) {
        std::string info;
        info += plistString("ShellGameServiceBaseURL", api.gameServiceBase(), "\t");
        info += plistString("ShellDataBaseURL", api.dataBase(), "\t");
        info += plistString("TrustAnchorsPEMFile", caFile, "\t");
        info += "\t<key>VeltoSDKSettings</key>\n\t<dict>\n";
        info += plistString("apiHost", aggregatorHost, "\t\t");
        info += plistString("reportHost", aggregatorHost, "\t\t");
        info += plistString("serverListBase", aggregatorHost + "/", "\t\t");
        info += plistString("watchedHostName", "127.0.0.1", "\t\t");
        info += "\t</dict>\n";
        std::string deploy = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
                             plistString("apiBase", channel.apiBase(), "\t") +
                             plistString("boxPage", channel.boxPageURL(), "\t") +
                             plistString("refererHost", "127.0.0.1", "\t") + "\t<key>codingKey</key>\n\t<array>\n";
        for (uint16_t k : channelOptions.key) deploy += "\t\t<integer>" + std::to_string(k) + "</integer>\n";
        deploy += "\t</array>\n</dict>\n</plist>\n";
        // The channel reads its deployment from its SDK bundle when the app has one.
        const std::string sdkBundle = bundle + "/ZQSDK.bundle";
        const std::string deployFolder = std::filesystem::is_directory(sdkBundle) ? sdkBundle : bundle;
        // The payment SDK's settings, with this run's gateway and its key.
        std::string payment = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
                              plistString("GatewayURL", gateway.gatewayURL(), "\t") +
                              plistString("LogURL", gateway.logURL(), "\t") +
                              plistString("GatewayPublicKey", gateway.publicKeyBase64(), "\t") + "</dict>\n</plist>\n";
        const std::string paymentFolder = bundle + "/AmbrepaySDK.bundle";
        std::filesystem::create_directories(paymentFolder);
        if (!addToInfoPlist(bundle, info) || !writeFile(deployFolder + "/ZQDeploy.plist", deploy) ||
            !writeFile(paymentFolder + "/AmbrepaySettings.plist", payment)) {
            std::fprintf(stderr, "cannot write the configuration into %s\n", bundle.c_str());
            return 1;
        }
    }

    ::signal(SIGTERM, onSignal);
    ::signal(SIGINT, onSignal);
    std::printf("ShellGameServiceBaseURL %s\n", api.gameServiceBase().c_str());
    std::printf("ShellDataBaseURL %s\n", api.dataBase().c_str());
    std::printf("TrustAnchorsPEMFile %s\n", caFile.c_str());
    std::printf("PAGE %s\n", pages.url("/game/").c_str());
    std::printf("AGGREGATOR %s\n", aggregatorHost.c_str());
    std::printf("CHANNEL %s\n", channel.apiBase().c_str());
    std::printf("CHANNEL_SMS_CODES %s\n", channel.smsCodeURL().c_str());
    std::printf("CHANNEL_DEMO_PHONE %s\n", kDemoPhone);
    std::printf("PAYMENT_GATEWAY %s\n", gateway.gatewayURL().c_str());
    std::printf("CASHIER %s\n", cashier.url("/checkout").c_str());
    std::printf("READY\n");
    std::fflush(stdout);

    // Requests as they arrive: the records are read again every few milliseconds.
    size_t pagesSeen = 0, aggregatorPagesSeen = 0, aggregatorCallsSeen = 0, channelSeen = 0, apiSeen = 0;
    size_t channelFailuresSeen = 0, gatewaySeen = 0, cashierSeen = 0;
    const auto end = std::chrono::steady_clock::now() + lifetime;
    while (!interrupted && std::chrono::steady_clock::now() < end) {
        auto pageRequests = pages.requests();
        for (; pagesSeen < pageRequests.size(); ++pagesSeen)
            event("page host", pageRequests[pagesSeen].method + " " + pageRequests[pagesSeen].path,
                  pageRequests[pagesSeen].received);
        auto calls = api.calls();
        for (; apiSeen < calls.size(); ++apiSeen)
            event("shell API",
                  calls[apiSeen].base + " " + calls[apiSeen].path +
                      (calls[apiSeen].failure.empty() ? "" : " (refused: " + calls[apiSeen].failure + ")"),
                  calls[apiSeen].received);
        auto listPages = aggregator.pageRequests();
        for (; aggregatorPagesSeen < listPages.size(); ++aggregatorPagesSeen) {
            const std::string& path = listPages[aggregatorPagesSeen].path;
            const bool list = path.find(productCode + "-") != std::string::npos;
            event("aggregator", std::string(list ? "server list" : "anti-addiction settings") + " page " + path);
        }
        auto aggregatorCalls = aggregator.calls();
        for (; aggregatorCallsSeen < aggregatorCalls.size(); ++aggregatorCallsSeen) {
            const auto& call = aggregatorCalls[aggregatorCallsSeen];
            event("aggregator", aggregatorCallName(call.path) + " " + call.path +
                                    (call.accepted ? "" : " (refused: " + call.failure + ")"));
        }
        auto channelRequests = channel.requests();
        for (; channelSeen < channelRequests.size(); ++channelSeen)
            event("channel API", channelRequests[channelSeen].route, channelRequests[channelSeen].raw.received);
        auto channelFailures = channel.checkFailures();
        for (; channelFailuresSeen < channelFailures.size(); ++channelFailuresSeen)
            event("channel API", "refused: " + channelFailures[channelFailuresSeen]);
        auto gatewayRequests = gateway.requests();
        for (; gatewaySeen < gatewayRequests.size(); ++gatewaySeen)
            if (gatewayRequests[gatewaySeen].action != "log")
                event("payment gateway", gatewayRequests[gatewaySeen].action);
        auto cashierRequests = cashier.server().requests();
        for (; cashierSeen < cashierRequests.size(); ++cashierSeen)
            event("cashier site", cashierRequests[cashierSeen].method + " " + cashierRequests[cashierSeen].path,
                  cashierRequests[cashierSeen].received);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const auto& call : api.calls()) {
        std::string fields;
        for (const auto& key : call.keys()) fields += " " + key + "=" + call.field(key);
        std::printf("CALL %s %s%s%s\n", call.base.c_str(), call.path.c_str(), fields.c_str(),
                    call.failure.empty() ? "" : (" (refused: " + call.failure + ")").c_str());
    }
    channel.stop();
    pages.stop();
    return 0;
}
