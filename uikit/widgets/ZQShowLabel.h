// ZQShowLabel: a label that measures its text at the width `w` when the text
// is set: it then shows one line (its height becomes the font's line height)
// and records the full text's height (`height`, `maxHeight` rounded up) and
// how many lines that is (`rows`), so a caller can offer to expand it.
// setText is this class's own (call it on a ZQShowLabel).
//
// Main thread only.
#pragma once

#include "platform/ui/UILabel.h"

class ZQShowLabel : public UILabel {
    RT_CLASS_DECLARED(ZQShowLabel, UILabel)
    RT_PROPERTY(CGFloat, w, setW)
    RT_PROPERTY(int32_t, rows, setRows)
    RT_PROPERTY(int32_t, maxHeight, setMaxHeight)

public:
    // Records x, y and width, and lets the label wrap without limit.
    void setFrame(CGRect frame) override;
    void setText(const Value& text);

    CGFloat x() const { return x_; }
    CGFloat y() const { return y_; }
    CGFloat width() const { return width_; }
    CGFloat height() const { return height_; }

private:
    CGFloat x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};
