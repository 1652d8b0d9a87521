// ChannelServer: the fake channel API on 127.0.0.1 (HTTP, or HTTPS with the
// test certificates), for tests in-process and for the demo (demo_servers,
// or the channel_server child process). It is given the wire coding's key
// table and shares no code with the client.
//
// Requests. Every POST under "/sdkapicoupon2/" is checked: a coded route must
// have "Content-Type: text/html" and a gzip body whose text is "x" numbers "y"
// (no sign, no leading zeros), the numbers less the key giving Base64 in
// lines of 64 joined by CR LF, the Base64 giving compact JSON whose values are
// texts or numbers (a client may send a number where a text is meant; the
// number's digits are kept and its key listed in `numbers`); a plain route
// must be a form post (of any size: the server reads bodies raw, so the
// library's 8 KiB cap on forms does not apply). A route of the screens must carry exactly its keys
// (one route has two accepted sets); the core's own calls (role report,
// logout, token login, SDK information) may leave keys out. A request that
// fails its check
// is answered 400 and recorded (checkFailures()); one that passes is recorded
// (requests()).
//
// Pages, by GET: "Agreement/xieyi", "User/yinsi", "Agreement/Information2" and
// the comment rules "Agreement/yz" under the API base; the box page "/dazidid/welcome/box" (any "?ag="); the
// WeChat H5 pay page "/wxpay?order=..." (its "确认支付" link "/wxpay/pay?order=..."
// marks the order paid); head images "/headimage/<name>.png";
// the user centre's pages (UserCenterPages.h).
// Page requests are recorded like API requests, their route being the path
// without the API base (or without the leading "/"), their params the query.
// "/favicon.ico", which browsers ask for by themselves, is a quiet 404.
//
// The sandbox's own route (not part of the channel API, never recorded):
// "GET /_sandbox/sms-code?phone=P[&type=T]" answers the last SMS code sent
// to P (for type T when given) as plain text, 404 when none was sent. The
// demo's scripted player reads codes there, as a person reads their phone.
//
// Replies: per route, first a queued reply (enqueue), else a fault set on the
// route (setFault), else the route's handler (handle), else the built-in
// behaviour over the state below. See "Built-in behaviour" at the end.
//
// Thread safety: every member may be called from any thread; handlers run on
// the server's threads, without the server's lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sandbox/FakeServer.h"
#include "sandbox/channel/ChannelCodec.h"

namespace sandbox::channel {

class CommentBoard;
class LedgerBoard;
class WelfareBoard;

inline constexpr const char* kBasePath = "/sdkapicoupon2/";
inline constexpr const char* kBoxPagePath = "/dazidid/welcome/box";
inline constexpr const char* kSmsCodePath = "/_sandbox/sms-code";

// One request as the fake read it.
struct ChannelRequest {
    std::string route;  // the path after kBasePath (pages: see above)
    bool coded = false;
    std::map<std::string, std::string> params;  // decoded texts (numbers as their digits)
    std::set<std::string> numbers;              // keys whose coded value was a JSON number
    RecordedRequest raw;
};

struct ChannelReply {
    enum class Form {
        Coded,      // the JSON in the wire coding
        PlainJSON,  // the JSON as it is (plain routes)
        Raw,        // `raw` as it is
        Truncated,  // the coded body cut in half
        Dropped,    // the connection closes without a reply
    } form = Form::Coded;
    Json json = Json::object();
    Wrapper wrapper = Wrapper::Gzip;
    bool lineBreaks = false;  // Base64 in lines of 64 (the client must refuse it)
    int status = 200;
    std::string raw;
    std::string contentType = "text/html";
    std::chrono::milliseconds delay{0};  // real time, at most kMaxDelay (see Fault::Slow for longer)

