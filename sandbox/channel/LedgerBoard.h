// LedgerBoard: the money and reservation lists of the fake channel API, for
// the ChannelServer that owns it.
//
// Bills: the six ledger routes (platform coins "Userexpand/getptblog" and
// "Userexpand/payptblog", vouchers "Sdkhome/getdjqlog" and
// "Sdkhome/paydjqlog", star coins "Sdkhome/getstarcoinlog" and
// "Sdkhome/paystarcoinlog"), each with exactly the keys "username", "appid",
// "type", "screen" and "pagecode". Every account has kBills records on each
// route, their sources cycling through the route's sources (1, 2, ...: the
// order of the client's filter options; one source where there is no
// filter); "screen" 0 lists all, n the records of source n. A page holds
// pageSize records, the newest first: {"a":1,"b":..,"c":{"lists":[{"time",
// "remark","money"}],"now_page":n,"total_page":t}} with numbers as JSON
// numbers; a page past the end has an empty list.
//
// Reservations: "Sdkhome/bookinglist" (kGames games open for reservation)
// and "Sdkhome/mybookinglist" (the account's: every third game, from the
// first), exactly the keys "username", "type", "cpsId" and "pagecode";
// pageSize games a page: {"a":1,"b":..,"lists":[game],"now_page":n,
// "total_page":t}, a game being "id" (number), "pic1", "gamename",
// "welfare", "gamesize", "downloadnum" (number), "fuli" (game n has n % 6
// tags), "box_discount" ("" for every third game) and "booking".
//
// An unknown account: "a" 0 "用户不存在". Not thread-safe: the owner calls
// it under its lock.
#pragma once

#include <string>

#include "sandbox/channel/ChannelServer.h"

namespace sandbox::channel {

class LedgerBoard {
public:
    static constexpr long long kBills = 23, kGames = 13;
    long long pageSize = 10;

    static bool handles(const std::string& route);
    // Empty when the request carries exactly its route's keys, else why not.
    static std::string keyProblem(const ChannelRequest& request);
    // `known`: whether "username" names an account; `baseURL` the server's, for pictures.
    ChannelReply reply(const ChannelRequest& request, bool known, const std::string& baseURL) const;
    // The sources of a ledger route in order (what "screen" n picks, from 1).
    static std::vector<std::string> sourcesOf(const std::string& route);
};

}  // namespace sandbox::channel
