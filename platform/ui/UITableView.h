// UITableView: a vertical list of rows in sections, each row a cell the data
// source makes, with section headers and footers and a table header and
// footer view. A scroll view: the rows are its content.
//
// How it works:
//  - Counts and heights are asked of the data source and delegate when the
//    table first lays out or is told to reload; the table keeps them, and
//    numberOfSections/numberOfRowsInSection answer from them (other code asks
//    the view, not the data source). Cells are asked for only while their row
//    is visible; a row that scrolls away returns its cell to the reuse queue
//    of its identifier (removed from the view), from which
//    dequeueReusableCell hands it out again after prepareForReuse.
//  - Registration: a class (made with initWithStyleReuseIdentifier, default
//    style) or a nib (UINibInstantiating: the first top-level cell) per
//    identifier; dequeueReusableCellWithIdentifierForIndexPath always gives a
//    cell: for an identifier nothing was registered under it logs the fault
//    and makes a default cell, where the platform would stop the program.
//  - Heights: the delegate's, else rowHeight. UITableViewAutomaticDimension
//    rows count as estimatedRowHeight (or 44) until their cell is made, then
//    as the cell's fitting height at the table's width
//    (systemLayoutSizeFittingSize..., the layout engine's hook; without it the
//    cell's sizeThatFits). Automatic header and footer heights are 28 points
//    with a title or the view's own height with a view, else none (grouped
//    tables keep 18).
//  - Selection: a touch that lifts on the row it went down on selects it
//    through the delegate (willSelect may redirect or refuse; in single
//    selection the old row is deselected through willDeselect/didDeselect
//    first); a drag (the pan recogniser) cancels it. selectRow and deselectRow
//    from code tell the delegate nothing. reloadData clears the selection;
//    inserts and deletes move it with its rows.
//  - Updates: reloadRows asks again only for those rows' heights and visible
//    cells; inserts and deletes check the data source's new counts against
//    the change (a mismatch logs the fault and reloads everything) and then
//    ask again for the visible cells. Changes are not animated.
//
// Section headers scroll with the content (they do not stick to the top).
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIReusePool.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableViewCell.h"

class UITableView;

inline constexpr CGFloat UITableViewAutomaticDimension = -1;

enum UITableViewStyle : int64_t {
    UITableViewStylePlain = 0,
    UITableViewStyleGrouped = 1,
};

enum UITableViewScrollPosition : int64_t {
    UITableViewScrollPositionNone = 0,
    UITableViewScrollPositionTop = 1,
    UITableViewScrollPositionMiddle = 2,
    UITableViewScrollPositionBottom = 3,
};

enum UITableViewRowAnimation : int64_t {
    UITableViewRowAnimationFade = 0,
    UITableViewRowAnimationRight = 1,
    UITableViewRowAnimationLeft = 2,
    UITableViewRowAnimationTop = 3,
    UITableViewRowAnimationBottom = 4,
    UITableViewRowAnimationNone = 5,
    UITableViewRowAnimationMiddle = 6,
    UITableViewRowAnimationAutomatic = 100,
};

enum UITableViewCellSeparatorStyle : int64_t {
    UITableViewCellSeparatorStyleNone = 0,
    UITableViewCellSeparatorStyleSingleLine = 1,
};

// The two required methods are pure; the others' base bodies are the
// platform's answers when absent.
class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int64_t numberOfSectionsInTableView(UITableView& tableView) {
        (void)tableView;
        return 1;
    }
    virtual int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) = 0;
    virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                            const NSIndexPathRef& indexPath) = 0;
    // Text or nil.
    virtual Value tableViewTitleForHeaderInSection(UITableView& tableView, int64_t section) {
        (void)tableView, (void)section;
        return Value();
    }
    virtual Value tableViewTitleForFooterInSection(UITableView& tableView, int64_t section) {
        (void)tableView, (void)section;
        return Value();
    }
};

