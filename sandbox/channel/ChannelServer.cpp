/*
 * Plays the channel's API and web pages over HTTP for the client under test. serve() takes a
 * request, sorts it into page or API route, decodes the body and checks it against the route
 * table, the boards and the prices last served; a request that fails gets a 400 and an entry in
 * failures_. What passes goes to reply(), which records it and picks the answer from the queue, a
 * fault, a handler, a page or builtIn(), and render() encodes it. mutex_ guards the shared state;
 * the built-in handlers run with it held and so must not call methods that lock it.
 */
#include "sandbox/channel/ChannelServer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "sandbox/TestCertificates.h"
#include "sandbox/channel/CommentBoard.h"
#include "sandbox/channel/LedgerBoard.h"
#include "sandbox/channel/UserCenterPages.h"
#include "sandbox/channel/WelfareBoard.h"
#include "sandbox/payment/MerchantOrder.h"

namespace sandbox::channel {

namespace {

using KeySet = std::set<std::string>;
using Keys = std::vector<KeySet>;  // accepted sets; empty: any keys

// What serve() demands of a request: `coded` tells gzip coded text from a form body, and `keys`
// lists alternative sets, of which one has to fit.
struct Route {
    bool coded;
    Keys keys;
    // The screens' routes must carry a set exactly; the core's own calls
    // (role report, logout, token login, SDK information) leave out what
    // they do not have, so there a subset passes.
    bool exact = true;
};

// Allocated once and not freed, here and in the tables below, so the references stay valid even
// while static objects are destroyed at exit.
const KeySet& kBalanceOrder =
    *new KeySet{"z", "p", "b", "cid", "sb", "xx", "x", "c", "d", "e", "f", "h", "j", "k", "l", "y", "tr", "os"};
const KeySet& kAppOrder =
    *new KeySet{"z", "p", "b", "cid", "sb", "xx", "x", "c", "d", "e", "f", "h", "j", "k", "l", "y", "n", "tr", "os"};
// These orders carry no "p" or "xx", so there is nothing for checkOrder to recompute on their
// routes.
const KeySet& kCredit = *new KeySet{"z", "b", "c", "os", "h", "j", "k"};

// The API routes the server knows. serve() refuses a path under the base that is neither here nor
// a page, even when a reply was queued or a handler set for it, so a new route has to be entered
// here first. Built once on first use and then read without a lock.
const std::map<std::string, Route>& routes() {
    static const std::map<std::string, Route>& table = *new std::map<std::string, Route>([] {
        std::map<std::string, Route> t;
        // Plain routes of the user centre (forms), keys not fixed here.
        // The message centre: its list and the read mark.
        t["Mynews/listnews"] = {false, {{"username", "channel", "pagecode"}}};
        t["Mynews/news"] = {false, {{"id", "username"}}};
        // No key set means keysAllowed lets everything through; where a board handles such a
        // route, its keyProblem does the checking.
        for (const char* p : {"Userexpand/getptblog",
                              "Userexpand/payptblog",
                              "Sdkhome/getdjqlog",
                              "Sdkhome/paydjqlog",
                              "Sdkhome/getstarcoinlog",
                              "Sdkhome/paystarcoinlog",
                              "Sdkhome/bookinglist",
                              "Sdkhome/mybookinglist",
                              "Sdkdetailxiaov2/couponlists",
                              "Sdkhomexiao/mycoupon",
                              "Sdkdetailxiao/record",
                              "Sdkdetailxiao/allRecord",
                              "Sdkdetail/fuli",
                              "Sdkdetail/gameActivity",
                              "Sdkdetail1/card",
                              "Server/lists2",
                              "Sdkdetail/gonglue",
                              "Sdkcomments/get",
                              "Sdkcomments/listscomments",
                              "Sdkcomments/commit",
                              "Sdkcomments/good"})
            t[p] = {false, {}};
        t["Index/adddllog"] = {false, {{"username", "cpsId", "gid", "xh", "login_device", "version", "imeil"}}};
        t["Sdkhome/yzm"] = {false, {{"sj", "username", "type"}}};
        // Coded routes of the user centre, keys not fixed here.
        // The home summary: "xiaohao_id" only once a sub-account is chosen.
        t["sdkhomexiaov2/index"] = {
            true, {{"username", "appid", "gid", "xiaohao_id", "cpsId"}, {"username", "appid", "gid", "cpsId"}}};
        t["Sdkhome/myxiaohao"] = {true, {{"username", "gid", "cpsId", "appid"}}};
        t["Sdkhome/editxiaohao"] = {true, {{"username", "gid", "appid", "xiaohao", "nickname"}}};
        for (const char* p : {"Sdkdetailxiaov2/getcoupon", "Sdkdetailxiaov2/getcouponall", "Card1/receive"})
            t[p] = {true, {}};
        t["login/oneRegister"] = {true, {{"z"}}};
        t["Login/telregister"] = {true, {{"z", "c", "d", "e", "f", "x", "h", "i"}}};
        t["Login/auto_login"] = {true, {{"z", "b", "c", "d", "e", "f", "x", "tk"}}};
        t["Sdkhome/forgetpassword"] = {true, {{"phone", "yzm", "password"}}};
        t["login/dologin"] = {true, {{"z", "b", "c", "d", "e", "f", "x"}}};
        t["login/register"] = {true, {{"z", "b", "c", "d", "e", "f", "x", "h"}}};
        t["login/idcheck"] = {true, {{"id", "r", "i", "g"}}};
        t["Sdkmsg/getmsg"] = {true, {{"z", "b", "c"}}};
        t["User/setRole"] = {true, {{"z", "b", "c", "d", "e", "f", "x", "h", "i", "xh"}}};
        t["loginxiao/xiaohao"] = {true, {{"z", "c", "e", "f", "t"}}};
        // The login's choice sends "t"; the user centre's page does not.
        t["loginxiao/addxiaohao"] = {true, {{"z", "c", "e", "f", "x", "t"}, {"z", "c", "e", "f", "x"}}};
        t["login/logout"] = {true, {{"z", "b", "c", "e", "f", "h", "d"}}};
        t["login/setTime"] = {true, {{"n", "g"}}};
        t["Wxh5ptb/wxpay"] = {true, {kCredit}};
        t["Ambrepay/ambrepay"] = {true, {kCredit}};
        t["Wallet/pay"] = {true, {kCredit}};
        t["Sdkhome/bdtel"] = {true, {{"username", "tel", "newcode", "cpsId", "appid"}}};
        t["Sdkhome/jiebang"] = {true, {{"code", "username", "cpsId", "appid"}}};
        t["payxiao/getcoupons"] = {true, {{"z", "b", "e", "f", "mm", "xiaohao_id"}}};
        t["PayBillionv2/getPayWayios"] = {true, {{"z", "b", "h", "os"}, {"zz", "z", "b", "bb"}}};
        t["Ttbpay/getDJQ"] = {true, {{"z", "b", "c"}}};
        t["TtbpayBillion/djqpay"] = {true, {kBalanceOrder}};
        t["TtbpayBillion/starcoinpay"] = {true, {kBalanceOrder}};
        t["TtbpayBillion/ttbnew"] = {true, {kBalanceOrder}};
        t["Ttbpay/getTTB"] = {true, {{"z", "b"}}};
        t["Service/getkefu"] = {true, {{"z", "x", "v", "g", "f"}}};
        t["pay/payRecords"] = {true, {{"z", "b", "c", "d"}}};
        t["Pay/getUserSuccess"] = {true, {{"z"}}};
        // The same order without "sb". This route is not in the coupon loop below, so its "cid" is
        // compulsory.
        KeySet h5 = kAppOrder;
        h5.erase("sb");
        t["H5pay/pay"] = {true, {h5}};
        for (const char* p : {"Wxh5Billion/h5pay", "Wxh5otherBillion/h5pay", "AmbrepayappBillion/apppay",
                              "AmbrepayappotherBillion/apppay"})
            t[p] = {true, {kAppOrder}};
        // A wallet order has neither "z" nor "sb"; checkOrder, finding no "sb", prices it with the
        // ordinary discount.
        KeySet wallet = kBalanceOrder;
        wallet.erase("z");
        wallet.erase("sb");
        t["TtbpayBillionv2/wallet"] = {true, {wallet}};
        t["d"] = {true, {{"z", "b"}}};
        // An order without a coupon leaves "cid" out.
        for (const char* p : {"TtbpayBillion/djqpay", "TtbpayBillion/starcoinpay", "TtbpayBillion/ttbnew",
                              "TtbpayBillionv2/wallet", "Wxh5Billion/h5pay", "Wxh5otherBillion/h5pay",
                              "AmbrepayappBillion/apppay", "AmbrepayappotherBillion/apppay"}) {
            // These routes match exactly, so leaving out "cid" takes a second accepted set. The
            // loop has to run after the entries above are filled in: front() needs an existing
            // set, and the copy is made before push_back can move the vector's elements.
            KeySet withoutCoupon = t[p].keys.front();
            withoutCoupon.erase("cid");
            t[p].keys.push_back(withoutCoupon);
        }
        // These names must match the entries above letter for letter: t[p] with a misspelt path
        // would quietly add a form route that accepts any keys.
        for (const char* p : {"User/setRole", "login/logout", "Login/auto_login", "Service/getkefu", "d"})
            t[p].exact = false;
        return t;
    }());
    return table;
}

// Pages served by GET: route -> title. Under the API base unless marked.
struct Page {
    // Escaped by htmlPage before it goes into the page.
    const char* title;
    // Set between paragraph tags as it is, without escaping, so markup characters in it would take
    // effect.
    const char* text;
};
const std::map<std::string, Page>& pages() {
    static const std::map<std::string, Page>& table = *new std::map<std::string, Page>{
        {"Agreement/xieyi",
         {"用户协议",
          "欢迎使用本平台的游戏服务。注册或登录即表示您同意遵守本协议，"
          "请妥善保管您的账号与密码，不要将验证码告诉他人。"}},
        {"User/yinsi",
         {"隐私协议",
          "我们仅收集提供服务所必需的信息（账号、设备标识、手机号），"
          "不会向第三方出售您的个人信息。您可以随时申请更正或删除。"}},
        {"Agreement/Information2",
         {"防沉迷系统详情",
          "根据国家规定，未成年人每日游戏时长受限，"
          "完成实名认证后方可继续游戏。"}},
        {"Agreement/yz",
         {"评论规则",
          "请文明发言，围绕游戏本身评论；广告、谩骂和违法内容将被删除，"
          "多次违规的账号将被禁止评论。"}},
    };
    return table;
}

// True when one accepted set fits. Names in a map are unique, so equal size together with no
// foreign name means the two sets are the same. On a route that is not exact the size test is
// skipped: "login/logout" passes with just "z" and "b", and even with no parameters, but not with
// a name outside its set.
bool keysAllowed(const Route& route, const std::map<std::string, std::string>& params) {
    if (route.keys.empty()) return true;
    for (const auto& accepted : route.keys) {
        if (route.exact && accepted.size() != params.size()) continue;
        bool ok = true;
        for (const auto& [k, v] : params)
            if (!accepted.count(k)) ok = false;
        if (ok) return true;
    }
    return false;
}

// The names come in the map's sorted order, not in the order they were sent.
std::string keyList(const std::map<std::string, std::string>& params) {
    std::string out;
    for (const auto& [k, v] : params) out += (out.empty() ? "" : ",") + k;
    return out;
}

Json str(const std::string& s) { return Json::string(s); }
Json num(long long n) { return Json::number(n); }
// An absent parameter and an empty one look alike here; where the difference matters, as for "cid"
// in checkOrder, the map is asked directly.
std::string param(const ChannelRequest& r, const char* key) {
    auto it = r.params.find(key);
    return it == r.params.end() ? "" : it->second;
}

// An empty text is not a number. The comparison with "0" and "9" does not depend on the locale and
// works for negative char values, which std::isdigit would not take.
bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool isPhone(const std::string& s) { return s.size() == 11 && allDigits(s); }

// A decimal text as a whole number of 10^-places units ("5.28" at 2 places
// is 528); nullopt for anything but digits with at most one point and at most
// `places` decimals (no sign, no exponent, nothing huge).
std::optional<long long> scaled(const std::string& text, int places) {
    // Without a point, find gives npos and substr takes the whole text.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Twelve whole digits keep later arithmetic in range: at two places the value stays below
    // 10^14, and times a factor of at most 10000 below 10^18, which a long long holds.
    if (whole.empty() || !allDigits(whole) || whole.size() > 12) return std::nullopt;
    // A point needs digits on both sides, so "5." and ".5" are refused.
    if (point != std::string::npos && (fraction.empty() || !allDigits(fraction))) return std::nullopt;
    if (static_cast<int>(fraction.size()) > places) return std::nullopt;
    long long value = std::stoll(whole);
    // Missing decimals count as zeros: "5.2" at two places goes 5, 52, 520.
    for (int i = 0; i < places; ++i)
        value = value * 10 + (i < static_cast<int>(fraction.size()) ? fraction[i] - '0' : 0);
    return value;
}

// Hundredths as a plain text: 528 -> "5.28", 630 -> "6.3", 600 -> "6".
std::string plainHundredths(long long cents) {
    std::string text = std::to_string(cents / 100);
    // The padding zero keeps 605 from becoming "6.5"; it gives "6.05". Trailing zeros are stripped
    // only when the rest is not zero, so the loop stops at a decimal digit and does not reach the
    // whole part. Amounts are expected not to be negative.
    if (long long rest = cents % 100) {
        text += "." + std::string(rest < 10 ? "0" : "") + std::to_string(rest);
        while (text.back() == '0') text.pop_back();
    }
    return text;
}

// Rounds up for a of 0 or more and b above 0: 21 by 10 gives 30 / 10 = 3, and 20 by 10 gives 29 /
// 10 = 2.
long long ceilDiv(long long a, long long b) { return (a + b - 1) / b; }

// A discount of a served list in ten-thousandths: what is not a number above 0
// and at most 1 counts as 1, as the client is meant to count it.
long long factorOf(const std::string& text) {
    // "0.95" gives 9500. "0", "1.2", an empty text and "0.12345", which has too many places, all
    // give 10000, the full price.
    auto value = scaled(text, 4);
    return value && *value > 0 && *value <= 10000 ? *value : 10000;
}

// How a pay route states its amounts: "b" in whole coins (the amount × 10,
// rounded up), in whole yuan (rounded up) or in yuan with two places.
enum class OrderUnit { Coins, WholeYuan, Yuan };
// nullopt makes checkOrder let the order through unchecked, as for "H5pay/pay" and the routes that
// use kCredit. A new pay route is recomputed only once it is named here.
std::optional<OrderUnit> orderUnit(const std::string& route) {
    if (route == "TtbpayBillion/ttbnew") return OrderUnit::Coins;
    if (route == "TtbpayBillion/djqpay") return OrderUnit::WholeYuan;
    if (route == "TtbpayBillion/starcoinpay" || route == "TtbpayBillionv2/wallet" || route == "Wxh5Billion/h5pay" ||
        route == "Wxh5otherBillion/h5pay" || route == "AmbrepayappBillion/apppay" ||
        route == "AmbrepayappotherBillion/apppay")
        return OrderUnit::Yuan;
    return std::nullopt;
}

// Characters of a UTF-8 text.
size_t characters(const std::string& s) {
    // Counts the bytes that do not have the form 10xxxxxx, that is, the first byte of each
    // character: "中x" has four bytes and counts as 2.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The login answer's password: digits only go out as a JSON number, as the
// real server sends numbers where a text is meant.
Json passwordField(const std::string& password) {
    // "123456" goes out as a number, while "012345" stays a text, because JSON numbers have no
    // leading zero. The limit of 15 digits keeps the number exact for a reader that stores it in a
    // double.
    if (allDigits(password) && password.size() <= 15 && (password.size() == 1 || password[0] != '0')) {
        Json j;
        j.kind = Json::Number;
        j.text = password;
        return j;
    }
    return str(password);
}

// Bytes of multi-byte UTF-8 characters pass unchanged, as none of them equals an ASCII character.
// Both kinds of quote are replaced, so the result can also stand inside an attribute, as the
// payment link in page() needs.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The title is escaped here, but `body` is taken as markup: a caller has to escape request values
// before putting them into it.
std::string htmlPage(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" +
           htmlEscaped(title) +
           "</title><style>body{font-family:sans-serif;margin:16px;color:#333;background:#fff}"
           "h1{font-size:20px;color:#f60}p{line-height:1.6}</style></head><body><h1>" +
           htmlEscaped(title) + "</h1>" + body + "</body></html>\n";
}

// A query that does not parse counts as having no parameters; a form body that does not parse is
// refused by serve() instead.
std::map<std::string, std::string> queryParams(const std::string& query) {
    auto parsed = parseForm(query);
    return parsed ? *parsed : std::map<std::string, std::string>{};
}

// A small square PNG of one colour with a lighter disc: the head image.
std::string headImagePNG(uint8_t r, uint8_t g, uint8_t b) {
    // Builds the raw rows first and then wraps them into PNG chunks. 48 rows of one filter byte
    // and 48 × 3 colour bytes make 6960 bytes.
    constexpr int kSize = 48;
    std::string rows;
    for (int y = 0; y < kSize; ++y) {
        // Each PNG row starts with its filter type; 0 means the row is unfiltered.
        rows += '\0';
        for (int x = 0; x < kSize; ++x) {
            // The disc has its centre at (24, 20) and a radius of 12. The second part of the test
            // paints the rows below 36 white, 17 pixels to either side of the middle.
            int dx = x - kSize / 2, dy = y - kSize / 2 + 4;
            bool disc = dx * dx + dy * dy < 12 * 12 || (y > kSize * 3 / 4 && dx * dx < 18 * 18);
            rows += static_cast<char>(disc ? 255 : r);
            rows += static_cast<char>(disc ? 255 : g);
            rows += static_cast<char>(disc ? 255 : b);
        }
    }
    // PNG stores its numbers with the high byte first: 48 becomes 00 00 00 30.
    auto be32 = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
        return s;
    };
    // The length counts the data alone, while the checksum covers the type and the data.
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
    };
    // The length of 5 is given because the text contains NUL bytes, at which a plain C string
    // would end. Depth 8 and colour type RGB match the three bytes per pixel in `rows`.
    std::string header = be32(kSize) + be32(kSize) + std::string("\x08\x02\x00\x00\x00", 5);
    // PNG image data has to be in the zlib wrapper. The signature's length is given too, so that
    // it is taken as bytes.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", deflateStored(rows, Wrapper::Zlib)) + chunk("IEND", "");
}

}  // namespace

