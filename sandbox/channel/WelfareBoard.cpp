#include "sandbox/channel/WelfareBoard.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace sandbox::channel {

namespace {

Json str(const std::string& s) { return Json::string(s); }
Json num(long long n) { return Json::number(n); }

// The keys every request must carry; "xiaohao_id" is optional where listed.
struct Keys {
    std::set<std::string> required;
    bool optionalSubAccount = false;
};

const std::map<std::string, std::vector<Keys>>& keysByRoute() {
    static const std::map<std::string, std::vector<Keys>>& table = *new std::map<std::string, std::vector<Keys>>{
        {"Sdkdetail1/card", {{{"appid", "gid", "username", "lx"}, true}}},
        {"Card1/receive", {{{"cardid", "username"}, true}}},
        {"Server/lists2", {{{"gid", "pagecode"}}}},
        {"Sdkdetail/gameActivity", {{{"username", "gid", "cpsId", "appid", "type", "pagecode"}}}},
        {"Sdkdetail/fuli", {{{"username", "gid", "cpsId", "appid"}}}},
        {"Sdkdetailxiaov2/couponlists", {{{"username", "type", "cpsId", "gid"}, true}}},
        {"Sdkhomexiao/mycoupon", {{{"username", "gid", "cpsId", "appid", "status", "pagecode"}, true}}},
        {"Sdkdetailxiao/record", {{{"username", "cid", "gid"}}}},
        {"Sdkdetailxiao/allRecord", {{{"username", "cid", "gid"}}, {{"username", "gid"}}}},
        // The coupon centre's claim, and the picker's (which also sends "gid" for all coupons).
        {"Sdkdetailxiaov2/getcoupon", {{{"cid", "username"}, true}}},
        {"Sdkdetailxiaov2/getcouponall", {{{"gid", "username"}, true}, {{"cid", "gid", "username", "xiaohao_id"}}}},
    };
    return table;
}

std::string param(const ChannelRequest& r, const std::string& key) {
    auto it = r.params.find(key);
    return it == r.params.end() ? std::string() : it->second;
}

ChannelReply answer(bool coded, long long a, const std::string& b, std::optional<Json> c = std::nullopt) {
    std::vector<std::pair<std::string, Json>> members = {{"a", num(a)}, {"b", str(b)}};
    if (c) members.emplace_back("c", std::move(*c));
    Json json = Json::object(std::move(members));
    return coded ? ChannelReply::coded(std::move(json)) : ChannelReply::plain(std::move(json));
}

long long pageOf(const ChannelRequest& r) { return std::atoll(param(r, "pagecode").c_str()); }

}  // namespace

WelfareBoard::WelfareBoard() {
    gifts = {{"101", "新手礼包", "金币×1000、体力×50", "2027-01-31", "进入游戏后在设置-兑换码中使用"},
             {"102", "VIP专属礼包", "钻石×200、高级宝箱×1", "2027-02-28", "仅限VIP3以上角色使用"},
             {"103", "节日礼包", "限定头像框×1", "2027-03-31", "每个角色限用一次"}};
    coupons = {
        {1, "10", "100", "充值满100元可用"}, {2, "30", "300", "充值满300元可用"}, {3, "5", "30", "任意充值可用"}};
    usedCoupons = {{11, "8", "50", "充值满50元可用", 0}};
    unusableCoupons = {{12, "20", "200", "充值满200元可用", 0}, {13, "50", "500", "充值满500元可用", 0}};
}

bool WelfareBoard::handles(const std::string& route) { return keysByRoute().count(route) > 0; }

std::string WelfareBoard::keyProblem(const ChannelRequest& r) {
    std::set<std::string> got;
    for (const auto& [k, v] : r.params) got.insert(k);
    for (const auto& keys : keysByRoute().at(r.route)) {
        std::set<std::string> expected = keys.required;
        if (keys.optionalSubAccount && got.count("xiaohao_id")) expected.insert("xiaohao_id");
        if (got == expected) return "";
    }
    std::string list;
    for (const auto& k : got) list += (list.empty() ? "" : ",") + k;
    return "keys " + list + " are not the route's";
}

std::string WelfareBoard::giftCode(const std::string& user, const std::string& xiaohao,
                                   const std::string& giftId) const {
    auto holder = received_.find({user, xiaohao});
    if (holder == received_.end()) return "";
    auto code = holder->second.find(giftId);
    return code == holder->second.end() ? "" : code->second;
}

