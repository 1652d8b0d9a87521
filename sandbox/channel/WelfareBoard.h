// WelfareBoard: the welfare and coupon routes of the fake channel API, kept
// in memory for the ChannelServer that owns it:
//   Sdkdetail1/card        the game's gift packs for a sub-account, a bare
//                          array; "lx" 0 lists every pack, 1 the received ones.
//   Card1/receive          (coded) hands a pack's code to the sub-account
//                          ("a" 1 "领取成功"); a second time "a" 0.
//   Server/lists2          server openings, kServersPerPage a page, "auto" as set.
//   Sdkdetail/gameActivity the game's activities (activityCount of them,
//                          kActivitiesPerPage a page; long and short titles,
//                          flag colours, one of them no valid hex colour).
//   Sdkdetail/fuli         the rebate text, vipLevels VIP rows, the welfare text.
//   Sdkdetailxiaov2/couponlists, Sdkhomexiao/mycoupon, Sdkdetailxiao/record,
//   Sdkdetailxiao/allRecord, Sdkdetailxiaov2/getcoupon(all) (coded): the
//                          game's coupons; a claim marks a coupon claimed for
//                          the sub-account ("is_get" "1" in its lists, and in
//                          its own coupons under status "1"); the used
//                          (status "2") and unusable ("0") ones are the same
//                          for everyone; own coupons come myCouponsPerPage a
//                          page.
// Every request must carry exactly its route's keys; "xiaohao_id" may be left
// out (no sub-account chosen), and may come as a number on coded routes.
//
// Not thread-safe: the owner calls it under its lock.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/channel/ChannelServer.h"

namespace sandbox::channel {

class WelfareBoard {
public:
    static constexpr long long kServers = 8, kServersPerPage = 5, kActivitiesPerPage = 3;

    struct Gift {
        std::string id, name, excerpt, endTime, context;
    };
    struct Coupon {
        long long cid = 0;
        std::string money, payMoney, condition;
        long long remain = 10;
    };

    // State the tests change.
    std::vector<Gift> gifts;
    std::vector<Coupon> coupons, usedCoupons, unusableCoupons;
    long long myCouponsPerPage = 10;
    bool serversAuto = true;
    long long activityCount = 4;
    long long vipLevels = 5;
    std::string fanli = "单日充值满100元返利10%，联系客服申请。";
    std::string boxContent = "  1. 每日登录领取福利\n2. 首充双倍\n3. 周末活动双倍经验\n4. 月卡额外返利  \n";

    WelfareBoard();
    static bool handles(const std::string& route);
    // Empty when the request carries exactly its route's keys, else why not.
    static std::string keyProblem(const ChannelRequest& request);
    // `baseURL`: the fake's own address (activity pages and pictures);
    // `subAccounts`: the user's sub-accounts (the coupon records).
    ChannelReply reply(const ChannelRequest& request, const std::string& baseURL,
                       const std::vector<SubAccount>& subAccounts);

    // The gift code handed to a sub-account ("" while not received).
    std::string giftCode(const std::string& user, const std::string& xiaohao, const std::string& giftId) const;
    bool couponClaimed(const std::string& user, const std::string& xiaohao, long long cid) const;
    // The coupon claimed for the sub-account without a request (a test's arrangement).
    void markClaimed(const std::string& user, const std::string& xiaohao, long long cid) {
        claimed_[{user, xiaohao}].insert(cid);
    }

private:
    using Holder = std::pair<std::string, std::string>;              // user, sub-account
    std::map<Holder, std::map<std::string, std::string>> received_;  // gift id -> code
    std::map<Holder, std::set<long long>> claimed_;
};

}  // namespace sandbox::channel