// The lambda reads options_ and not the parameter, which has already been moved from. This works
// only while options_ is declared before server_ in the class, since members are initialised in
// the order of their declaration.
ChannelServer::ChannelServer(ChannelServerOptions options)
    : options_(std::move(options)), server_([&] {
          ServerOptions o;
          o.lifetime = options_.lifetime;
          o.idleTimeout = options_.idleTimeout;
          // Bodies exactly as sent and of any size: a long comment's form
          // body passes the library's 8 KiB cap on forms.
          o.rawBodies = true;
          if (options_.tls) {
              const auto& certs = TestCertificates::shared();
              o.tls = true;
              o.certFile = certs.serverCertFile;
              o.keyFile = certs.serverKeyFile;
          }
          return o;
      }()) {
    // A new server has a notice to show; setNotice(nullopt) takes it away.
    notice_ = Notice{std::string("欢迎来到游戏"), 1, "1"};
    comments_ = std::make_unique<CommentBoard>();
    ledgers_ = std::make_unique<LedgerBoard>();
    welfare_ = std::make_unique<WelfareBoard>();
    // The callback holds `this`, so the server has to be stopped before this object's members go.
    server_.setFallback([this](const RecordedRequest& r) { return serve(r); });
}

// Stopping here, ahead of the members' destruction, keeps a request in progress from using state
// that is already gone.
ChannelServer::~ChannelServer() { stop(); }

