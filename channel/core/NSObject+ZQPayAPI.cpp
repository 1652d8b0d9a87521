/*
 * Places payment orders, buys coin or wallet credit, and queries balances, records, game details
 * and pay ways. Order calls copy their arguments into an Order, and balanceOrder or appOrder turns
 * it into the short-keyed fields its routes expect; wallet pay lists its fields itself. Requests
 * then take one of two paths: post sends a path through the coupon client and the status is read
 * as an integer, while the queries at the end send a full URL and compare the status with the text
 * "1". User, game and channel values come from ShareVale at the time of the call, so they must be
 * stored there first.
 */
#include "channel/core/NSObject+ZQPayAPI.h"

#include "channel/core/NSDictionary+Log.h"
#include "channel/core/NSMutableDictionary+HTTP.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/NetWorkManager.h"
#include "channel/core/ShareVale.h"
#include "channel/core/ZQRouteTable.h"
#include "platform/device/ASIdentifierManager.h"
#include "platform/foundation/Format.h"

namespace NSObject_ZQPayAPI {

namespace {

constexpr const char* kServerError = "服务器错误";
constexpr const char* kCannotConnect = "无法连接服务器";
// Used by balancePay alone, whose failure callback takes a code; the other calls report a text
// without one.
constexpr const char* kTransportCode = "501";

class Params {
public:
    Params& add(const char* key, const Value& value) {
        if (value) dict_.set(Value(key), value);
        return *this;
    }
    // Absent becomes "".
    Params& field(const char* key, const Value& value) {
        // Unlike add, this keeps the key in the request when the value is absent. A balance query
        // without a user name still posts "b", as an empty text, whereas add would leave "b" out.
        NSMutableDictionary_HTTP::setObjectForField(dict_, value, key);
        return *this;
    }
    const Value& value() const { return dict_; }

private:
    Value dict_ = Value::mutableDictionary();
};

Value idfa() { return Value(ASIdentifierManager::sharedManager()->advertisingIdentifier().UUIDString()); }

int64_t status(const Value& reply, const char* key) { return reply[key].integerValue(); }
// No integer reading takes place: the value itself is compared with the text "1". Keep this apart
// from status, which the order and purchase calls use.
bool statusIsOneText(const Value& reply, const char* key) { return reply[key].isEqual(Value("1")); }

// Takes a path and not a route index, because two of the order calls receive theirs from the
// caller.
void post(const std::string& path, const Params& params, NetWorkManager::Success success,
          NetWorkManager::Failure failure) {
    NetWorkManager::sharedInstance()->PostCouponURLParametersSuccessFailure(path, params.value(), std::move(success),
                                                                            std::move(failure));
}
// Expands the route to a full URL before sending, since this client method is given complete
// addresses. Its callers build their fields with field, not add.
void postFull(size_t route, const Params& params, NetWorkManager::Success success, NetWorkManager::Failure failure) {
    NetWorkManager::sharedInstance()->POSTParametersSuccessFailure(
        ZQRouteTable::urlFor(ZQRouteTable::entry(route)), params.value(), std::move(success), std::move(failure));
}

// Filled by position with values of one type, so the compiler can't notice two swapped arguments.
// Check each initializer against this order, and pass Value() for a slot the call has no value
// for.
struct Order {
    Value money, realMoney, cid, sb, orderNumber, discount, roleId, serverId, productName, productDesc, cpExtend;
};

// Coin, coupon and star pay share their letters.
Params balanceOrder(const char* way, const Order& o) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    // The order number is not part of this set, so callers leave that slot empty. Several letters
    // mean something else in appOrder: "x" is the role here and the order number there, "c" the
    // stored identifier here and the user name there.
    p.add("z", Value(way)).add("p", o.money).add("b", o.realMoney).add("cid", o.cid).add("sb", o.sb);
    p.add("xx", o.discount).add("x", o.roleId).add("c", vale->idfaStr()).add("d", vale->appID());
    p.add("e", vale->chanelid()).add("f", vale->userName()).add("h", o.serverId).add("j", vale->gameID());
    p.add("k", o.productName).add("l", o.productDesc).add("y", o.cpExtend).add("tr", vale->subUserName());
    p.add("os", Value("ios"));
    return p;
}

// Ambrepay app pay and WeChat pay share theirs.
Params appOrder(const Value& way, const Order& o, const Value& idfaValue) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    // The identifier comes in as an argument because callers differ: one passes the value stored
    // in ShareVale, the others read it from the platform. An absent sb or order number is dropped
    // by add.
    p.add("z", way).add("p", o.money).add("b", o.realMoney).add("cid", o.cid).add("sb", o.sb);
    p.add("xx", o.discount).add("x", o.orderNumber).add("c", vale->userName()).add("d", o.roleId);
    p.add("e", o.serverId).add("f", vale->gameID()).add("h", idfaValue).add("j", vale->appID());
    p.add("k", vale->chanelid()).add("l", o.productName).add("y", o.productDesc).add("n", o.cpExtend);
    p.add("tr", vale->subUserName()).add("os", Value("ios"));
    return p;
}

