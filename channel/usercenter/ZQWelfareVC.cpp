/*
 * Sizes the cards of the welfare page to the data of a single reply. viewDidLoad leads through
 * initUI to loadData; an accepted reply goes to show, which rebuilds the table rows, measures the
 * welfare text and sets the heights. The two expand buttons then change height constraints only,
 * and each button's selected flag is the sole record of whether its card is expanded. Whatever
 * changes a height must be followed by fitContent, or the scroll view's content size no longer
 * matches the last card.
 */
#include "channel/usercenter/ZQWelfareVC.h"

#include <cmath>

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQSuPages.h"
#include "channel/usercenter/ZQWelfareVipCell.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIView+Extension.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITabBarController.h"
#include "uikit/widgets/UIColor+XTExtention.h"

using NSString_URLEncode::textString;

namespace {
constexpr const char* kVipCellID = "ZQWelfareVipCell";
}  // namespace

void ZQWelfareVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    initUI();
}

void ZQWelfareVC::initUI() {
    view()->setBackgroundColor(UIColor::clearColor());
    if (auto button = fanliBtn())
        button->layer()->setBorderColor(UIColor_XTExtention::colorWithHexString("#4816CA")->CGColor());
    if (auto card = vipView()) {
        card->layer()->setBorderColor(UIColor_XTExtention::colorWithHexString("#F08726")->CGColor());
        card->layer()->setBorderWidth(1);
    }
    if (auto table = tableView()) {
        auto self = std::static_pointer_cast<ZQWelfareVC>(shared_from_this());
        // The aliasing constructor shares ownership with the controller while pointing at its
        // delegate base; a separate shared_ptr made from the raw pointer would delete the
        // controller a second time.
        table->setDelegate(std::shared_ptr<UITableViewDelegate>(self, self.get()));
        table->setDataSource(std::shared_ptr<UITableViewDataSource>(self, self.get()));
        table->registerNibForCellReuseIdentifier(
            UINib::nibWithNibNameBundle(kVipCellID, NSString_URLEncode::getSdkBundle()), kVipCellID);
        table->setRowHeight(kRowHeight);
    }
    loadData();
}

void ZQWelfareVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    if (auto card = fanliView()) UIView_Extension::setShadowWithRadius(*card, 10);
    if (auto card = fuliView()) UIView_Extension::setShadowWithRadius(*card, 10);
}

// measuredWidth_ is empty until show has measured a text, so layout passes before the first
// accepted reply skip the measuring. Later passes measure again only when the label's width
// differs from the stored one.
void ZQWelfareVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // A card of another width (another screen) wraps the text anew.
    if (auto label = fuliL(); label && measuredWidth_ && label->bounds().size.width != *measuredWidth_)
        fitWelfareText();
    fitContent();
}

void ZQWelfareVC::fitWelfareText() {
    auto label = fuliL();
    if (!label) return;
    // Measured at the width the label has on its card, not the view's: on a
    // wide screen the two differ, and a long text would be cut with its
    // expand control hidden.
    view()->layoutIfNeeded();
    // Remembered for viewDidLayoutSubviews, which compares it with the label's width to decide
    // whether the text must be measured again.
    measuredWidth_ = label->bounds().size.width;
    label->setW(*measuredWidth_);
    label->setText(Value(welfareText_));  // measures at w
    auto button = fuliBtn();
    // Up to three rows the whole text shows at its full height and needs no button. From four rows
    // on, the height depends on the button: full when selected, three lines when not.
    if (label->rows() < 4) {
        if (auto height = fuliH()) height->setConstant(label->maxHeight());
        if (button) button->setHidden(true);
        if (auto bottom = fuliBottom()) bottom->setConstant(16);
        return;
    }
    // Read from the button rather than reset, so a text the player expanded stays expanded when a
    // new width makes it wrap differently.
    const bool expanded = button && button->isSelected();
    if (auto height = fuliH()) height->setConstant(expanded ? static_cast<CGFloat>(label->maxHeight()) : threeLines());
    if (button) button->setHidden(false);
    if (auto bottom = fuliBottom()) bottom->setConstant(kFuliBottomWithButton);
}

void ZQWelfareVC::fitContent() {
    // The cards scroll as far as the last one reaches.
    auto card = fuliView();
    if (auto scroll = card ? std::dynamic_pointer_cast<UIScrollView>(card->superview()) : nullptr) {
        // Changed constraints reach the card's frame only through layout, so this comes before the
        // frame is read. A card ending at 700 then gives a content height of 716.
        scroll->layoutIfNeeded();
        scroll->setContentSize(CGSizeMake(scroll->bounds().size.width, CGRectGetMaxY(card->frame()) + 16));
    }
}

// Rounded up so that the third line is not cut: a line height of 16.7 gives 50.1 and so 51.
// Without a label or font the result is 0.
CGFloat ZQWelfareVC::threeLines() const {
    auto label = fuliL();
    auto font = label ? label->font() : nullptr;
    return std::ceil(3 * (font ? font->lineHeight() : 0));
}