// Clears the flag a former stop() left behind; otherwise waitSlow would return at once after a
// restart and slow replies would not be slow.
bool ChannelServer::start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    return server_.start();
}

// The flag is set under the lock so that a thread in waitSlow cannot miss it between its test and
// its sleep. The lock is given up before server_.stop(), because a request still being answered
// needs mutex_ to finish, and the notification cuts a slow reply short.
void ChannelServer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    server_.stop();
}

bool ChannelServer::running() const { return server_.running(); }

int ChannelServer::port() const { return server_.port(); }
std::string ChannelServer::baseURL() const { return server_.baseURL(); }
std::string ChannelServer::apiBase() const { return server_.baseURL() + kBasePath; }
std::string ChannelServer::boxPageURL() const { return server_.baseURL() + kBoxPagePath; }
std::string ChannelServer::smsCodeURL() const { return server_.baseURL() + kSmsCodePath; }
std::string ChannelServer::pageURL(const std::string& route) const { return apiBase() + route; }

// Replies of a route are used up in the order they were queued, one for a request, and go before
// faults, handlers and the built-in answer.
void ChannelServer::enqueue(const std::string& route, ChannelReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[route].push_back(std::move(reply));
}

// Replaces an earlier handler of the route. reply() calls it without the lock, so a handler may
// use this server's methods.
void ChannelServer::handle(const std::string& route, std::function<ChannelReply(const ChannelRequest&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[route] = std::move(handler);
}

// A positive count wears off by itself: with 2, the next two requests that reach the fault get it.
// A negative count lasts until clearFault, and 0 removes the fault at once. Queued replies are
// served first and do not use up the count.
void ChannelServer::setFault(const std::string& route, Fault fault, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (times == 0) faults_.erase(route);
    else faults_[route] = {fault, times};
}

void ChannelServer::clearFault(const std::string& route) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.erase(route);
}

void ChannelServer::setUpdateUrl(std::string url) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.updateUrl = std::move(url);
}

void ChannelServer::addAccount(const std::string& name, const std::string& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    // try_emplace leaves an existing account in place, so for a known name only the password
    // changes. A new account gets one sub-account; with id 7 its user name is "sub7" and its sign
    // "subsign7".
    auto [it, added] = accounts_.try_emplace(name);
    it->second.password = password;
    if (added) {
        long long id = nextSubId_++;
        it->second.subAccounts.push_back({id, name + "的小号", "sub" + std::to_string(id),
                                          "subsign" + std::to_string(id), "1700000000", false, false});
    }
}

void ChannelServer::setAccount(const std::string& name, Account account) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps later ids clear of the given ones: after ids 3 and 9 the next new sub-account gets at
    // least 10.
    for (const auto& sub : account.subAccounts) nextSubId_ = std::max(nextSubId_, sub.id + 1);
    accounts_[name] = std::move(account);
}

std::optional<Account> ChannelServer::account(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accounts_.find(name);
    if (it == accounts_.end()) return std::nullopt;
    return it->second;
}

// An unknown name is created by the lookup, with default fields, and so without the sub-account
// that addAccount gives. The same holds for setRealName, setVipLevel and setSubAccounts. No test
// is made here whether another account has the number.
void ChannelServer::bindPhone(const std::string& name, const std::string& phone) {
    std::lock_guard<std::mutex> lock(mutex_);
    accounts_[name].phone = phone;
}

void ChannelServer::setRealName(const std::string& name, RealName mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    accounts_[name].realName = mode;
    // Forgetting an earlier check makes the next login ask for the real name again, unless the
    // mode is None.
    accounts_[name].verified = false;
}

void ChannelServer::setVipLevel(const std::string& name, int level) {
    std::lock_guard<std::mutex> lock(mutex_);
    accounts_[name].vipLevel = level;
}

// Replaces the whole list and, as setAccount does, moves nextSubId_ past the ids in it.
void ChannelServer::setSubAccounts(const std::string& name, std::vector<SubAccount> subAccounts) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& sub : subAccounts) nextSubId_ = std::max(nextSubId_, sub.id + 1);
    accounts_[name].subAccounts = std::move(subAccounts);
}

// oneTapName hands these out in order and makes up names of its own once they are used up.
void ChannelServer::setOneTapNames(std::vector<std::string> names) {
    std::lock_guard<std::mutex> lock(mutex_);
    oneTapNames_.assign(names.begin(), names.end());
}

void ChannelServer::setNotice(std::optional<Notice> notice) {
    std::lock_guard<std::mutex> lock(mutex_);
    notice_ = std::move(notice);
}

// With 2, a player's third report is told that the time is used up; with 0 the first is. A
// negative count means no limit.
void ChannelServer::setPlayTimeLimitAfter(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    playTimeLimitAfter_ = count;
}

// The last code sent to the phone, whatever its type; it stays readable after it has been used.
std::string ChannelServer::smsCodeFor(const std::string& phone) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lastSmsCode_.find(phone);
    return it == lastSmsCode_.end() ? "" : it->second;
}

// The code still open for this phone and type: takeCode erases it on use, and then this gives an
// empty text.
std::string ChannelServer::smsCodeFor(const std::string& phone, const std::string& type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = smsCodes_.find({phone, type});
    return it == smsCodes_.end() ? "" : it->second;
}

void ChannelServer::setBalances(Balances balances) {
    std::lock_guard<std::mutex> lock(mutex_);
    balances_ = std::move(balances);
}

ChannelServer::Balances ChannelServer::balances() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return balances_;
}

// Remembers the discounts and coupons the client was last told, so that checkOrder can recompute
// its orders. It looks at the final answer, so a queued reply or a handler's reply counts like a
// built-in one. Raw, truncated and dropped answers leave the terms as they were. There is one set
// of terms for the whole server, not one for each account.
void ChannelServer::noteServed(const ChannelRequest& request, const ChannelReply& answer) {
    if (answer.form != ChannelReply::Form::Coded && answer.form != ChannelReply::Form::PlainJSON) return;
    // A missing field, or one that is neither text nor number, becomes an empty text, which
    // factorOf later counts as a discount of 1.
    auto text = [](const Json* j) { return j && (j->kind == Json::String || j->kind == Json::Number) ? j->text : ""; };
    std::lock_guard<std::mutex> lock(mutex_);
    if (request.route == "PayBillionv2/getPayWayios") {
        terms_.served = true;
        terms_.discount = text(answer.json.find("discount"));
        terms_.billionDiscount = text(answer.json.find("b_discount"));
    } else if (request.route == "payxiao/getcoupons") {
        // The old coupons go first, even if the new answer has no list, so a coupon from an
        // earlier answer is no longer accepted.
        terms_.coupons.clear();
        const Json* data = answer.json.find("data");
        if (!data || data->kind != Json::Array) return;
        for (const Json& coupon : data->items)
            if (coupon.kind == Json::Object)
                terms_.coupons[text(coupon.find("cid"))] = text(coupon.find("coupon_money"));
    }
}

// Recomputes what an order should cost and returns the reason when the request disagrees. nullopt
// means that the order is right or that there is nothing to hold it against: a route without an
// order unit, or no pay list served yet. Example: p "52.80", a coupon of "5" and a discount of
// "0.95" give (5280 - 500) × 9500 / 10000 = 4541, so "b" must be 45.41 yuan.
std::optional<std::string> ChannelServer::checkOrder(const ChannelRequest& r) const {
    const auto unit = orderUnit(r.route);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!unit || !terms_.served) return std::nullopt;
    // The amount: "p" in yuan, or in coins with two places on the coin route.
    auto p = scaled(param(r, "p"), 2);
    // On the coin route a yuan is ten coins, so hundredths of a coin are divided by 10 to get
    // hundredths of a yuan. "528.00" gives 52800 and then 5280; "528.05" does not divide evenly
    // and is refused.
    if (!p || *p <= 0 || (*unit == OrderUnit::Coins && *p % 10 != 0)) return "p " + param(r, "p") + " is no amount";
    const long long amount = *unit == OrderUnit::Coins ? *p / 10 : *p;
    long long off = 0;
    // Asks for the key and not for its value: an order without a coupon leaves "cid" out, while an
    // empty "cid" has to have been offered like any other.
    if (r.params.count("cid")) {
        auto coupon = terms_.coupons.find(param(r, "cid"));
        // A coupon that was offered, but whose value does not read as an amount, is refused in the
        // same way as an unknown one.
        auto value = coupon == terms_.coupons.end() ? std::nullopt : scaled(coupon->second, 2);
        if (!value) return "coupon " + param(r, "cid") + " was not offered with a value";
        off = *value;
    }
    // "sb" of "1" chooses the second discount of the pay list; any other value, or none, takes the
    // ordinary one.
    const long long factor = factorOf(param(r, "sb") == "1" ? terms_.billionDiscount : terms_.discount);
    auto xx = scaled(param(r, "xx"), 4);
    // Compared as ten-thousandths, so "1" and "1.00" are the same discount.
    if (!xx || *xx != factor) return "xx " + param(r, "xx") + " is not the discount offered";
    // A coupon worth more than the amount brings the price to 0 and not below. Whole-number
    // arithmetic keeps the rounding exact.
    const long long real = ceilDiv(std::max(0LL, amount - off) * factor, 10000);  // hundredths, rounded up
    long long expected = real;
    // 4541 hundredths are 454.1 coins, rounded up to 455 and held as 45500 to compare with "b" at
    // two places. The yuan case below turns the same 4541 into 46 yuan, or 4600. Both round a
    // value that was already rounded up to hundredths.
    if (*unit == OrderUnit::Coins) expected = ceilDiv(real, 10) * 100;
    if (*unit == OrderUnit::WholeYuan) expected = ceilDiv(real, 100) * 100;
    auto b = scaled(param(r, "b"), 2);
    // Comparing scaled numbers lets "45.4" and "45.40" pass as the same amount.
    if (!b || *b != expected)
        return "b " + param(r, "b") + ", recomputed " + plainHundredths(expected) + " from p " + param(r, "p");
    return std::nullopt;
}

