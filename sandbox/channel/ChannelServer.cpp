#include "sandbox/channel/ChannelServer.h"

#include <algorithm>

#include "sandbox/TestCertificates.h"

namespace sandbox::channel {

namespace {

using Keys = std::vector<std::set<std::string>>;  // alternatives; empty: any keys

struct Route {
    bool coded;
    Keys keys;
};

const std::set<std::string> kBalanceOrder = {"z", "p", "b", "cid", "sb", "xx", "x", "c",  "d",
                                             "e", "f", "h", "j",   "k",  "l",  "y", "tr", "os"};
const std::set<std::string> kAppOrder = {"z", "p", "b", "cid", "sb", "xx", "x", "c",  "d", "e",
                                         "f", "h", "j", "k",   "l",  "y",  "n", "tr", "os"};
const std::set<std::string> kCredit = {"z", "b", "c", "os", "h", "j", "k"};

const std::map<std::string, Route>& routes() {
    static const std::map<std::string, Route> table = [] {
        std::map<std::string, Route> t;
        // Plain routes (forms).
        for (const char* p : {"Mynews/news",
                              "Userexpand/getptblog",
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
                              "Sdkcomments/good",
                              "Mynews/listnews"})
            t[p] = {false, {}};
        t["Index/adddllog"] = {false, {{"username", "cpsId", "gid", "xh", "login_device", "version", "imeil"}}};
        t["Sdkhome/yzm"] = {false, {{"sj", "username", "type"}}};
        // Coded routes the user centre posts to, keys not fixed here.
        for (const char* p :
             {"sdkhomexiaov2/index", "Sdkhome/myxiaohao", "Sdkhome/editxiaohao", "Sdkdetailxiaov2/getcoupon",
              "Sdkdetailxiaov2/getcouponall", "Card1/receive", "Pay/getUserSuccess"})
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
        t["loginxiao/addxiaohao"] = {true, {{"z", "c", "e", "f", "x", "t"}}};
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
        std::set<std::string> h5 = kAppOrder;
        h5.erase("sb");
        t["H5pay/pay"] = {true, {h5}};
        for (const char* p : {"Wxh5Billion/h5pay", "Wxh5otherBillion/h5pay", "AmbrepayappBillion/apppay",
                              "AmbrepayappotherBillion/apppay"})
            t[p] = {true, {kAppOrder}};
        std::set<std::string> wallet = kBalanceOrder;
        wallet.erase("z");
        wallet.erase("sb");
        t["TtbpayBillionv2/wallet"] = {true, {wallet}};
        t["d"] = {true, {{"z", "b"}}};
        return t;
    }();
    return table;
}

bool keysAllowed(const Keys& alternatives, const std::map<std::string, std::string>& params) {
    if (alternatives.empty()) return true;
    for (const auto& allowed : alternatives) {
        bool ok = true;
        for (const auto& [k, v] : params)
            if (!allowed.count(k)) ok = false;
        if (ok) return true;
    }
    return false;
}

Json str(const std::string& s) { return Json::string(s); }
Json num(long long n) { return Json::number(n); }
std::string param(const ChannelRequest& r, const char* key) {
    auto it = r.params.find(key);
    return it == r.params.end() ? "" : it->second;
}

}  // namespace

ChannelServer::ChannelServer(ChannelServerOptions options)
    : options_(std::move(options)), server_([&] {
          ServerOptions o;
          o.lifetime = options_.lifetime;
          if (options_.tls) {
              const auto& certs = TestCertificates::shared();
              o.tls = true;
              o.certFile = certs.serverCertFile;
              o.keyFile = certs.serverKeyFile;
          }
          return o;
      }()) {
    server_.setFallback([this](const RecordedRequest& r) { return serve(r); });
}

ChannelServer::~ChannelServer() { stop(); }

bool ChannelServer::start() { return server_.start(); }
void ChannelServer::stop() { server_.stop(); }
int ChannelServer::port() const { return server_.port(); }
std::string ChannelServer::baseURL() const { return server_.baseURL(); }
std::string ChannelServer::apiBase() const { return server_.baseURL() + kBasePath; }

void ChannelServer::enqueue(const std::string& route, ChannelReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[route].push_back(std::move(reply));
}

void ChannelServer::handle(const std::string& route, std::function<ChannelReply(const ChannelRequest&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[route] = std::move(handler);
}

void ChannelServer::setUpdateUrl(std::string url) {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.updateUrl = std::move(url);
}

void ChannelServer::addAccount(const std::string& name, const std::string& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    accounts_[name] = password;
}

std::string ChannelServer::smsCodeFor(const std::string& phone) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = smsCodes_.find(phone);
    return it == smsCodes_.end() ? "" : it->second;
}

void ChannelServer::markOrderPaid(const std::string& orderId) {
    std::lock_guard<std::mutex> lock(mutex_);
    orders_[orderId].paid = true;
}

std::vector<std::string> ChannelServer::orders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, order] : orders_) out.push_back(id);
    return out;
}

