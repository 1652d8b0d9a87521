// ZQGameOverView: the anti-addiction notice that covers the game once the
// channel server reports that a minor's play time for the day is used up: a
// dim cover over the frame it is given with a white card centred on it
// (title and message). It has no button; once shown it stays over the game
// and takes every touch. The card stays centred when the view is resized.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

class ZQGameOverView : public UIView {
    RT_CLASS_DECLARED(ZQGameOverView, UIView)

public:
    static constexpr CGFloat kCardSide = 300;
    static const char* const kTitle;
    static const char* const kMessage;

    // Builds the cover, card, title and message (_initUI).
    void initWithFrame(CGRect frame) override;
    void _initUI();

    std::shared_ptr<UIView> card() const { return card_; }
    std::shared_ptr<UILabel> titleLabel() const { return title_; }
    std::shared_ptr<UILabel> messageLabel() const { return message_; }

private:
    std::shared_ptr<UIView> card_;
    std::shared_ptr<UILabel> title_, message_;
};