    static ChannelReply coded(Json json, int status = 200) {
        ChannelReply r;
        r.json = std::move(json);
        r.status = status;
        return r;
    }
    static ChannelReply plain(Json json) {
        ChannelReply r;
        r.form = Form::PlainJSON;
        r.json = std::move(json);
        r.contentType = "application/json";
        return r;
    }
    static ChannelReply rawBody(int status, std::string body, std::string type = "text/html") {
        ChannelReply r;
        r.form = Form::Raw;
        r.status = status;
        r.raw = std::move(body);
        r.contentType = std::move(type);
        return r;
    }
    static ChannelReply dropped() {
        ChannelReply r;
        r.form = Form::Dropped;
        return r;
    }
};

// A broken server, on demand per route (setFault).
enum class Fault {
    Slow,       // the usual reply, but only after `slowReply` (12 s: past the client's 10 s time-out)
    Closed,     // the connection closes without a reply
    Status500,  // status 500 with a small HTML page
    Empty200,   // status 200 with no body
    Garbage,    // status 200 with bytes that are neither the wire coding nor JSON
};

// A sub-account as the lists show it.
struct SubAccount {
    long long id = 0;                                 // "id" (sent as a JSON number)
    std::string nickname;                             // "nickname"
    std::string username;                             // "username": the game's user name for this sub-account
    std::string sign;                                 // "sign"
    std::string loginTime;                            // "login_time"
    bool lastUsed = false;                            // "lasttime" "1" (the marker of the one used last), else "0"
    bool frozen = false;                              // its login log ("Index/adddllog") is refused with "a" 0
    std::string roleName{}, roleLevel{}, zoneName{};  // the user centre's list: "rolename", "rolelevel", "zonename"
};

enum class RealName {
    None,      // the login answer asks for nothing ("rz" 0)
    Optional,  // asks for the real-name step, which may be closed ("rz" 1, "frz" 0)
    Forced,    // asks for it and it must pass ("rz" 1, "frz" 1)
};

struct Account {
    std::string password;  // sent back in the login answer's "c" (digits only: as a JSON number)
    std::string phone;     // the bound phone ("" for none)
    RealName realName = RealName::None;
    bool verified = false;  // a real-name check passed: "rz" 0, "nrz" and "isck" "1" from then on
    std::vector<SubAccount> subAccounts;
    int vipLevel = 0;  // the home's VIP badge (none at 0) and title badge "/headimage/title<level>.png"
};

struct Notice {
    std::optional<std::string> content;  // nullopt: "content" is JSON null
    int status = 1;                      // 1: shown at every login; any other: once per id
    std::string id = "1";
};

struct ChannelServerOptions {
    bool tls = false;
    Key key{};
    std::string updateUrl;  // named by the SDK information ("" for none)
    // "Pay/getUserSuccess" turns to 1 after this many polls (negative: never by
    // polls), or once the order's WeChat page had its pay button pressed.
    int payPollsUntilPaid = 3;
    std::chrono::milliseconds lifetime{120000};    // the server stops by itself after this long
    std::chrono::milliseconds idleTimeout{60000};  // or after this long without a request (0: never)
    std::chrono::milliseconds slowReply{12000};    // how long Fault::Slow holds a reply (stop() cuts it short)
    std::string taskSignKey = "torbaxe@!ned";      // the key the task page's sign is checked with
};

class ChannelServer {
public:
    explicit ChannelServer(ChannelServerOptions options);
    ~ChannelServer();
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    bool start();
    void stop();  // also ends every reply held by Fault::Slow
    // False once stopped, by stop() or by itself (lifetime, idle time).
    bool running() const;
    int port() const;
    std::string baseURL() const;                          // "http(s)://127.0.0.1:<port>"
    std::string apiBase() const;                          // baseURL + kBasePath
    std::string boxPageURL() const;                       // baseURL + kBoxPagePath
    std::string smsCodeURL() const;                       // baseURL + kSmsCodePath (the sandbox's own route)
    std::string pageURL(const std::string& route) const;  // apiBase + route, e.g. "Agreement/xieyi"

    // --- Replies on demand -----------------------------------------------------
    // The next request to `route` gets `reply` (queued replies go first, in order).
    void enqueue(const std::string& route, ChannelReply reply);
    // Every request to `route` is answered by `handler` (while no reply is queued
    // and no fault is set).
    void handle(const std::string& route, std::function<ChannelReply(const ChannelRequest&)> handler);
    // The next `times` requests to `route` (every one with -1) meet `fault`.
    // Checked requests only: a request that fails its key check still gets 400.
    void setFault(const std::string& route, Fault fault, int times = -1);
    void clearFault(const std::string& route);
    void setUpdateUrl(std::string url);

