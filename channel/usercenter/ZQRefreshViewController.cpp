/*
 * Takes a paged table's loads from their trigger to the end of refreshing. A subclass gets a
 * ticket from beginListLoad, sends its request and hands the outcome back with that ticket to
 * takeListReply or failListLoad; loadBarePage does all of this but the ticket. The generation in
 * the ticket sorts out late replies, and a pending flag holds the footer back while page 1 is on
 * its way. Outcomes that still count end in tableViewDidFinishTriggerHeaderReload, which sets the
 * footer by `page` and `totalPage`, so both have to be up to date by then.
 */
#include "channel/usercenter/ZQRefreshViewController.h"

#include <algorithm>

#include "channel/core/DUVSdpNetTool.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationItem.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshAutoNormalFooter.h"
#include "uikit/refresh/ZQRefreshNormalHeader.h"
#include "uikit/widgets/UIImage+ZQColor.h"

using namespace UIScrollView_ZQRefresh;

namespace {
const char kNoMoreData[] = "已全部加载完毕";

// A page number of the reply: nil when missing or not a number or its text.
bool readPage(const Value& value, int32_t& out) {
    // On false `out` is left alone, so callers put their default in it first: the page asked for,
    // or 0 as the total.
    if (value.isNumber() || (value.isString() && !value.str().empty())) {
        out = value.intValue();
        return true;
    }
    return false;
}
}  // namespace

void ZQRefreshViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    navTitleL_ = makeView<UILabel>(CGRectZero);
    navTitleL_->setFont(UIFont::systemFontOfSizeWeight(18, UIFontWeightMedium));
    navTitleL_->setTextColor(UIColor::blackColor());
    navTitleL_->sizeToFit();
    navigationItem()->setTitleView(navTitleL_);
    // With `page` at 0, nextPage() is 1 until a first page has arrived.
    setPage(0);
    // Resets the flags without going through the setters. A subclass therefore switches its header
    // on after calling this method; done before, the header would stay on the table while its flag
    // says off.
    showRefreshHeader_ = showRefreshFooter_ = false;
    view()->setBackgroundColor(UIColor::whiteColor());
    view()->addSubview(tableView());
}

std::shared_ptr<UITableView> ZQRefreshViewController::tableView() {
    if (!tableView_) {
        tableView_ = makeView<UITableView>(CGRectZero);
        auto self = std::static_pointer_cast<ZQRefreshViewController>(shared_from_this());
        // The pointer shares ownership with the controller but points at its delegate part.
        // shared_from_this() needs a controller already held by a shared_ptr, so the table cannot
        // be made in a constructor.
        tableView_->setDelegate(std::shared_ptr<UITableViewDelegate>(self, self.get()));
        tableView_->setDataSource(std::shared_ptr<UITableViewDataSource>(self, self.get()));
        tableView_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
        tableView_->setTableFooterView(defaultFooterView());
        tableView_->setShowsVerticalScrollIndicator(false);
    }
    return tableView_;
}

std::shared_ptr<UIView> ZQRefreshViewController::defaultFooterView() {
    if (!defaultFooterView_) defaultFooterView_ = makeView<UIView>(CGRectZero);
    return defaultFooterView_;
}

void ZQRefreshViewController::setShowRefreshHeader(bool on) {
    // Switching on twice keeps the header in place, even in the middle of a refresh.
    if (on == showRefreshHeader_) return;
    showRefreshHeader_ = on;
    if (!on) {
        setZQ_header(*tableView(), nullptr);
        return;
    }
    // The controller owns the table that the header is attached to, so the block holds the
    // controller weakly to avoid a cycle of ownership.
    std::weak_ptr<ZQRefreshViewController> weak = std::static_pointer_cast<ZQRefreshViewController>(shared_from_this());
    auto header = std::static_pointer_cast<ZQRefreshNormalHeader>(
        ZQRefreshNormalHeader::headerWithRefreshingBlock(ZQRefreshNormalHeader::staticClass(), [weak] {
            if (auto self = weak.lock()) self->tableViewDidTriggerHeaderRefresh();
        }));
    setZQ_header(*tableView(), header);
    header->stateLabel()->setHidden(true);
    header->setAccessibilityIdentifier("refresh_header");
}

void ZQRefreshViewController::setShowRefreshFooter(bool on) {
    // takeReply switches the footer on after every first page; from the second time on, this
    // return keeps the existing footer.
    if (on == showRefreshFooter_) return;
    showRefreshFooter_ = on;
    if (!on) {
        setZQ_footer(*tableView(), nullptr);
        return;
    }
    std::weak_ptr<ZQRefreshViewController> weak = std::static_pointer_cast<ZQRefreshViewController>(shared_from_this());
    auto footer = std::static_pointer_cast<ZQRefreshAutoNormalFooter>(
        ZQRefreshAutoNormalFooter::footerWithRefreshingBlock(ZQRefreshAutoNormalFooter::staticClass(), [weak] {
            // Goes through footerDidTrigger, not straight to the subclass's trigger, so that the
            // check for a pending first page is made.
            if (auto self = weak.lock()) self->footerDidTrigger();
        }));
    footer->setTitleForState(Value(kNoMoreData), ZQRefreshStateNoMoreData);
    setZQ_footer(*tableView(), footer);
    footer->setAccessibilityIdentifier("refresh_footer");
}

