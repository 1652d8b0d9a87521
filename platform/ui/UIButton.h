// UIButton: a control that shows a title and/or an image over an optional
// background image, each chosen per control state, and sends its actions on
// touch up inside like every control.
//
// Per-state values: title, attributed title, title colour, title shadow
// colour, image and background image are kept per state value; the value
// for the current state is its own, else the normal state's (currentTitle,
// currentImage...). The title shows in titleLabel, the image in imageView
// and the background image in a view behind both; each exists once asked
// for or once there is something to show.
//
// Layout (layoutSubviews): the content rectangle is the bounds inset by
// contentEdgeInsets; image and title stand side by side, the pair placed by
// the content alignments; each is then moved by its own edge insets (for a
// centred pair by half the difference of opposite insets, as the platform
// does, which is what image-above-title tricks rely on). The title gets the
// width left beside the image, widened or narrowed by its insets.
// intrinsicContentSize is image plus title plus the content insets.
//
// Types: custom (white titles, images as they are) and system (titles in the
// tint colour, dimmed while highlighted). buttonWithType is also a class
// operation found by name.
//
// Nibs set the per-state values through declared properties (UINib.h
// converts each by its type): "title", "titleColor", "image" and
// "backgroundImage" for the normal state, the same with the prefix
// "selected" for the selected state, "disabledTitleColor", and "titleFont"
// (the title label's font).
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

enum UIButtonType : int64_t {
    UIButtonTypeCustom = 0,
    UIButtonTypeSystem = 1,
    UIButtonTypeDetailDisclosure = 2,
    UIButtonTypeInfoLight = 3,
    UIButtonTypeInfoDark = 4,
    UIButtonTypeContactAdd = 5,
    UIButtonTypeClose = 7,
    UIButtonTypeRoundedRect = UIButtonTypeSystem,
};

