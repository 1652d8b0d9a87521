// ZQRefreshAutoStateFooter: the auto footer with a state label across its
// width (a title per state; tapping it while idle starts refreshing; it can
// stay empty while refreshing).
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/ui/UILabel.h"
#include "uikit/refresh/ZQRefreshAutoFooter.h"

class ZQRefreshAutoStateFooter : public ZQRefreshAutoFooter {
    RT_CLASS_DECLARED(ZQRefreshAutoStateFooter, ZQRefreshAutoFooter)

public:
    std::shared_ptr<UILabel> stateLabel();
    bool isRefreshingTitleHidden() const { return refreshingTitleHidden_; }
    void setRefreshingTitleHidden(bool on) { refreshingTitleHidden_ = on; }
    CGFloat labelLeftInset() const { return labelLeftInset_; }
    void setLabelLeftInset(CGFloat inset) { labelLeftInset_ = inset; }
    const std::map<int64_t, std::string>& stateTitles() const { return stateTitles_; }

    // A nil title is ignored; the label shows the current state's title.
    void setTitleForState(const Value& title, ZQRefreshState state);
    Value titleForState(ZQRefreshState state) const;
    // Called by the label's tap: starts refreshing when idle.
    void stateLabelClick();

    void prepare() override;
    void placeSubviews() override;
    void setState(ZQRefreshState state) override;

private:
    std::shared_ptr<UILabel> stateLabel_;
    bool refreshingTitleHidden_ = false;
    CGFloat labelLeftInset_ = 25.0;
    std::map<int64_t, std::string> stateTitles_;
};