bool ZQRefreshViewController::isHeaderRefreshing() const {
    // Tests the member instead of calling tableView(), so that a mere question does not create the
    // table.
    if (!showRefreshHeader_ || !tableView_) return false;
    auto header = ZQ_header(*tableView_);
    return header && header->isRefreshing();
}

bool ZQRefreshViewController::isFooterRefreshing() const {
    if (!showRefreshFooter_ || !tableView_) return false;
    auto footer = ZQ_footer(*tableView_);
    return footer && footer->isRefreshing();
}

int64_t ZQRefreshViewController::numberOfSectionsInTableView(UITableView&) { return 1; }

int64_t ZQRefreshViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) { return 0; }

std::shared_ptr<UITableViewCell> ZQRefreshViewController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                         const NSIndexPathRef&) {
    // With the row count above at 0 the table has no row to ask for. A list page overrides the two
    // methods together.
    return tableView.dequeueReusableCellWithIdentifier("UITableViewCell");
}

void ZQRefreshViewController::autoTriggerHeaderRefresh() {
    // Starts the load directly and leaves the header's own state alone; without a header it does
    // nothing.
    if (showRefreshHeader_) tableViewDidTriggerHeaderRefresh();
}

void ZQRefreshViewController::tableViewDidFinishTriggerHeaderReload(bool isHeader, bool reload) {
    auto self = std::static_pointer_cast<ZQRefreshViewController>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [self, isHeader, reload] {
        if (reload) self->tableView()->reloadData();
        auto footer = std::dynamic_pointer_cast<ZQRefreshFooter>(ZQ_footer(*self->tableView()));
        // Read when the block runs, not when it is posted, so the counters as they stand then
        // decide. Page 1 of 3 leaves more to load; page 3 of 3, or a total of 0, does not.
        const bool more = self->totalPage() > self->page();
        if (isHeader) {
            if (auto header = ZQ_header(*self->tableView())) header->endRefreshing();
            if (!self->showRefreshFooter_ || !footer) return;
            // A new first page may follow a list that had reached its end, so the footer's "no
            // more" state has to be lifted here or it could not load page 2.
            if (more) footer->resetNoMoreData();
            else footer->endRefreshingWithNoMoreData();
            return;
        }
        if (!footer) return;
        // After a failed next page `page` has not moved, so the footer goes idle and its next
        // trigger asks for the same page.
        if (more) footer->endRefreshing();
        else footer->endRefreshingWithNoMoreData();
    });
}

void ZQRefreshViewController::footerDidTrigger() {
    if (firstPagePending_) {
        // The rows shown are about to be replaced: a next page of them would
        // land on the new list. The footer waits for the first page.
        if (auto footer = ZQ_footer(*tableView())) footer->endRefreshing();
        return;
    }
    tableViewDidTriggerFooterRefresh();
}

// Only a header load raises the generation. With the counter at 3, a pull-down makes it 4, and any
// load still carrying 3 is dropped on arrival. Footer loads share the current number, so two of
// them are told apart by the page asked for, in takeListReply.
ZQRefreshViewController::ListLoad ZQRefreshViewController::beginListLoad(bool isHeader) {
    if (isHeader) {
        ++listGeneration_;
        firstPagePending_ = true;
    }
    return ListLoad{isHeader, isHeader ? 1 : nextPage(), listGeneration_};
}

void ZQRefreshViewController::finishFirstPage(const ListLoad& load) {
    if (load.isHeader && !isSuperseded(load)) firstPagePending_ = false;
}

void ZQRefreshViewController::takeListReply(const Value& data, const ListLoad& load, const RowMapper& map) {
    // Has to come first: a late reply must not clear the pending flag, which now belongs to a
    // newer first page.
    if (isSuperseded(load)) return;
    finishFirstPage(load);
    // If page 3 was asked for twice while page 2 showed, the first reply moves `page` to 3 and
    // nextPage() to 4. The second still says 3 and stops here, so its rows are not added twice.
    if (!load.isHeader && load.asked != nextPage()) {
        // Not the page after the one shown (the list changed under it).
        NSLog("ZQRefreshViewController: page %d arrived after page %d; not taken", load.asked, page());
        tableViewDidFinishTriggerHeaderReload(false, false);
        return;
    }
    takeReply(data, load.isHeader, load.asked, map);
}

void ZQRefreshViewController::failListLoad(const ListLoad& load) {
    if (isSuperseded(load)) return;
    // Clears the pending flag after a failed first page too; otherwise the footer would stay
    // blocked over the rows that were kept.
    finishFirstPage(load);
    tableViewDidFinishTriggerHeaderReload(load.isHeader, false);
}

