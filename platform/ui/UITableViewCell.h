// UITableViewCell: one row of a table view. Content goes into contentView
// (of class "UITableViewCellContentView", which recognisers' delegates look
// for by name); the built-in labels and image view are made on first use and
// placed by the cell's style; an accessory takes room at the trailing edge.
//
// The accessory types draw their marks (a chevron, a check mark in the tint
// colour, a ring for the detail buttons). A table with single-line
// separators gives each cell a hairline along its bottom edge, inset by the
// cell's separatorInset.
//
// Selection and highlighting: the table view calls setSelectedAnimated and
// setHighlightedAnimated (overridable; call the base); a selected or
// highlighted cell shows selectedBackgroundView, unless its selectionStyle is
// none. prepareForReuse runs when the table hands a queued cell out again.
//
// The built-in labels are made by class name ("UILabel", "UIImageView"), so
// the cell works whether or not the controls are linked; without them the
// slots hold plain views. textLabel<UILabel>() gives the typed label.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIView.h"

class UILabel;
class UIImageView;

enum UITableViewCellStyle : int64_t {
    UITableViewCellStyleDefault = 0,
    UITableViewCellStyleValue1 = 1,
    UITableViewCellStyleValue2 = 2,
    UITableViewCellStyleSubtitle = 3,
};

enum UITableViewCellSelectionStyle : int64_t {
    UITableViewCellSelectionStyleNone = 0,
    UITableViewCellSelectionStyleBlue = 1,
    UITableViewCellSelectionStyleGray = 2,
    UITableViewCellSelectionStyleDefault = 3,
};

enum UITableViewCellAccessoryType : int64_t {
    UITableViewCellAccessoryNone = 0,
    UITableViewCellAccessoryDisclosureIndicator = 1,
    UITableViewCellAccessoryDetailDisclosureButton = 2,
    UITableViewCellAccessoryCheckmark = 3,
    UITableViewCellAccessoryDetailButton = 4,
};

// The view that holds a cell's content.
class UITableViewCellContentView : public UIView {
    RT_CLASS_DECLARED(UITableViewCellContentView, UIView)
};

class UITableViewCell : public UIView {
    RT_CLASS_DECLARED(UITableViewCell, UIView)
    RT_PROPERTY_READONLY(Value, reuseIdentifier, setReuseIdentifier, rt::objectTypeCode("NSString"))
    RT_PROPERTY_DIDSET(UITableViewCellSelectionStyle, selectionStyle, setSelectionStyle, selectionLookDidChange)
    RT_PROPERTY_DIDSET(UITableViewCellAccessoryType, accessoryType, setAccessoryType, accessoryDidChange)
    RT_PROPERTY(UIEdgeInsets, separatorInset, setSeparatorInset)

public:
    static constexpr CGFloat kDefaultHeight = 44;
    static constexpr CGFloat kAccessoryWidth = 38;
    static constexpr CGFloat kMargin = 16;

    UITableViewCell();
    ~UITableViewCell() override;

    void initWithFrame(CGRect frame) override;
    virtual void initWithStyleReuseIdentifier(UITableViewCellStyle style, const Value& reuseIdentifier);
    bool initWithCoder(NSCoder& coder) override;
    UITableViewCellStyle style() const { return style_; }

    std::shared_ptr<UIView> contentView() const { return contentView_; }
    // The built-in slots (made on first use): as views, or typed.
    std::shared_ptr<UIView> textLabelView();
    std::shared_ptr<UIView> detailTextLabelView();  // null in the default style
    std::shared_ptr<UIView> imageViewView();
    template <class Label = UILabel>
    std::shared_ptr<Label> textLabel() {
        return std::dynamic_pointer_cast<Label>(textLabelView());
    }
    template <class Label = UILabel>
    std::shared_ptr<Label> detailTextLabel() {
        return std::dynamic_pointer_cast<Label>(detailTextLabelView());
    }
    template <class Image = UIImageView>
    std::shared_ptr<Image> imageView() {
        return std::dynamic_pointer_cast<Image>(imageViewView());
    }

    std::shared_ptr<UIView> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> view);
    // Made on first use (a grey view) when none was set.
    std::shared_ptr<UIView> selectedBackgroundView();
    void setSelectedBackgroundView(std::shared_ptr<UIView> view);

    bool isSelected() const { return selected_; }
    bool isHighlighted() const { return highlighted_; }
    RT_PROPERTY_GETTER(selected, isSelected)
    RT_PROPERTY_GETTER(highlighted, isHighlighted)
    void setSelected(bool selected) { setSelectedAnimated(selected, false); }
    void setHighlighted(bool highlighted) { setHighlightedAnimated(highlighted, false); }
    virtual void setSelectedAnimated(bool selected, bool animated);
    virtual void setHighlightedAnimated(bool highlighted, bool animated);

    // Before a queued cell is handed out again: the base clears the
    // selection and highlight.
    virtual void prepareForReuse();

    void layoutSubviews() override;

private:
    friend class UITableView;  // sets the identifier of nib-made cells and the separator
    void setSeparator(std::shared_ptr<UIColor> color);
    void selectionLookDidChange();
    void accessoryDidChange();
    void setUpContent();
    std::shared_ptr<UIView> makeSlot(const char* className);

    UITableViewCellStyle style_ = UITableViewCellStyleDefault;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UIView> textLabel_, detailTextLabel_, imageView_;
    std::shared_ptr<UIView> accessoryView_, accessoryMark_;
    std::shared_ptr<UIView> backgroundView_, selectedBackgroundView_;
    std::shared_ptr<UIView> separator_;
    bool selected_ = false;
    bool highlighted_ = false;
};
using UITableViewCellRef = std::shared_ptr<UITableViewCell>;
