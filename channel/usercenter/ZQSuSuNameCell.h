// ZQSuSuNameCell: one row of the sub-account page, from the nib
// "ZQSuSuNameCell" of the SDK bundle: the nickname, the last-used marker
// and, once expanded by its arrow button, role, level and server. The
// arrow's tap flips the model's isShow and asks the page (doRefreshBlock)
// to reload the row at its new height.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "channel/usercenter/ZQSuSubNameModel.h"
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

class ZQSuSuNameCell : public UITableViewCell {
    RT_CLASS_DECLARED(ZQSuSuNameCell, UITableViewCell)
    RT_PROPERTY_WEAK(UIView, titlesView, setTitlesView)
    RT_PROPERTY_WEAK(UILabel, nameL, setNameL)
    RT_PROPERTY_WEAK(UILabel, lastL, setLastL)
    RT_PROPERTY_WEAK(UIView, bgView, setBgView)
    RT_PROPERTY_WEAK(UIButton, btn, setBtn)
    RT_PROPERTY_WEAK(UILabel, roleL, setRoleL)
    RT_PROPERTY_WEAK(UILabel, levelL, setLevelL)
    RT_PROPERTY_WEAK(UILabel, serverL, setServerL)
    RT_PROPERTY_WEAK(NSLayoutConstraint, btnBottom, setBtnBottom)

public:
    std::shared_ptr<ZQSuSubNameModel> model() const { return model_; }
    void setModel(std::shared_ptr<ZQSuSubNameModel> model);
    const NSIndexPathRef& indexPath() const { return indexPath_; }
    void setIndexPath(NSIndexPathRef indexPath) { indexPath_ = std::move(indexPath); }
    void setDoRefreshBlock(std::function<void(const NSIndexPathRef&)> block) { doRefreshBlock_ = std::move(block); }

    void awakeFromNib() override;
    void doBtnClick(const std::shared_ptr<UIButton>& sender);
    void setBtnIsShow(bool show);

private:
    std::shared_ptr<ZQSuSubNameModel> model_;
    NSIndexPathRef indexPath_;
    std::function<void(const NSIndexPathRef&)> doRefreshBlock_;
};
