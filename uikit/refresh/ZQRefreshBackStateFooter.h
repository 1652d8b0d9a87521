// ZQRefreshBackStateFooter: the back footer with a state label across its
// width (a title per state).
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/ui/UILabel.h"
#include "uikit/refresh/ZQRefreshBackFooter.h"

class ZQRefreshBackStateFooter : public ZQRefreshBackFooter {
    RT_CLASS_DECLARED(ZQRefreshBackStateFooter, ZQRefreshBackFooter)

public:
    std::shared_ptr<UILabel> stateLabel();
    CGFloat labelLeftInset() const { return labelLeftInset_; }
    void setLabelLeftInset(CGFloat inset) { labelLeftInset_ = inset; }
    const std::map<int64_t, std::string>& stateTitles() const { return stateTitles_; }

    // A nil title is ignored; the label shows the current state's title.
    void setTitleForState(const Value& title, ZQRefreshState state);
    // The stored title or nil.
    Value titleForState(ZQRefreshState state) const;

    void prepare() override;
    void placeSubviews() override;
    void setState(ZQRefreshState state) override;

private:
    std::shared_ptr<UILabel> stateLabel_;
    CGFloat labelLeftInset_ = 25.0;
    std::map<int64_t, std::string> stateTitles_;
};