std::vector<ChannelRequest> ChannelServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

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

size_t ChannelServer::requestCount() const { return server_.requestCount(); }

std::string ChannelServer::encodeReply(const Json& json, const Key& key, Wrapper wrapper, bool lineBreaks) {
    std::string coded = codeText(base64Encode(writeJson(json), lineBreaks ? 64 : 0), key);
    return deflateStored(coded, wrapper);
}

std::optional<Json> ChannelServer::decodeRequest(const std::string& body, const Key& key, std::string* reason) {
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
    for (const auto& [k, v] : parsed->members) {
        if (v.kind != Json::String) {
            if (reason) *reason = "value of " + k + " is not a text";
            return std::nullopt;
        }
    }
    return parsed;
}

Reply ChannelServer::serve(const RecordedRequest& raw) {
    auto refuse = [&](const std::string& why) {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back(raw.method + " " + raw.path + ": " + why);
        return Reply::text(400, why);
    };
    std::string base = kBasePath;
    if (raw.path.compare(0, base.size(), base) != 0) return refuse("not under " + base);
    ChannelRequest request;
    request.raw = raw;
    request.route = raw.path.substr(base.size());
    auto found = routes().find(request.route);
    if (found == routes().end()) return refuse("unknown route");
    if (raw.method != "POST") return refuse("method " + raw.method);
    request.coded = found->second.coded;
    if (request.coded) {
        if (raw.header("Content-Type") != "text/html") return refuse("content type " + raw.header("Content-Type"));
        std::string why;
        auto json = decodeRequest(raw.body, options_.key, &why);
        if (!json) return refuse(why);
        for (const auto& [k, v] : json->members) request.params[k] = v.text;
    } else {
        if (raw.header("Content-Type").find("application/x-www-form-urlencoded") != 0)
            return refuse("content type " + raw.header("Content-Type"));
        auto form = parseForm(raw.body);
        if (!form) return refuse("form does not parse");
        request.params = *form;
    }
    if (!keysAllowed(found->second.keys, request.params)) return refuse("keys outside the route's set");
    ChannelReply reply;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        requests_.push_back(request);
        auto q = queued_.find(request.route);
        if (q != queued_.end() && !q->second.empty()) {
            reply = q->second.front();
            q->second.erase(q->second.begin());
        } else if (auto h = handlers_.find(request.route); h != handlers_.end()) {
            auto handler = h->second;
            lock.unlock();
            reply = handler(request);
        } else {
            lock.unlock();
            reply = builtIn(request);
        }
    }
    if (!request.coded && reply.form == ChannelReply::Form::Coded) {
        reply.form = ChannelReply::Form::PlainJSON;
        reply.contentType = "application/json";
    }
    return render(reply);
}

Reply ChannelServer::render(const ChannelReply& reply) const {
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
            std::string full = encodeReply(reply.json, options_.key, reply.wrapper, reply.lineBreaks);
            out.body = full.substr(0, full.size() / 2);
            break;
        }
    }
    return out;
}