class UIButton : public UIControl {
    RT_CLASS_DECLARED(UIButton, UIControl)
    RT_PROPERTY_READONLY(UIButtonType, buttonType, setButtonType)
    RT_PROPERTY_DIDSET(UIEdgeInsets, contentEdgeInsets, setContentEdgeInsets, insetsDidChange)
    RT_PROPERTY_DIDSET(UIEdgeInsets, titleEdgeInsets, setTitleEdgeInsets, insetsDidChange)
    RT_PROPERTY_DIDSET(UIEdgeInsets, imageEdgeInsets, setImageEdgeInsets, insetsDidChange)
    RT_PROPERTY(bool, adjustsImageWhenHighlighted, setAdjustsImageWhenHighlighted)  // true
    RT_PROPERTY(bool, adjustsImageWhenDisabled, setAdjustsImageWhenDisabled)        // true
    RT_PROPERTY(bool, showsTouchWhenHighlighted, setShowsTouchWhenHighlighted)
    RT_PROPERTY(bool, reversesTitleShadowWhenHighlighted, setReversesTitleShadowWhenHighlighted)

public:
    UIButton();
    void initWithFrame(CGRect frame) override;
    // A new button of the receiving class, zero frame, of the type.
    static std::shared_ptr<UIButton> buttonWithType(rt::ReceivingClass cls, UIButtonType type);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type) { return buttonWithType(staticClass(), type); }

    // --- per-state values (nil / null removes the state's own value) ----------------
    void setTitleForState(const Value& title, UIControlState state);
    Value titleForState(UIControlState state) const;
    void setAttributedTitleForState(std::shared_ptr<NSAttributedString> title, UIControlState state);
    std::shared_ptr<NSAttributedString> attributedTitleForState(UIControlState state) const;
    virtual void setTitleColorForState(std::shared_ptr<UIColor> color, UIControlState state);
    std::shared_ptr<UIColor> titleColorForState(UIControlState state) const;
    void setTitleShadowColorForState(std::shared_ptr<UIColor> color, UIControlState state);
    std::shared_ptr<UIColor> titleShadowColorForState(UIControlState state) const;
    void setImageForState(std::shared_ptr<UIImage> image, UIControlState state);
    std::shared_ptr<UIImage> imageForState(UIControlState state) const;
    void setBackgroundImageForState(std::shared_ptr<UIImage> image, UIControlState state);
    std::shared_ptr<UIImage> backgroundImageForState(UIControlState state) const;

    // --- the per-state values a nib sets (see above) ---------------------------------------------
    Value normalTitle() const { return titleForState(UIControlStateNormal); }
    void setNormalTitle(Value title) { setTitleForState(title, UIControlStateNormal); }
    RT_PROPERTY_ACCESSORS(title, normalTitle, setNormalTitle, rt::objectTypeCode("NSString"))
    std::shared_ptr<UIColor> normalTitleColor() const { return titleColorForState(UIControlStateNormal); }
    void setNormalTitleColor(std::shared_ptr<UIColor> c) { setTitleColorForState(std::move(c), UIControlStateNormal); }
    RT_PROPERTY_ACCESSORS(titleColor, normalTitleColor, setNormalTitleColor)
    std::shared_ptr<UIImage> normalImage() const { return imageForState(UIControlStateNormal); }
    void setNormalImage(std::shared_ptr<UIImage> image) { setImageForState(std::move(image), UIControlStateNormal); }
    RT_PROPERTY_ACCESSORS(image, normalImage, setNormalImage)
    std::shared_ptr<UIImage> normalBackgroundImage() const { return backgroundImageForState(UIControlStateNormal); }
    void setNormalBackgroundImage(std::shared_ptr<UIImage> image) {
        setBackgroundImageForState(std::move(image), UIControlStateNormal);
    }
    RT_PROPERTY_ACCESSORS(backgroundImage, normalBackgroundImage, setNormalBackgroundImage)
    Value selectedTitle() const { return titleForState(UIControlStateSelected); }
    void setSelectedTitle(Value title) { setTitleForState(title, UIControlStateSelected); }
    RT_PROPERTY_ACCESSORS(selectedTitle, selectedTitle, setSelectedTitle, rt::objectTypeCode("NSString"))
    std::shared_ptr<UIColor> selectedTitleColor() const { return titleColorForState(UIControlStateSelected); }
    void setSelectedTitleColor(std::shared_ptr<UIColor> c) {
        setTitleColorForState(std::move(c), UIControlStateSelected);
    }
    RT_PROPERTY_ACCESSORS(selectedTitleColor, selectedTitleColor, setSelectedTitleColor)
    std::shared_ptr<UIImage> selectedImage() const { return imageForState(UIControlStateSelected); }
    void setSelectedImage(std::shared_ptr<UIImage> image) {
        setImageForState(std::move(image), UIControlStateSelected);
    }
    RT_PROPERTY_ACCESSORS(selectedImage, selectedImage, setSelectedImage)
    std::shared_ptr<UIImage> selectedBackgroundImage() const { return backgroundImageForState(UIControlStateSelected); }
    void setSelectedBackgroundImage(std::shared_ptr<UIImage> image) {
        setBackgroundImageForState(std::move(image), UIControlStateSelected);
    }
    RT_PROPERTY_ACCESSORS(selectedBackgroundImage, selectedBackgroundImage, setSelectedBackgroundImage)
    std::shared_ptr<UIColor> disabledTitleColor() const { return titleColorForState(UIControlStateDisabled); }
    void setDisabledTitleColor(std::shared_ptr<UIColor> c) {
        setTitleColorForState(std::move(c), UIControlStateDisabled);
    }
    RT_PROPERTY_ACCESSORS(disabledTitleColor, disabledTitleColor, setDisabledTitleColor)
    std::shared_ptr<UIFont> titleFont() const;
    void setTitleFont(std::shared_ptr<UIFont> font);
    RT_PROPERTY_ACCESSORS(titleFont, titleFont, setTitleFont)

    // --- for the current state ---------------------------------------------------------------
    Value currentTitle() const;
    RT_PROPERTY_COMPUTED(currentTitle)
    std::shared_ptr<NSAttributedString> currentAttributedTitle() const;
    std::shared_ptr<UIColor> currentTitleColor() const;
    std::shared_ptr<UIColor> currentTitleShadowColor() const;
    std::shared_ptr<UIImage> currentImage() const;
    std::shared_ptr<UIImage> currentBackgroundImage() const;

    // --- parts (made on first use) ------------------------------------------------------------
    std::shared_ptr<UILabel> titleLabel();
    std::shared_ptr<UIImageView> imageView();

    // --- layout -----------------------------------------------------------------------------------
    virtual CGRect backgroundRectForBounds(CGRect bounds) const;
    virtual CGRect contentRectForBounds(CGRect bounds) const;
    virtual CGRect titleRectForContentRect(CGRect contentRect) const;
    virtual CGRect imageRectForContentRect(CGRect contentRect) const;
    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void tintColorDidChange() override;

    std::vector<std::string> shownTexts() const override;

protected:
    void stateDidChange() override;
    void contentAlignmentDidChange() override;
    // Puts the current state's title, colours and images into the parts.
    virtual void updateContent();

private:
    struct Slots {
        Value title;
        std::shared_ptr<NSAttributedString> attributedTitle;
        std::shared_ptr<UIColor> titleColor;
        std::shared_ptr<UIColor> titleShadowColor;
        std::shared_ptr<UIImage> image;
        std::shared_ptr<UIImage> backgroundImage;
    };
    void insetsDidChange();
    // The value of a slot for the state, else the normal state's.
    template <class T>
    T lookup(T Slots::*slot, UIControlState state) const;
    Slots& slotsFor(UIControlState state) { return slots_[uint64_t(state)]; }
    void contentDidChange();
    CGSize titleSize(CGFloat maxWidth) const;
    CGSize imageSize() const;
    bool hasTitle() const;
    std::shared_ptr<UIColor> defaultTitleColor(UIControlState state) const;

    std::map<uint64_t, Slots> slots_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIImageView> backgroundView_;
};
using UIButtonRef = std::shared_ptr<UIButton>;