void ChannelServer::markOrderPaid(const std::string& orderId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An id not known yet is added as a paid order.
    orders_[orderId].paid = true;
}

void ChannelServer::setGuidePageSize(long long size) {
    std::lock_guard<std::mutex> lock(mutex_);
    comments_->guidePageSize = size;
}

void ChannelServer::setLedgerPageSize(long long size) {
    std::lock_guard<std::mutex> lock(mutex_);
    ledgers_->pageSize = size;
}

// The order text the app hands to the payment SDK, signed as the fake gateway checks it.
std::string ChannelServer::ambrepayOrder(const std::string& id, const std::string& amount) const {
    // Takes no lock, so the handlers can call it while mutex_ is held. The amount goes into the
    // signed text as the client wrote it.
    return sandbox::payment::signedOrderText({id, "钻石礼包", amount, baseURL() + "/notify/ambrepay"});
}

// The wallet's top-up: "z" names the way to pay and "b" the amount. A good request opens an unpaid
// order and returns either a signed order text or the address of the payment page in "c".
ChannelReply ChannelServer::walletOrder(const ChannelRequest& r) {
    auto refused = [](const std::string& why) {
        return ChannelReply::coded(Json::object({{"z", num(0)}, {"b", str(why)}}));
    };
    const std::string type = param(r, "z");
    if (type != "amb" && type != "wx") return refused("支付方式错误");
    // One decimal at most: "30.5" passes and "30.55" is refused.
    const auto amount = scaled(param(r, "b"), 1);
    if (!amount || *amount <= 0) return refused("金额错误");
    const std::string id = newOrder(false);
    const std::string c = type == "amb" ? ambrepayOrder(id, param(r, "b")) : baseURL() + "/wxpay?order=" + id;
    return ChannelReply::coded(Json::object({{"z", num(1)}, {"c", str(c)}, {"b", str("ok")}}));
}

// `change` runs with mutex_ held, so it must not call locking methods of this server, which would
// block on the same mutex, nor keep the reference for later use.
void ChannelServer::withWelfare(const std::function<void(WelfareBoard&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(*welfare_);
}

std::vector<std::string> ChannelServer::orders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, order] : orders_) out.push_back(id);
    return out;
}

// A copy of the requests that passed serve()'s checks, in the order reply() took them; refused
// ones are in checkFailures() instead.
std::vector<ChannelRequest> ChannelServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Filters the copy made by requests(), so mutex_ is not held during the search.
std::vector<ChannelRequest> ChannelServer::requestsTo(const std::string& route) const {
    std::vector<ChannelRequest> out;
    for (auto& r : requests())
        if (r.route == route) out.push_back(r);
    return out;
}

std::vector<std::string> ChannelServer::checkFailures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

// Forgets the records alone: accounts, orders, queued replies, faults and the remembered prices
// stay. The server's own list is cleared after mutex_ is released.
void ChannelServer::clearRecords() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
        failures_.clear();
    }
    server_.clearRequests();
}

size_t ChannelServer::requestCount() const { return server_.requestCount(); }

// The layers from the inside out: JSON, Base64 in lines of 64 or in one line, key-shifted numbers,
// then the deflate wrapper. decodeReply takes them off again.
std::string ChannelServer::encodeReply(const Json& json, const Key& key, Wrapper wrapper, bool lineBreaks) {
    std::string coded = codeText(base64Encode(writeJson(json), lineBreaks ? 64 : 0), key);
    return deflateStored(coded, wrapper);
}

// Takes off the request's layers one by one: gzip, coded numbers, Base64, JSON. The first that
// fails leaves its reason, which serve() sends back in the 400.
std::optional<Json> ChannelServer::decodeRequest(const std::string& body, const Key& key, std::string* reason) {
    // Requests have to be gzip, recognised by its two leading bytes, while a reply can be given
    // another wrapper.
    if (body.size() < 2 || static_cast<uint8_t>(body[0]) != 0x1f || static_cast<uint8_t>(body[1]) != 0x8b) {
        if (reason) *reason = "body is not gzip";
        return std::nullopt;
    }
    auto text = inflate(body, reason);
    if (!text) return std::nullopt;
    auto b64 = uncodeRequestText(*text, key, reason);
    if (!b64) return std::nullopt;
    auto json = base64Decode(*b64);
    if (!json) {
        if (reason) *reason = "Base64 does not decode";
        return std::nullopt;
    }
    auto parsed = parseJson(*json, true, reason);
    if (!parsed) return std::nullopt;
    if (parsed->kind != Json::Object) {
        if (reason) *reason = "JSON is not an object";
        return std::nullopt;
    }
    // serve() copies the values into a flat map of texts, so nested values, booleans and null are
    // refused here.
    for (const auto& [k, v] : parsed->members) {
        if (v.kind != Json::String && v.kind != Json::Number) {
            if (reason) *reason = "value of " + k + " is neither a text nor a number";
            return std::nullopt;
        }
    }
    return parsed;
}

// Reads a coded reply back. It is more lenient than uncodeRequestText: it accepts leading zeros
// and skips CR and LF wherever they stand, so both line layouts can be read.
std::optional<Json> ChannelServer::decodeReply(const std::string& body, const Key& key) {
    auto text = inflate(body);
    if (!text || text->size() < 3 || text->front() != 'x' || text->back() != 'y') return std::nullopt;
    std::string b64;
    size_t position = 0, start = 1;
    while (start < text->size() - 1) {
        // The last number has no "_" after it; find then gives npos, and the minimum is the place
        // of the closing "y".
        size_t stop = std::min(text->find('_', start), text->size() - 1);
        std::string piece = text->substr(start, stop - start);
        // allDigits refuses an empty piece, and six digits are well within what std::stol can
        // hold.
        if (!allDigits(piece) || piece.size() > 6) return std::nullopt;
        // The position moves on for line breaks as well, because codeText used up a key entry for
        // them; counting just the kept characters would shift the key after the first line.
        long v = std::stol(piece) - key[position++ % 64];
        if (v < 0 || v > 127) return std::nullopt;
        if (v != '\r' && v != '\n') b64 += static_cast<char>(v);
        start = stop + 1;
    }
    auto json = base64Decode(b64);
    if (!json) return std::nullopt;
    return parseJson(*json, false);
}

Reply ChannelServer::serve(const RecordedRequest& raw) {
    // Reading a code is the test's own business, so it is answered before the checks and left out
    // of requests_.
    if (raw.path == kSmsCodePath) return serveSandbox(raw);
    // A browser showing one of the pages asks for this by itself.
    if (raw.path == "/favicon.ico") return Reply::text(404, "no icon");
    // Records the refusal and answers 400 with the reason. It locks mutex_, so it must not be
    // called while that is held.
    auto refuse = [&](const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back(raw.method + " " + raw.path + ": " + why);
        return Reply::text(400, why);
    };
    ChannelRequest request;
    request.raw = raw;
    const std::string base = kBasePath;
    bool underBase = raw.path.compare(0, base.size(), base) == 0;
    // Under the base the route is what follows it; outside it is the path without its leading
    // slash, so "/wxpay/pay" becomes "wxpay/pay".
    request.route = underBase ? raw.path.substr(base.size()) : raw.path.substr(1);
    // Which paths are pages depends on whether they lie under the base. "/headimage/" and ".png"
    // have 15 characters together, so a longer path has at least one character of name between
    // them.
    bool isPage = underBase ? pages().count(request.route) > 0 || UserCenterPages::isPage(request.route) ||
                                  request.route == CommentBoard::kGuidePage
                            : raw.path == kBoxPagePath || raw.path == "/wxpay" || raw.path == "/wxpay/pay" ||
                                  (raw.path.rfind("/headimage/", 0) == 0 && raw.path.size() > 15 &&
                                   raw.path.compare(raw.path.size() - 4, 4, ".png") == 0);
    if (isPage) {
        if (raw.method != "GET") return refuse("method " + raw.method + " on a page");
        // A page's parameters are not checked against key sets.
        request.params = queryParams(raw.query);
    } else {
        if (!underBase) return refuse("not under " + base);
        // From here the checks go from the outside in: route, method, content type, body, keys,
        // then the values. The first that fails is the one reported, so a later check can rely on
        // the earlier ones.
        auto found = routes().find(request.route);
        if (found == routes().end()) return refuse("unknown route");
        if (raw.method != "POST") return refuse("method " + raw.method);
        request.coded = found->second.coded;
        if (request.coded) {
            // A coded request must state exactly this type. A form need only begin with its type,
            // which leaves room for a character set after it.
            if (raw.header("Content-Type") != "text/html") return refuse("content type " + raw.header("Content-Type"));
            std::string why;
            auto json = decodeRequest(raw.body, options_.key, &why);
            if (!json) return refuse(why);
            for (const auto& [k, v] : json->members) {
                request.params[k] = v.text;
                // params holds texts, so this set is what still tells the number 5 from the text
                // "5".
                if (v.kind == Json::Number) request.numbers.insert(k);
            }
        } else {
            if (raw.header("Content-Type").find("application/x-www-form-urlencoded") != 0)
                return refuse("content type " + raw.header("Content-Type"));
            auto form = parseForm(raw.body);
            if (!form) return refuse("form does not parse");
            request.params = *form;
        }
        // The names come first; the boards then look more closely at requests on their own routes.
        if (!keysAllowed(found->second, request.params))
            return refuse("keys " + keyList(request.params) + " are not the route's");
        if (CommentBoard::handles(request.route))
            if (std::string why = CommentBoard::keyProblem(request); !why.empty()) return refuse(why);
        if (LedgerBoard::handles(request.route))
            if (std::string why = LedgerBoard::keyProblem(request); !why.empty()) return refuse(why);
        if (WelfareBoard::handles(request.route))
            if (std::string why = WelfareBoard::keyProblem(request); !why.empty()) return refuse(why);
        if (request.route == "Index/adddllog" && param(request, "version") != "8")
            return refuse("version " + param(request, "version") + ", not the route table's 8");
        // Last, since it reads parameters whose presence the key check has settled. It has
        // released mutex_ by the time refuse() locks it.
        if (auto wrong = checkOrder(request)) return refuse(*wrong);
    }
    ChannelReply answer = reply(request);
    // Done after the answer is chosen and before it is encoded, so that scripted prices are seen
    // as JSON.
    noteServed(request, answer);
    // The built-in handlers mostly build coded answers without asking how the request came. On a
    // plain route the same JSON goes out uncoded.
    if (!request.coded && answer.form == ChannelReply::Form::Coded) {
        answer.form = ChannelReply::Form::PlainJSON;
        answer.contentType = "application/json";
    }
    return render(answer);
}

