// ZQPayVC: the channel's pay screen ("充值中心"). The channel entry opens it
// through the class operation with the game's order and two blocks; it runs
// in a window of its own above the game, lists the pay ways the account may
// use ("PayBillionv2/getPayWayios") with its balances, shows the amount
// struck through and the amount to pay after the discount, the subsidy
// switch ("百亿补贴") and the coupon button, and pays by the selected way.
//
// Each opened screen keeps its own order (ids, amounts, coupon id and the
// two blocks): a second opening neither redirects nor changes the first.
// Money is decimal (ZQPayMoney): the amount, the coins, the coupon and the
// discounts are exact. A factor the reply leaves out or gives out of range
// counts as 1 (full price).
//
// Outcomes. The balance ways (platform coins 1, vouchers 4, wallet 8, star
// coins 10) report success and close, or report failure and stay open.
// Ambrepay (5, 31) hands the signed order to ZQPayPlug, whose result block
// brings every outcome back exactly once (wallet, refusal, cashier, or
// "replaced" when another screen's payment took its place in the SDK): the
// result notice shows on the pay window; if the screen has closed by then
// the outcome is reported to the game at once. The screen shows its busy
// HUD from the hand-over to the result (the SDK's cashier, when it opens,
// lies above the pay screen); closing the screen closes that cashier too,
// as the player's close does. An order that comes back after the screen
// closed is not handed over. WeChat H5 (6, 32) pushes the
// pay page; when the player comes back the notice shows "支付中..." while
// "Pay/getUserSuccess" is polled every 2 s, 31 times at most, and only while
// this screen's hand-over is pending: closing the screen stops the poll, and
// replies and timers that find the screen gone do nothing. Either button of
// the notice closes the screen and reports once. The pay button ignores taps
// while a pay call is in flight.
//
// Main thread only; replies arrive on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/core/ZQScreens.h"
#include "channel/screens/ZQBaseVC.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"

class ZQPayNoticeView;
class ZQCouponsModel;

class ZQPayVC : public ZQBaseVC, public UITableViewDataSource, public UITableViewDelegate {
    RT_CLASS_DECLARED(ZQPayVC, ZQBaseVC)
    RT_PROPERTY(bool, isBillionSupportCoupon, setIsBillionSupportCoupon)
    RT_PROPERTY(bool, isShowCoupon, setIsShowCoupon)
    RT_PROPERTY_WEAK(UITableView, tableView, setTableView)
    RT_PROPERTY_WEAK(NSLayoutConstraint, tableViewH, setTableViewH)
    RT_PROPERTY_WEAK(UIButton, couponBtn, setCouponBtn)
    RT_PROPERTY_WEAK(UIButton, payBtn, setPayBtn)
    RT_PROPERTY(uint64_t, payStyle, setPayStyle)
    RT_PROPERTY_WEAK(UILabel, productNameL, setProductNameL)
    RT_PROPERTY_WEAK(UILabel, moneyL, setMoneyL)
    RT_PROPERTY_WEAK(UILabel, realMoneyL, setRealMoneyL)
    RT_PROPERTY_WEAK(UILabel, discountL, setDiscountL)
    RT_PROPERTY(double, djq, setDjq)
    RT_PROPERTY(double, ptb, setPtb)
    RT_PROPERTY(double, xin, setXin)
    RT_PROPERTY(double, wallet, setWallet)
    RT_PROPERTY_WEAK(NSLayoutConstraint, billionViewH, setBillionViewH)
    RT_PROPERTY_WEAK(UIButton, billionBtn, setBillionBtn)
    RT_PROPERTY_WEAK(UILabel, billionShowL, setBillionShowL)
    RT_PROPERTY(int64_t, selectedIndex, setSelectedIndex)

public:
    static constexpr CGFloat kRowHeight = 50, kBillionBarHeight = 42;
    static constexpr int kPollCount = 30;  // the poll runs kPollCount + 1 times
    static constexpr double kPollInterval = 2;

    // The order this screen pays. The amounts are texts in yuan.
    struct Order {
        Value roleid, ServiceID, ambrePayMoney, cpExtend, productName, productDesc;
        std::string realMoney, couponMoney;
        Value cid;  // the chosen coupon's id; absent until one is chosen
        ZQScreens::PaySuccess success;
        ZQScreens::PayFailed failed;
    };

    ~ZQPayVC() override;

