// QDMDropdownMenu: a title button with a turning arrow; a tap opens the list
// of options below it, lifted into a clear cover view over the whole window
// the menu is in (the key window when it is in none), and a choice, a tap
// on the cover outside the rows or another tap on the button closes it.
// The options come from the data source (asked afresh at each opening; the
// list is exactly as tall as the options and never scrolls); the delegate hears opening, closing and the choice, which
// sets the title before the delegate is told.
//
// Appearance defaults are only stored at construction: they reach the button
// and the arrow through the setters. Option settings are read whenever a row
// is made.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIView.h"

class QDMDropdownMenu;

class QDMDropdownMenuDataSource {
public:
    virtual ~QDMDropdownMenuDataSource() = default;
    virtual uint64_t numberOfOptionsInDropdownMenu(QDMDropdownMenu& menu) = 0;
    virtual double dropdownMenuHeightForOptionAtIndex(QDMDropdownMenu& menu, uint64_t index) = 0;
    virtual Value dropdownMenuTitleForOptionAtIndex(QDMDropdownMenu& menu, uint64_t index) = 0;
    // Optional: without it the rows show no icon.
    virtual std::shared_ptr<UIImage> dropdownMenuIconForOptionAtIndex(QDMDropdownMenu& menu, uint64_t index) {
        (void)menu, (void)index;
        return nullptr;
    }
};

// Every operation is optional.
class QDMDropdownMenuDelegate {
public:
    virtual ~QDMDropdownMenuDelegate() = default;
    virtual void dropdownMenuWillShow(QDMDropdownMenu& menu) { (void)menu; }
    virtual void dropdownMenuDidShow(QDMDropdownMenu& menu) { (void)menu; }
    virtual void dropdownMenuWillHidden(QDMDropdownMenu& menu) { (void)menu; }
    virtual void dropdownMenuDidHidden(QDMDropdownMenu& menu) { (void)menu; }
    virtual void dropdownMenuDidSelectOptionAtIndexOptionTitle(QDMDropdownMenu& menu, uint64_t index,
                                                               const Value& title) {
        (void)menu, (void)index, (void)title;
    }
};

class QDMDropdownMenu : public UIView,
                        public UITableViewDataSource,
                        public UITableViewDelegate,
                        public UIGestureRecognizerDelegate {
    RT_CLASS_DECLARED(QDMDropdownMenu, UIView)
    RT_PROPERTY_COPY_DIDSET(title, setTitle, titleDidChange, rt::objectTypeCode("NSString"))
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, titleBgColor, setTitleBgColor, titleBgColorDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIFont>, titleFont, setTitleFont, titleFontDidChange)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIColor>, titleColor, setTitleColor, titleColorDidChange)
    // 0 left, 1 centre, 2 right; other values are only stored.
    RT_PROPERTY_DIDSET(int64_t, titleAlignment, setTitleAlignment, titleAlignmentDidChange)
    RT_PROPERTY_DIDSET(UIEdgeInsets, titleEdgeInsets, setTitleEdgeInsets, titleEdgeInsetsDidChange)
    // The arrow's distance from the right edge; 0 means 7.5.
    RT_PROPERTY(CGFloat, rotateIconRight, setRotateIconRight)
    RT_PROPERTY_DIDSET(std::shared_ptr<UIImage>, rotateIcon, setRotateIcon, rotateIconDidChange)
    RT_PROPERTY_DIDSET(CGSize, rotateIconSize, setRotateIconSize, rotateIconSizeDidChange)
    RT_PROPERTY(std::shared_ptr<UIColor>, optionBgColor, setOptionBgColor)
    RT_PROPERTY(std::shared_ptr<UIFont>, optionFont, setOptionFont)
    RT_PROPERTY(std::shared_ptr<UIColor>, optionTextColor, setOptionTextColor)
    RT_PROPERTY(int64_t, optionTextAlignment, setOptionTextAlignment)
    RT_PROPERTY(int64_t, optionNumberOfLines, setOptionNumberOfLines)
    RT_PROPERTY(std::shared_ptr<UIColor>, optionLineColor, setOptionLineColor)
    RT_PROPERTY(CGSize, optionIconSize, setOptionIconSize)
    RT_PROPERTY(double, animateTime, setAnimateTime)

public:
    static constexpr const char* kCellIdentifier = "MenuOptionListCell";
    static constexpr int64_t kOptionLabelTag = 999;
    static constexpr int64_t kOptionIconTag = 888;

    void initWithFrame(CGRect frame) override;
    void awakeFromNib() override;
    void setFrame(CGRect frame) override;
    void layoutSubviews() override;

    std::shared_ptr<QDMDropdownMenuDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<QDMDropdownMenuDataSource> source) { dataSource_ = std::move(source); }
    std::shared_ptr<QDMDropdownMenuDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QDMDropdownMenuDelegate> delegate) { delegate_ = std::move(delegate); }

    void reloadOptionsData();
    void showDropDown();
    void hideDropDown();
    // The button's action: closes when selected (open), else opens.
    void clickMainBtn(const std::shared_ptr<UIButton>& button);
    // The menu's origin in that window's space.
    CGPoint getScreenPosition() const;
    std::shared_ptr<UIWindow> getCurrentKeyWindow() const;

    const std::shared_ptr<UIView>& floatView() const { return floatView_; }
    const std::shared_ptr<UIButton>& mainBtn() const { return mainBtn_; }
    const std::shared_ptr<UIImageView>& arrowMark() const { return arrowMark_; }
    const std::shared_ptr<UITableView>& optionsList() const { return optionsList_; }
    // Only while open.
    const std::shared_ptr<UIView>& coverView() const { return coverView_; }
    bool isOpened() const { return isOpened_; }
    CGFloat listHeight() const { return listHeight_; }

    // --- the list's data source and delegate, and the cover's tap ---------------------------
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) override;
    // Touches on option rows go to the list; any other closes the menu.
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) override;

private:
    void initPropertys();
    void initViews();
    void initFrame(CGRect frame);
    CGRect arrowFrame(CGFloat width, CGFloat height) const;
    void makeCoverViewIfNeeded();

    void titleDidChange();
    void titleBgColorDidChange();
    void titleFontDidChange();
    void titleColorDidChange();
    void titleAlignmentDidChange();
    void titleEdgeInsetsDidChange();
    void rotateIconDidChange();
    void rotateIconSizeDidChange();

    std::weak_ptr<QDMDropdownMenuDataSource> dataSource_;
    std::weak_ptr<QDMDropdownMenuDelegate> delegate_;
    std::shared_ptr<UIView> floatView_;
    std::shared_ptr<UIButton> mainBtn_;
    std::shared_ptr<UIImageView> arrowMark_;
    std::shared_ptr<UITableView> optionsList_;
    std::shared_ptr<UIView> coverView_;
    CGFloat listHeight_ = 0;
    std::vector<double> cellHeights_;
    bool isOpened_ = false;
};