class UITableViewDelegate : public virtual UIScrollViewDelegate {
public:
    // Absent: the table's rowHeight / sectionHeaderHeight / sectionFooterHeight.
    virtual CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath);
    virtual CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int64_t section);
    virtual CGFloat tableViewHeightForFooterInSection(UITableView& tableView, int64_t section);
    // Absent: the table's estimatedRowHeight.
    virtual CGFloat tableViewEstimatedHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath);
    virtual std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int64_t section) {
        (void)tableView, (void)section;
        return nullptr;
    }
    virtual std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView& tableView, int64_t section) {
        (void)tableView, (void)section;
        return nullptr;
    }
    virtual void tableViewWillDisplayCellForRowAtIndexPath(UITableView& tableView, UITableViewCell& cell,
                                                           const NSIndexPathRef& indexPath) {
        (void)tableView, (void)cell, (void)indexPath;
    }
    virtual void tableViewDidEndDisplayingCellForRowAtIndexPath(UITableView& tableView, UITableViewCell& cell,
                                                                const NSIndexPathRef& indexPath) {
        (void)tableView, (void)cell, (void)indexPath;
    }
    virtual bool tableViewShouldHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) {
        (void)tableView, (void)indexPath;
        return true;
    }
    virtual void tableViewDidHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) {
        (void)tableView, (void)indexPath;
    }
    virtual void tableViewDidUnhighlightRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) {
        (void)tableView, (void)indexPath;
    }
    // The row to select instead, or null for none. Absent: the row itself.
    virtual NSIndexPathRef tableViewWillSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) {
        (void)tableView;
        return indexPath;
    }
    virtual void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) {
        (void)tableView, (void)indexPath;
    }
    virtual NSIndexPathRef tableViewWillDeselectRowAtIndexPath(UITableView& tableView,
                                                               const NSIndexPathRef& indexPath) {
        (void)tableView;
        return indexPath;
    }
    virtual void tableViewDidDeselectRowAtIndexPath(UITableView& tableView, const NSIndexPathRef& indexPath) {
        (void)tableView, (void)indexPath;
    }
};

class UITableView : public UIScrollView {
    RT_CLASS_DECLARED(UITableView, UIScrollView)
    RT_PROPERTY_DIDSET(CGFloat, rowHeight, setRowHeight, geometryDidChange)  // 44
    RT_PROPERTY_DIDSET(CGFloat, estimatedRowHeight, setEstimatedRowHeight, geometryDidChange)
    RT_PROPERTY_DIDSET(CGFloat, sectionHeaderHeight, setSectionHeaderHeight, geometryDidChange)  // automatic
    RT_PROPERTY_DIDSET(CGFloat, sectionFooterHeight, setSectionFooterHeight, geometryDidChange)  // automatic
    RT_PROPERTY(UITableViewCellSeparatorStyle, separatorStyle, setSeparatorStyle)                // single line
    RT_PROPERTY(std::shared_ptr<UIColor>, separatorColor, setSeparatorColor)
    RT_PROPERTY(UIEdgeInsets, separatorInset, setSeparatorInset)
    RT_PROPERTY(bool, allowsSelection, setAllowsSelection)  // true
    RT_PROPERTY(bool, allowsMultipleSelection, setAllowsMultipleSelection)

public:
    static constexpr CGFloat kTitledHeaderHeight = 28;
    static constexpr CGFloat kGroupedSpacing = 18;

    UITableView();
    ~UITableView() override;

