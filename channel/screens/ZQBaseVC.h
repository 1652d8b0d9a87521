// ZQBaseVC: the base controller of the channel's own pages (the login card,
// the pay controller, the H5 pay page). It puts the SDK's back button in the
// navigation bar, shows its title as a bold label (or an image and a title)
// in the bar, shows and hides the bar, and puts the keyboard away: a touch
// on the page ends editing, and a return typed into a field it is the
// delegate of closes the keyboard instead of entering a line break.
//
// The back button pops the page, or dismisses the navigation controller
// when the page is its root; it empties the left bar item first, so a second
// tap during the transition finds nothing to tap.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

class ZQBaseVC : public UIViewController, public UITextFieldDelegate {
    RT_CLASS_DECLARED(ZQBaseVC, UIViewController)
    // The navigation title label, made anew each time the page is about to appear.
    RT_PROPERTY(std::shared_ptr<UILabel>, titlelable, setTitlelable)

public:
    // The tag of the image-and-title view (SetBarTitleViewWithTitleImage).
    static constexpr int64_t kBarTitleViewTag = 10001;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Builds the back button (in a 70-point holder) and makes it the left bar item.
    void createLeftItem();
    // The text in titlelable, which becomes the navigation item's title view.
    // Before the page first appears there is no label yet: the text waits
    // and goes on the label made as the page appears (owners title a page
    // before they push it).
    void setTitle(const Value& title);
    // An image and a title side by side, centred on the navigation bar, as
    // the navigation item's title view.
    void SetBarTitleViewWithTitleImage(const Value& title, const std::shared_ptr<UIImage>& image);
    void hiddenNavBar(bool hidden);
    // Replaces the left bar item by one holding an empty view.
    void hiddenLeftBtn();
    // The back button's action.
    virtual void popAction();

    // Fields whose delegate the page is (textFieldDelegate()) give up the
    // keyboard on a typed "\n", which is refused; any other text is accepted.
    bool textFieldShouldChangeCharactersInRangeReplacementString(const std::shared_ptr<UITextField>& field,
                                                                 NSRange range, const std::string& string) override;
    bool textFieldShouldBeginEditing(const std::shared_ptr<UITextField>& field) override;
    // The page as a text field delegate, for setDelegate.
    std::weak_ptr<UITextFieldDelegate> textFieldDelegate();

    // A touch on the page (not taken by a control) ends editing in its view.
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

private:
    Value pendingTitle_;  // asked for before the first label existed
};