// Chooses the answer. The request is recorded first, so scripted and faulty exchanges show up in
// requests() too. Then come, in this order, a queued reply, a fault, a test's handler, and last a
// page or the built-in answer.
ChannelReply ChannelServer::reply(const ChannelRequest& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (auto q = queued_.find(request.route); q != queued_.end() && !q->second.empty()) {
        ChannelReply queued = q->second.front();
        q->second.erase(q->second.begin());
        return queued;
    }
    if (auto f = faults_.find(request.route); f != faults_.end()) {
        // Copied before the entry may be erased. A count of 2 goes to 1, then to 0, and the second
        // request removes the entry; a negative count is not touched.
        Fault fault = f->second.fault;
        if (f->second.remaining > 0 && --f->second.remaining == 0) faults_.erase(f);
        // A slow route still gives a real answer, so it goes on to the handler or the built-in
        // reply after the wait; the other faults are answers in themselves.
        if (fault != Fault::Slow) return faultReply(fault, request);
        // waitSlow locks mutex_ itself, and holding it here would also hold up the other requests.
        // State can change meanwhile, so the handlers are looked up after locking again.
        lock.unlock();
        waitSlow();
        lock.lock();
    }
    if (auto h = handlers_.find(request.route); h != handlers_.end()) {
        // Copied because handle() may replace the entry as soon as the lock is gone. The handler
        // runs unlocked so that it can call this server's methods.
        auto handler = h->second;
        lock.unlock();
        return handler(request);
    }
    // The WeChat page's pay button: "Pay/getUserSuccess" answers paid from now on.
    if (request.route == "wxpay/pay")
        if (auto order = orders_.find(param(request, "order")); order != orders_.end()) order->second.paid = true;
    // page() may lock mutex_ itself, while builtIn() expects to find it held; hence the unlock
    // here and the new lock below. Requests that are not coded and not in the route table are
    // pages.
    lock.unlock();
    if (!request.coded && !routes().count(request.route)) return page(request);
    lock.lock();
    return builtIn(request);
}

// Waits for options_.slowReply, or less when stop() is called. The test of stopping_ covers a stop
// that came before the wait and wake-ups without cause; mutex_ is free during the wait.
void ChannelServer::waitSlow() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_.wait_for(lock, options_.slowReply, [&] { return stopping_; });
}

ChannelReply ChannelServer::faultReply(Fault fault, const ChannelRequest& request) {
    switch (fault) {
        case Fault::Closed: return ChannelReply::dropped();
        case Fault::Status500:
            return ChannelReply::rawBody(500, htmlPage("500 Internal Server Error", "<p>服务器内部错误</p>"));
        case Fault::Empty200: return ChannelReply::rawBody(200, "", request.coded ? "text/html" : "application/json");
        case Fault::Garbage:
            // These bytes are neither a deflate stream with coded text nor whole JSON, so both
            // kinds of route get something unreadable with status 200.
            return ChannelReply::rawBody(200, std::string("\x01\x02\xfe garbage {\"z\":", 15),
                                         request.coded ? "text/html" : "application/json");
        // reply() deals with Slow before calling this, so the line after the switch is there to
        // give the function a result on that path.
        case Fault::Slow: break;
    }
    return ChannelReply::rawBody(500, "");
}

// Hands a test the code that was "sent". With "type" it finds just an open code of that type;
// without it, the last one sent to the phone, used or not.
Reply ChannelServer::serveSandbox(const RecordedRequest& raw) const {
    if (raw.method != "GET") return Reply::text(405, "GET only");
    auto query = queryParams(raw.query);
    std::string phone = query["phone"], type = query["type"];
    std::string code = type.empty() ? smsCodeFor(phone) : smsCodeFor(phone, type);
    if (code.empty()) return Reply::text(404, "no code sent to " + phone);
    return Reply::text(200, code);
}

// Turns the chosen answer into an HTTP reply. A dropped connection has no status or headers and is
// returned first; the delay applies in either case.
Reply ChannelServer::render(const ChannelReply& reply) const {
    if (reply.form == ChannelReply::Form::Dropped) {
        Reply out = Reply::dropped();
        out.delay = reply.delay;
        return out;
    }
    Reply out;
    out.status = reply.status;
    out.delay = reply.delay;
    out.headers.emplace_back("Content-Type", reply.contentType);
    switch (reply.form) {
        case ChannelReply::Form::Coded:
            out.body = encodeReply(reply.json, options_.key, reply.wrapper, reply.lineBreaks);
            break;
        case ChannelReply::Form::PlainJSON: out.body = writeJson(reply.json); break;
        case ChannelReply::Form::Raw: out.body = reply.raw; break;
        case ChannelReply::Form::Truncated: {
            // Cuts the finished bytes in half, so the deflate stream ends early: of 201 bytes 100
            // are sent.
            std::string full = encodeReply(reply.json, options_.key, reply.wrapper, reply.lineBreaks);
            out.body = full.substr(0, full.size() / 2);
            break;
        }
        case ChannelReply::Form::Dropped: break;
    }
    return out;
}

// Builds the pages and images served by GET. It must be called without mutex_, which it locks for
// the payment result. serve() lets no other path through as a page, so what is left at the end is
// a head image.
ChannelReply ChannelServer::page(const ChannelRequest& r) const {
    const std::string& route = r.route;
    auto html = [](const std::string& title, const std::string& body) {
        return ChannelReply::rawBody(200, htmlPage(title, body), "text/html; charset=utf-8");
    };
    if (auto p = pages().find(route); p != pages().end())
        return html(p->second.title, std::string("<p>") + p->second.text + "</p>");
    if (route == CommentBoard::kGuidePage) return CommentBoard::guidePage(r);
    if (UserCenterPages::isPage(route)) {
        auto p = UserCenterPages::render(route, r.params, options_.taskSignKey);
        return ChannelReply::rawBody(p.status, htmlPage(p.title, p.body), "text/html; charset=utf-8");
    }
    if ("/" + route == kBoxPagePath) {
        // The value comes from the query, so it is escaped before it goes into the markup.
        std::string ag = param(r, "ag");
        return html("游戏盒子", "<p>下载游戏盒子，一键登录，领取返利与礼包。</p><p>渠道：" + htmlEscaped(ag) +
                                    "</p><p><a href=\"tavoBox://\">打开游戏盒子</a></p>");
    }
    if (route == "wxpay") {
        return html("微信支付", "<p>订单 " + htmlEscaped(param(r, "order")) + "</p><p>" +
                                    htmlEscaped(param(r, "subject")) +
                                    "</p><p><a id=\"pay\" href=\"/wxpay/pay?order=" + htmlEscaped(param(r, "order")) +
                                    "\" style=\"display:block;padding:12px;background:#1aad19;color:#fff;"
                                    "text-align:center;text-decoration:none;border-radius:4px\">确认支付</a></p>"
                                    "<p>请在微信中完成支付，完成后返回游戏。</p>");
    }
    if (route == "wxpay/pay") {
        // reply() has already marked the order as paid; here it is only looked up to choose the
        // text.
        std::lock_guard<std::mutex> lock(mutex_);
        auto order = orders_.find(param(r, "order"));
        if (order == orders_.end()) return html("微信支付", "<p>订单不存在</p>");
        return html("微信支付", "<p id=\"paid\">支付成功，请返回游戏。</p>");
    }
    // A head image; its name picks the colour.
    uint32_t h = crc32(route);
    // Each colour part lies between 60 and 209, so the white disc stands out. The same name gives
    // the same picture each time.
    return ChannelReply::rawBody(
        200,
        headImagePNG(static_cast<uint8_t>(60 + h % 150), static_cast<uint8_t>(60 + (h >> 8) % 150),
                     static_cast<uint8_t>(60 + (h >> 16) % 150)),
        "image/png");
}

std::string ChannelServer::newSmsCode() {
    // Distinct six-digit codes in a fixed order, so that a test reading the
    // wrong one fails.
    int n = 246810 + 135791 * smsSent_++;
    // With smsSent_ at 6 the sum is 246810 + 814746 = 1061556; the remainder 61556 has five digits
    // and is padded to "061556".
    std::string code = std::to_string(n % 1000000);
    return std::string(6 - code.size(), '0') + code;
}

namespace {

// The members as a coded reply (a plain route sends them as JSON, serve()).
ChannelReply answer(std::vector<std::pair<std::string, Json>> members) {
    return ChannelReply::coded(Json::object(std::move(members)));
}
// {"a": a, "b": b}, coded.
ChannelReply outcome(long long a, const std::string& b) { return answer({{"a", num(a)}, {"b", str(b)}}); }
// {"a": a, "b": b} as plain JSON.
ChannelReply plainOutcome(long long a, const std::string& b) {
    return ChannelReply::plain(Json::object({{"a", num(a)}, {"b", str(b)}}));
}

// The list that both sub-account routes of the login send. Whether a sub-account is frozen is not
// told here; the client learns it from subAccountLogin.
Json subAccountList(const Account& a) {
    Json list = Json::array();
    for (const auto& s : a.subAccounts)
        list.items.push_back(Json::object({{"id", num(s.id)},
                                           {"nickname", str(s.nickname)},
                                           {"username", str(s.username)},
                                           {"sign", str(s.sign)},
                                           {"login_time", str(s.loginTime)},
                                           {"lasttime", str(s.lastUsed ? "1" : "0")}}));
    return list;
}

}  // namespace