    // --- State of the built-in behaviour --------------------------------------
    // A new account gets one sub-account ("<name>的小号", not frozen); an
    // existing one only its password changed.
    void addAccount(const std::string& name, const std::string& password);
    void setAccount(const std::string& name, Account account);  // the whole record, as given
    std::optional<Account> account(const std::string& name) const;
    void bindPhone(const std::string& name, const std::string& phone);  // "" unbinds
    void setRealName(const std::string& name, RealName mode);           // also clears `verified`
    void setVipLevel(const std::string& name, int level);
    void setSubAccounts(const std::string& name, std::vector<SubAccount> subAccounts);
    // Names "login/oneRegister" offers, in order, before generated ones
    // ("qr" and six digits, never an existing account). Offer a taken name by
    // listing the name of an existing account.
    void setOneTapNames(std::vector<std::string> names);
    // The notice "Sdkmsg/getmsg" answers; nullopt: no notice ("code" 0).
    // By default: {"欢迎来到游戏", status 1, id "1"}.
    void setNotice(std::optional<Notice> notice);
    // "login/setTime" answers "z" 1 to the first `count` reports of each
    // account and −2 ("今日游戏时长已用完") from then on; −1 (the default): never.
    void setPlayTimeLimitAfter(int count);
    // The last SMS code sent to `phone`, of any type or of one type ("8" login,
    // "4" bind, "5" forgotten password, "7" unbind); "" when none was sent.
    // A code is used up by the call that accepts it.
    std::string smsCodeFor(const std::string& phone) const;
    std::string smsCodeFor(const std::string& phone, const std::string& type) const;
    // The balances the built-in pay-way list shows and the balance routes pay
    // from (texts in yuan, coins for "coins"); a payment above its balance is
    // answered "余额不足", one within it is taken off.
    struct Balances {
        std::string coins = "1000", vouchers = "50", starCoins = "50", wallet = "50";
    };
    void setBalances(Balances balances);
    Balances balances() const;
    void markOrderPaid(const std::string& orderId);
    std::vector<std::string> orders() const;
    // Guides a page of "Sdkdetail/gonglue" holds (5 by default).
    void setGuidePageSize(long long size);
    // Records or games a page of the bill and reservation lists hold (10 by default).
    void setLedgerPageSize(long long size);
    // Runs `change` on the welfare and coupon routes' state (WelfareBoard.h) under the lock.
    void withWelfare(const std::function<void(WelfareBoard&)>& change);

    // --- What arrived -----------------------------------------------------------
    std::vector<ChannelRequest> requests() const;  // the ones that passed their checks (pages too)
    std::vector<ChannelRequest> requestsTo(const std::string& route) const;
    std::vector<std::string> checkFailures() const;  // "<METHOD> <path>: <reason>", in order
    void clearRecords();                             // forgets requests and check failures
    size_t requestCount() const;                     // everything that reached the server

