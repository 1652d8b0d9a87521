/*
 * Lays out a row of buttons and separators once, from the bounds at that moment, and afterwards
 * only recolours them. The button tag ties the parts together: it is set at layout, matched when
 * recolouring and turned back into an index for the delegate. Touches and setTabStateIndex share
 * the same recolouring, but only a touch reaches the delegate. The frame therefore has to be set
 * before the items, as the init method does.
 */
#include "uikit/widgets/ZQTab.h"

#include "platform/graphics/UIFont.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UILabel.h"

std::shared_ptr<ZQTab> ZQTab::tabWithFrameLineWidthLineColor(CGRect frame, CGFloat lineWidth,
                                                             const std::shared_ptr<UIColor>& lineColor) {
    auto tab = make<ZQTab>();
    tab->initWithFrameLineWidthLineColor(frame, lineWidth, lineColor);
    return tab;
}

void ZQTab::initWithFrameLineWidthLineColor(CGRect frame, CGFloat lineWidth,
                                            const std::shared_ptr<UIColor>& lineColor) {
    initWithFrame(frame);
    setLineWidth(lineWidth);
    setLineColor(lineColor);
    setClipsToBounds(true);
    layer()->setBorderWidth(lineWidth);
    layer()->setBorderColor(lineColor ? lineColor->CGColor() : CGColorRef());
}

void ZQTab::
    setItemsWithTitleNormalItemColorSelectItemColorNormalTitleColorSelectTitleColorTitleTextSizeSelectItemNumber(
        const std::vector<std::string>& titles, const std::shared_ptr<UIColor>& normalItemColor,
        const std::shared_ptr<UIColor>& selectItemColor, const std::shared_ptr<UIColor>& normalTitleColor,
        const std::shared_ptr<UIColor>& selectTitleColor, CGFloat titleTextSize, int64_t selectItemNumber) {
    // The colours are stored as well as used below, because colourButtons reads them back on every
    // later change of selection.
    setNormalItemColor(normalItemColor);
    setSelectItemColor(selectItemColor);
    setNormalTitleColor(normalTitleColor);
    setSelectTitleColor(selectTitleColor);
    // No titles: nothing to divide the strip among.
    if (titles.empty()) return;
    const auto count = int64_t(titles.size());
    const CGFloat width = bounds().size.width / CGFloat(count);
    const CGFloat height = bounds().size.height;
    // The strip owns its buttons and they own their actions, so a strong capture here would form a
    // cycle and keep the strip alive.
    std::weak_ptr<ZQTab> weak = std::static_pointer_cast<ZQTab>(shared_from_this());
    for (int64_t i = 0; i < count; ++i) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(width * CGFloat(i), 0, width, height));
        button->setTitleForState(Value(titles[size_t(i)]), UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::systemFontOfSize(titleTextSize));
        button->setTag(kFirstItemTag + i);
        // An index outside the titles matches no button, so the strip starts with nothing
        // selected.
        const bool selected = i == selectItemNumber;
        button->setTitleColorForState(selected ? selectTitleColor : normalTitleColor, UIControlStateNormal);
        button->setBackgroundColor(selected ? selectItemColor : normalItemColor);
        button->addActionForControlEvents(
            [weak](UIControl& sender, UIEvent*) {
                if (auto tab = weak.lock())
                    tab->clickedButton(std::static_pointer_cast<UIButton>(sender.shared_from_this()));
            },
            UIControlEventTouchUpInside);
        addSubview(button);
    }
    for (int64_t k = 1; k < count; ++k) {
        // Centred on the boundary between two buttons: with a 300-wide strip, 3 titles and a line
        // width of 2, the first separator runs from x = 99 to 101. Being added after the buttons,
        // separators draw over them.
        auto separator = makeView<UIView>(CGRectMake(width * CGFloat(k) - lineWidth() / 2, 0, lineWidth(), height));
        separator->setBackgroundColor(lineColor());
        addSubview(separator);
    }
}

void ZQTab::colourButtons(int64_t selectedTag) {
    for (const auto& view : subviews()) {
        // Separators are subviews too; they keep the default tag 0 and are passed over here.
        if (view->tag() < kFirstItemTag) continue;
        auto button = std::dynamic_pointer_cast<UIButton>(view);
        if (!button) continue;
        const bool selected = button->tag() == selectedTag;
        button->setTitleColorForState(selected ? selectTitleColor() : normalTitleColor(), UIControlStateNormal);
        button->setBackgroundColor(selected ? selectItemColor() : normalItemColor());
    }
}

void ZQTab::clickedButton(const std::shared_ptr<UIButton>& button) {
    if (!button) return;
    colourButtons(button->tag());
    // The colours are already updated when the delegate runs, so it may call setTabStateIndex to
    // move the selection elsewhere. Touching the selected button again notifies it again. Tag 1002
    // is reported as index 2.
    if (auto d = delegate()) d->tabDidSelectedItemNumber(*this, button->tag() - kFirstItemTag);
}

// An index with no button, such as -1, puts every button in the normal colours.
void ZQTab::setTabStateIndex(int64_t index) { colourButtons(kFirstItemTag + index); }

RT_REGISTER(ZQTab, RT_OP("clickedButton:", &ZQTab::clickedButton),
            RT_OP("setTabStateIndex:", &ZQTab::setTabStateIndex));
RT_CLASS_DEFINED(ZQTab)