// Which method answers which route. An entry here is not enough to be reached: the route must also
// be in routes(), or serve() refuses it. A route that is there, but neither here nor with a board,
// gets the general success at the end of builtIn().
const std::map<std::string, ChannelServer::Handler>& ChannelServer::builtInRoutes() {
    static const std::map<std::string, Handler>& table = *new std::map<std::string, Handler>{
        // Accounts and logging in.
        {"Sdkhome/yzm", &ChannelServer::sendSmsCode},
        {"Login/telregister", &ChannelServer::phoneLogin},
        {"login/dologin", &ChannelServer::passwordLogin},
        {"Login/auto_login", &ChannelServer::tokenLogin},
        {"login/oneRegister", &ChannelServer::oneTapName},
        {"login/register", &ChannelServer::registerAccount},
        {"login/idcheck", &ChannelServer::checkIdentity},
        {"Sdkmsg/getmsg", &ChannelServer::noticeReply},
        {"login/setTime", &ChannelServer::playTime},
        {"login/logout", &ChannelServer::logout},
        {"User/setRole", &ChannelServer::roleReport},
        {"Service/getkefu", &ChannelServer::serviceInfo},
        // Sub-accounts.
        {"loginxiao/xiaohao", &ChannelServer::subAccounts},
        {"loginxiao/addxiaohao", &ChannelServer::addSubAccount},
        {"Sdkhome/myxiaohao", &ChannelServer::subAccountRoles},
        {"Sdkhome/editxiaohao", &ChannelServer::renameSubAccount},
        {"Index/adddllog", &ChannelServer::subAccountLogin},
        // The user centre: home, messages, phone and password.
        {"sdkhomexiaov2/index", &ChannelServer::homeSummary},
        {"Mynews/listnews", &ChannelServer::messageList},
        {"Mynews/news", &ChannelServer::markMessageRead},
        {"Sdkhome/bdtel", &ChannelServer::bindPhoneByCode},
        {"Sdkhome/jiebang", &ChannelServer::unbindPhoneByCode},
        {"Sdkhome/forgetpassword", &ChannelServer::resetPassword},
        // Paying.
        {"PayBillionv2/getPayWayios", &ChannelServer::payWays},
        {"TtbpayBillion/ttbnew", &ChannelServer::balancePay},
        {"TtbpayBillion/djqpay", &ChannelServer::balancePay},
        {"TtbpayBillion/starcoinpay", &ChannelServer::balancePay},
        {"TtbpayBillionv2/wallet", &ChannelServer::balancePay},
        {"AmbrepayappBillion/apppay", &ChannelServer::appPay},
        {"AmbrepayappotherBillion/apppay", &ChannelServer::appPay},
        {"Ambrepay/ambrepay", &ChannelServer::appPay},
        {"Wxh5Billion/h5pay", &ChannelServer::wechatPay},
        {"Wxh5otherBillion/h5pay", &ChannelServer::wechatPay},
        {"Wxh5ptb/wxpay", &ChannelServer::wechatCoinPay},
        {"Wallet/pay", &ChannelServer::walletOrder},
        {"Pay/getUserSuccess", &ChannelServer::payStatus},
    };
    return table;
}

// Must be called with mutex_ held: the boards and handlers use accounts_, orders_ and the rest
// without locking. The boards are asked first, then the table of methods.
ChannelReply ChannelServer::builtIn(const ChannelRequest& r) {
    const std::string& route = r.route;
    if (CommentBoard::handles(route)) return comments_->reply(r, pageURL(CommentBoard::kGuidePage), baseURL());
    if (LedgerBoard::handles(route)) return ledgers_->reply(r, accounts_.count(param(r, "username")) > 0, baseURL());
    if (WelfareBoard::handles(route)) {
        // An unknown user is passed on as one without sub-accounts, so the board still gives the
        // answer.
        auto holder = accounts_.find(param(r, "username"));
        return welfare_->reply(r, baseURL(),
                               holder == accounts_.end() ? std::vector<SubAccount>{} : holder->second.subAccounts);
    }
    if (auto h = builtInRoutes().find(route); h != builtInRoutes().end()) return (this->*h->second)(r);
    // Any other route of the API succeeds, with nothing in particular to say.
    return answer({{"code", num(1)}, {"z", num(1)}, {"a", num(1)}, {"msg", str("ok")}, {"data", Json::array()}});
}

// Messages 1 to kUnreadMessages start out unread and the read marks are taken off: with a limit of
// 3 and message 2 read, 2 are left. The lookup adds an empty set for a name without marks.
long long ChannelServer::unreadMessages(const std::string& name) {
    long long unread = 0;
    for (long long id = 1; id <= kUnreadMessages; ++id) unread += readMessages_[name].count(id) ? 0 : 1;
    return unread;
}

// The name of the account bound to the phone, or an empty text. The early return matters: accounts
// without a phone hold an empty one, and the first of them would match.
std::string ChannelServer::accountOfPhone(const std::string& phone) const {
    if (phone.empty()) return "";
    for (const auto& [name, a] : accounts_)
        if (a.phone == phone) return name;
    return "";
}

// Checks a code and uses it up. A wrong code leaves the right one open for another try. A caller
// that can refuse for other reasons should test those first, so that a refusal does not cost the
// user the code.
bool ChannelServer::takeCode(const std::string& phone, const std::string& type, const std::string& code) {
    auto it = smsCodes_.find({phone, type});
    if (it == smsCodes_.end() || code.empty() || it->second != code) return false;
    smsCodes_.erase(it);
    return true;
}

// The login time "0" stands until subAccountLogin sets one. The id runs over the whole server, so
// user names like "sub7" do not repeat between accounts.
SubAccount ChannelServer::newSubAccount(const std::string& nickname) {
    long long id = nextSubId_++;
    return SubAccount{id, nickname, "sub" + std::to_string(id), "subsign" + std::to_string(id), "0", false, false, {},
                      {}, {}};
}

// For new names: on an existing account it would overwrite the password and add one more
// sub-account, so both callers look the name up first.
Account& ChannelServer::makeAccount(const std::string& name, const std::string& password) {
    Account& a = accounts_[name];
    a.password = password;
    a.subAccounts.push_back(newSubAccount(name + "的小号"));
    return a;
}

// The common answer of the three logins. The account must exist, as at() throws otherwise. The
// "tk" sent here is the text tokenLogin compares with later.
ChannelReply ChannelServer::loginAnswer(const std::string& name) const {
    const Account& a = accounts_.at(name);
    // Real-name checking is asked for while the mode is not None and the account is not verified.
    // "frz" reports the forced mode by itself and stays 1 after verification.
    bool ask = a.realName != RealName::None && !a.verified;
    return answer({{"z", num(1)},
                   {"b", str(name)},
                   {"c", passwordField(a.password)},
                   {"d", str("sign-" + name)},
                   {"e", str("1700000000")},
                   {"x", str("登录成功")},
                   {"sid", str("sid-" + name)},
                   {"rz", num(ask ? 1 : 0)},
                   {"frz", num(a.realName == RealName::Forced ? 1 : 0)},
                   {"nrz", str(a.verified ? "1" : "0")},
                   {"isck", str(a.verified ? "1" : "0")},
                   {"lmit", str("0")},
                   {"tk", str("token-" + name)},
                   {"url", str(boxPageURL())}});
}

// Opens an order. Payments from a balance are settled at once and start paid; those handed to a
// payment page or app start unpaid and change later.
std::string ChannelServer::newOrder(bool paid) {
    std::string id = "ord" + std::to_string(nextOrder_++);
    orders_[id].paid = paid;
    return id;
}

// The type decides whose phone is used and which handler accepts the code: 8 logs in by phone, 4
// binds a phone, 5 resets a password, 7 unbinds. Type 7 ignores the phone sent and takes the one
// bound to the account.
ChannelReply ChannelServer::sendSmsCode(const ChannelRequest& r) {
    std::string phone = param(r, "sj"), type = param(r, "type");
    if (type == "8" || type == "4") {
        if (!isPhone(phone)) return plainOutcome(0, "手机号格式错误");
    } else if (type == "5") {
        if (!isPhone(phone)) return plainOutcome(0, "手机号格式错误");
        // A reset makes sense just for a bound phone, so no code goes out for others.
        if (accountOfPhone(phone).empty()) return plainOutcome(0, "该手机号未绑定账号");
    } else if (type == "7") {
        auto it = accounts_.find(param(r, "username"));
        if (it == accounts_.end()) return plainOutcome(0, "账号不存在");
        if (it->second.phone.empty()) return plainOutcome(0, "未绑定手机号");
        phone = it->second.phone;
    } else {
        return plainOutcome(0, "验证码类型错误");
    }
    std::string code = newSmsCode();
    // Stored under phone and type, so a code sent for binding does not log anyone in. A new code
    // replaces the open one of the same kind.
    smsCodes_[{phone, type}] = code;
    lastSmsCode_[phone] = code;
    return plainOutcome(1, "验证码已发送");
}

// Logs in by code, and creates the account on the first visit, named after the phone.
ChannelReply ChannelServer::phoneLogin(const ChannelRequest& r) {
    std::string phone = param(r, "z");
    if (!takeCode(phone, "8", param(r, "i"))) return answer({{"z", num(0)}, {"x", str("验证码错误")}});
    std::string name = accountOfPhone(phone);
    if (name.empty()) {
        name = phone;
        // Codes of type 8 go to 11-digit phones only, so substr(5) is in range: 13800000000 gives
        // the password "pw000000". If an account of that name exists without the phone, it keeps
        // its password and is just bound.
        if (!accounts_.count(name)) makeAccount(name, "pw" + phone.substr(5));
        accounts_[name].phone = phone;
    }
    return loginAnswer(name);
}

ChannelReply ChannelServer::passwordLogin(const ChannelRequest& r) {
    auto it = accounts_.find(param(r, "z"));
    // An unknown name and a wrong password get the same text.
    if (it == accounts_.end() || it->second.password != param(r, "b"))
        return answer({{"z", num(0)}, {"x", str("用户名或密码错误")}});
    return loginAnswer(it->first);
}