    // The body a coded reply of `json` is sent as (also the fuzz target's seeds).
    static std::string encodeReply(const Json& json, const Key& key, Wrapper wrapper = Wrapper::Gzip,
                                   bool lineBreaks = false);
    // A request body decoded as the server does; nullopt with the reason.
    static std::optional<Json> decodeRequest(const std::string& body, const Key& key, std::string* reason);
    // A coded reply body read back (gzip or zlib, lines or not); nullopt when it is none.
    static std::optional<Json> decodeReply(const std::string& body, const Key& key);

private:
    Reply serve(const RecordedRequest& request);
    Reply serveSandbox(const RecordedRequest& request) const;
    Reply render(const ChannelReply& reply) const;
    ChannelReply reply(const ChannelRequest& request);
    // The built-in behaviour (below): the boards' routes, then a handler a route
    // (builtInRoutes), else a plain success. All called with mutex_ held.
    ChannelReply builtIn(const ChannelRequest& request);
    using Handler = ChannelReply (ChannelServer::*)(const ChannelRequest&);
    static const std::map<std::string, Handler>& builtInRoutes();
    // Accounts and logging in.
    ChannelReply sendSmsCode(const ChannelRequest& request);
    ChannelReply phoneLogin(const ChannelRequest& request);
    ChannelReply passwordLogin(const ChannelRequest& request);
    ChannelReply tokenLogin(const ChannelRequest& request);
    ChannelReply oneTapName(const ChannelRequest& request);
    ChannelReply registerAccount(const ChannelRequest& request);
    ChannelReply checkIdentity(const ChannelRequest& request);
    ChannelReply noticeReply(const ChannelRequest& request);
    ChannelReply playTime(const ChannelRequest& request);
    ChannelReply logout(const ChannelRequest& request);
    ChannelReply roleReport(const ChannelRequest& request);
    ChannelReply serviceInfo(const ChannelRequest& request);
    ChannelReply loginAnswer(const std::string& name) const;
    std::string accountOfPhone(const std::string& phone) const;  // "" for none
    // Uses the code up when it matches.
    bool takeCode(const std::string& phone, const std::string& type, const std::string& code);
    Account& makeAccount(const std::string& name, const std::string& password);
    // Sub-accounts.
    ChannelReply subAccounts(const ChannelRequest& request);
    ChannelReply addSubAccount(const ChannelRequest& request);
    ChannelReply subAccountRoles(const ChannelRequest& request);
    ChannelReply renameSubAccount(const ChannelRequest& request);
    ChannelReply subAccountLogin(const ChannelRequest& request);
    SubAccount newSubAccount(const std::string& nickname);
    Json subAccountHead(const std::string& name) const;
    // The user centre: home, messages, phone and password.
    ChannelReply homeSummary(const ChannelRequest& request);
    ChannelReply messageList(const ChannelRequest& request);
    ChannelReply markMessageRead(const ChannelRequest& request);
    ChannelReply bindPhoneByCode(const ChannelRequest& request);
    ChannelReply unbindPhoneByCode(const ChannelRequest& request);
    ChannelReply resetPassword(const ChannelRequest& request);
    long long unreadMessages(const std::string& name);
    // Paying (walletOrder too, below).
    ChannelReply payWays(const ChannelRequest& request);
    ChannelReply balancePay(const ChannelRequest& request);
    ChannelReply appPay(const ChannelRequest& request);
    ChannelReply wechatPay(const ChannelRequest& request);
    ChannelReply wechatCoinPay(const ChannelRequest& request);
    ChannelReply payStatus(const ChannelRequest& request);
    std::string newOrder(bool paid);
    ChannelReply page(const ChannelRequest& request) const;
    ChannelReply faultReply(Fault fault, const ChannelRequest& request);
    // The pay routes' "p" and "b" recomputed from the terms last served; the refusal's reason.
    std::optional<std::string> checkOrder(const ChannelRequest& request) const;
    void noteServed(const ChannelRequest& request, const ChannelReply& answer);
    void waitSlow();
    std::string newSmsCode();  // called with mutex_ held