void ZQRefreshViewController::takeReply(const Value& data, bool isHeader, int32_t asked, const RowMapper& map) {
    const Value lists = data["lists"];
    // A missing or null list passes without a log line; only a value of another kind is logged.
    if (!lists.isArray() && !lists.isNilOrNull())
        NSLog("ZQRefreshViewController: the reply's list is no list; no rows taken");
    // Preset to the page asked for, so a reply without "now_page" passes the comparison further
    // down.
    int32_t arrived = asked;
    readPage(data["now_page"], arrived);
    auto take = [&] {
        if (!lists.isArray()) return;
        for (size_t i = 0; i < lists.count(); ++i) {
            const Value row = lists[i];
            if (!row.isDictionary()) continue;  // a row of the wrong kind shows nothing
            Value kept = map ? map(row) : row;
            if (kept) dataSource_.push_back(kept);
        }
    };
    if (isHeader) {
        // Cleared even when the reply holds no list: a first page without one leaves the table
        // empty.
        dataSource_.clear();
        take();
        setPage(std::max(arrived, 1));  // what came is the first page, whatever it says
        // A missing "total_page" stays 0, which is never above `page`, so the footer shows the end
        // of the list.
        int32_t total = 0;
        readPage(data["total_page"], total);
        setTotalPage(total);
        // The footer has to be attached before the finish is posted, since that block looks it up
        // to set its state.
        setShowRefreshFooter(true);
        tableViewDidFinishTriggerHeaderReload(true, true);
        return;
    }
    // A missing list leaves the total alone, so the page can be tried again. A list for another
    // page ends paging: with page 2 shown, 3 asked for and 2 arriving, the total becomes 2 and
    // nothing is left to load.
    if (!lists.isArray() || arrived != asked) {
        // Another page than the one asked for, or none: nothing is appended
        // and the same page is asked for again by the next load. A page that
        // keeps coming back wrong would load for ever, so paging ends there.
        if (lists.isArray()) {
            NSLog("ZQRefreshViewController: page %d arrived for page %d; paging ends", arrived, asked);
            setTotalPage(page());
        }
        tableViewDidFinishTriggerHeaderReload(false, false);
        return;
    }
    // Counts the rows as sent. A page whose rows are all skipped or dropped by the mapper still
    // advances `page` below.
    if (lists.count() == 0) {
        setTotalPage(page());  // an empty next page: nothing more to load
        tableViewDidFinishTriggerHeaderReload(false, false);
        return;
    }
    take();
    setPage(arrived);
    tableViewDidFinishTriggerHeaderReload(false, true);
}

std::shared_ptr<UIView> ZQRefreshViewController::makeEmptyView(const std::string& text) {
    auto empty = makeView<UIView>(CGRectMake(0, 0, 200, 120));
    empty->setBackgroundColor(UIColor::clearColor());
    // The picture is centred, 40 + 120 + 40 = 200, and 95 tall; the label starts at 100 and ends
    // at the view's height of 120.
    auto picture = makeView<UIImageView>(CGRectMake(40, 0, 120, 95));
    picture->setImage(UIImage_ZQColor::sdkImageNamed("zq_tab_noPic.png"));
    empty->addSubview(picture);
    auto label = makeView<UILabel>(CGRectMake(0, 100, 200, 20));
    label->setText(Value(text));
    label->setTextColor(UIColor::darkGrayColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setFont(UIFont::systemFontOfSize(14));
    empty->addSubview(label);
    return empty;
}

void ZQRefreshViewController::loadBarePage(const std::string& route, const Value& parameters, const ListLoad& load,
                                           const std::shared_ptr<UIView>& emptyView) {
    std::weak_ptr<ZQRefreshViewController> weak = std::static_pointer_cast<ZQRefreshViewController>(shared_from_this());
    DUVSdpNetTool::sharedTool()->PostWithURLStringParametersSuccessFailure(
        route, parameters,
        [weak, load, route, emptyView](const Value& reply) {
            auto self = weak.lock();
            // takeListReply makes the same check, but a late reply must not touch `emptyView`
            // below either.
            if (!self || self->isSuperseded(load)) return;
            if (!reply.isDictionary())
                NSLog("ZQRefreshViewController: the reply of %s is no dictionary; no rows taken", route.c_str());
            // An empty dictionary stands in for a reply of the wrong kind, so the load still
            // finishes: a first page empties the rows, a next page adds none.
            self->takeListReply(reply.isDictionary() ? reply : Value::dictionary({}), load);
            if (!load.isHeader || !emptyView) return;
            // The rows are already up to date here, because takeListReply fills them before it
            // returns and only the table's reload is posted.
            if (self->dataSource().empty()) self->view()->addSubview(emptyView);
            else emptyView->removeFromSuperview();
        },
        [weak, load](const Value&) {
            // A failure leaves `emptyView` as it was, in keeping with the rows.
            if (auto self = weak.lock()) self->failListLoad(load);
        });
}

RT_REGISTER(ZQRefreshViewController);
RT_CLASS_DEFINED(ZQRefreshViewController)
