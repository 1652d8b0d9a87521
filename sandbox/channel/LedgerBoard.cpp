/*
 * Answers bill and booking lists with rows computed from their number on each request, so reply is
 * const and stores nothing. sourcesOf decides the kind of route: one with sources is a bill route,
 * and handles, keyProblem and reply rest on that. reply checks the user, then the page, then for
 * bills the filter, and stops at the first refusal. It then collects the matching entries, counts
 * the pages from them and cuts out the one asked for.
 */
#include "sandbox/channel/LedgerBoard.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace sandbox::channel {

namespace {

Json ledgerText(const std::string& s) { return Json::string(s); }
Json ledgerNumber(long long n) { return Json::number(n); }

std::string ledgerParam(const ChannelRequest& r, const std::string& key) {
    auto it = r.params.find(key);
    return it == r.params.end() ? std::string() : it->second;
}

// The source table doubles as the list of bill routes, so a route added there is accepted by
// handles and gets the bill keys without further changes.
bool isBillRoute(const std::string& route) { return !LedgerBoard::sourcesOf(route).empty(); }
bool isBookingRoute(const std::string& route) {
    return route == "Sdkhome/bookinglist" || route == "Sdkhome/mybookinglist";
}

// A whole number of 1 or more, else 0.
long long pageNumber(const std::string& text) {
    // Only plain digits pass, so "+1", " 1" and "1.5" give 0, while "007" gives 7. The limit of
    // six characters caps the result at 999999, which keeps the page arithmetic in reply small.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::atoll(text.c_str());
}

ChannelReply refusal(const std::string& why) {
    return ChannelReply::plain(Json::object({{"a", ledgerNumber(0)}, {"b", ledgerText(why)}}));
}

}  // namespace

// The order within a list is part of the interface: "screen" picks a source by its position,
// counted from 1. An unknown route gives an empty list rather than an error.
std::vector<std::string> LedgerBoard::sourcesOf(const std::string& route) {
    static const std::map<std::string, std::vector<std::string>>& table =
        *new std::map<std::string, std::vector<std::string>>{
            {"Userexpand/getptblog", {"平台币充值"}},
            {"Userexpand/payptblog", {"游戏消费"}},
            {"Sdkhome/getdjqlog", {"后台代充", "金币兑换", "渠道代充"}},
            {"Sdkhome/paydjqlog", {"游戏充值", "代理撤回"}},
            {"Sdkhome/getstarcoinlog", {"后台发放", "金币兑换"}},
            {"Sdkhome/paystarcoinlog", {"游戏充值"}},
        };
    auto it = table.find(route);
    return it == table.end() ? std::vector<std::string>{} : it->second;
}

bool LedgerBoard::handles(const std::string& route) { return isBillRoute(route) || isBookingRoute(route); }

std::string LedgerBoard::keyProblem(const ChannelRequest& r) {
    // A route that is not a bill route is held to the booking keys, whatever it is, so handles has
    // to be asked first.
    const std::set<std::string> expected =
        isBillRoute(r.route) ? std::set<std::string>{"username", "appid", "type", "screen", "pagecode"}
                             : std::set<std::string>{"username", "type", "cpsId", "pagecode"};
    std::set<std::string> got;
    for (const auto& [k, v] : r.params) got.insert(k);
    if (got == expected) return "";
    std::string list;
    // The set is sorted, so the keys are named in alphabetical order, not in the order sent.
    for (const auto& k : got) list += (list.empty() ? "" : ",") + k;
    return "keys " + list + " are not the route's";
}