ChannelReply ChannelServer::tokenLogin(const ChannelRequest& r) {
    std::string name = param(r, "z");
    // The token is made from the name alone, so it still holds after a password change or a
    // restart, as long as the account exists.
    if (!accounts_.count(name) || param(r, "tk") != "token-" + name)
        return answer({{"z", num(0)}, {"x", str("登录已过期")}});
    return loginAnswer(name);
}

// Offers a name without creating the account; that is left to registerAccount. Names set by a test
// go out unchecked, even if taken, while made-up names skip those in use.
ChannelReply ChannelServer::oneTapName(const ChannelRequest&) {
    std::string name;
    if (!oneTapNames_.empty()) {
        name = oneTapNames_.front();
        oneTapNames_.pop_front();
    } else {
        do name = "qr" + std::to_string(nextOneTap_++);
        while (accounts_.count(name));
    }
    return answer({{"z", num(1)}, {"b", str(name)}});
}

// Checks the name's length, the password's length, then whether the name is free, and reports the
// first that fails. Lengths count characters, so a name of six Chinese characters passes.
// Registering does not return a login answer; the client still has to log in.
ChannelReply ChannelServer::registerAccount(const ChannelRequest& r) {
    std::string name = param(r, "z"), password = param(r, "b");
    if (characters(name) < 6) return answer({{"z", num(0)}, {"d", str("用户名不少于6位")}});
    if (characters(password) < 6) return answer({{"z", num(0)}, {"d", str("密码不能少于6位")}});
    if (accounts_.count(name)) return answer({{"z", num(0)}, {"d", str("用户名已存在")}});
    makeAccount(name, password);
    return answer({{"z", num(1)}, {"b", str(name)}, {"c", passwordField(password)}, {"d", str("注册成功")}});
}

ChannelReply ChannelServer::checkIdentity(const ChannelRequest& r) {
    auto it = accounts_.find(param(r, "i"));
    if (it == accounts_.end()) return answer({{"z", num(0)}, {"b", str("账号不存在")}});
    std::string id = param(r, "id");
    // Tests the shape alone: 17 digits and then a digit or "X"; the check digit is not recomputed.
    // The length is tested first so that substr and id[17] are in range.
    bool valid = id.size() == 18 && allDigits(id.substr(0, 17)) &&
                 (std::isdigit(static_cast<unsigned char>(id[17])) || id[17] == 'X' || id[17] == 'x');
    if (!valid || param(r, "r").empty()) return answer({{"z", num(0)}, {"b", str("身份证号码有误")}});
    // From now on loginAnswer no longer asks for the real name.
    it->second.verified = true;
    return answer({{"z", num(1)},
                   {"b", str("认证成功")},
                   {"frz", num(it->second.realName == RealName::Forced ? 1 : 0)},
                   {"nrz", str("1")},
                   {"lmit", str("0")}});
}

ChannelReply ChannelServer::noticeReply(const ChannelRequest&) {
    if (!notice_) return answer({{"code", num(0)}, {"msg", str("暂无公告")}});
    // A notice can exist without content, which is sent as null; having no notice at all is the
    // code 0 above.
    return answer({{"code", num(1)},
                   {"msg", str("ok")},
                   {"data", Json::object({{"content", notice_->content ? str(*notice_->content) : Json::null()},
                                          {"status", num(notice_->status)},
                                          {"id", str(notice_->id)}})}});
}

ChannelReply ChannelServer::playTime(const ChannelRequest& r) {
    // Counted for each value of "n". The count goes on past the limit and is not reset when the
    // limit changes, so a new limit also applies to reports already made.
    int reports = ++playTimeReports_[param(r, "n")];
    if (playTimeLimitAfter_ >= 0 && reports > playTimeLimitAfter_)
        return answer({{"z", num(-2)}, {"b", str("今日游戏时长已用完")}});
    return answer({{"z", num(1)}, {"b", str("ok")}});
}

ChannelReply ChannelServer::logout(const ChannelRequest&) { return answer({{"z", num(1)}, {"b", str("注销成功")}}); }

ChannelReply ChannelServer::roleReport(const ChannelRequest&) { return answer({{"code", num(1)}, {"msg", str("ok")}}); }

ChannelReply ChannelServer::serviceInfo(const ChannelRequest&) {
    return answer({{"code", num(1)}, {"data", Json::object({{"url", str(options_.updateUrl)}})}});
}

// An unknown account and one without sub-accounts both get code 0 and an empty "data", so the
// field is an array in every answer of this route.
ChannelReply ChannelServer::subAccounts(const ChannelRequest& r) {
    std::string name = param(r, "z");
    auto it = accounts_.find(name);
    if (it == accounts_.end())
        return answer({{"code", num(0)}, {"msg", str("账号不存在")}, {"headimage", str("")}, {"data", Json::array()}});
    const Account& a = it->second;
    if (a.subAccounts.empty())
        return answer({{"code", num(0)}, {"msg", str("暂无小号")}, {"headimage", str("")}, {"data", Json::array()}});
    return answer(
        {{"code", num(1)}, {"msg", str("ok")}, {"headimage", subAccountHead(name)}, {"data", subAccountList(a)}});
}

// Adds a sub-account and returns the whole list. When the nickname is refused, the list as it
// stands is sent along with the reason.
ChannelReply ChannelServer::addSubAccount(const ChannelRequest& r) {
    std::string name = param(r, "z");
    auto it = accounts_.find(name);
    if (it == accounts_.end())
        return answer({{"code", num(0)}, {"msg", str("账号不存在")}, {"headimage", str("")}, {"data", Json::array()}});
    Account& a = it->second;
    std::string nickname = param(r, "x");
    if (nickname.empty() || characters(nickname) > 8)
        return answer({{"code", num(0)}, {"msg", str("名称不能超过8个字符")}, {"data", subAccountList(a)}});
    // Nicknames need to be unique within one account; others may use the same.
    for (const auto& s : a.subAccounts)
        if (s.nickname == nickname)
            return answer({{"code", num(0)}, {"msg", str("小号名称已存在")}, {"data", subAccountList(a)}});
    a.subAccounts.push_back(newSubAccount(nickname));
    return answer(
        {{"code", num(1)}, {"msg", str("添加成功")}, {"headimage", subAccountHead(name)}, {"data", subAccountList(a)}});
}

// The name's checksum modulo 1000 gives a fixed picture for each account, at a path that page()
// serves.
Json ChannelServer::subAccountHead(const std::string& name) const {
    return str(baseURL() + "/headimage/" + std::to_string(crc32(name) % 1000) + ".png");
}

// The role fields are what a test put in with setAccount or setSubAccounts; roleReport stores
// nothing, so new sub-accounts show them empty.
ChannelReply ChannelServer::subAccountRoles(const ChannelRequest& r) {
    auto it = accounts_.find(param(r, "username"));
    if (it == accounts_.end()) return outcome(0, "账号不存在");
    Json list = Json::array();
    for (const auto& s : it->second.subAccounts)
        list.items.push_back(Json::object({{"username", str(s.username)},
                                           {"nickname", str(s.nickname)},
                                           {"lasttime", str(s.lastUsed ? "1" : "0")},
                                           {"rolename", str(s.roleName)},
                                           {"rolelevel", str(s.roleLevel)},
                                           {"zonename", str(s.zoneName)}}));
    return answer({{"a", num(1)}, {"b", str("获取成功")}, {"c", list}});
}

ChannelReply ChannelServer::renameSubAccount(const ChannelRequest& r) {
    auto it = accounts_.find(param(r, "username"));
    if (it == accounts_.end()) return outcome(0, "账号不存在");
    const std::string nickname = param(r, "nickname");
    if (nickname.empty() || characters(nickname) > 8) return outcome(0, "名称不能超过8个字符");
    auto& subs = it->second.subAccounts;
    // "xiaohao" is the sub-account's user name. Leaving it out of the comparison lets a
    // sub-account be given the nickname it already has.
    for (const auto& s : subs)
        if (s.nickname == nickname && s.username != param(r, "xiaohao")) return outcome(0, "小号名称已存在");
    auto sub =
        std::find_if(subs.begin(), subs.end(), [&](const SubAccount& s) { return s.username == param(r, "xiaohao"); });
    if (sub == subs.end()) return outcome(0, "小号不存在");
    sub->nickname = nickname;
    return outcome(1, "修改成功");
}

// Three outcomes: -1 when the account or sub-account is unknown, 0 when it is frozen, 1 when
// logged in. The first two return before anything changes.
ChannelReply ChannelServer::subAccountLogin(const ChannelRequest& r) {
    auto it = accounts_.find(param(r, "username"));
    if (it == accounts_.end()) return plainOutcome(-1, "账号不存在");
    auto& subs = it->second.subAccounts;
    auto sub =
        std::find_if(subs.begin(), subs.end(), [&](const SubAccount& s) { return s.username == param(r, "xh"); });
    if (sub == subs.end()) return plainOutcome(-1, "小号不存在");
    if (sub->frozen) return plainOutcome(0, "该小号已被冻结");
    // Clearing the mark on the whole list first leaves exactly one sub-account marked as last
    // used.
    for (auto& s : subs) s.lastUsed = false;
    sub->lastUsed = true;
    sub->loginTime = "1700000100";
    return plainOutcome(1, "登录成功");
}

ChannelReply ChannelServer::homeSummary(const ChannelRequest& r) {
    auto it = accounts_.find(param(r, "username"));
    if (it == accounts_.end()) return outcome(0, "用户不存在");
    const Account& a = it->second;
    // Shows the first three and last four digits: 13800000000 becomes "138****0000". A phone of
    // another length gives an empty text, though "ismobile" still says one is bound.
    const std::string masked = a.phone.size() == 11 ? a.phone.substr(0, 3) + "****" + a.phone.substr(7) : "";
    // The balances and the coupon figures here are fixed texts; they do not follow balances_,
    // which payWays and balancePay use.
    return answer(
        {{"a", num(1)},
         {"b", str("获取成功")},
         {"c",
          Json::object(
              {{"uinfo",
                Json::object(
                    {{"avatar", str(baseURL() + "/headimage/" + std::to_string(crc32(it->first)) + ".png")},
                     {"vippic",
                      str(a.vipLevel > 0 ? baseURL() + "/headimage/vip" + std::to_string(a.vipLevel) + ".png" : "")},
                     {"paypic", str(baseURL() + "/headimage/title" + std::to_string(a.vipLevel) + ".png")},
                     {"nicename", str(it->first)},
                     {"user_login", str(it->first)},
                     {"money", str("100")},
                     {"djq", str("5")},
                     {"starcoin", str("12")},
                     {"wallet", str("25.50")},
                     {"ismobile", num(a.phone.empty() ? 0 : 1)},
                     {"mobile", str(masked)},
                     {"id_card", num(a.verified ? 1 : 0)},
                     {"weidu", num(unreadMessages(it->first))}})},
               {"coupon", Json::object({{"money", str("30")}, {"count", str("2")}})}})}});
}

