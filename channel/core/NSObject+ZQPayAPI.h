// NSObject(ZQPayAPI): the channel's payment calls: orders for a game
// purchase by wallet, Ambrepay app, WeChat, platform coins, coupon or star
// coins; wallet credit and platform-coin purchases; the SDK information.
//
// Every call posts through the coded client. Order texts are sent as given;
// absent values are left out except in the field calls (12 to 16), which
// send "" for them. The code "11" (free payment) reaches the failure callback
// as the text "11". Transport failures give "服务器错误" (with "501" where a
// code is passed) or, for calls 12 to 16, "无法连接服务器". Replies are
// logged by their status keys only; signed orders and tokens never.
//
// Threads: call on the main thread; callbacks run on the main queue.
#pragma once

#include <functional>
#include <memory>

#include "channel/core/ZQBaseResponse.h"

namespace NSObject_ZQPayAPI {

using Failed1 = std::function<void(const Value& message)>;
using Failed2 = std::function<void(const Value& message, const Value& code)>;
template <class T>
using Success = std::function<void(const std::shared_ptr<T>& result)>;
using RawSuccess = std::function<void(const Value& value)>;

// 1. "TtbpayBillionv2/wallet"; the order number is not sent.
void doWalletPayWithMoneyRealMoneyCidOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& orderNumber, const Value& discount,
    const Value& roleId, const Value& serverId, const Value& productName, const Value& productDesc,
    const Value& cpExtend, Success<DiscountPayWay> success, Failed1 failed);
// 2. to `url` ("AmbrepayappBillion/apppay" or "AmbrepayappotherBillion/apppay").
void doAmbrepayAppPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendUrlSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& sb, const Value& orderNumber,
    const Value& discount, const Value& roleId, const Value& serverId, const Value& productName,
    const Value& productDesc, const Value& cpExtend, const Value& url, Success<AmbrepayInfo> success, Failed1 failed);
// 3. to `url` ("Wxh5Billion/h5pay" or "Wxh5otherBillion/h5pay").
void doWxPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendUrlSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& sb, const Value& orderNumber,
    const Value& discount, const Value& roleId, const Value& serverId, const Value& productName,
    const Value& productDesc, const Value& cpExtend, const Value& url, Success<NotifyServer> success, Failed1 failed);
// 4. "TtbpayBillion/ttbnew"; the order number is not sent.
void doPtbPayWithMoneyRealMoneyCidSbOrderNumberDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& sb, const Value& orderNumber,
    const Value& discount, const Value& roleId, const Value& serverId, const Value& productName,
    const Value& productDesc, const Value& cpExtend, Success<PtbPay> success, Failed2 failed);
// 5. "TtbpayBillion/djqpay".
void doDjqPayWithMoneyRealMoneyCidSbDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& sb, const Value& discount,
    const Value& roleId, const Value& serverId, const Value& productName, const Value& productDesc,
    const Value& cpExtend, Success<DiscountPayWay> success, Failed2 failed);
// 6. "TtbpayBillion/starcoinpay".
void doStarsPayWithMoneyRealMoneyCidSbDiscountRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& sb, const Value& discount,
    const Value& roleId, const Value& serverId, const Value& productName, const Value& productDesc,
    const Value& cpExtend, Success<DiscountPayWay> success, Failed2 failed);
// 7. "Wallet/pay": type "amb" or "wx"; success carries only signStr.
void doBuyWalletWithMoneyTypeSuccessFailed(const Value& money, const Value& type, Success<AmbrepayInfo> success,
                                           Failed1 failed);
// 8. "Ambrepay/ambrepay".
void doBuyPtbByAmbrepayWithMoneySuccessFailed(const Value& money, Success<AmbrepayInfo> success, Failed1 failed);
// 9. "Wxh5ptb/wxpay".
void doBuyPtbByWxWithMoneySuccessFailed(const Value& money, Success<NotifyServer> success, Failed1 failed);
// 10. "Service/getkefu": success gets the reply's "data"; a "code" other than
// 1 calls nothing.
void doGetSdkInfoFailed(RawSuccess success, Failed1 failed);
// 11. "H5pay/pay".
void doH5PayWithMoneyRealMoneyCidOrderNumberDiscountPayTypeRoleIdServerIdProductNameProductDescCpExtendSuccessFailed(
    const Value& money, const Value& realMoney, const Value& cid, const Value& orderNumber, const Value& discount,
    const Value& payType, const Value& roleId, const Value& serverId, const Value& productName,
    const Value& productDesc, const Value& cpExtend, Success<NotifyServer> success, Failed1 failed);
// 12 to 16: field parameters, status compared with the text "1".
void GetMyPtbMoneyWithsuccessFailed(Success<GetMyPtbResult> success, Failed1 failed);
void GetMyDiscountMoneyWithsuccessFailed(Success<GetMyDiscountResult> success, Failed1 failed);
void payRecordsWithStatusPageSuccessFailed(const Value& status, const Value& page, Success<OrderRecords> success,
                                           Failed1 failed);
void getGameDetailInfosuccessFailed(RawSuccess success, Failed1 failed);
// Calls success with "d" of the first pay way whose "z" is 2; nothing when none.
void GetPayWayssuccessFailed(RawSuccess success, Failed1 failed);
// 17. Do nothing.
void getGiffCodeForInfoidSuccessFailed(const Value& infoId, RawSuccess success, Failed1 failed);
void GetGamePresentHtmlsuccessFailed(RawSuccess success, Failed1 failed);

// The reply's status keys only, for the log.
Value statusKeysOf(const Value& reply);

}  // namespace NSObject_ZQPayAPI
