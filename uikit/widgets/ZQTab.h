// ZQTab: a segmented strip of equal-width title buttons with separator lines
// between them; a touched button takes the selected colours, the others the
// normal ones, and the delegate hears the index. Buttons carry the tags
// 1000 + index. No titles make no buttons and no separators.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIView.h"

class ZQTab;

class ZQTabDelegate {
public:
    virtual ~ZQTabDelegate() = default;
    virtual void tabDidSelectedItemNumber(ZQTab& tab, int64_t index) = 0;
};

class ZQTab : public UIView {
    RT_CLASS_DECLARED(ZQTab, UIView)
    RT_PROPERTY(CGFloat, lineWidth, setLineWidth)
    RT_PROPERTY(std::shared_ptr<UIColor>, lineColor, setLineColor)
    RT_PROPERTY(std::shared_ptr<UIColor>, normalItemColor, setNormalItemColor)
    RT_PROPERTY(std::shared_ptr<UIColor>, selectItemColor, setSelectItemColor)
    RT_PROPERTY(std::shared_ptr<UIColor>, normalTitleColor, setNormalTitleColor)
    RT_PROPERTY(std::shared_ptr<UIColor>, selectTitleColor, setSelectTitleColor)

public:
    static constexpr int64_t kFirstItemTag = 1000;

    // Makes a strip that clips to its bounds, with a border of that width and colour.
    static std::shared_ptr<ZQTab> tabWithFrameLineWidthLineColor(CGRect frame, CGFloat lineWidth,
                                                                 const std::shared_ptr<UIColor>& lineColor);
    void initWithFrameLineWidthLineColor(CGRect frame, CGFloat lineWidth, const std::shared_ptr<UIColor>& lineColor);

    // Adds one button per title (left to right) and the separators between
    // them; `selectItemNumber` starts selected. Call once.
    void setItemsWithTitleNormalItemColorSelectItemColorNormalTitleColorSelectTitleColorTitleTextSizeSelectItemNumber(
        const std::vector<std::string>& titles, const std::shared_ptr<UIColor>& normalItemColor,
        const std::shared_ptr<UIColor>& selectItemColor, const std::shared_ptr<UIColor>& normalTitleColor,
        const std::shared_ptr<UIColor>& selectTitleColor, CGFloat titleTextSize, int64_t selectItemNumber);
    // A button's touch: recolours and tells the delegate.
    void clickedButton(const std::shared_ptr<UIButton>& button);
    // Recolours as if the button at `index` were touched, without telling the delegate.
    void setTabStateIndex(int64_t index);

    std::shared_ptr<ZQTabDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZQTabDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    void colourButtons(int64_t selectedTag);
    std::weak_ptr<ZQTabDelegate> delegate_;
};