    ChannelServerOptions options_;
    FakeServer server_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, std::vector<ChannelReply>> queued_;
    std::map<std::string, std::function<ChannelReply(const ChannelRequest&)>> handlers_;
    struct FaultState {
        Fault fault;
        int remaining;  // -1: every request
    };
    std::map<std::string, FaultState> faults_;
    std::vector<ChannelRequest> requests_;
    std::vector<std::string> failures_;
    std::map<std::string, Account> accounts_;
    std::map<std::pair<std::string, std::string>, std::string> smsCodes_;  // (phone, type) -> code
    std::map<std::string, std::string> lastSmsCode_;                       // phone -> code
    int smsSent_ = 0;
    std::deque<std::string> oneTapNames_;
    int nextOneTap_ = 100001;
    std::optional<Notice> notice_;
    int playTimeLimitAfter_ = -1;
    std::map<std::string, int> playTimeReports_;
    long long nextSubId_ = 5;
    struct Order {
        bool paid = false;
        int polls = 0;
    };
    std::map<std::string, Order> orders_;
    Balances balances_;
    // What the last pay-way list and coupon list offered (as served, handlers' too).
    struct PayTerms {
        bool served = false;
        std::string discount, billionDiscount;
        std::map<std::string, std::string> coupons;  // cid -> coupon_money as sent
    };
    PayTerms terms_;
    // The message centre: every account has kMessages messages, the first
    // kUnreadMessages unread until marked read.
    static constexpr long long kMessages = 12, kMessagesPerPage = 10, kUnreadMessages = 2;
    std::map<std::string, std::set<long long>> readMessages_;
    // The game comments (CommentBoard.h).
    std::unique_ptr<CommentBoard> comments_;
    // The bills and reservations (LedgerBoard.h).
    std::unique_ptr<LedgerBoard> ledgers_;
    // The wallet's top-up order (called with mutex_ held).
    ChannelReply walletOrder(const ChannelRequest& request);
    // An Ambrepay order's signed text for the order `id` of `amount` yuan.
    std::string ambrepayOrder(const std::string& id, const std::string& amount) const;
    // The welfare tab's and the coupons' routes (WelfareBoard.h).
    std::unique_ptr<WelfareBoard> welfare_;
    int nextOrder_ = 1000;
};

// Built-in behaviour (replies as the client's callers read them; "z", "a"
// and "code" are JSON numbers, most other fields texts):
//   Sdkhome/yzm            type "8"/"4": an 11-digit "sj"; "5": a phone bound to an account;
//                          "7": "username" of an account with a phone (the code goes to that
//                          phone). Sends a new code: {"a":1,"b":"验证码已发送"}; else "a" 0.
//   Login/telregister      "i" the phone's last login code: logs into the account bound to
//                          the phone, or makes one named by the phone; else "z" 0 "验证码错误".
//   login/dologin          name and password of an account; else "z" 0 "用户名或密码错误".
//   Login/auto_login       "tk" "token-<name>" of an account.
//   login/register         a free name and password of 6 or more; "d" the refusal otherwise
//                          ("用户名已存在" for a taken name).
//   login/oneRegister      {"z":1,"b":<the next one-tap name>}.
//   login/idcheck          an ID number of 17 digits and a digit or X, a name, and "i" an
//                          account: marks it verified; else "z" 0 "身份证号码有误".
//   Sdkmsg/getmsg          the notice (above).
//   loginxiao/xiaohao      the account's sub-accounts; none: "code" 0, "msg" "暂无小号", "data" [].
//   loginxiao/addxiaohao   a new nickname of 1 to 8 characters: "code" 1 and the whole list.
//   Index/adddllog         "version" must be "8" (else 400); the sub-account "xh" of
//                          "username": "a" 1 and it becomes the last used; frozen: "a" 0
//                          "该小号已被冻结"; unknown: "a" -1.
//   login/setTime          "z" 1, or −2 past the limit (above).
//   Sdkhome/bdtel          the bind code of "tel" ("4"): binds it ("a" 1 "绑定成功").
//   Sdkhome/jiebang        the unbind code ("7") of the account's phone: unbinds it.
//   Sdkhome/forgetpassword the code ("5") of "phone" and a password of 6 or more: sets the
//                          password of the account bound to the phone.
//   sdkhomexiaov2/index    the account's summary: its name as nickname and login, coins "100",
//                          vouchers "5", star coins "12", wallet "25.50", its phone masked,
//                          its real-name flag, its unread messages, coupons "30" in "2";
//                          an unknown account: "a" 0 "用户不存在".
//   Mynews/listnews        12 messages of an account, 10 a page ("c", "nowpage", "allnum");
//                          ids 1 and 2 unread ("status" "0") until Mynews/news marks them.
//   Mynews/news            marks the message "id" read: "a" 1; an unknown one "a" 0.
//   Sdkcomments/...        the game comments, their likes and replies, and Sdkdetail/gonglue,
//                          the guides with their pages (CommentBoard.h).
//   gifts, server openings, activities, rebate, coupons: WelfareBoard.h.
//   login/logout, User/setRole, Service/getkefu: "code", "z" and "a" 1.
//   PayBillionv2/getPayWayios  platform coins (1), WeChat H5 (6) and Ambrepay (5), in that
//                          order; the balances; discounts 1.
//   pay routes             Once a pay-way list was served (by any means), each order's "p"
//                          (coins with two places on the coin route, else yuan) and "b" are
//                          recomputed from it: the coupon "cid" of the last coupon list served,
//                          the discount ("b_discount" with "sb" "1"; what is no number in
//                          (0, 1] counts as 1), "xx" that discount, "b" (p − coupon) × discount
//                          rounded up at the hundredths, then to whole coins (ttbnew) or yuan
//                          (djqpay); a mismatch is refused (400, recorded). Balance routes pay
//                          from the balances ("余额不足" past one); the hand-over routes answer
//                          "11" when "b" is 0, else a signed order or the WeChat page's URL
//                          (with a Chinese text and a "%25" in its query).
//   Pay/getUserSuccess     "z" 1 once the order is paid (above), else 0.
//   Wallet/pay             "z" "amb": a signed order text; "wx": the WeChat page's URL; "b" must
//                          be a decimal above 0 with one decimal at most ("z" 0 "金额错误"), "z"
//                          one of the two ("z" 0 "支付方式错误").
//   bills, reservations    the ledgers and games of LedgerBoard.h, paged by setLedgerPageSize.

}  // namespace sandbox::channel
