/*
 * Keeps one title per state and shows the current one in a label that fills the footer. prepare()
 * loads the localized titles and attaches the tap, which ends in stateLabelClick(); setState()
 * then swaps the text after the base class has taken the new state. The label is made on first
 * use, so any of these may be the first to ask for it.
 */
#include "uikit/refresh/ZQRefreshAutoStateFooter.h"

#include "platform/ui/UITapGestureRecognizer.h"
#include "uikit/refresh/NSBundle+ZQRefresh.h"
#include "uikit/refresh/UILabel+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshConst.h"

using namespace ZQRefreshConst;

using NSBundle_ZQRefresh::ZQ_localizedStringForKey;

std::shared_ptr<UILabel> ZQRefreshAutoStateFooter::stateLabel() {
    if (!stateLabel_) {
        stateLabel_ = UILabel_ZQRefresh::ZQ_label();
        addSubview(stateLabel_);
    }
    return stateLabel_;
}

Value ZQRefreshAutoStateFooter::titleForState(ZQRefreshState state) const {
    auto found = stateTitles_.find(state);
    return found == stateTitles_.end() ? Value() : Value(found->second);
}

void ZQRefreshAutoStateFooter::setTitleForState(const Value& title, ZQRefreshState state) {
    if (!title.isString()) return;
    stateTitles_[state] = title.str();
    // Shows the title of the current state, not of the one just set: a new no-more-data title
    // leaves an idle label's text alone.
    stateLabel()->setText(titleForState(this->state()));
}

void ZQRefreshAutoStateFooter::stateLabelClick() {
    // Taps while refreshing or with no more data do nothing.
    if (state() == ZQRefreshStateIdle) beginRefreshing();
}

void ZQRefreshAutoStateFooter::prepare() {
    ZQRefreshAutoFooter::prepare();
    labelLeftInset_ = 25.0;
    setTitleForState(Value(ZQ_localizedStringForKey(ZQRefreshAutoFooterIdleText)), ZQRefreshStateIdle);
    setTitleForState(Value(ZQ_localizedStringForKey(ZQRefreshAutoFooterRefreshingText)), ZQRefreshStateRefreshing);
    setTitleForState(Value(ZQ_localizedStringForKey(ZQRefreshAutoFooterNoMoreDataText)), ZQRefreshStateNoMoreData);
    auto label = stateLabel();
    label->setUserInteractionEnabled(true);
    auto tap = make<UITapGestureRecognizer>();
    // Weak, because the footer holds the label and the label its recognizer; a strong capture
    // would close a cycle. shared_from_this() also requires that a shared_ptr already owns the
    // footer when prepare() runs.
    std::weak_ptr<ZQRefreshAutoStateFooter> weak =
        std::static_pointer_cast<ZQRefreshAutoStateFooter>(shared_from_this());
    tap->addAction([weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) self->stateLabelClick();
    });
    label->addGestureRecognizer(tap);
}

void ZQRefreshAutoStateFooter::placeSubviews() {
    ZQRefreshAutoFooter::placeSubviews();
    auto label = stateLabel();
    if (label->constraints().empty()) label->setFrame(bounds());
}

void ZQRefreshAutoStateFooter::setState(ZQRefreshState next) {
    if (next == state()) return;
    ZQRefreshAutoFooter::setState(next);
    // Only the refreshing state can blank the label; the next change of state writes a title
    // again.
    if (next == ZQRefreshStateRefreshing && refreshingTitleHidden_) stateLabel()->setText(Value());
    else stateLabel()->setText(titleForState(next));
}

RT_REGISTER(ZQRefreshAutoStateFooter, RT_OP("stateLabelClick", &ZQRefreshAutoStateFooter::stateLabelClick));
RT_CLASS_DEFINED(ZQRefreshAutoStateFooter)