ChannelReply LedgerBoard::reply(const ChannelRequest& r, bool known, const std::string& baseURL) const {
    if (!known) return refusal("用户不存在");
    const long long asked = pageNumber(ledgerParam(r, "pagecode"));
    if (asked < 1) return refusal("页码错误");
    // A page size below 1 would make the divisions below fail or the ranges run backwards.
    const long long size = std::max(1LL, pageSize);
    if (isBillRoute(r.route)) {
        const auto sources = sourcesOf(r.route);
        const std::string screenText = ledgerParam(r, "screen");
        // pageNumber returns 0 for bad text, yet "0" is a valid filter meaning no filter.
        // Comparing the text itself tells them apart, here and in the refusal that follows; "00"
        // is refused.
        const long long screen = screenText == "0" ? 0 : pageNumber(screenText);
        if (screen == 0 && screenText != "0") return refusal("筛选错误");
        // Read from the route name: "Userexpand/getptblog" is income, "Userexpand/payptblog" is
        // not. It affects only the remark, where spending has a dot before the number.
        const bool income = r.route.find("/get") != std::string::npos;
        std::vector<Json> all;
        for (long long id = kBills; id >= 1; --id) {  // the newest first
            // Deals the sources out in turn, counted from 1 to match "screen": with three sources,
            // bill 5 gets (5 - 1) % 3 + 1 = 2.
            const long long source = (id - 1) % static_cast<long long>(sources.size()) + 1;
            // A filter beyond the last source is not refused; it matches no bill, and the answer
            // is an empty list with 0 pages.
            if (screen != 0 && source != screen) continue;
            // Amounts are multiples of 1.50, so the cents are 0 or 50 and one decimal is enough:
            // bill 3 is 450 cents, shown as "4.5", and bill 2 is 300, shown as "3".
            const long long cents = id * 150;
            std::string money =
                std::to_string(cents / 100) + (cents % 100 ? "." + std::to_string(cents % 100 / 10) : "");
            // The id is also the day of the month, padded to two digits, so the date is a real one
            // only for ids up to 30.
            all.push_back(Json::object(
                {{"time", ledgerText("2026-11-" + std::string(id < 10 ? "0" : "") + std::to_string(id) + " 09:30")},
                 {"remark",
                  ledgerText(sources[static_cast<size_t>(source - 1)] + (income ? "" : "·") + std::to_string(id))},
                 {"money", ledgerText(money)}}));
        }
        // Counted after filtering, so "total_page" fits the chosen source. Unlike the comment
        // lists, nothing raises it to 1.
        const long long total = (static_cast<long long>(all.size()) + size - 1) / size;
        std::vector<Json> rows;
        // Pages count from 1 and indexes from 0: page 2 at size 10 starts at index 10. Past the
        // last page the loop does not run, and the reply is still a success with no rows.
        for (long long i = (asked - 1) * size; i < std::min<long long>(all.size(), asked * size); ++i)
            rows.push_back(all[static_cast<size_t>(i)]);
        return ChannelReply::plain(Json::object({{"a", ledgerNumber(1)},
                                                 {"b", ledgerText("获取成功")},
                                                 {"c", Json::object({{"lists", Json::array(std::move(rows))},
                                                                     {"now_page", ledgerNumber(asked)},
                                                                     {"total_page", ledgerNumber(total)}})}}));
    }
    const bool mine = r.route == "Sdkhome/mybookinglist";
    std::vector<long long> ids;
    // The user's own list is a fixed third of the games, 1, 4, 7 and so on, the same for any known
    // user.
    for (long long id = 1; id <= kGames; ++id)
        if (!mine || id % 3 == 1) ids.push_back(id);
    const long long total = (static_cast<long long>(ids.size()) + size - 1) / size;
    // Must hold at least five entries, since the tag loop below takes up to id % 6 of them from
    // the front: game 4 gets four tags, game 6 none.
    static const char* const kTags[] = {"首充送VIP", "每日礼包", "月卡返利", "满级福利", "新手礼包"};
    std::vector<Json> games;
    for (long long i = (asked - 1) * size; i < std::min<long long>(ids.size(), asked * size); ++i) {
        const long long id = ids[static_cast<size_t>(i)];
        std::vector<Json> tags;
        for (long long t = 0; t < id % 6; ++t) tags.push_back(ledgerText(kTags[t]));
        // The discount is empty for multiples of 3; otherwise id % 9 + 1 is a single digit, so
        // game 4 shows 0.5 and game 8 shows 0.9.
        games.push_back(
            Json::object({{"id", ledgerNumber(id)},
                          {"pic1", ledgerText(baseURL + "/headimage/game" + std::to_string(id) + ".png")},
                          {"gamename", ledgerText("预约游戏" + std::to_string(id))},
                          {"welfare", ledgerText("上线送648")},
                          {"gamesize", ledgerText(std::to_string(id * 100) + "M")},
                          {"downloadnum", ledgerNumber(id * 1000)},
                          {"fuli", Json::array(std::move(tags))},
                          {"box_discount", ledgerText(id % 3 == 0 ? "" : "0." + std::to_string(id % 9 + 1) + "折")},
                          {"booking", ledgerText(mine ? "1" : "0")}}));
    }
    // Here the list and page numbers sit beside "a" and "b", whereas the bill reply nests them
    // under "c".
    return ChannelReply::plain(Json::object({{"a", ledgerNumber(1)},
                                             {"b", ledgerText("获取成功")},
                                             {"lists", Json::array(std::move(games))},
                                             {"now_page", ledgerNumber(asked)},
                                             {"total_page", ledgerNumber(total)}}));
}

}  // namespace sandbox::channel
