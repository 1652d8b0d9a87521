/*
 * Lists server openings page by page on top of the paged list base. Both refresh triggers run the
 * same load, which gets a ListLoad from the base, posts the page number in it and hands the answer
 * back with that same ListLoad, so a late answer can be told from a current one. The first page is
 * requested as soon as the view has loaded.
 */
#include "channel/usercenter/ZQServerVC.h"

#include <algorithm>
#include <cmath>

#include "channel/core/DUVSdpNetTool.h"
#include "channel/core/NSString+URLEncode.h"
#include "channel/core/ShareVale.h"
#include "channel/usercenter/ZQServerCell.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINib.h"

namespace {
constexpr const char* kServerCellID = "ZQServerCell";
}  // namespace

void ZQServerVC::viewDidLoad() {
    ZQRefreshViewController::viewDidLoad();
    initUI();
}

void ZQServerVC::initUI() {
    view()->setBackgroundColor(UIColor::clearColor());
    tableView()->setBackgroundColor(UIColor::clearColor());
    tableView()->setFrame(view()->bounds());
    tableView()->registerNibForCellReuseIdentifier(
        UINib::nibWithNibNameBundle(kServerCellID, NSString_URLEncode::getSdkBundle()), kServerCellID);
    tableView()->setRowHeight(kRowHeight);
    // Asks for page 1 directly, without needing a pull-down. The nib is registered first because
    // the rows of the reply are dequeued by its identifier.
    tableViewDidTriggerHeaderRefresh();
}

void ZQServerVC::viewWillLayoutSubviews() {
    ZQRefreshViewController::viewWillLayoutSubviews();
    const CGRect bounds = view()->bounds();
    tableView()->setFrame(CGRectMake(0, 0, bounds.size.width, bounds.size.height));
}

std::shared_ptr<UIView> ZQServerVC::headView() {
    // Built once and kept, so later first pages reuse the same view with the width it was measured
    // for.
    if (headView_) return headView_;
    const CGFloat width = view()->bounds().size.width;
    headView_ = makeView<UIView>(CGRectMake(0, 0, width, 80));
    // Each label grows to its lines (the title about the same middle), and
    // the view to the text, where 16 and 40 points are too little for the
    // fonts' lines or the screen's width: else the glyphs are cut.
    auto font = UIFont::systemFontOfSizeWeight(15, UIFontWeightMedium);
    const CGFloat titleHeight = std::max<CGFloat>(16, std::ceil(font->lineHeight()));
    // The title stays centred on y = 18: a height of 16 runs from 10 to 26, one of 18 from 9 to
    // 27.
    auto title = makeView<UILabel>(CGRectMake(0, 18 - titleHeight / 2, width, titleHeight));
    title->setText(Value("开服说明：动态开服"));
    title->setTextColor(UIColor::blackColor());
    title->setFont(font);
    title->setTextAlignment(NSTextAlignmentCenter);
    headView_->addSubview(title);
    auto text = makeView<UILabel>(CGRectMake(0, 36, width, 40));
    text->setText(Value("动态开服即上一区服玩家人数达到要求后自动开启下一区服，请以游戏内具体区服为准"));
    text->setFont(UIFont::systemFontOfSize(14));
    text->setTextColor(UIColor::darkGrayColor());
    text->setNumberOfLines(0);
    text->setTextAlignment(NSTextAlignmentCenter);
    const CGFloat textHeight = std::max<CGFloat>(40, text->sizeThatFits(CGSizeMake(width, 0)).height);
    text->setFrame(CGRectMake(0, 36, width, textHeight));
    headView_->addSubview(text);
    // A text 40 high ends at 76, so 80 stands; one 51 high makes the view 87.
    headView_->setFrame(CGRectMake(0, 0, width, std::max<CGFloat>(80, 36 + textHeight)));
    return headView_;
}

void ZQServerVC::tableViewDidTriggerHeaderRefresh() { load(true); }

void ZQServerVC::tableViewDidTriggerFooterRefresh() { load(false); }

void ZQServerVC::load(bool isHeader) {
    const ListLoad load = beginListLoad(isHeader);
    const Value parameters =
        Value::dictionary({{"gid", ShareVale::sharedInstance()->gameID()}, {"pagecode", Value(int64_t{load.asked})}});
    // The request may outlive the page; a weak capture lets the page go, and the answer is then
    // ignored.
    std::weak_ptr<ZQServerVC> weak = std::static_pointer_cast<ZQServerVC>(shared_from_this());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        "Server/lists2", parameters,
        [weak, load](const Value& reply) {
            auto self = weak.lock();
            // Checked here and not left to takeListReply, because the header view is changed first
            // and an outdated reply must not touch it.
            if (!self || self->isSuperseded(load)) return;
            if (!reply.isDictionary()) {
                NSLog("ZQServerVC: the server list is no dictionary; no rows taken");
                // Ending it as a failed load keeps the page number, so the same page is asked for
                // next time.
                self->failListLoad(load);
                return;
            }
            // Only a first page decides on the explanation above the rows; a false "auto" removes
            // it, while next pages leave it as it is.
            if (load.isHeader)
                self->tableView()->setTableHeaderView(reply["auto"].boolValue() ? self->headView() : nullptr);
            self->takeListReply(reply, load);
        },
        [weak, load](const Value&) {
            if (auto self = weak.lock()) self->failListLoad(load);
        });
}

int64_t ZQServerVC::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
    return static_cast<int64_t>(dataSource().size());
}

std::shared_ptr<UITableViewCell> ZQServerVC::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                            const NSIndexPathRef& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(kServerCellID, indexPath);
    const auto index = static_cast<size_t>(indexPath->row());
    // A cell of another class, or an index past the rows now held, is returned as dequeued instead
    // of reading outside dataSource().
    if (auto row = std::dynamic_pointer_cast<ZQServerCell>(cell); row && index < dataSource().size())
        row->setDic(dataSource()[index]);
    return cell;
}

RT_REGISTER(ZQServerVC, RT_OP("_initUI", &ZQServerVC::initUI));
RT_CLASS_DEFINED(ZQServerVC)
