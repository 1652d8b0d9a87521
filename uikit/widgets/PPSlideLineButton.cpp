/*
 * Draws the edge lines as subviews made and removed only in layoutSubviews. The setters' hooks
 * just ask for layout, and built_ holds the values that the next pass compares against.
 */
#include "uikit/widgets/PPSlideLineButton.h"

#include "uikit/widgets/PPPixelLineWidth.h"

void PPSlideLineButton::initWithFrame(CGRect frame) {
    UIButton::initWithFrame(frame);
    setLinePosition(PPSlideLinePositionNone);
    setLineColor(UIColor::blackColor());
}

void PPSlideLineButton::linePositionDidChange(const uint64_t& old) {
    if (old != linePosition()) setNeedsLayout();
}

void PPSlideLineButton::lineColorDidChange(const std::shared_ptr<UIColor>& old) {
    const auto& now = lineColor();
    // Two null colours count as the same by pointer; isEqual is reached only when both exist.
    const bool same = old == now || (old && now && old->isEqual(now.get()));
    if (!same) setNeedsLayout();
}

std::shared_ptr<UIView> PPSlideLineButton::makeLine(CGFloat x) {
    // A button 44 points tall puts the line at y 11.
    const CGFloat y = (bounds().size.height - kLineHeight) / 2;
    auto line = makeView<UIView>(CGRectMake(x, y, PPPixelLineWidth::value(), kLineHeight));
    line->setBackgroundColor(lineColor());
    addSubview(line);
    return line;
}

void PPSlideLineButton::layoutSubviews() {
    UIButton::layoutSubviews();
    const auto& color = lineColor();
    const bool sameColor = built_.color == color || (built_.color && color && built_.color->isEqual(color.get()));
    if (built_.position == linePosition() && sameColor && built_.size == bounds().size) return;
    // Recorded before the views are touched, so a further layout pass that their removal or adding
    // asks for finds nothing to do.
    built_ = Built{linePosition(), color, bounds().size};
    for (const auto& line : lineViews_) line->removeFromSuperview();
    lineViews_.clear();
    const uint64_t position = linePosition();
    if (position == PPSlideLinePositionLeft || position == PPSlideLinePositionBoth) lineViews_.push_back(makeLine(0));
    // At scale 2 a button 60 points wide has its right line at x 59.5.
    if (position == PPSlideLinePositionRight || position == PPSlideLinePositionBoth)
        lineViews_.push_back(makeLine(bounds().size.width - PPPixelLineWidth::value()));
}

RT_REGISTER(PPSlideLineButton);
RT_CLASS_DEFINED(PPSlideLineButton)