    // Opens the pay screen in a window of its own for the order. A money text
    // that is not a number (isNumber: "1.2.3" is refused) toasts "金额格式异常"
    // on the top window and opens nothing.
    static void loadToPayVCWithroleidServiceIDAmbrePayMoneyCpExtendProductNameProductDescSuccessFaild(
        const Value& roleId, const Value& serviceId, const Value& money, const Value& cpExtend,
        const Value& productName, const Value& productDesc, ZQScreens::PaySuccess success, ZQScreens::PayFailed faild);
    // The pay screens open now, oldest first (tests, the demo).
    static std::vector<std::shared_ptr<ZQPayVC>> openScreens();

    const Order& order() const { return *order_; }
    const std::shared_ptr<UIWindow>& keyWindow() const { return keyWindow_; }
    const Value& dataSource() const { return dataSource_; }
    const NSDecimalNumber& discount() const { return discount_; }
    const NSDecimalNumber& billionDiscount() const { return billionDiscount_; }
    const NSDecimalNumber& finalDiscount() const { return finalDiscount_; }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    bool shouldAutorotate() const override { return false; }
    void initUI();
    void loadData();
    // Applies a pay way: the factor in force, the coupon button, the amounts.
    void setPayViewWithPayStyleIsSupprotBillion(uint64_t payStyle, bool isSupportBillion);
    void setLinePrice(const Value& text);
    void doBillionBtnClick(const Value& sender);
    // The back item and the end of every result: closes the screen, calls no block.
    void popAction() override;
    void destoryWindow();

    // --- paying ---------------------------------------------------------------------
    void doPay();
    void goToPtbPay();
    void goToDjqPay();
    void goToXinPay();
    void doWalletPay();
    void goToAmbrepayAppPayWithUrl(const std::string& url);
    void goToGFWxPayWithUrl(const std::string& url);
    void payWithFree();
    void loadTimer();
    void pause();
    void resume() { loadTimer(); }
    // Made on first use.
    std::shared_ptr<ZQPayNoticeView> noticeView();
    std::shared_ptr<UIView> coverView();
    bool isPaying() const { return paying_; }
    bool isPolling() const { return timer_ != nullptr; }
    // The pay plug's hand-over awaiting its result, or 0.
    uint64_t handOver() const { return handOver_; }

    // --- coupons --------------------------------------------------------------------
    void goToCoupons(const Value& sender);
    // The coupon step: records the chosen coupon and recomputes the amount to pay.
    void chooseCoupon(const std::shared_ptr<ZQCouponsModel>& coupon);

    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;

private:
    std::shared_ptr<ZQPayVC> self();
    NSDecimalNumber amount() const;
    Value selectedRow() const;
    bool billionOn() const;
    void showRealMoney();
    void applyReply(const Value& reply);
    void layoutPanels();
    // The pay call's common values.
    Value discountText() const;
    Value subsidyFlag() const;
    void startCall();
    void endCall();
    void balancePaySucceeded(const Value& message);
    void balancePayFailed(const Value& message, const Value& code);
    void handOverFailed(const Value& text);
    void showNoticeWithStatus(const Value& error, const Value& status, const Value& shown);
    void ambrepayResult(const Value& message, const Value& error);
    void pollAnswered(const Value& reply, uint64_t generation);
    void wxPageLeft();
    void pollOnce();
    void noticeClosed(const Value& error, const Value& status, bool apply);
    static void report(Order& order, const Value& error, const Value& status);

    std::shared_ptr<Order> order_ = std::make_shared<Order>();
    std::shared_ptr<UIWindow> keyWindow_;
    Value dataSource_ = Value::array();
    NSDecimalNumber discount_ = NSDecimalNumber::one(), billionDiscount_ = NSDecimalNumber::one(),
                    finalDiscount_ = NSDecimalNumber::one();
    std::shared_ptr<ZQPayNoticeView> noticeView_;
    std::shared_ptr<UIView> coverView_;
    dispatch_source_t timer_;
    int pollsLeft_ = kPollCount;
    uint64_t pollGeneration_ = 0;             // replies of an earlier poll are dropped
    std::weak_ptr<UIViewController> wxPage_;  // the pushed pay page until its first callback
    bool paying_ = false;                     // a pay call is in flight
    bool wxPending_ = false;                  // a WeChat H5 hand-over waits for its confirmation
    bool closed_ = false;
    uint64_t handOver_ = 0;
};
