// CentrePlayer: the demo's scripted player in the user centre. Once the
// player is logged in (and done buying, when there is a buyer) it walks the
// centre as a person would, through the screen (TouchDriver, real clock):
// the helper button opens the centre on its home page with the account's
// summary; the wallet is topped up by WeChat H5 (the pay page's "确认支付",
// the player leaves for the wallet and comes back, the page closes itself);
// the bills and the messages are opened and left; the centre's back leads to
// the game. The centre is opened again: the coupon centre, a coupon
// claimed, the sub-account picker, my coupons; the welfare tab with its rebate page, an activity's
// page, a gift pack received and its code copied, the server openings and
// their second page; the strategy tab with a guide's page and the comments,
// where the player types a comment with an emoji from the emoji keyboard,
// posts it, finds it by time, likes it, opens its replies and posts a reply
// (seen on the next opening). At the end the home page's logout
// pressed, and the walk ends on the login card, which must wait for the
// player (no automatic login).
//
// Every control and row is tapped through the screen, after the player
// dragged the page or list around it until it shows whole (TouchDriver's
// dragIntoSight; nothing is scrolled by code). The coupon centre's
// sub-account picker is opened and closed on the way.
//
// Each step is reported through `report` (key, text) and each page through
// `screenshot` (file name). advance() is called on every poll of the road and
// does at most one thing; a step not reached within its time ends the walk
// as failed (failure() says which).
//
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UITableView;
class UIView;
class UIViewController;
class ZQInputView;
class ZQSuTabBarVC;
class ZQSuUserVC;

class CentrePlayer {
public:
    struct Options {
        double stepTimeLimit = 30;  // seconds a step may take
    };
    using Report = std::function<void(const std::string& key, const std::string& text)>;
    using Screenshot = std::function<void(const std::string& name)>;

    // The step keys a walk reports, in order (the road waits for all of them).
    static std::vector<std::string> stepKeys();

    CentrePlayer(Options options, Report report, Screenshot screenshot);

    void advance();
    bool done() const { return current_ >= steps().size(); }
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }

private:
    // What a step answers a poll: Wait asks again on the next poll, On
    // reports the step (with the text given to on()) and moves to the next.
    enum class Go { Wait, On };
    struct Step {
        const char* key;
        Go (CentrePlayer::*run)(double waited);
    };
    static const std::vector<Step>& steps();

    Go on(std::string text);
    Go stop(const std::string& why);

    // The steps, in the order they run.
    Go tapHelper(double waited);
    Go homeShown(double waited);
    Go walletShown(double waited);
    Go walletPay(double waited);
    Go wechatPage(double waited);
    Go wechatPaid(double waited);
    Go walletBack(double waited);
    Go openBills(double waited);
    Go billsShown(double waited);
    Go openMessages(double waited);
    Go messagesShown(double waited);
    Go leave(double waited);
    Go inGame(double waited);
    Go reopen(double waited);
    Go openCoupons(double waited);
    Go couponsShown(double waited);
    Go couponClaimed(double waited);
    Go couponPicker(double waited);
    Go myCoupons(double waited);
    Go couponsBack(double waited);
    Go welfareShown(double waited);
    Go activitiesShown(double waited);
    Go activityPage(double waited);
    Go giftsShown(double waited);
    Go giftReceived(double waited);
    Go giftCopied(double waited);
    Go serversShown(double waited);
    Go serversSecondPage(double waited);
    Go strategyShown(double waited);
    Go guidePage(double waited);
    Go commentsShown(double waited);
    Go commentTyped(double waited);
    Go commentEmoji(double waited);
    Go commentPosted(double waited);
    Go commentsByTime(double waited);
    Go commentShown(double waited);
    Go commentLiked(double waited);
    Go repliesShown(double waited);
    Go replyTyped(double waited);
    Go replyEmoji(double waited);
    Go replyPosted(double waited);
    Go replyShown(double waited);
    Go homeTab(double waited);
    Go logOut(double waited);
    Go loginCard(double waited);
    Go noAutomaticLogin(double waited);

    // The centre shown (null when none) and its pages.
    std::shared_ptr<ZQSuTabBarVC> centre() const;
    std::shared_ptr<ZQSuUserVC> home() const;
    std::shared_ptr<UIViewController> top(size_t tab) const;
    // Taps the helper button where it shows on the screen.
    bool tapHelperButton();
    // Taps the home page's control (by accessibility identifier), scrolled into sight first.
    bool tapOnHome(const std::string& identifier);
    // Taps a tab's button on the centre's tab bar.
    bool tapTab(size_t index);
    // Taps a segment of a tab's segment pager (the welfare and strategy tabs).
    bool tapSegment(size_t tab, int64_t index);
    // Types into the comment bar of a page, then switches it to the emoji keyboard.
    bool typeInBar(const std::shared_ptr<ZQInputView>& bar, const std::string& text);
    // Takes the picture of the bar's emoji keyboard once it shows and taps one
    // of its emoji (false while the keyboard is not up yet).
    bool sendWithEmoji(const std::shared_ptr<ZQInputView>& bar, size_t emoji, const std::string& picture);
    // Taps a row of a table, the list dragged until it shows.
    bool tapRow(const std::shared_ptr<UITableView>& table, int64_t row);
    // Taps the back button of a pushed page.
    bool tapBack(const std::shared_ptr<UIViewController>& page);
    // Taps a view with the touch driver, once the page or list around it is
    // dragged until it shows whole; a view that cannot be brought into sight
    // or touched stops the walk.
    bool tap(const std::shared_ptr<UIView>& view);

    Options options_;
    Report report_;
    Screenshot screenshot_;
    size_t current_ = 0;
    // Set on the first advance: the visit comes after the login and the
    // payments, which on a loaded machine can take longer than a step may.
    std::optional<std::chrono::steady_clock::time_point> since_;
    std::string said_;
    bool failed_ = false;
    std::string failure_;
    // The pay page's picture when its button was pressed (the next page's differs).
    std::shared_ptr<const void> picture_;
    // What the walk met on the way (for the lines and the next steps).
    std::string coupon_;   // the claimed coupon's id
    size_t rows_ = 0;      // rows of a list before a step that adds to them
    std::string comment_;  // the comment posted, and the reply to it
    std::string reply_;
    std::string giftCode_;  // the received pack's row text with its code
};
