/*
 * Answers comment and guide requests from memory, with guides computed from their number and
 * comments kept in games_, one vector per gid. Call handles first: keyProblem throws on a route
 * outside the table, and reply takes a route it has not matched for a posted comment. commentsOf
 * fills a game's vector on first use, and likes and posts then change it in place, so later lists
 * show them. Comment and reply lists go through the page lambda in reply, which cuts out one page
 * and has row turn each entry into Json.
 */
#include "sandbox/channel/CommentBoard.h"

#include <algorithm>
#include <cstdlib>

namespace sandbox::channel {

namespace {

Json str(const std::string& s) { return Json::string(s); }
Json num(long long n) { return Json::number(n); }

// Serves both as the list of routes handles accepts and as the keys keyProblem demands. The table
// is built on the first call and never deleted, so no destructor runs on it at exit. The optional
// "pid" of a commit is not listed; keyProblem adds it.
const std::map<std::string, std::set<std::string>>& keysByRoute() {
    static const std::map<std::string, std::set<std::string>>& table =
        *new std::map<std::string, std::set<std::string>>{
            {"Sdkcomments/get", {"appid", "gid", "username", "cpsId", "px", "pagecode"}},
            {"Sdkcomments/commit", {"gid", "username", "appid", "content", "cpsId"}},
            {"Sdkcomments/good", {"username", "appid", "comments_id"}},
            {"Sdkcomments/listscomments", {"appid", "gid", "username", "cpsId", "comments_id", "pagecode"}},
            {"Sdkdetail/gonglue", {"username", "gid", "cpsId", "type", "appid", "pagecode"}},
        };
    return table;
}

// A missing key and an empty value both come back as an empty string; where the difference
// matters, as with "pid", test r.params.count instead.
std::string param(const ChannelRequest& r, const std::string& key) {
    auto it = r.params.find(key);
    return it == r.params.end() ? std::string() : it->second;
}

// "a" is 1 for success and 0 for a refusal, with "b" as its message. Without a payload, "c" is
// left out altogether rather than sent as null.
ChannelReply answer(long long a, const std::string& b, std::optional<Json> c = std::nullopt) {
    std::vector<std::pair<std::string, Json>> members = {{"a", num(a)}, {"b", str(b)}};
    if (c) members.emplace_back("c", std::move(*c));
    return ChannelReply::plain(Json::object(std::move(members)));
}

}  // namespace

// kGuidePage is not in the table, so this is false for it; that page comes from guidePage, not
// from reply.
bool CommentBoard::handles(const std::string& route) { return keysByRoute().count(route) > 0; }

std::string CommentBoard::keyProblem(const ChannelRequest& r) {
    // Copied, since "pid" may be added below. at() throws std::out_of_range for an unknown route.
    std::set<std::string> expected = keysByRoute().at(r.route);
    // Presence alone counts: an empty "pid" passes here, and reply then looks for a parent comment
    // and refuses.
    if (r.route == "Sdkcomments/commit" && r.params.count("pid")) expected.insert("pid");
    std::set<std::string> got;
    for (const auto& [k, v] : r.params) got.insert(k);
    // Comparing whole sets catches missing and surplus keys alike; the values are not looked at.
    if (got == expected) return "";
    std::string list;
    for (const auto& k : got) list += (list.empty() ? "" : ",") + k;
    return "keys " + list + " are not the route's";
}

std::vector<CommentBoard::Comment>& CommentBoard::commentsOf(const std::string& gid) {
    // One call both looks the game up and creates it, so seeding happens once per gid. Map nodes
    // do not move, so the returned reference stays valid when other games are added.
    auto [it, fresh] = games_.try_emplace(gid);
    if (fresh) {
        // Ids 1..kSeeded, the newest (highest) first; likes spread unevenly.
        for (long long id = kSeeded; id >= 1; --id) {
            Comment c;
            c.id = id;
            c.fullName = "玩家" + std::to_string(id);
            c.content = "第" + std::to_string(id) + "条评论：这游戏不错";
            // id % 9 is 0 to 8, so the day runs from 10 to 18 and needs no zero padding; id 23
            // gives day 15.
            c.createtime = "2026-12-" + std::to_string(10 + id % 9) + " 12:00";
            // Gives 0 to 10 likes out of id order, so the two sort orders differ: id 23 has 161 %
            // 11 = 7, id 14 has 10.
            c.good = (id * 7) % 11;
            c.level = id % 4;
            c.goldcoin = c.level * 10;
            if (id % 5 == 0) c.vippic = "vip";
            if (id % 3 == 0) c.paypic = "pay";
            // With the current constants, id 23 gets 12 replies, ids 22 and 21 get 2 each, and 20
            // and below get none.
            const long long replies = id == kSeeded ? kManyReplies : id > kSeeded - kSeededReplies ? 2 : 0;
            for (long long n = 1; n <= replies; ++n) {
                Comment reply;
                // Keeps seeded reply ids apart from the seeded comment ids: comment 23 has replies
                // 2301 to 2312.
                reply.id = id * 100 + n;
                reply.fullName = "回复者" + std::to_string(n);
                reply.content = "回复" + std::to_string(n);
                reply.createtime = c.createtime;
                if (n % 4 == 1) reply.vippic = "vip";
                if (n % 3 == 1) reply.paypic = "pay";
                c.replies.push_back(reply);
            }
            it->second.push_back(std::move(c));
        }
    }
    return it->second;
}

// Used for comments and for replies; a reply has no replies of its own, so its "number_reply" is
// 0. The user matters only for "isgood".
Json CommentBoard::row(const Comment& c, const std::string& user) const {
    // The type changes with the content: an empty array when there is no picture, an object with
    // "pic" otherwise.
    Json paypic = c.paypic.empty() ? Json::array() : Json::object({{"pic", str(c.paypic)}});
    return Json::object({{"id", num(c.id)},
                         {"full_name", str(c.fullName)},
                         {"content", str(c.content)},
                         {"createtime", str(c.createtime)},
                         {"plpic", str("")},
                         {"avatar", str("noavatar")},
                         {"number_reply", num(static_cast<long long>(c.replies.size()))},
                         {"good", num(c.good)},
                         {"isgood", num(c.likedBy.count(user) ? 1 : 0)},
                         {"level", num(c.level)},
                         {"goldcoin", num(c.goldcoin)},
                         {"vippic", str(c.vippic)},
                         {"paypic", std::move(paypic)}});
}

ChannelReply CommentBoard::guidePage(const ChannelRequest& r) {
    const long long id = std::atoll(param(r, "id").c_str());
    // atoll gives 0 for missing or non-numeric text, so those end in the 404 too.
    if (id < 1 || id > kGuides) return ChannelReply::rawBody(404, "no such guide", "text/plain");
    const std::string title = "攻略" + std::to_string(id);
    return ChannelReply::rawBody(200,
                                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                                     "</title></head><body><h1>" + title +
                                     "</h1><p>新手入门与进阶技巧。</p></body></html>",
                                 "text/html; charset=utf-8");
}

ChannelReply CommentBoard::reply(const ChannelRequest& r, const std::string& guidePageURL, const std::string& baseURL) {
    const std::string user = param(r, "username");
    if (r.route == "Sdkdetail/gonglue") {
        const long long asked = std::atoll(param(r, "pagecode").c_str());
        // Page size is a public field; the floor of 1 keeps the division for "total_page" from
        // dividing by zero.
        const long long size = std::max<long long>(1, guidePageSize);
        Json list = Json::array();
        // Page 3 at size 5 runs from id 11 to min(13, 15) = 13. A page below 1 or past the end
        // gives an empty list, not an error.
        for (long long id = (asked - 1) * size + 1; asked >= 1 && id <= std::min(kGuides, asked * size); ++id)
            list.items.push_back(
                Json::object({{"post_title", str("攻略" + std::to_string(id))},
                              {"post_date", str("2026-12-" + std::to_string(10 + id % 9))},
                              {"pic1", str(baseURL + "/headimage/guide" + std::to_string(id) + ".png")},
                              {"openurl", str(guidePageURL + "?id=" + std::to_string(id))}}));
        return ChannelReply::plain(Json::object(
            {{"lists", std::move(list)}, {"now_page", num(asked)}, {"total_page", num((kGuides + size - 1) / size)}}));
    }
    // Routes without a "gid" key, such as "Sdkcomments/good", fall back to game "77", which this
    // call also seeds if it is new.
    auto& comments = commentsOf(param(r, "gid").empty() ? "77" : param(r, "gid"));
    // Looks at top-level comments only, so a reply's id finds nothing; unreadable text becomes 0,
    // which no comment has. The pointer goes into a vector, so inserting a comment in that game
    // invalidates it.
    auto find = [&](const std::string& idText) -> Comment* {
        const long long id = std::atoll(idText.c_str());
        for (auto& games : games_)
            for (auto& c : games.second)
                if (c.id == id) return &c;
        (void)comments;
        return nullptr;
    };
    auto page = [&](const std::vector<const Comment*>& all) {
        // Rounds up, with at least one page even for an empty list: 23 comments give (23 + 9) / 10
        // = 3 pages.
        const long long pages = std::max<long long>(1, (static_cast<long long>(all.size()) + kPerPage - 1) / kPerPage);
        const long long asked = std::atoll(param(r, "pagecode").c_str());
        Json list = Json::array();
        for (long long i = (asked - 1) * kPerPage; asked >= 1 && i < std::min<long long>(all.size(), asked * kPerPage);
             ++i)
            list.items.push_back(row(*all[static_cast<size_t>(i)], user));
        return answer(1, "获取成功",
                      Json::object({{"lists", std::move(list)}, {"now_page", num(asked)}, {"total_page", num(pages)}}));
    };
    if (r.route == "Sdkcomments/get") {
        std::vector<const Comment*> all;
        for (const auto& c : comments) all.push_back(&c);
        // Only pointers are sorted, so the stored order stays newest first, and the stable sort
        // keeps that order among ties. A freshly seeded game starts with 14, then 3, both with 10
        // likes.
        if (param(r, "px") == "1")
            std::stable_sort(all.begin(), all.end(),
                             [](const Comment* a, const Comment* b) { return a->good > b->good; });
        return page(all);
    }
    if (r.route == "Sdkcomments/listscomments") {
        Comment* c = find(param(r, "comments_id"));
        if (!c) return answer(0, "评论不存在");
        std::vector<const Comment*> all;
        for (const auto& reply : c->replies) all.push_back(&reply);
        return page(all);
    }
    if (r.route == "Sdkcomments/good") {
        Comment* c = find(param(r, "comments_id"));
        if (!c) return answer(0, "评论不存在");
        // insert reports false when the user is already in the set, so "good" rises at most once
        // per user.
        if (!c->likedBy.insert(user).second) return answer(0, "您已点过赞");
        ++c->good;
        return answer(1, "点赞成功");
    }
    // Sdkcomments/commit
    Comment posted;
    // One counter numbers comments and replies of every game. It advances before the parent is
    // looked up, so a refused reply uses up an id.
    posted.id = nextId_++;
    posted.fullName = user;
    posted.content = param(r, "content");
    posted.createtime = "刚刚";
    if (r.params.count("pid")) {
        Comment* parent = find(param(r, "pid"));
        if (!parent) return answer(0, "评论不存在");
        // Goes in front, so a new reply appears on page 1. This changes only the parent's own
        // vector, so parent itself stays valid.
        parent->replies.insert(parent->replies.begin(), posted);
        return answer(1, "回复成功");
    }
    comments.insert(comments.begin(), posted);
    return answer(1, "评论成功");
}

}  // namespace sandbox::channel
