// PPSlideLineButton: a button with thin vertical lines (one device pixel
// wide, 22 points tall, vertically centred) at its left edge, its right edge
// or both: the sticker keyboard's send button. A layout pass rebuilds the
// lines when the position, colour or size changed since they were built;
// otherwise it keeps them, since adding and removing subviews asks for
// another layout and the button would never come to rest. Setting an
// unchanged position or colour asks for no layout.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIButton.h"

enum PPSlideLinePosition : uint64_t {
    PPSlideLinePositionNone = 0,
    PPSlideLinePositionLeft = 1,
    PPSlideLinePositionRight = 2,
    PPSlideLinePositionBoth = 3,
};

class PPSlideLineButton : public UIButton {
    RT_CLASS_DECLARED(PPSlideLineButton, UIButton)
    // Any value other than 1, 2 or 3 shows no line.
    RT_PROPERTY_DIDSET(uint64_t, linePosition, setLinePosition, linePositionDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, lineColor, setLineColor, lineColorDidChange)  // black

public:
    static constexpr CGFloat kLineHeight = 22.0;

    void initWithFrame(CGRect frame) override;
    void layoutSubviews() override;
    // The line views now shown.
    const std::vector<std::shared_ptr<UIView>>& lineViews() const { return lineViews_; }

private:
    void linePositionDidChange(const uint64_t& old);
    void lineColorDidChange(const std::shared_ptr<UIColor>& old);
    std::shared_ptr<UIView> makeLine(CGFloat x);

    std::vector<std::shared_ptr<UIView>> lineViews_;
    // What the current lines were built for.
    struct Built {
        uint64_t position = ~0ull;
        std::shared_ptr<UIColor> color;
        CGSize size{};
    } built_;
};
