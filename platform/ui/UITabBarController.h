// UITabBarController: a row of tabs, one child controller each; the selected
// child's view fills the controller's view above the tab bar.
//
// Children come from setViewControllers or addChildViewController (each added
// child becomes a tab; the first is selected). Selecting by a tap asks the
// delegate (shouldSelect), then switches and tells it (didSelect); selecting
// by code asks nobody. A tap on the selected tab whose controller is a
// navigation controller pops it to its root. While the controller is on
// screen a switch gives the leaving child "will disappear", the coming one
// "will appear", then "did disappear" and "did appear", at once (no
// animation).
//
// The tab bar shows each child's tabBarItem. A navigation controller on the
// selected tab hides the bar while its stack holds a controller with
// hidesBottomBarWhenPushed (the content then takes the whole view).
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UITabBar.h"
#include "platform/ui/UIViewController.h"

class UITabBarController;

// Every method is optional; the base bodies are the platform's answers when
// the delegate does not implement them.
class UITabBarControllerDelegate {
public:
    virtual ~UITabBarControllerDelegate() = default;
    virtual bool tabBarControllerShouldSelectViewController(UITabBarController& tabBarController,
                                                            const std::shared_ptr<UIViewController>& controller) {
        (void)tabBarController, (void)controller;
        return true;
    }
    virtual void tabBarControllerDidSelectViewController(UITabBarController& tabBarController,
                                                         const std::shared_ptr<UIViewController>& controller) {
        (void)tabBarController, (void)controller;
    }
};

class UITabBarController : public UIViewController {
    RT_CLASS_DECLARED(UITabBarController, UIViewController)

public:
    UITabBarController();
    ~UITabBarController() override;
    void init() override;

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return tabs_; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
        setViewControllersAnimated(std::move(controllers), false);
    }
    virtual void setViewControllersAnimated(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);
    // Adds the child as the last tab.
    void addChildViewController(const std::shared_ptr<UIViewController>& child) override;

    // NSNotFound-like -1 when there are no tabs.
    int64_t selectedIndex() const;
    void setSelectedIndex(int64_t index);
    std::shared_ptr<UIViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<UIViewController>& controller);

    std::shared_ptr<UITabBar> tabBar() const {
        ensureBar();
        return tabBar_;
    }
    std::shared_ptr<UITabBarControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UITabBarControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // For the navigation controller of the selected tab (hidesBottomBarWhenPushed).
    void setTabBarHiddenByContent(bool hidden);
    CGRect contentFrame() const;

    void loadView() override;
    void viewWillLayoutSubviews() override;

private:
    // Made once (also for a controller made without init, as a nib makes it).
    void ensureBar() const;
    void select(const std::shared_ptr<UIViewController>& controller);
    void tapped(const std::shared_ptr<UITabBarItem>& item);
    void refreshItems();
    void layoutBar();

    std::vector<std::shared_ptr<UIViewController>> tabs_;
    std::weak_ptr<UIViewController> selected_;
    mutable std::shared_ptr<UITabBar> tabBar_;
    std::weak_ptr<UITabBarControllerDelegate> delegate_;
    bool barHiddenByContent_ = false;
    bool settingTabs_ = false;
};
using UITabBarControllerRef = std::shared_ptr<UITabBarController>;