ChannelReply ChannelServer::builtIn(const ChannelRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string& route = r.route;
    auto ok = [](std::vector<std::pair<std::string, Json>> members) {
        return ChannelReply::coded(Json::object(std::move(members)));
    };
    auto loginAnswer = [&](const std::string& name) {
        return ok({{"z", num(1)},
                   {"b", str(name)},
                   {"c", str("")},
                   {"d", str("sign-" + name)},
                   {"e", str("1700000000")},
                   {"x", str("登录成功")},
                   {"sid", str("sid-" + name)},
                   {"rz", str("0")},
                   {"nrz", str("1")},
                   {"frz", str("0")},
                   {"tk", str("token-" + name)},
                   {"url", str(baseURL() + "/box")}});
    };
    if (route == "Service/getkefu")
        return ok({{"code", num(1)}, {"data", Json::object({{"url", str(options_.updateUrl)}})}});
    if (route == "Sdkhome/yzm") {
        std::string phone = param(r, "sj");
        smsCodes_[phone] = "246810";
        return ChannelReply::plain(Json::object({{"a", num(1)}, {"b", str("验证码已发送")}}));
    }
    if (route == "Index/adddllog") return ChannelReply::plain(Json::object({{"a", num(1)}, {"b", str("ok")}}));
    if (route == "Login/telregister") {
        std::string phone = param(r, "z");
        auto it = smsCodes_.find(phone);
        if (it == smsCodes_.end() || it->second != param(r, "i")) return ok({{"z", num(0)}, {"x", str("验证码错误")}});
        accounts_.emplace(phone, "");
        return loginAnswer(phone);
    }
    if (route == "login/dologin") {
        auto it = accounts_.find(param(r, "z"));
        if (it == accounts_.end() || it->second != param(r, "b")) return ok({{"z", num(0)}, {"x", str("密码错误")}});
        return loginAnswer(it->first);
    }
    if (route == "Login/auto_login") {
        if (param(r, "tk") != "token-" + param(r, "z")) return ok({{"z", num(0)}, {"x", str("登录已过期")}});
        return loginAnswer(param(r, "z"));
    }
    if (route == "login/oneRegister") return ok({{"z", num(1)}, {"b", str("qr" + std::to_string(nextUser_++))}});
    if (route == "login/register") {
        std::string name = param(r, "z");
        if (accounts_.count(name)) return ok({{"z", num(0)}, {"d", str("用户名已存在")}});
        accounts_[name] = param(r, "b");
        return ok({{"z", num(1)}, {"b", str(name)}, {"c", str(param(r, "b"))}});
    }
    if (route == "login/idcheck") return ok({{"z", num(1)}, {"b", str("认证成功")}, {"nrz", str("1")}});
    if (route == "loginxiao/xiaohao" || route == "loginxiao/addxiaohao") {
        auto& subs = subAccounts_[param(r, "z")];
        if (subs.empty()) subs.push_back("小号1");
        if (route == "loginxiao/addxiaohao") subs.push_back(param(r, "x"));
        Json list = Json::array();
        for (size_t i = 0; i < subs.size(); ++i)
            list.items.push_back(Json::object({{"id", num(static_cast<long long>(i + 5))},
                                               {"nickname", str(subs[i])},
                                               {"username", str("sub_" + std::to_string(i + 5))},
                                               {"sign", str("subsign" + std::to_string(i + 5))},
                                               {"login_time", str("1700000000")},
                                               {"lasttime", str("1700000000")}}));
        return ok({{"code", num(1)}, {"msg", str("ok")}, {"headimage", str("")}, {"data", list}});
    }
    if (route == "Sdkmsg/getmsg")
        return ok({{"code", num(1)},
                   {"msg", str("ok")},
                   {"data", Json::object({{"content", str("欢迎来到游戏")}, {"status", num(1)}, {"id", str("n1")}})}});
    if (route == "User/setRole") return ok({{"code", num(1)}, {"msg", str("ok")}});
    if (route == "login/logout" || route == "login/setTime") return ok({{"z", num(1)}, {"b", str("ok")}});
    if (route == "PayBillionv2/getPayWayios")
        return ok(
            {{"code", str("1")},
             {"msg", str("ok")},
             {"data",
              Json::array(
                  {Json::object({{"z", num(5)}, {"b", str("Ambrepay")}, {"c", num(0)}}),
                   Json::object({{"z", num(2)}, {"b", str("平台币")}, {"c", num(1)}, {"d", str("platform-coins")}})})},
             {"ttb", str("100.00")},
             {"djq", str("0")},
             {"starcoin", str("0")},
             {"wallet", str("0")},
             {"discount", str("1")},
             {"billion", Json::boolean_(false)},
             {"b_discount", str("1")},
             {"coupon", Json::boolean_(false)}});
    auto newOrder = [&](bool paid) {
        std::string id = "ord" + std::to_string(nextOrder_++);
        orders_[id].paid = paid;
        return id;
    };
    if (route == "TtbpayBillion/ttbnew" || route == "TtbpayBillion/djqpay" || route == "TtbpayBillion/starcoinpay" ||
        route == "TtbpayBillionv2/wallet")
        return ok({{"z", num(1)}, {"b", str(newOrder(true))}, {"c", str("支付成功")}});
    if (route == "AmbrepayappBillion/apppay" || route == "AmbrepayappotherBillion/apppay" ||
        route == "Ambrepay/ambrepay" || route == "Wallet/pay") {
        std::string id = newOrder(false);
        return ok({{"z", num(1)}, {"c", str("order_id=" + id + "&sign=signed")}, {"b", str("ok")}});
    }
    if (route == "Wxh5Billion/h5pay" || route == "Wxh5otherBillion/h5pay") {
        std::string id = newOrder(false);
        return ok({{"code", num(1)}, {"data", str(baseURL() + "/wxpay?order=" + id)}, {"msg", str("ok")}});
    }
    if (route == "Wxh5ptb/wxpay") {
        std::string id = newOrder(false);
        return ok({{"z", num(1)}, {"c", str(baseURL() + "/wxpay?order=" + id)}, {"b", str("ok")}});
    }
    if (route == "Pay/getUserSuccess") {
        // The order named by any parameter, else the most recent one.
        Order* order = nullptr;
        for (const auto& [k, v] : r.params)
            if (auto it = orders_.find(v); it != orders_.end()) order = &it->second;
        if (!order && !orders_.empty()) order = &orders_.rbegin()->second;
        if (!order) return ok({{"z", num(0)}});
        ++order->polls;
        bool paid = order->paid || order->polls >= options_.payPollsUntilPaid;
        return ok({{"z", num(paid ? 1 : 0)}});
    }
    return ok({{"code", num(1)}, {"z", num(1)}, {"a", num(1)}, {"msg", str("ok")}, {"data", Json::array()}});
}

}  // namespace sandbox::channel