// Common body of the three balance payments. The caller chooses the route, the text sent as "z"
// and the Model built from a good reply; the request letters and the failure handling stay the
// same for all three.
template <class Model>
void balancePay(size_t route, const char* way, const Order& o, Success<Model> success, Failed2 failed) {
    post(
        ZQRouteTable::entry(route), balanceOrder(way, o),
        [success, failed](const Value& reply) {
            if (status(reply, "z") == 1) {
                if (success) success(Model::responseWithDic(reply));
            } else if (failed) {
                // The message is under "c" here, while the purchase calls below read "b". The
                // status goes along as the code.
                failed(reply["c"], reply["z"]);
            }
        },
        [failed](const Value&) {
            if (failed) failed(kServerError, kTransportCode);
        });
}

// Fields for buying credit, shared by the wallet and both coin purchases. The amount goes under
// "b" alone, with no separate "p" as in an order.
Params creditPurchase(const Value& way, const Value& money) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    p.add("z", way).add("b", money).add("c", vale->userName()).add("os", Value("ios")).add("h", idfa());
    p.add("j", vale->gameID()).add("k", vale->chanelid());
    return p;
}

// Builds a transport-failure handler that ignores the platform error and reports a fixed text.
// Callback and text are held by value because the handler runs after the calling function has
// returned; an empty callback is skipped.
NetWorkManager::Failure fails1(Failed1 failed, Value text) {
    return [failed, text](const Value&) {
        if (failed) failed(text);
    };
}

}  // namespace

// Copies just the status keys present in a reply, so that a log line can show the outcome without
// the remaining fields. A reply with "z" 1 and some text under "c" gives a dictionary holding "z"
// alone.
Value statusKeysOf(const Value& reply) {
    Value out = Value::mutableDictionary();
    for (const char* key : {"z", "code", "a", "resultStatus"})
        if (Value v = reply[key]) out.set(Value(key), v);
    return out;
}

void doWalletPayWithMoneyRealMoneyCidOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value&, const Value& discount,
    const Value& roleId, const Value& serverId, const Value& productName, const Value& productDesc,
    const Value& cpExtend, Success<DiscountPayWay> success, Failed1 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    // The letters match balanceOrder, but neither "z" nor "sb" is sent, and "c" is read from the
    // platform, not taken from ShareVale. The unnamed parameter, the order number, is not sent.
    p.add("p", money).add("b", realMoney).add("cid", cid).add("xx", discount).add("x", roleId).add("c", idfa());
    p.add("d", vale->appID()).add("e", vale->chanelid()).add("f", vale->userName()).add("h", serverId);
    p.add("j", vale->gameID()).add("k", productName).add("l", productDesc).add("y", cpExtend);
    p.add("tr", vale->subUserName()).add("os", Value("ios"));
    post(
        ZQRouteTable::entry(ZQRouteTable::kWalletPay), p,
        [success, failed](const Value& reply) {
            // Logs the filtered copy; passing reply itself would write its whole content to the
            // log.
            NSLog("结果 = %@", NSDictionary_Log::descriptionWithLocale(statusKeysOf(reply)));
            if (status(reply, "z") == 1) {
                if (success) success(DiscountPayWay::responseWithDic(reply));
            } else if (failed) {
                failed(reply["c"]);
            }
        },
        fails1(failed, kServerError));
}

void doAmbrepayAppPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendUrlSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& sb, const Value& orderNumber,
    const Value& discount, const Value& roleId, const Value& serverId, const Value& productName,
    const Value& productDesc, const Value& cpExtend, const Value& url, Success<AmbrepayInfo> success, Failed1 failed) {
    Order o{money, realMoney, cid, sb, orderNumber, discount, roleId, serverId, productName, productDesc, cpExtend};
    // The caller supplies the path, which textValue turns into a string. This order sends the
    // identifier stored in ShareVale, unlike the two other users of appOrder.
    post(
        NSString_URLEncode::textValue(url).str(), appOrder(Value("amb"), o, ShareVale::sharedInstance()->idfaStr()),
        [success, failed](const Value& reply) {
            int64_t z = status(reply, "z");
            if (z == 1) {
                if (success) success(AmbrepayInfo::responseWithDic(reply));
            } else if (failed) {
                // Status 11 has its own outcome: the callback gets the text "11" in place of the
                // server's message, and since no code is passed, that text is how a caller can
                // tell the case apart. Status 5, say, would deliver reply["b"].
                failed(z == 11 ? Value("11") : reply["b"]);
            }
        },
        fails1(failed, kServerError));
}

void doWxPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendUrlSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& sb, const Value& orderNumber,
    const Value& discount, const Value& roleId, const Value& serverId, const Value& productName,
    const Value& productDesc, const Value& cpExtend, const Value& url, Success<NotifyServer> success, Failed1 failed) {
    Order o{money, realMoney, cid, sb, orderNumber, discount, roleId, serverId, productName, productDesc, cpExtend};
    // Same fields as the call above, with "wx" as the way and the identifier read from the
    // platform.
    post(
        NSString_URLEncode::textValue(url).str(), appOrder(Value("wx"), o, idfa()),
        [success, failed](const Value& reply) {
            // A body that is no dictionary, or an empty one, has no status or message to read, so
            // it is reported with the transport text. Returning here keeps failed from running
            // twice.
            if (!reply.isDictionary() || reply.count() == 0) {
                if (failed) failed(kServerError);
                return;
            }
            int64_t code = status(reply, "code");
            if (code == 1) {
                auto notify = make<NotifyServer>();
                // The "data" value itself is the URL, so the model is filled by hand and not
                // parsed from the reply.
                notify->setUrl(reply["data"]);
                if (success) success(notify);
            } else if (failed) {
                // The same "11" convention as above, but this route keeps its status under "code"
                // and its message under "msg".
                failed(code == 11 ? Value("11") : reply["msg"]);
            }
        },
        fails1(failed, kServerError));
}

void doPtbPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& sb, const Value&, const Value& discount,
    const Value& roleId, const Value& serverId, const Value& productName, const Value& productDesc,
    const Value& cpExtend, Success<PtbPay> success, Failed2 failed) {
    // The order number argument is unnamed and its slot stays empty, as balanceOrder would not
    // send it.
    Order o{money, realMoney, cid, sb, Value(), discount, roleId, serverId, productName, productDesc, cpExtend};
    balancePay<PtbPay>(ZQRouteTable::kPtbPay, "ptb", o, std::move(success), std::move(failed));
}

void doDjqPayWithMoneyRealMoneyCidSbDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& sb, const Value& discount,
    const Value& roleId, const Value& serverId, const Value& productName, const Value& productDesc,
    const Value& cpExtend, Success<DiscountPayWay> success, Failed2 failed) {
    // Value() fills the order number slot; without it, discount and everything after it would move
    // up one position.
    Order o{money, realMoney, cid, sb, Value(), discount, roleId, serverId, productName, productDesc, cpExtend};
    balancePay<DiscountPayWay>(ZQRouteTable::kDjqPay, "djq", o, std::move(success), std::move(failed));
}

