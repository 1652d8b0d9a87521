// The fake's welfare and coupon routes: exact keys (the sub-account
// optional), gift packs that turn received and carry their code, coupons
// that turn claimed, one and all, per sub-account, and the coupon records.
#include "sandbox/channel/WelfareBoard.h"

#include <gtest/gtest.h>

namespace sandbox::channel {
namespace {

ChannelRequest request(const std::string& route, std::map<std::string, std::string> params) {
    ChannelRequest r;
    r.route = route;
    r.params = std::move(params);
    return r;
}

const Json* field(const ChannelReply& reply, const std::string& key) { return reply.json.find(key); }

TEST(WelfareBoardTest, KeysMustBeExactlyTheRoutesWithTheSubAccountOptional) {
    EXPECT_EQ(WelfareBoard::keyProblem(request("Server/lists2", {{"gid", "77"}, {"pagecode", "1"}})), "");
    EXPECT_NE(WelfareBoard::keyProblem(request("Server/lists2", {{"gid", "77"}})), "");
    EXPECT_NE(WelfareBoard::keyProblem(request("Server/lists2", {{"gid", "77"}, {"pagecode", "1"}, {"x", "1"}})), "");
    const std::map<std::string, std::string> card = {{"appid", "1"}, {"gid", "77"}, {"username", "u"}, {"lx", "0"}};
    EXPECT_EQ(WelfareBoard::keyProblem(request("Sdkdetail1/card", card)), "");
    auto withSub = card;
    withSub["xiaohao_id"] = "5";
    EXPECT_EQ(WelfareBoard::keyProblem(request("Sdkdetail1/card", withSub)), "");
    EXPECT_EQ(WelfareBoard::keyProblem(request("Sdkdetailxiaov2/getcouponall",
                                               {{"cid", "0"}, {"gid", "77"}, {"username", "u"}, {"xiaohao_id", "5"}})),
              "");
    EXPECT_NE(WelfareBoard::keyProblem(request("Sdkdetailxiaov2/getcouponall", {{"cid", "0"}, {"username", "u"}})), "");
}

TEST(WelfareBoardTest, AReceivedPackCarriesItsCodeAndCannotBeReceivedTwice) {
    WelfareBoard board;
    const std::map<std::string, std::string> list = {
        {"appid", "1"}, {"gid", "77"}, {"username", "u"}, {"xiaohao_id", "5"}, {"lx", "1"}};
    EXPECT_TRUE(board.reply(request("Sdkdetail1/card", list), "", {}).json.items.empty());
    const auto receive = request("Card1/receive", {{"cardid", "102"}, {"username", "u"}, {"xiaohao_id", "5"}});
    EXPECT_EQ(field(board.reply(receive, "", {}), "a")->text, "1");
    EXPECT_EQ(field(board.reply(receive, "", {}), "a")->text, "0");
    const Json packs = board.reply(request("Sdkdetail1/card", list), "", {}).json;
    ASSERT_EQ(packs.items.size(), 1u);
    EXPECT_EQ(packs.items[0].find("code")->text, "GIFT102X5");
    EXPECT_EQ(board.giftCode("u", "6", "102"), "") << "another sub-account has none";
    EXPECT_EQ(field(board.reply(request("Card1/receive", {{"cardid", "999"}, {"username", "u"}}), "", {}), "a")->text,
              "0");
}

TEST(WelfareBoardTest, CouponsTurnClaimedOneAndAllPerSubAccount) {
    WelfareBoard board;
    const auto one = request("Sdkdetailxiaov2/getcoupon", {{"cid", "2"}, {"username", "u"}, {"xiaohao_id", "5"}});
    EXPECT_EQ(field(board.reply(one, "", {}), "a")->text, "1");
    EXPECT_EQ(field(board.reply(one, "", {}), "a")->text, "0");
    EXPECT_TRUE(board.couponClaimed("u", "5", 2));
    EXPECT_FALSE(board.couponClaimed("u", "5", 1));
    const auto all = request("Sdkdetailxiaov2/getcouponall", {{"gid", "77"}, {"username", "u"}, {"xiaohao_id", "5"}});
    EXPECT_EQ(field(board.reply(all, "", {}), "a")->text, "1");
    EXPECT_EQ(field(board.reply(all, "", {}), "a")->text, "0") << "nothing left to claim";
    const Json mine = board
                          .reply(request("Sdkhomexiao/mycoupon", {{"username", "u"},
                                                                  {"gid", "77"},
                                                                  {"cpsId", "9"},
                                                                  {"appid", "1"},
                                                                  {"status", "1"},
                                                                  {"xiaohao_id", "5"},
                                                                  {"pagecode", "1"}}),
                                 "", {})
                          .json;
    EXPECT_EQ(mine.find("lists")->items.size(), 3u);
    SubAccount five, six;
    five.id = 5, five.nickname = "五";
    six.id = 6, six.nickname = "六";
    const Json records =
        *board.reply(request("Sdkdetailxiao/record", {{"username", "u"}, {"cid", "1"}, {"gid", "77"}}), "", {five, six})
             .json.find("c");
    ASSERT_EQ(records.items.size(), 2u);
    EXPECT_EQ(records.items[0].find("status")->text, "已领");
    EXPECT_EQ(records.items[1].find("status")->text, "未领");
}

TEST(WelfareBoardTest, OwnCouponsComeByStatusAndPage) {
    WelfareBoard board;
    board.myCouponsPerPage = 2;
    for (long long cid : {1, 2, 3}) board.markClaimed("u", "5", cid);
    auto mine = [&](const std::string& status, const std::string& page) {
        return board
            .reply(request("Sdkhomexiao/mycoupon", {{"username", "u"},
                                                    {"gid", "77"},
                                                    {"cpsId", "9"},
                                                    {"appid", "1"},
                                                    {"status", status},
                                                    {"xiaohao_id", "5"},
                                                    {"pagecode", page}}),
                   "", {})
            .json;
    };
    const Json first = mine("1", "1"), second = mine("1", "2"), beyond = mine("1", "3");
    ASSERT_EQ(first.find("lists")->items.size(), 2u);
    EXPECT_EQ(first.find("lists")->items[0].find("is_get")->text, "1");
    EXPECT_EQ(first.find("total_page")->text, "2");
    ASSERT_EQ(second.find("lists")->items.size(), 1u);
    EXPECT_EQ(second.find("lists")->items[0].find("cid")->text, "3");
    EXPECT_EQ(second.find("now_page")->text, "2");
    EXPECT_TRUE(beyond.find("lists")->items.empty());
    EXPECT_EQ(mine("2", "1").find("lists")->items.size(), 1u) << "the used ones";
    EXPECT_EQ(mine("0", "1").find("lists")->items.size(), 2u) << "the unusable ones";
    EXPECT_TRUE(mine("7", "1").find("lists")->items.empty());
}

}  // namespace
}  // namespace sandbox::channel
