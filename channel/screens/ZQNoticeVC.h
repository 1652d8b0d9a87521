// ZQNoticeVC: the login notice page, the scene "ZQNoticeVC" of the storyboard
// "ZQUserShow": the notice text, read-only, and a close button that hands
// the page to noticeHiddenBlock (the login card goes on from there).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/UIButton.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"

class ZQNoticeVC : public UIViewController {
    RT_CLASS_DECLARED(ZQNoticeVC, UIViewController)
    RT_PROPERTY_WEAK(UITextView, textView, setTextView)

public:
    using HiddenBlock = std::function<void(const std::shared_ptr<ZQNoticeVC>& notice)>;
    void setNoticeHiddenBlock(HiddenBlock block) { noticeHiddenBlock_ = std::move(block); }

    void viewDidLoad() override;
    void doCloseBtnClick();

private:
    HiddenBlock noticeHiddenBlock_;
};
