/*
 * Adds a title label to the back footer and keeps its text matched to the current state. Titles
 * live in a map keyed by state; prepare fills it with localized defaults, and both a new title and
 * a state change copy the right entry into the label. Subclasses place their own views relative to
 * the label through the left inset.
 */
#include "uikit/refresh/ZQRefreshBackStateFooter.h"

#include "uikit/refresh/NSBundle+ZQRefresh.h"
#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshConst.h"

using namespace ZQRefreshConst;

using NSBundle_ZQRefresh::ZQ_localizedStringForKey;

std::shared_ptr<UILabel> ZQRefreshBackStateFooter::stateLabel() {
    // Made and added on first use, which is normally the first setTitleForState in prepare.
    if (!stateLabel_) {
        stateLabel_ = UILabel_ZQRefresh::ZQ_label();
        addSubview(stateLabel_);
    }
    return stateLabel_;
}

Value ZQRefreshBackStateFooter::titleForState(ZQRefreshState state) const {
    auto found = stateTitles_.find(state);
    return found == stateTitles_.end() ? Value() : Value(found->second);
}

void ZQRefreshBackStateFooter::setTitleForState(const Value& title, ZQRefreshState state) {
    if (!title.isString()) return;
    stateTitles_[state] = title.str();
    // Looks the title up by the current state, not by the argument: setting the pulling title
    // while idle stores it and leaves the idle text showing.
    stateLabel()->setText(titleForState(this->state()));
}

void ZQRefreshBackStateFooter::prepare() {
    ZQRefreshBackFooter::prepare();
    // Set before subclasses continue their own prepare, so a value they set after calling this one
    // wins.
    labelLeftInset_ = 25.0;
    setTitleForState(Value(ZQ_localizedStringForKey(ZQRefreshBackFooterIdleText)), ZQRefreshStateIdle);
    setTitleForState(Value(ZQ_localizedStringForKey(ZQRefreshBackFooterPullingText)), ZQRefreshStatePulling);
    setTitleForState(Value(ZQ_localizedStringForKey(ZQRefreshBackFooterRefreshingText)), ZQRefreshStateRefreshing);
    setTitleForState(Value(ZQ_localizedStringForKey(ZQRefreshBackFooterNoMoreDataText)), ZQRefreshStateNoMoreData);
}

void ZQRefreshBackStateFooter::placeSubviews() {
    ZQRefreshBackFooter::placeSubviews();
    auto label = stateLabel();
    // A label with its own constraints keeps the place they give it.
    if (label->constraints().empty()) label->setFrame(bounds());
}

void ZQRefreshBackStateFooter::setState(ZQRefreshState next) {
    // The first setState(idle) from initWithFrame stops here, because the state is already idle;
    // the label has its text from prepare by then.
    if (next == state()) return;
    ZQRefreshBackFooter::setState(next);
    stateLabel()->setText(titleForState(next));
}

RT_REGISTER(ZQRefreshBackStateFooter);
RT_CLASS_DEFINED(ZQRefreshBackStateFooter)