    void initWithFrame(CGRect frame) override;
    void initWithFrameStyle(CGRect frame, UITableViewStyle style);
    UITableViewStyle style() const { return style_; }

    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UITableViewDataSource> dataSource);
    std::shared_ptr<UITableViewDelegate> delegate() const { return tableDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<UITableViewDelegate> delegate);

    // --- cells ------------------------------------------------------------------------
    void registerClassForCellReuseIdentifier(Class cellClass, const std::string& identifier);
    // `nib`: a UINibInstantiating (or an object answering
    // "instantiateWithOwner:options:"); null removes the registration.
    void registerNibForCellReuseIdentifier(const std::shared_ptr<NSObject>& nib, const std::string& identifier);
    // A queued cell, or a new one from the registration, or null.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // Never null (see above).
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifierForIndexPath(const std::string& identifier,
                                                                                   const NSIndexPathRef& indexPath);

    // --- data ----------------------------------------------------------------------------
    void reloadData();
    void reloadRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPathRef>& indexPaths,
                                                UITableViewRowAnimation animation);
    void reloadSectionsWithRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
    void insertRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPathRef>& indexPaths,
                                                UITableViewRowAnimation animation);
    void deleteRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPathRef>& indexPaths,
                                                UITableViewRowAnimation animation);
    void insertSectionsWithRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
    void deleteSectionsWithRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
    // Inserts and deletes between these apply together at endUpdates.
    void beginUpdates();
    void endUpdates();
    int64_t numberOfSections();
    int64_t numberOfRowsInSection(int64_t section);

    // --- geometry and visible rows ----------------------------------------------------------
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
    std::vector<NSIndexPathRef> indexPathsForVisibleRows();
    // The cell of a visible row, else null.
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPathRef& indexPath);
    NSIndexPathRef indexPathForCell(const UITableViewCell* cell);
    NSIndexPathRef indexPathForRowAtPoint(CGPoint point);
    std::vector<NSIndexPathRef> indexPathsForRowsInRect(CGRect rect);
    CGRect rectForRowAtIndexPath(const NSIndexPathRef& indexPath);
    CGRect rectForSection(int64_t section);
    CGRect rectForHeaderInSection(int64_t section);
    CGRect rectForFooterInSection(int64_t section);
    std::shared_ptr<UIView> headerViewForSection(int64_t section);
    void scrollToRowAtIndexPathAtScrollPositionAnimated(const NSIndexPathRef& indexPath,
                                                        UITableViewScrollPosition position, bool animated);

    std::shared_ptr<UIView> tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<UIView> view);

    // --- selection --------------------------------------------------------------------------
    NSIndexPathRef indexPathForSelectedRow() const;
    std::vector<NSIndexPathRef> indexPathsForSelectedRows() const;
    // No delegate calls. Null deselects every row.
    void selectRowAtIndexPathAnimatedScrollPosition(const NSIndexPathRef& indexPath, bool animated,
                                                    UITableViewScrollPosition position);
    void deselectRowAtIndexPathAnimated(const NSIndexPathRef& indexPath, bool animated);

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    void boundsSizeDidChange(CGSize oldSize) override;

private:
    struct Section {
        int64_t rows = 0;
        std::vector<CGFloat> heights;
        std::vector<bool> automatic;  // taken from the cell once made
        std::vector<bool> measured;
        CGFloat header = 0, footer = 0;
        Value headerTitle, footerTitle;
        std::shared_ptr<UIView> headerView, footerView;
    };
    struct Update {
        bool insert;
        bool section;
        std::vector<NSIndexPathRef> rows;
        std::vector<int64_t> sections;
    };
    using Key = std::pair<int64_t, int64_t>;

    void geometryDidChange();
    void ensureLoaded();
    void loadData();
    Section loadSection(int64_t s);
    CGFloat rowHeightFor(int64_t s, int64_t r, bool* automatic);
    CGFloat resolveSupplementHeight(CGFloat h, const Value& title, const std::shared_ptr<UIView>& view) const;
    std::shared_ptr<UIView> makeTitleView(const Value& title) const;
    CGFloat measureCell(UITableViewCell& cell);
    void layoutTable();
    void updateContentSize();
    CGFloat sectionTop(int64_t s) const;
    CGFloat headerBlockHeight() const;
    bool validPath(int64_t s, int64_t r) const;
    std::shared_ptr<UITableViewCell> makeCell(int64_t s, int64_t r);
    void enqueue(Key key);  // by value: callers pass keys of the map it erases from
    void enqueueAllVisible();
    void placeSupplements(CGRect visible);
    void applyUpdates(std::vector<Update> updates);
    bool isSelectedPath(const NSIndexPathRef& path) const;
    void setRowSelected(const NSIndexPathRef& path, bool selected);
    void selectByUser(const NSIndexPathRef& path);
    void endHighlight();

    UITableViewStyle style_ = UITableViewStylePlain;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> tableDelegate_;
    std::vector<Section> sections_;
    bool loaded_ = false;
    bool laying_ = false;
    std::map<Key, std::shared_ptr<UITableViewCell>> visible_;
    UIReusePool<UITableViewCell> reuse_;
    std::vector<NSIndexPathRef> selected_;
    std::shared_ptr<UIView> tableHeaderView_, tableFooterView_;
    std::vector<std::shared_ptr<UIView>> shownSupplements_;
    int updateDepth_ = 0;
    std::vector<Update> pending_;
    NSIndexPathRef touched_;
};
using UITableViewRef = std::shared_ptr<UITableView>;