void ZQWelfareVC::loadData() {
    auto share = ShareVale::sharedInstance();
    const Value parameters = Value::dictionary({{"username", share->userName()},
                                                {"gid", share->gameID()},
                                                {"cpsId", share->chanelid()},
                                                {"appid", share->appID()}});
    // The callbacks hold the controller weakly and do nothing once it is gone.
    std::weak_ptr<ZQWelfareVC> weak = std::static_pointer_cast<ZQWelfareVC>(shared_from_this());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Sdkdetail/fuli", parameters,
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (!reply.isDictionary()) {
                NSLog("ZQWelfareVC: the welfare reply is no dictionary");
                DUVMessage::showMessageWithSuperView(Value("服务器错误"), self->view());
                return;
            }
            if (reply["a"].integerValue() != 1) {
                DUVMessage::showMessageWithSuperView(ZQSuPages::refusalMessage(reply), self->view());
                return;
            }
            if (!reply["c"].isDictionary()) NSLog("ZQWelfareVC: the welfare data are no dictionary");
            // Data of the wrong kind become an empty dictionary, so show still runs and leaves the
            // table with its header row alone.
            self->show(reply["c"].isDictionary() ? reply["c"] : Value::dictionary({}));
        },
        [weak](const Value&) {
            if (auto self = weak.lock()) DUVMessage::showMessageWithSuperView(Value("服务器错误"), self->view());
        });
}

void ZQWelfareVC::show(const Value& data) {
    if (auto label = fanliL()) label->setText(Value(textString(data["fanli"])));
    dataSource_.clear();
    // The header is an ordinary entry at index 0, so every count and height taken from dataSource_
    // includes it.
    dataSource_.push_back(Value::dictionary({{"item1", "等级"}, {"item2", "充值"}}));
    const Value levels = data["vipList"];
    for (size_t i = 0; levels.isArray() && i < levels.count(); ++i)
        if (levels[i].isDictionary()) dataSource_.push_back(levels[i]);

    welfareText_ = NSString_URLEncode::trimmedWhitespaceAndNewlineString(textString(data["box_content"]));
    // New data start collapsed. This must come before fitWelfareText, which reads the flag to
    // choose the height.
    if (auto button = fuliBtn()) button->setSelected(false);
    fitWelfareText();

    // The table gets the height of all its rows: two levels and the header make 3 rows and 132,
    // five levels make 6 rows and 264.
    const auto rows = static_cast<CGFloat>(dataSource_.size());
    if (auto height = tableViewH()) height->setConstant(rows * kRowHeight);
    // The count includes the header, so up to two levels leave the table without its button.
    if (dataSource_.size() < 4) {
        if (auto bottom = tableViewBottom()) bottom->setConstant(0);
        if (auto button = vipBtn()) button->setHidden(true);
    } else if (auto button = vipBtn()) {
        button->setHidden(false);
        // Selected means expanded, matching the full height set above; the first tap therefore
        // collapses the table.
        button->setSelected(true);
    }
    if (auto table = tableView()) table->reloadData();
    // Last, since both the text's and the table's heights move the end of the last card.
    fitContent();
}

void ZQWelfareVC::doFanliBtnClick(const std::shared_ptr<UIButton>&) {
    // Index 4 is the fifth tab, so the switch is made only when there are at least five.
    if (auto tabBar = tabBarController(); tabBar && tabBar->viewControllers().size() > 4) tabBar->setSelectedIndex(4);
}

void ZQWelfareVC::showFuliOrClose(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    // The flag is flipped first and the height then follows its new value; fitWelfareText reads
    // the same flag after a change of width.
    sender->setSelected(!sender->isSelected());
    auto label = fuliL();
    if (auto height = fuliH(); height && label)
        height->setConstant(sender->isSelected() ? static_cast<CGFloat>(label->maxHeight()) : threeLines());
    fitContent();
}

void ZQWelfareVC::doVipBtnClick(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    sender->setSelected(!sender->isSelected());
    // Only the height changes while the rows stay in dataSource_: with 6 rows it goes between 264
    // and 176, which is four rows of 44.
    if (auto height = tableViewH())
        height->setConstant(sender->isSelected() ? static_cast<CGFloat>(dataSource_.size()) * kRowHeight
                                                 : kCollapsedTable);
    fitContent();
}

int64_t ZQWelfareVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource_.size());
}

std::shared_ptr<UITableViewCell> ZQWelfareVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                             const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kVipCellID, indexPath);
    const auto row = static_cast<size_t>(indexPath->row());
    // A cell asked for past the end of dataSource_ is returned without being filled.
    if (auto vip = std::dynamic_pointer_cast<ZQWelfareVipCell>(cell); vip && row < dataSource_.size()) {
        // Row 0 is the header entry that show puts before the levels.
        vip->setIsFirst(row == 0);
        vip->setDic(dataSource_[row]);
    }
    return cell;
}

RT_REGISTER(ZQWelfareVC, RT_OP("doFanliBtnClick:", &ZQWelfareVC::doFanliBtnClick),
            RT_OP("showFuliOrClose:", &ZQWelfareVC::showFuliOrClose),
            RT_OP("doVipBtnClick:", &ZQWelfareVC::doVipBtnClick), RT_OP("_initUI", &ZQWelfareVC::initUI),
            RT_OP("loadData", &ZQWelfareVC::loadData));
RT_CLASS_DEFINED(ZQWelfareVC)