bool WelfareBoard::couponClaimed(const std::string& user, const std::string& xiaohao, long long cid) const {
    auto holder = claimed_.find({user, xiaohao});
    return holder != claimed_.end() && holder->second.count(cid) > 0;
}

ChannelReply WelfareBoard::reply(const ChannelRequest& r, const std::string& baseURL,
                                 const std::vector<SubAccount>& subAccounts) {
    const std::string user = param(r, "username"), xiaohao = param(r, "xiaohao_id");
    const Holder holder{user, xiaohao};
    if (r.route == "Sdkdetail1/card") {
        const bool receivedOnly = param(r, "lx") == "1";
        Json list = Json::array();
        for (const auto& gift : gifts) {
            const std::string code = giftCode(user, xiaohao, gift.id);
            if (receivedOnly && code.empty()) continue;
            Json row = Json::object({{"id", str(gift.id)}, {"name", str(gift.name)}});
            if (code.empty()) {
                row.set("status", num(0));
                row.set("excerpt", str(gift.excerpt));
                row.set("end_time", str(gift.endTime));
            } else {
                row.set("status", num(1));
                row.set("code", str(code));
                row.set("card_context", str(gift.context));
            }
            list.items.push_back(std::move(row));
        }
        return ChannelReply::plain(std::move(list));
    }
    if (r.route == "Card1/receive") {
        const std::string id = param(r, "cardid");
        if (std::none_of(gifts.begin(), gifts.end(), [&](const Gift& g) { return g.id == id; }))
            return answer(true, 0, "礼包不存在");
        if (!giftCode(user, xiaohao, id).empty()) return answer(true, 0, "您已领取过该礼包");
        received_[holder][id] = "GIFT" + id + "X" + (xiaohao.empty() ? "0" : xiaohao);
        return answer(true, 1, "领取成功");
    }
    if (r.route == "Server/lists2") {
        const long long asked = pageOf(r);
        const long long pages = (kServers + kServersPerPage - 1) / kServersPerPage;
        Json list = Json::array();
        for (long long i = (asked - 1) * kServersPerPage + 1;
             asked >= 1 && i <= std::min(kServers, asked * kServersPerPage); ++i)
            list.items.push_back(Json::object({{"servername", str("S" + std::to_string(i) + "区 星辰")},
                                               {"day", str("12-" + std::to_string(10 + i))},
                                               {"hour", str(std::to_string(8 + i) + ":00")},
                                               {"status", num(i <= 3 ? 1 : 0)}}));
        return ChannelReply::plain(Json::object({{"auto", num(serversAuto ? 1 : 0)},
                                                 {"lists", std::move(list)},
                                                 {"now_page", num(asked)},
                                                 {"total_page", num(pages)}}));
    }
    if (r.route == "Sdkdetail/gameActivity") {
        static const char* const colours[] = {"#FF6A00", "#2DB7F5", "12345G"};
        static const char* const flags[] = {"热门", "新服", "限时"};
        const long long asked = pageOf(r);
        const long long pages = std::max<long long>(1, (activityCount + kActivitiesPerPage - 1) / kActivitiesPerPage);
        Json list = Json::array();
        for (long long i = (asked - 1) * kActivitiesPerPage + 1;
             asked >= 1 && i <= std::min(activityCount, asked * kActivitiesPerPage); ++i) {
            std::string title = "活动" + std::to_string(i) + "：充值返利";
            if (i % 2 == 0)
                title +=
                    "，活动期间单笔充值满足条件即可获得额外返利与限定道具，多充多得，"
                    "每个角色每日限领一次，详情请见活动页面说明";
            list.items.push_back(
                Json::object({{"flag", str(flags[(i - 1) % 3])},
                              {"flag_color", str(colours[(i - 1) % 3])},
                              {"post_title", str(title)},
                              {"post_date", str("2026-12-" + std::to_string(10 + i))},
                              {"pic1", str(baseURL + "/headimage/activity" + std::to_string(i) + ".png")},
                              {"openurl", str(baseURL + "/dazidid/welcome/box?ag=" + std::to_string(i))}}));
        }
        return ChannelReply::plain(Json::object(
            {{"a", num(1)}, {"lists", std::move(list)}, {"now_page", num(asked)}, {"total_page", num(pages)}}));
    }
    if (r.route == "Sdkdetail/fuli") {
        Json vip = Json::array();
        for (long long level = 1; level <= vipLevels; ++level)
            vip.items.push_back(Json::object(
                {{"item1", str("VIP" + std::to_string(level))}, {"item2", str(std::to_string(level * 100) + "元")}}));
        return answer(
            false, 1, "获取成功",
            Json::object({{"fanli", str(fanli)}, {"vipList", std::move(vip)}, {"box_content", str(boxContent)}}));
    }
    auto couponRow = [&](const Coupon& c) {
        return Json::object({{"gamename", str("星辰之旅")},
                             {"time", str("2026-12-01至2027-01-31")},
                             {"cid", num(c.cid)},
                             {"coupon_money", str(c.money)},
                             {"pay_money", str(c.payMoney)},
                             {"is_get", str(couponClaimed(user, xiaohao, c.cid) ? "1" : "0")},
                             {"end_time", str("2027-01-31")},
                             {"condition", str(c.condition)},
                             {"remain_counts", num(c.remain)}});
    };
    if (r.route == "Sdkdetailxiaov2/couponlists") {
        Json list = Json::array();
        for (const auto& c : coupons) list.items.push_back(couponRow(c));
        return answer(false, 1, "获取成功", Json::object({{"data", std::move(list)}}));
    }
    if (r.route == "Sdkhomexiao/mycoupon") {
        // Status "1": the claimed ones; "2" the used, "0" the unusable.
        const std::string status = param(r, "status");
        std::vector<const Coupon*> held;
        if (status == "1") {
            for (const auto& c : coupons)
                if (couponClaimed(user, xiaohao, c.cid)) held.push_back(&c);
        } else if (status == "2" || status == "0") {
            for (const auto& c : status == "2" ? usedCoupons : unusableCoupons) held.push_back(&c);
        }
        const long long per = std::max<long long>(1, myCouponsPerPage), asked = pageOf(r);
        const long long pages = std::max<long long>(1, (static_cast<long long>(held.size()) + per - 1) / per);
        Json list = Json::array();
        for (long long i = (asked - 1) * per; asked >= 1 && i < std::min<long long>(held.size(), asked * per); ++i)
            list.items.push_back(couponRow(*held[static_cast<size_t>(i)]));
        return ChannelReply::plain(
            Json::object({{"lists", std::move(list)}, {"now_page", num(asked)}, {"total_page", num(pages)}}));
    }
    if (r.route == "Sdkdetailxiao/record" || r.route == "Sdkdetailxiao/allRecord") {
        const long long cid = std::atoll(param(r, "cid").c_str());
        Json list = Json::array();
        for (const auto& sub : subAccounts) {
            const std::string id = std::to_string(sub.id);
            bool got = false;
            if (cid != 0) got = couponClaimed(user, id, cid);
            else
                got = std::all_of(coupons.begin(), coupons.end(),
                                  [&](const Coupon& c) { return couponClaimed(user, id, c.cid); });
            list.items.push_back(Json::object(
                {{"id", str(id)}, {"nickname", str(sub.nickname)}, {"status", str(got ? "已领" : "未领")}}));
        }
        return answer(false, 1, "获取成功", std::move(list));
    }
    // The claims.
    if (r.route == "Sdkdetailxiaov2/getcoupon") {
        const long long cid = std::atoll(param(r, "cid").c_str());
        auto coupon = std::find_if(coupons.begin(), coupons.end(), [&](const Coupon& c) { return c.cid == cid; });
        if (coupon == coupons.end()) return answer(true, 0, "抵扣券不存在");
        if (xiaohao.empty()) return answer(true, 0, "请先选择小号");
        if (!claimed_[holder].insert(cid).second) return answer(true, 0, "您已领取过该抵扣券");
        --coupon->remain;
        return answer(true, 1, "领取成功");
    }
    // Sdkdetailxiaov2/getcouponall
    if (xiaohao.empty()) return answer(true, 0, "请先选择小号");
    bool any = false;
    for (auto& c : coupons)
        if (claimed_[holder].insert(c.cid).second) {
            --c.remain;
            any = true;
        }
    return any ? answer(true, 1, "领取成功") : answer(true, 0, "暂无可领取的抵扣券");
}

}  // namespace sandbox::channel