ChannelReply ChannelServer::messageList(const ChannelRequest& r) {
    auto it = accounts_.find(param(r, "username"));
    if (it == accounts_.end()) return outcome(0, "用户不存在");
    // Rounds up, so a last page that is not full counts: 12 messages at 5 a page would make 3
    // pages.
    const long long pages = (kMessages + kMessagesPerPage - 1) / kMessagesPerPage;
    // Text that is not a number becomes 0, which the loop below treats as a page without rows.
    long long asked = std::atoll(param(r, "pagecode").c_str());
    std::vector<Json> rows;
    // Page 3 at 5 a page starts at id 11 and ends at the smaller of kMessages and 15. A page past
    // the end gives an empty list but still a successful answer.
    for (long long id = (asked - 1) * kMessagesPerPage + 1;
         asked >= 1 && id <= std::min(kMessages, asked * kMessagesPerPage); ++id) {
        // Ids above kUnreadMessages count as read from the start, which matches how unreadMessages
        // counts.
        const bool read = id > kUnreadMessages || readMessages_[it->first].count(id) > 0;
        // The day is 1 + id % 9, a single digit that fits behind the fixed 0: id 12 gives day 04.
        rows.push_back(Json::object({{"id", num(id)},
                                     {"status", str(read ? "1" : "0")},
                                     {"title", str("消息" + std::to_string(id))},
                                     {"content", str("第" + std::to_string(id) + "条平台消息")},
                                     {"addtime", str("2026-12-0" + std::to_string(1 + id % 9) + " 10:00")},
                                     {"url", str(pageURL("Agreement/tx"))}}));
    }
    return answer({{"a", num(1)},
                   {"b", str("获取成功")},
                   {"c", Json::array(std::move(rows))},
                   {"nowpage", num(asked)},
                   {"allnum", num(pages)}});
}

ChannelReply ChannelServer::markMessageRead(const ChannelRequest& r) {
    auto it = accounts_.find(param(r, "username"));
    const long long id = std::atoll(param(r, "id").c_str());
    if (it == accounts_.end() || id < 1 || id > kMessages) return outcome(0, "消息不存在");
    // The marks are a set, so marking a message twice changes nothing. homeSummary and messageList
    // both read them.
    readMessages_[it->first].insert(id);
    return outcome(1, "已读");
}

ChannelReply ChannelServer::bindPhoneByCode(const ChannelRequest& r) {
    auto it = accounts_.find(param(r, "username"));
    if (it == accounts_.end()) return outcome(0, "账号不存在");
    std::string phone = param(r, "tel");
    if (!isPhone(phone)) return outcome(0, "手机号格式错误");
    std::string owner = accountOfPhone(phone);
    // Giving the number the account already has is allowed; only another account's number is
    // refused.
    if (!owner.empty() && owner != it->first) return outcome(0, "该手机号已被绑定");
    // The code is used up last, after the other tests, so a refusal for another reason leaves it
    // open.
    if (!takeCode(phone, "4", param(r, "newcode"))) return outcome(0, "验证码错误");
    it->second.phone = phone;
    return outcome(1, "绑定成功");
}

ChannelReply ChannelServer::unbindPhoneByCode(const ChannelRequest& r) {
    auto it = accounts_.find(param(r, "username"));
    if (it == accounts_.end()) return outcome(0, "账号不存在");
    if (it->second.phone.empty()) return outcome(0, "未绑定手机号");
    // The code has to be the type 7 one sent to the bound phone, which is where sendSmsCode puts
    // it, whatever phone the request named.
    if (!takeCode(it->second.phone, "7", param(r, "code"))) return outcome(0, "验证码错误");
    it->second.phone.clear();
    return outcome(1, "解绑成功");
}

ChannelReply ChannelServer::resetPassword(const ChannelRequest& r) {
    std::string phone = param(r, "phone");
    std::string name = accountOfPhone(phone);
    if (name.empty()) return outcome(0, "该手机号未绑定账号");
    // Tested before the code is taken, so the user can try a longer password with the same code.
    if (characters(param(r, "password")) < 6) return outcome(0, "密码不少于6位");
    if (!takeCode(phone, "5", param(r, "yzm"))) return outcome(0, "验证码错误");
    accounts_[name].password = param(r, "password");
    return outcome(1, "密码修改成功");
}

// Serves the pay list with the balances as they stand. noteServed reads the two discounts from
// this answer, and from then on checkOrder recomputes orders; with both at "1" the client has to
// send "xx" as 1.
ChannelReply ChannelServer::payWays(const ChannelRequest&) {
    return answer({{"code", str("1")},
                   {"msg", str("ok")},
                   {"data", Json::array({Json::object({{"z", num(1)}, {"b", str("平台币")}, {"c", num(1)}}),
                                         Json::object({{"z", num(6)}, {"b", str("微信支付")}, {"c", num(1)}}),
                                         Json::object({{"z", num(5)}, {"b", str("Ambrepay")}, {"c", num(0)}})})},
                   {"ttb", str(balances_.coins)},
                   {"djq", str(balances_.vouchers)},
                   {"starcoin", str(balances_.starCoins)},
                   {"wallet", str(balances_.wallet)},
                   {"discount", str("1")},
                   {"billion", Json::boolean_(false)},
                   {"b_discount", str("1")},
                   {"coupon", Json::boolean_(false)}});
}

// Pays from one of four balances, chosen by the route, and opens an order that is already paid.
ChannelReply ChannelServer::balancePay(const ChannelRequest& r) {
    // What the order costs ("b", checked on arrival when a list was served); nullopt when it is no amount.
    const auto cost = scaled(param(r, "b"), 2);
    // A reference, so the assignment below changes balances_ itself. The last case is the star
    // coin route, the fourth one that uses this method.
    std::string& balance = r.route == "TtbpayBillion/ttbnew"     ? balances_.coins
                           : r.route == "TtbpayBillion/djqpay"   ? balances_.vouchers
                           : r.route == "TtbpayBillionv2/wallet" ? balances_.wallet
                                                                 : balances_.starCoins;
    auto held = scaled(balance, 2);
    // If the cost or the balance does not read as an amount, nothing is taken off and the payment
    // still succeeds. Otherwise "100" less "45.41" is 10000 - 4541 = 5459, stored as "54.59".
    if (cost && held) {
        // Returns before newOrder, so a refused payment leaves no order and the balance as it was.
        if (*cost > *held) return answer({{"z", num(0)}, {"c", str("余额不足")}});
        balance = plainHundredths(*held - *cost);
    }
    return answer({{"z", num(1)}, {"b", str(newOrder(true))}, {"c", str("支付成功")}});
}

// Opens an unpaid order and returns the signed text for the payment app.
ChannelReply ChannelServer::appPay(const ChannelRequest& r) {
    // Nothing left to pay: the server answers "11" (a free order) instead of a hand-over.
    const auto cost = scaled(param(r, "b"), 2);
    // "Ambrepay/ambrepay" is left out of the free case: there an amount of 0 still opens an order.
    if (cost && *cost == 0 && r.route != "Ambrepay/ambrepay") return answer({{"z", num(11)}, {"b", str("免单")}});
    std::string id = newOrder(false);
    return answer({{"z", num(1)}, {"c", str(ambrepayOrder(id, param(r, "b")))}, {"b", str("ok")}});
}

ChannelReply ChannelServer::wechatPay(const ChannelRequest& r) {
    const auto cost = scaled(param(r, "b"), 2);
    // A free order is not recorded, so payStatus has no new order to find. An amount that does not
    // parse is not treated as free and goes on to the payment page.
    if (cost && *cost == 0) return answer({{"code", num(11)}, {"msg", str("免单")}});
    std::string id = newOrder(false);
    // A Chinese text and an escape already in the query: the client must keep both as they are meant.
    return answer({{"code", num(1)},
                   {"data", str(baseURL() + "/wxpay?order=" + id + "&subject=钻石礼包&note=100%25到账")},
                   {"msg", str("ok")}});
}

// Opens an order without looking at the amount, since the page's address carries the order id
// alone.
ChannelReply ChannelServer::wechatCoinPay(const ChannelRequest&) {
    std::string id = newOrder(false);
    return answer({{"z", num(1)}, {"c", str(baseURL() + "/wxpay?order=" + id)}, {"b", str("ok")}});
}

// Tells whether an order is paid. Asking has an effect: each call counts as a poll of the order.
ChannelReply ChannelServer::payStatus(const ChannelRequest& r) {
    // The order named by any parameter, else the most recent one.
    Order* order = nullptr;
    for (const auto& [k, v] : r.params)
        if (auto it = orders_.find(v); it != orders_.end()) order = &it->second;
    if (!order && !orders_.empty()) order = &orders_.rbegin()->second;
    if (!order) return answer({{"z", num(0)}});
    ++order->polls;
    // With payPollsUntilPaid at 3 the third poll answers 1; with 0 the first does. A negative
    // value turns the counting off, and then the order has to be marked by markOrderPaid or by the
    // payment page. The count keeps growing, so an order that passed the limit stays paid.
    bool paid = order->paid || (options_.payPollsUntilPaid >= 0 && order->polls >= options_.payPollsUntilPaid);
    return answer({{"z", num(paid ? 1 : 0)}});
}

}  // namespace sandbox::channel
