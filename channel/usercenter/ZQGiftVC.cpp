/*
 * Shows the gift packs of the chosen category in a table inside a card that grows with its rows. A
 * category button or a received pack leads to loadData, whose reply replaces the list, sets the
 * table's height constraint and asks for a layout. That layout in turn fits the surrounding scroll
 * view to the card. Rows have one fixed height, on which the constraint's calculation depends.
 */
#include "channel/usercenter/ZQGiftVC.h"

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQGiftCell.h"
#include "channel/views/DUVMessage.h"
#include "channel/views/UIView+Extension.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIScrollView.h"
#include "uikit/widgets/UIColor+XTExtention.h"

namespace {
constexpr const char* kGiftCellID = "ZQGiftCell";
}  // namespace

void ZQGiftVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    initUI();
}

void ZQGiftVC::initUI() {
    view()->setBackgroundColor(UIColor::clearColor());
    // The first button must be the current one before loadData runs below, as the request's "lx"
    // is taken from its tag.
    setNowBtn(oneBtn());
    if (auto table = tableView()) {
        auto self = std::static_pointer_cast<ZQGiftVC>(shared_from_this());
        // The pointer shares ownership with the controller but points at its delegate part, so no
        // second reference count is created for the same object.
        table->setDelegate(std::shared_ptr<UITableViewDelegate>(self, self.get()));
        table->setDataSource(std::shared_ptr<UITableViewDataSource>(self, self.get()));
        table->registerNibForCellReuseIdentifier(
            UINib::nibWithNibNameBundle(kGiftCellID, NSString_URLEncode::getSdkBundle()), kGiftCellID);
        // This must be the height loadData multiplies by; otherwise rows would be cut off or leave
        // a gap in the card.
        table->setRowHeight(kRowHeight);
    }
    loadData();
}

void ZQGiftVC::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    if (auto card = giftView()) UIView_Extension::setShadowWithRadius(*card, 10);
}

void ZQGiftVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // The card grows with its rows; the page's scroll view carries it, so
    // that every pack can be scrolled to.
    auto card = giftView();
    auto scroll = card ? std::dynamic_pointer_cast<UIScrollView>(card->superview()) : nullptr;
    if (!scroll) return;
    // The card's frame is current only after the scroll view has laid out its subviews, and the
    // next line reads its lower edge.
    scroll->layoutIfNeeded();
    const CGSize content = CGSizeMake(scroll->bounds().size.width, CGRectGetMaxY(card->frame()) + kCardMargin);
    // Set only when it differs, so that a layout pass that changes nothing does not start another.
    if (!CGSizeEqualToSize(scroll->contentSize(), content)) scroll->setContentSize(content);
}

void ZQGiftVC::doBtnClick(const std::shared_ptr<UIButton>& sender) {
    auto now = nowBtn();
    // A tap on the category already shown sends no request and keeps its highlight.
    if (!sender || sender == now) return;
    sender->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    sender->setSelected(true);
    if (now) {
        now->setBackgroundColor(UIColor::clearColor());
        now->setSelected(false);
    }
    // The new button is stored before loading, because loadData reads the category from nowBtn.
    setNowBtn(sender);
    loadData();
}

void ZQGiftVC::loadData() {
    auto share = ShareVale::sharedInstance();
    auto now = nowBtn();
    std::vector<std::pair<Value, Value>> entries = {
        {Value("appid"), share->appID()}, {Value("gid"), share->gameID()}, {Value("username"), share->userName()}};
    // No sub-account chosen: the key is left out.
    if (share->xiaohao_id()) entries.emplace_back(Value("xiaohao_id"), share->xiaohao_id());
    // The buttons' tags start at 10: tag 10 asks for 0 and tag 12 for 2. Without a current button
    // it is 0.
    entries.emplace_back(Value("lx"), Value(int64_t{now ? now->tag() - 10 : 0}));
    std::weak_ptr<ZQGiftVC> weak = std::static_pointer_cast<ZQGiftVC>(shared_from_this());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Sdkdetail1/card", Value::dictionaryFromEntries(std::move(entries)),
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            // Emptied before the reply's shape is looked at, so a reply that is no list leaves an
            // empty table and not the previous category's packs.
            self->dataSource_.clear();
            if (!reply.isArray()) NSLog("ZQGiftVC: the gift list is no list; no packs shown");
            for (size_t i = 0; reply.isArray() && i < reply.count(); ++i)
                if (reply[i].isDictionary()) self->dataSource_.push_back(reply[i]);
            // Counts only the rows kept: a reply of four entries, one of them no dictionary, gives
            // 3 * kRowHeight. An empty list brings the table down to 0.
            if (auto height = self->tableViewH())
                height->setConstant(static_cast<CGFloat>(self->dataSource_.size()) * kRowHeight);
            if (auto table = self->tableView()) table->reloadData();
            // Leads to viewDidLayoutSubviews, where the scroll view's content size follows the
            // card's new height.
            self->view()->setNeedsLayout();
        },
        [weak](const Value&) {
            // The list is left as it was; only a message appears, and only if the page still
            // exists.
            if (auto self = weak.lock()) DUVMessage::showMessageWithSuperView(Value("服务器错误"), self->view());
        });
}

int64_t ZQGiftVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource_.size());
}

std::shared_ptr<UITableViewCell> ZQGiftVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                          const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kGiftCellID, indexPath);
    auto row = std::dynamic_pointer_cast<ZQGiftCell>(cell);
    const auto index = static_cast<size_t>(indexPath->row());
    if (row && index < dataSource_.size()) {
        row->setDic(dataSource_[index]);
        // The block is stored in a cell of this page's own table, so a strong pointer here could
        // keep the page alive through its own row.
        std::weak_ptr<ZQGiftVC> weak = std::static_pointer_cast<ZQGiftVC>(shared_from_this());
        row->setDoRefrsh([weak] {
            if (auto self = weak.lock()) self->loadData();
        });
    }
    return cell;
}

// These selector names are how the methods are found by name, so renaming one must be matched
// wherever it is used, such as a button's action.
RT_REGISTER(ZQGiftVC, RT_OP("doBtnClick:", &ZQGiftVC::doBtnClick), RT_OP("_initUI", &ZQGiftVC::initUI),
            RT_OP("loadData", &ZQGiftVC::loadData));
RT_CLASS_DEFINED(ZQGiftVC)
