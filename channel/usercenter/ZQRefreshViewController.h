// ZQRefreshViewController: the base of the user centre's paged list pages. It
// owns a plain table, a title label in the navigation bar, the optional
// pull-down header and the auto-loading footer of the refresh kit, and the
// page counters. It makes no request itself: a list page overrides the two
// trigger operations with its request (begun with beginListLoad) and
// reports back through takeListReply / failListLoad (or tableViewDidFinishTriggerHeaderReload
// when it pages by hand).
//
// Paging: a header load asks for page 1, a footer load for nextPage().
// `page` advances only when the page asked for arrives (a reply without
// "now_page" counts as that page); a reply whose page is another one, or
// whose list is missing or of the wrong kind, appends nothing and keeps
// `page`; an empty next page ends paging. Non-dictionary rows are skipped.
// A first page counts as page 1 even when it says "now_page" 0, so the next
// page is page 2, never page 1 again.
// Finishing is always posted to the main queue (the table reloads after the
// caller's own work in this turn) and keeps the controller alive until then.
//
// A first-page load supersedes every load begun before it (a pull-down, or
// another sort, tab or filter): their replies, arriving late, are dropped,
// so they can neither replace the rows asked for after them nor append to
// them. While a first page is pending the footer starts no next page (the
// rows it would follow are about to be replaced), and a next page is taken
// only when it is the page after the one shown.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

class ZQRefreshViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
    RT_CLASS_DECLARED(ZQRefreshViewController, UIViewController)
    RT_PROPERTY(int32_t, page, setPage)
    RT_PROPERTY(int32_t, totalPage, setTotalPage)

public:
    // A reply's row as the page keeps it; nil drops the row.
    using RowMapper = std::function<Value(const Value& row)>;

    void viewDidLoad() override;

    std::shared_ptr<UILabel> navTitleL() const { return navTitleL_; }
    // Made on first use, this controller its delegate and data source.
    std::shared_ptr<UITableView> tableView();
    // The rows (made empty on first use); list pages fill it.
    std::vector<Value>& dataSource() { return dataSource_; }
    std::shared_ptr<UIView> defaultFooterView();

    bool showRefreshHeader() const { return showRefreshHeader_; }
    void setShowRefreshHeader(bool on);
    bool showRefreshFooter() const { return showRefreshFooter_; }
    void setShowRefreshFooter(bool on);
    bool isHeaderRefreshing() const;
    bool isFooterRefreshing() const;

    int64_t numberOfSectionsInTableView(UITableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPathRef& indexPath) override;

    // The list page's requests go here.
    virtual void tableViewDidTriggerHeaderRefresh() {}
    virtual void tableViewDidTriggerFooterRefresh() {}
    void autoTriggerHeaderRefresh();

    // Ends the load that finished (posted to the main queue): reloads the
    // table when asked, then ends the header's refreshing or sets the footer
    // idle or to "已全部加载完毕" by totalPage > page.
    void tableViewDidFinishTriggerHeaderReload(bool isHeader, bool reload);

    // The page a footer load asks for.
    int32_t nextPage() const { return page() + 1; }
    // A first-page load was begun and has not finished.
    bool isFirstPagePending() const { return firstPagePending_; }

    // A load as sent: the page it asks for, and the first-page load it
    // belongs to.
    struct ListLoad {
        bool isHeader = false;
        int32_t asked = 1;
        uint64_t generation = 0;
    };
    // Starts a load: page 1 for a header load, which supersedes every load
    // before it; nextPage() for a footer load.
    ListLoad beginListLoad(bool isHeader);
    // True when a later first-page load superseded `load`: its reply is
    // dropped (the list pages check it before their own toasts).
    bool isSuperseded(const ListLoad& load) const { return load.generation != listGeneration_; }
    // A good reply ("a" 1) to `load`; `data` holds "lists", "now_page" and
    // "total_page". Applies the paging rules above, switches the footer on
    // after a header load and finishes the load. Dropped when superseded.
    void takeListReply(const Value& data, const ListLoad& load, const RowMapper& map = nullptr);
    // A refused or failed load: the rows and `page` stay; finishes the load.
    // Dropped when superseded.
    void failListLoad(const ListLoad& load);

    // The empty list's placeholder, 200 by 120 points: the empty box over
    // `text`.
    static std::shared_ptr<UIView> makeEmptyView(const std::string& text);
    // Posts `load` to `route`, whose whole reply is the page ("lists",
    // "now_page", "total_page"; no "a"): a reply of the wrong kind gives no
    // rows (logged). After a first page, `emptyView` shows over the table
    // while there are no rows.
    void loadBarePage(const std::string& route, const Value& parameters, const ListLoad& load,
                      const std::shared_ptr<UIView>& emptyView);

private:
    void takeReply(const Value& data, bool isHeader, int32_t asked, const RowMapper& map);
    // The footer's trigger: no next page while a first page is pending.
    void footerDidTrigger();
    void finishFirstPage(const ListLoad& load);

    uint64_t listGeneration_ = 0;
    bool firstPagePending_ = false;
    std::shared_ptr<UILabel> navTitleL_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<UIView> defaultFooterView_;
    std::vector<Value> dataSource_;
    bool showRefreshHeader_ = false, showRefreshFooter_ = false;
};