void doStarsPayWithMoneyRealMoneyCidSbDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& sb, const Value& discount,
    const Value& roleId, const Value& serverId, const Value& productName, const Value& productDesc,
    const Value& cpExtend, Success<DiscountPayWay> success, Failed2 failed) {
    Order o{money, realMoney, cid, sb, Value(), discount, roleId, serverId, productName, productDesc, cpExtend};
    // Shares the result model with the coupon payment; route and way text are what differ.
    balancePay<DiscountPayWay>(ZQRouteTable::kStarPay, "xb", o, std::move(success), std::move(failed));
}

void doBuyWalletWithMoneyTypeSuccessFailed(const Value& money, const Value& type, Success<AmbrepayInfo> success,
                                           Failed1 failed) {
    // The caller's type becomes the "z" field, where the two coin purchases below send a fixed
    // way.
    post(
        ZQRouteTable::entry(ZQRouteTable::kWalletBuy), creditPurchase(type, money),
        [success, failed](const Value& reply) {
            if (status(reply, "z") == 1) {
                auto info = make<AmbrepayInfo>();
                // The string to sign with arrives under "c" and is set directly, unlike the coin
                // purchase below, which lets the model parse the reply.
                info->setSignStr(reply["c"]);
                if (success) success(info);
            } else if (failed) {
                failed(reply["b"]);
            }
        },
        fails1(failed, kServerError));
}

void doBuyPtbByAmbrepayWithMoneySuccessFailed(const Value& money, Success<AmbrepayInfo> success, Failed1 failed) {
    post(
        ZQRouteTable::entry(ZQRouteTable::kBuyPtbByAmbrepay), creditPurchase(Value("amb"), money),
        [success, failed](const Value& reply) {
            if (status(reply, "z") == 1) {
                if (success) success(AmbrepayInfo::responseWithDic(reply));
            } else if (failed) {
                failed(reply["b"]);
            }
        },
        fails1(failed, kServerError));
}

void doBuyPtbByWxWithMoneySuccessFailed(const Value& money, Success<NotifyServer> success, Failed1 failed) {
    post(
        ZQRouteTable::entry(ZQRouteTable::kBuyPtbByWx), creditPurchase(Value("wx"), money),
        [success, failed](const Value& reply) {
            if (status(reply, "z") == 1) {
                auto notify = make<NotifyServer>();
                // The URL is under "c" and the message under "b". The same "b" is the failure text
                // when the status isn't 1.
                notify->setUrl(reply["c"]);
                notify->setMessge(reply["b"]);
                if (success) success(notify);
            } else if (failed) {
                failed(reply["b"]);
            }
        },
        fails1(failed, kServerError));
}

void doGetSdkInfoFailed(RawSuccess success, Failed1 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    // The version sent is the route table's, not the one ShareVale holds.
    p.add("z", vale->appID()).add("x", Value("ios")).add("v", Value(ZQRouteTable::version()));
    p.add("g", vale->gameID()).add("f", vale->chanelid());
    post(
        ZQRouteTable::entry(ZQRouteTable::kSdkInfo), p,
        [success](const Value& reply) {
            // Hands over the raw "data" value without building a model, so the caller has to know
            // its layout.
            if (status(reply, "code") == 1 && success) success(reply["data"]);
        },
        fails1(failed, kServerError));
}

void doH5PayWithMoneyRealMoneyCidOrderNumberDiscountPayTypeRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& orderNumber, const Value& discount,
    const Value& payType, const Value& roleId, const Value& serverId, const Value& productName,
    const Value& productDesc, const Value& cpExtend, Success<NotifyServer> success, Failed1 failed) {
    // The empty fourth slot is sb, which this call has no argument for, so no "sb" is posted. The
    // order number follows in the fifth slot and goes out as "x".
    Order o{money,  realMoney, cid,         Value(),     orderNumber, discount,
            roleId, serverId,  productName, productDesc, cpExtend};
    // payType becomes "z", so one route serves different ways of paying.
    Params p = appOrder(payType, o, idfa());
    post(
        ZQRouteTable::entry(ZQRouteTable::kH5Pay), p,
        [success, failed](const Value& reply) {
            int64_t z = status(reply, "z");
            if (z == 1) {
                auto notify = make<NotifyServer>();
                notify->setUrl(reply["c"]);
                notify->setMessge(reply["b"]);
                if (success) success(notify);
            } else if (failed) {
                // Keeps the "11" convention of the app payments, so callers can handle that status
                // alike.
                failed(z == 11 ? Value("11") : reply["b"]);
            }
        },
        fails1(failed, kServerError));
}

