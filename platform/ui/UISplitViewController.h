// UISplitViewController: a primary and a secondary controller. On a wide
// view (768 points or more) they sit side by side, the primary in a column
// of 320 points; on a narrower one the split is collapsed and the last
// controller fills the view, as the platform shows a phone by default.
// Appearance follows the parent as for any child whose view is shown.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIViewController.h"

enum UISplitViewControllerDisplayMode : int64_t {
    UISplitViewControllerDisplayModeAutomatic = 0,
    UISplitViewControllerDisplayModePrimaryHidden = 1,
    UISplitViewControllerDisplayModeAllVisible = 2,
};

class UISplitViewController : public UIViewController {
    RT_CLASS_DECLARED(UISplitViewController, UIViewController)
    RT_PROPERTY_DIDSET(UISplitViewControllerDisplayMode, preferredDisplayMode, setPreferredDisplayMode,
                       displayModeDidChange)

public:
    static constexpr CGFloat kPrimaryWidth = 320;
    static constexpr CGFloat kWideWidth = 768;

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return controllers_; }
    // The first two are kept (primary, secondary).
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers);
    bool isCollapsed() const;

    void loadView() override;
    void viewWillLayoutSubviews() override;

private:
    void displayModeDidChange();
    void place();
    std::vector<std::shared_ptr<UIViewController>> controllers_;
};
