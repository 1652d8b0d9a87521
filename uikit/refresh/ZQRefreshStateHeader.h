// ZQRefreshStateHeader: the header with a state label (a title per state,
// in the kit's texts unless replaced) and a label with the time of the last
// refresh ("today" before a time of the same day; month and day within the
// year; the year too before that; the none words when never refreshed).
// Both labels are made on first use; with the time label hidden the state
// label takes the whole header, with the state label hidden neither is
// placed.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/UILabel.h"
#include "uikit/refresh/ZQRefreshHeader.h"

class ZQRefreshStateHeader : public ZQRefreshHeader {
    RT_CLASS_DECLARED(ZQRefreshStateHeader, ZQRefreshHeader)

public:
    // The time label's text for a date (nil when none is stored).
    using LastUpdatedTimeText = std::function<std::string(const Value& date)>;

    std::shared_ptr<UILabel> lastUpdatedTimeLabel();
    std::shared_ptr<UILabel> stateLabel();
    void setLastUpdatedTimeText(LastUpdatedTimeText text) { lastUpdatedTimeText_ = std::move(text); }
    CGFloat labelLeftInset() const { return labelLeftInset_; }
    void setLabelLeftInset(CGFloat inset) { labelLeftInset_ = inset; }
    const std::map<int64_t, std::string>& stateTitles() const { return stateTitles_; }

    // A nil title is ignored; the state label shows the current state's title.
    void setTitleForState(const Value& title, ZQRefreshState state);
    // Stores the key and shows the time stored under it.
    void setLastUpdatedTimeKey(const std::string& key) override;

    void prepare() override;
    void placeSubviews() override;
    void setState(ZQRefreshState state) override;

protected:
    Value titleForState(ZQRefreshState state) const;

private:
    std::string timeText(const Value& date) const;

    std::shared_ptr<UILabel> lastUpdatedTimeLabel_;
    std::shared_ptr<UILabel> stateLabel_;
    LastUpdatedTimeText lastUpdatedTimeText_;
    CGFloat labelLeftInset_ = 25.0;
    std::map<int64_t, std::string> stateTitles_;
};