void GetMyPtbMoneyWithsuccessFailed(Success<GetMyPtbResult> success, Failed1 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    // Both values come from ShareVale; the balance asked for is that of the stored user.
    p.field("z", vale->appID()).field("b", vale->userName());
    postFull(
        ZQRouteTable::kGetTTB, p,
        [success, failed](const Value& reply) {
            if (statusIsOneText(reply, "z")) {
                if (success) success(GetMyPtbResult::responseWithDic(reply));
            } else if (failed) {
                failed(reply["c"]);
            }
        },
        fails1(failed, kCannotConnect));
}

void GetMyDiscountMoneyWithsuccessFailed(Success<GetMyDiscountResult> success, Failed1 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    // Adds the game to the two fields of the coin query, so this balance is asked for per game.
    p.field("z", vale->appID()).field("b", vale->userName()).field("c", vale->gameID());
    postFull(
        ZQRouteTable::kGetDJQ, p,
        [success, failed](const Value& reply) {
            if (statusIsOneText(reply, "z")) {
                if (success) success(GetMyDiscountResult::responseWithDic(reply));
            } else if (failed) {
                failed(reply["c"]);
            }
        },
        fails1(failed, kCannotConnect));
}

void payRecordsWithStatusPageSuccessFailed(const Value& statusValue, const Value& page, Success<OrderRecords> success,
                                           Failed1 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    // The letters are assigned differently from the balance queries: "z" is the user name here and
    // "b" the app, the reverse of the calls above. Status filter and page are passed on as the
    // caller gave them.
    p.field("z", vale->userName()).field("b", vale->appID()).field("c", statusValue).field("d", page);
    postFull(
        ZQRouteTable::kPayRecords, p,
        [success, failed](const Value& reply) {
            if (statusIsOneText(reply, "code")) {
                if (success) success(OrderRecords::responseWithDic(reply));
            } else if (failed) {
                failed(reply["msg"]);
            }
        },
        fails1(failed, kCannotConnect));
}

void getGameDetailInfosuccessFailed(RawSuccess success, Failed1 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    p.field("z", vale->appID()).field("b", vale->gameID());
    // Calls the client directly because the route is given as text, while postFull takes an index
    // into the table.
    NetWorkManager::sharedInstance()->POSTParametersSuccessFailure(
        ZQRouteTable::urlFor("d"), p.value(),
        [success, failed](const Value& reply) {
            if (statusIsOneText(reply, "code")) {
                if (success) success(reply["data"]);
            } else if (failed) {
                failed(reply["msg"]);
            }
        },
        fails1(failed, kCannotConnect));
}

// Fetches a list of entries and passes on part of one. With data [{z: 1, d: A}, {z: 2, d: B}],
// success gets B.
void GetPayWayssuccessFailed(RawSuccess success, Failed1 failed) {
    auto vale = ShareVale::sharedInstance();
    Params p;
    p.field("z", vale->appID()).field("b", vale->gameID()).field("h", idfa()).field("os", Value("ios"));
    postFull(
        ZQRouteTable::kPayWays, p,
        [success, failed](const Value& reply) {
            if (!statusIsOneText(reply, "code")) {
                if (failed) failed(reply["msg"]);
                return;
            }
            Value ways = reply["data"];
            for (const Value& item : ways.items()) {
                // The entry's "z" is read as an integer, although the reply's own "code" was
                // compared as text. The first match ends the search, so success can't run twice if
                // a later entry also has 2.
                if (item["z"].integerValue() == 2) {
                    if (success) success(item["d"]);
                    return;
                }
            }
        },
        fails1(failed, kCannotConnect));
}

void getGiffCodeForInfoidSuccessFailed(const Value&, RawSuccess, Failed1) {}
void GetGamePresentHtmlsuccessFailed(RawSuccess, Failed1) {}

}  // namespace NSObject_ZQPayAPI
