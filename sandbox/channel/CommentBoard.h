// CommentBoard: the community routes of the fake channel API: the game
// comments ("Sdkcomments/get", "Sdkcomments/commit", "Sdkcomments/good",
// "Sdkcomments/listscomments") and the strategy guides ("Sdkdetail/gonglue",
// kGuides of them, guidePageSize a page, each with its page "Sdkdetail/guide"
// by GET), kept in memory for the ChannelServer that owns it. Every request
// must carry exactly its route's keys.
//
// The board starts with kSeeded comments on every game ("gid"), 10 a page,
// the newest kSeededReplies of them with replies (the newest kManyReplies,
// two pages; the others two each). "px" 0 lists the newest
// first, 1 the most liked first (ties: newest first). A posted comment
// ("pid" absent) goes on top with the text as sent; a posted reply ("pid"
// an existing comment) is added to its replies. A like adds one to the
// comment's "good" and marks it liked for that user ("isgood" 1 in that
// user's lists); a second like from the same user is refused ("a" 0).
//
// Not thread-safe: the owner calls it under its lock.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sandbox/channel/ChannelServer.h"

namespace sandbox::channel {

class CommentBoard {
public:
    static constexpr long long kSeeded = 23, kPerPage = 10, kSeededReplies = 3, kManyReplies = 12, kGuides = 13;
    static constexpr const char* kGuidePage = "Sdkdetail/guide";
    long long guidePageSize = 5;

    static bool handles(const std::string& route);
    // Empty when the request carries exactly its route's keys, else why not.
    static std::string keyProblem(const ChannelRequest& request);
    // `guidePageURL`: the address of the guide page (kGuidePage under the API
    // base); `baseURL`: the server's, whose "/headimage/<name>.png" pictures
    // are the guides' covers ("pic1").
    ChannelReply reply(const ChannelRequest& request, const std::string& guidePageURL, const std::string& baseURL);
    // The guide page of "id" (404 for no such guide).
    static ChannelReply guidePage(const ChannelRequest& request);

    struct Comment {
        long long id = 0;
        std::string fullName, content, createtime;
        long long good = 0;
        std::set<std::string> likedBy;
        long long level = 0, goldcoin = 0;
        std::string vippic, paypic;
        std::vector<Comment> replies;
    };
    // The comments of a game, newest first (seeded on first use).
    std::vector<Comment>& commentsOf(const std::string& gid);

private:
    Json row(const Comment& comment, const std::string& user) const;
    std::map<std::string, std::vector<Comment>> games_;
    long long nextId_ = 1000;
};

}  // namespace sandbox::channel
