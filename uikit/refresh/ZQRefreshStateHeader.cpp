/*
 * Keeps two labels in step with the header: a title for the current state and the time of the last
 * refresh. A state change updates the parent first, then the title, and then sets the unchanged
 * time key again, which reads the stored date and rebuilds the time text. Layout gives each
 * visible label half of the height, leaving alone a label that has its own constraints.
 */
#include "uikit/refresh/ZQRefreshStateHeader.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "uikit/refresh/NSBundle+ZQRefresh.h"
#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshConst.h"
#include "uikit/widgets/UIView+ZQExtension.h"

using namespace ZQRefreshConst;

using namespace UIView_ZQExtension;
using NSBundle_ZQRefresh::ZQ_localizedStringForKey;

std::shared_ptr<UILabel> ZQRefreshStateHeader::lastUpdatedTimeLabel() {
    if (!lastUpdatedTimeLabel_) {
        lastUpdatedTimeLabel_ = UILabel_ZQRefresh::ZQ_label();
        addSubview(lastUpdatedTimeLabel_);
    }
    return lastUpdatedTimeLabel_;
}

std::shared_ptr<UILabel> ZQRefreshStateHeader::stateLabel() {
    if (!stateLabel_) {
        stateLabel_ = UILabel_ZQRefresh::ZQ_label();
        addSubview(stateLabel_);
    }
    return stateLabel_;
}

Value ZQRefreshStateHeader::titleForState(ZQRefreshState state) const {
    auto found = stateTitles_.find(state);
    return found == stateTitles_.end() ? Value() : Value(found->second);
}

void ZQRefreshStateHeader::setTitleForState(const Value& title, ZQRefreshState state) {
    if (!title.isString()) return;
    stateTitles_[state] = title.str();
    // Shows the title of the current state, not of the one just set, so replacing the pulling
    // title at rest leaves the visible text unchanged.
    stateLabel()->setText(titleForState(this->state()));
}

void ZQRefreshStateHeader::setLastUpdatedTimeKey(const std::string& key) {
    ZQRefreshHeader::setLastUpdatedTimeKey(key);
    auto label = lastUpdatedTimeLabel();
    // A hidden label keeps its old text; the key is already stored, so the next call after it is
    // shown again catches up.
    if (label->isHidden()) return;
    const Value date = NSUserDefaults::standardUserDefaults()->objectForKey(key);
    label->setText(Value(lastUpdatedTimeText_ ? lastUpdatedTimeText_(date) : timeText(date)));
}

std::string ZQRefreshStateHeader::timeText(const Value& date) const {
    const std::string lastTime = ZQ_localizedStringForKey(ZQRefreshHeaderLastTimeText);
    if (!date.isDate()) return lastTime + ZQ_localizedStringForKey(ZQRefreshHeaderNoneLastDateText);
    // The Gregorian calendar in the user's zone.
    const NSTimeZone zone = NSTimeZone::localTimeZone();
    const double when = date.timeIntervalSince1970();
    const NSDateComponents then = NSCalendar::componentsFromDate(when, zone);
    const NSDateComponents now = NSCalendar::componentsFromDate(NSDate::now(), zone);
    NSDateFormatter formatter;
    formatter.setTimeZone(zone);
    std::string today;
    // Compares calendar days, not elapsed time: a refresh at 23:50 seen at 00:10 is shown with its
    // month and day.
    if (then.year == now.year && then.month == now.month && then.day == now.day) {
        // The leading space parts the time from the word for today, which is put directly before
        // it.
        formatter.setDateFormat(" HH:mm");
        today = ZQ_localizedStringForKey(ZQRefreshHeaderDateTodayText);
    } else if (then.year == now.year) {
        formatter.setDateFormat("MM-dd HH:mm");
    } else {
        formatter.setDateFormat("yyyy-MM-dd HH:mm");
    }
    return lastTime + today + formatter.stringFromDate(when);
}

void ZQRefreshStateHeader::prepare() {
    ZQRefreshHeader::prepare();
    labelLeftInset_ = 25.0;
    setTitleForState(Value(ZQ_localizedStringForKey(ZQRefreshHeaderIdleText)), ZQRefreshStateIdle);
    setTitleForState(Value(ZQ_localizedStringForKey(ZQRefreshHeaderPullingText)), ZQRefreshStatePulling);
    setTitleForState(Value(ZQ_localizedStringForKey(ZQRefreshHeaderRefreshingText)), ZQRefreshStateRefreshing);
}

void ZQRefreshStateHeader::placeSubviews() {
    ZQRefreshHeader::placeSubviews();
    auto state = stateLabel();
    // This also skips the time label, which then keeps the frame it had.
    if (state->isHidden()) return;
    auto time = lastUpdatedTimeLabel();
    const bool stateFree = state->constraints().empty();
    if (time->isHidden()) {
        if (stateFree) state->setFrame(bounds());
        return;
    }
    const CGFloat h = ZQ_h(*this), w = ZQ_w(*this);
    if (stateFree) state->setFrame(CGRectMake(0, 0, w, h * 0.5));
    if (time->constraints().empty()) time->setFrame(CGRectMake(0, h * 0.5, w, h - h * 0.5));
}

void ZQRefreshStateHeader::setState(ZQRefreshState next) {
    // Without this check, setting the same state again would read the defaults and rewrite both
    // labels for nothing.
    if (next == state()) return;
    ZQRefreshHeader::setState(next);
    stateLabel()->setText(titleForState(next));
    setLastUpdatedTimeKey(lastUpdatedTimeKey());
}

RT_REGISTER(ZQRefreshStateHeader);
RT_CLASS_DEFINED(ZQRefreshStateHeader)
