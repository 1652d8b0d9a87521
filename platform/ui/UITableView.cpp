/*
 * Shows rows from a data source in a scroll view and holds cells for just the rows in view.
 * loadData caches counts, heights and header and footer views in sections_, and loaded_ says
 * whether that cache holds; methods that need it call ensureLoaded first. Positions are sums over
 * the cached heights, and layoutTable uses them to return cells that left the view to the reuse
 * pool, fetch new ones and measure automatic rows. Batched edits are checked against the source's
 * new counts and fall back to a full reload when they disagree. Touches highlight a row first and
 * select it on release, with the delegate able to refuse.
 */
#include "platform/ui/UITableView.h"

#include <algorithm>

#include "platform/runtime/Log.h"
#include "platform/ui/UINibInstantiating.h"
#include "platform/ui/UITouch.h"

namespace {

// Takes the section first, like the keys of visible_, while the factory it calls takes the row
// first.
NSIndexPathRef pathOf(int64_t s, int64_t r) { return NSIndexPath::indexPathForRowInSection(r, s); }

}  // namespace

// --- delegate defaults -------------------------------------------------------------------

CGFloat UITableViewDelegate::tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPathRef&) {
    // The defaults hand back the table's own properties, so a delegate that overrides none of them
    // gives the same heights as having no delegate.
    return tableView.rowHeight();
}

CGFloat UITableViewDelegate::tableViewHeightForHeaderInSection(UITableView& tableView, int64_t) {
    return tableView.sectionHeaderHeight();
}

CGFloat UITableViewDelegate::tableViewHeightForFooterInSection(UITableView& tableView, int64_t) {
    return tableView.sectionFooterHeight();
}

CGFloat UITableViewDelegate::tableViewEstimatedHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPathRef&) {
    return tableView.estimatedRowHeight();
}

// --- set-up ----------------------------------------------------------------------------------

UITableView::UITableView() {
    rowHeight_ = UITableViewCell::kDefaultHeight;
    // Automatic here means that resolveSupplementHeight decides from the view, the title and the
    // style when the section is loaded.
    sectionHeaderHeight_ = UITableViewAutomaticDimension;
    sectionFooterHeight_ = UITableViewAutomaticDimension;
    separatorStyle_ = UITableViewCellSeparatorStyleSingleLine;
    separatorInset_ = UIEdgeInsetsMake(0, UITableViewCell::kMargin, 0, 0);
    allowsSelection_ = true;
}

UITableView::~UITableView() = default;

void UITableView::initWithFrame(CGRect frame) { initWithFrameStyle(frame, UITableViewStylePlain); }

void UITableView::initWithFrameStyle(CGRect frame, UITableViewStyle style) {
    style_ = style;
    UIScrollView::initWithFrame(frame);
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == UITableViewStyleGrouped ? UIColor::colorWithWhiteAlpha(0.95, 1)
                                                        : UIColor::whiteColor());
}

void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> dataSource) {
    // The delegate is told that the old cells ended display, and the cells go to the pool under
    // their identifiers. The new source is not asked anything until the next load.
    dataSource_ = std::move(dataSource);
    // The shown cells were the old source's.
    enqueueAllVisible();
    geometryDidChange();
}

void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> delegate) {
    // Two references are kept, one typed for the table and one for the scroll view. A delegate
    // that has already gone leaves the scroll view's reference empty.
    tableDelegate_ = delegate;
    UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
    geometryDidChange();
}

void UITableView::geometryDidChange() {
    // Marks the cache as stale without asking the source, so several changes in a row cost one
    // load, made by the next layout or query.
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::boundsSizeDidChange(CGSize oldSize) {
    UIScrollView::boundsSizeDidChange(oldSize);
    // A change of height alone leaves row heights valid. A new width reloads when some row is
    // automatic, which also discards the measured heights, so those rows are measured again at the
    // new width.
    if (oldSize.width == bounds().size.width) return;
    // Automatic heights depend on the width.
    for (auto& s : sections_)
        if (std::find(s.automatic.begin(), s.automatic.end(), true) != s.automatic.end()) loaded_ = false;
}

// --- registration and reuse ----------------------------------------------------------------------

void UITableView::registerClassForCellReuseIdentifier(Class cellClass, const std::string& identifier) {
    reuse_.registerClass(identifier, cellClass);
}

void UITableView::registerNibForCellReuseIdentifier(const std::shared_ptr<NSObject>& nib,
                                                    const std::string& identifier) {
    reuse_.registerNib(identifier, nib);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // The callback finishes a cell according to where it came from: one made from a class still
    // needs its initialiser, while the other source just has its identifier set.
    auto cell = reuse_.dequeue(identifier, [&](UITableViewCell& made, UIReusePool<UITableViewCell>::Source source) {
        if (source == UIReusePool<UITableViewCell>::Source::Class)
            made.initWithStyleReuseIdentifier(UITableViewCellStyleDefault, Value(identifier));
        else made.setReuseIdentifier(Value(identifier));
    });
    // A missing registration is passed back as null without a message, since callers may use this
    // to test for one. The log is for a registration that exists and yielded nothing.
    if (!cell && reuse_.isRegistered(identifier))
        LogWrite("UITableView: the registration for \"" + identifier + "\" made no cell");
    return cell;
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifierForIndexPath(
    const std::string& identifier, const NSIndexPathRef& indexPath) {
    (void)indexPath;
    // This variant does not return null: it falls back to a plain cell. That cell carries the
    // requested identifier, so it enters the pool under it when it leaves the view.
    if (auto cell = dequeueReusableCellWithIdentifier(identifier)) return cell;
    LogWrite("UITableView: unable to dequeue a cell with identifier " + identifier +
             " - must register a nib or a class for the identifier");
    auto cell = make<UITableViewCell>();
    cell->initWithStyleReuseIdentifier(UITableViewCellStyleDefault, Value(identifier));
    return cell;
}

// The key is passed by value on purpose: enqueueAllVisible hands in the key stored in the map node
// that is erased here, and a reference to it would dangle.
void UITableView::enqueue(Key key) {
    auto it = visible_.find(key);
    if (it == visible_.end()) return;
    auto cell = std::move(it->second);
    // Taken out of the map before the delegate is called, so a delegate that looks the row up no
    // longer finds the cell.
    visible_.erase(it);
    cell->removeFromSuperview();
    if (auto d = delegate())
        d->tableViewDidEndDisplayingCellForRowAtIndexPath(*this, *cell, pathOf(key.first, key.second));
    // A cell without a string identifier is not pooled; it is released once nobody else holds it.
    if (cell->reuseIdentifier().isString()) reuse_.enqueue(cell->reuseIdentifier().str(), cell);
}

void UITableView::enqueueAllVisible() {
    while (!visible_.empty()) enqueue(visible_.begin()->first);
}

// --- counts and heights ----------------------------------------------------------------------------

CGFloat UITableView::resolveSupplementHeight(CGFloat h, const Value& title, const std::shared_ptr<UIView>& view) const {
    // An explicit height wins over everything else, with negative values raised to 0. The
    // automatic value is tested before that clamp, which would otherwise turn it into an ordinary
    // height.
    if (h != UITableViewAutomaticDimension) return std::max<CGFloat>(0, h);
    // An automatic view 30 high gives 30. The label from makeTitleView has an empty frame, so it
    // takes the titled height, and so does any other view without a height.
    if (view) return view->frame().size.height > 0 ? view->frame().size.height : kTitledHeaderHeight;
    if (title.isString()) return kTitledHeaderHeight;
    return style_ == UITableViewStyleGrouped ? kGroupedSpacing : 0;
}

std::shared_ptr<UIView> UITableView::makeTitleView(const Value& title) const {
    if (!title.isString()) return nullptr;
    // The label class is looked up by name at run time. If it is not found a plain view stands in,
    // and the "text" property is set just when the class has one; the accessibility label carries
    // the title in both cases.
    std::shared_ptr<UIView> label = rt::makeInstance<UIView>(NSClassFromString("UILabel"));
    if (!label) label = make<UIView>();
    label->initWithFrame(CGRectZero);
    if (label->getClass()->propertyNamed("text")) label->setValueForKey(title, "text");
    label->setAccessibilityLabel(title);
    return label;
}

CGFloat UITableView::rowHeightFor(int64_t s, int64_t r, bool* automatic) {
    auto d = delegate();
    const auto path = pathOf(s, r);
    // With a delegate, the table's rowHeight_ counts only through the delegate's default method.
    CGFloat h = d ? d->tableViewHeightForRowAtIndexPath(*this, path) : rowHeight_;
    *automatic = h == UITableViewAutomaticDimension;
    if (!*automatic) return std::max<CGFloat>(0, h);
    // An automatic row starts with an estimate, because its true height needs its cell, and that
    // is made when the row comes into view. Without a positive estimate the default cell height is
    // used.
    const CGFloat estimate = d ? d->tableViewEstimatedHeightForRowAtIndexPath(*this, path) : estimatedRowHeight_;
    return estimate > 0 ? estimate : UITableViewCell::kDefaultHeight;
}

UITableView::Section UITableView::loadSection(int64_t s) {
    Section sec;
    auto ds = dataSource();
    auto d = delegate();
    // The three vectors run parallel to the rows, one entry for each. measured starts out false,
    // which sends each automatic row through measureCell the first time it is shown.
    sec.rows = ds ? std::max<int64_t>(0, ds->tableViewNumberOfRowsInSection(*this, s)) : 0;
    sec.heights.resize(size_t(sec.rows));
    sec.automatic.resize(size_t(sec.rows));
    sec.measured.resize(size_t(sec.rows));
    for (int64_t r = 0; r < sec.rows; ++r) {
        bool automatic = false;
        sec.heights[size_t(r)] = rowHeightFor(s, r, &automatic);
        sec.automatic[size_t(r)] = automatic;
    }
    if (ds) {
        sec.headerTitle = ds->tableViewTitleForHeaderInSection(*this, s);
        sec.footerTitle = ds->tableViewTitleForFooterInSection(*this, s);
    }
    if (d) {
        sec.headerView = d->tableViewViewForHeaderInSection(*this, s);
        sec.footerView = d->tableViewViewForFooterInSection(*this, s);
    }
    // A view from the delegate takes precedence over the source's title. The heights are worked
    // out after this, because an automatic height looks at the view that was chosen.
    if (!sec.headerView) sec.headerView = makeTitleView(sec.headerTitle);
    if (!sec.footerView) sec.footerView = makeTitleView(sec.footerTitle);
    const CGFloat header = d ? d->tableViewHeightForHeaderInSection(*this, s) : sectionHeaderHeight_;
    const CGFloat footer = d ? d->tableViewHeightForFooterInSection(*this, s) : sectionFooterHeight_;
    sec.header = resolveSupplementHeight(header, sec.headerTitle, sec.headerView);
    sec.footer = resolveSupplementHeight(footer, sec.footerTitle, sec.footerView);
    return sec;
}

void UITableView::loadData() {
    // Set before the source is asked, so a source or delegate that queries this table while
    // answering does not start another load. Such a query sees whatever sections_ holds at that
    // moment.
    loaded_ = true;
    auto ds = dataSource();
    const int64_t count = ds ? std::max<int64_t>(0, ds->numberOfSectionsInTableView(*this)) : 0;
    // The old sections own these views. Clearing the vector alone would leave them on screen as
    // subviews with no section behind them.
    for (auto& s : sections_) {
        if (s.headerView) s.headerView->removeFromSuperview();
        if (s.footerView) s.footerView->removeFromSuperview();
    }
    sections_.clear();
    for (int64_t s = 0; s < count; ++s) sections_.push_back(loadSection(s));
    // Rows that no longer exist give their cells back; the rest keep theirs.
    std::vector<Key> gone;
    // Keys are collected first because enqueue erases from visible_, which would break the loop
    // running over it.
    for (auto& [key, cell] : visible_)
        if (!validPath(key.first, key.second)) gone.push_back(key);
    for (auto& key : gone) enqueue(key);
    // A selected row past the new end is forgotten. Others keep their index path, even if the
    // source now shows something else there.
    std::erase_if(selected_, [&](const NSIndexPathRef& p) { return !validPath(p->section(), p->row()); });
    updateContentSize();
    setNeedsLayout();
}

void UITableView::ensureLoaded() {
    if (!loaded_) loadData();
}

bool UITableView::validPath(int64_t s, int64_t r) const {
    // Checks against the cache as it stands and does not load it, so callers make sure of that
    // first. loadData itself uses it on the sections just read.
    return s >= 0 && s < int64_t(sections_.size()) && r >= 0 && r < sections_[size_t(s)].rows;
}

int64_t UITableView::numberOfSections() {
    ensureLoaded();
    return int64_t(sections_.size());
}

int64_t UITableView::numberOfRowsInSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= int64_t(sections_.size())) return 0;
    return sections_[size_t(section)].rows;
}

// --- geometry ---------------------------------------------------------------------------------------

CGFloat UITableView::headerBlockHeight() const { return tableHeaderView_ ? tableHeaderView_->frame().size.height : 0; }

CGFloat UITableView::sectionTop(int64_t s) const {
    // Accepts s equal to the section count, which gives the end of the last section. With a table
    // header of 50 and a first section with a header of 20, two rows of 44 and no footer,
    // sectionTop(1) is 50 + 20 + 88 = 158.
    CGFloat y = headerBlockHeight();
    for (int64_t i = 0; i < s && i < int64_t(sections_.size()); ++i) {
        const Section& sec = sections_[size_t(i)];
        y += sec.header + sec.footer;
        for (CGFloat h : sec.heights) y += h;
    }
    return y;
}

void UITableView::updateContentSize() {
    const CGFloat height =
        sectionTop(int64_t(sections_.size())) + (tableFooterView_ ? tableFooterView_->frame().size.height : 0);
    const CGSize size{bounds().size.width, height};
    // Unchanged sizes are not set again, as this runs at the end of each table layout.
    if (size != contentSize()) setContentSize(size);
}

CGRect UITableView::rectForSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= int64_t(sections_.size())) return CGRectZero;
    // The height is the distance to the next section's top, so it covers header, rows and footer;
    // for the last section the next top is the end of the sections.
    return CGRectMake(0, sectionTop(section), bounds().size.width, sectionTop(section + 1) - sectionTop(section));
}

CGRect UITableView::rectForHeaderInSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= int64_t(sections_.size())) return CGRectZero;
    return CGRectMake(0, sectionTop(section), bounds().size.width, sections_[size_t(section)].header);
}

CGRect UITableView::rectForFooterInSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= int64_t(sections_.size())) return CGRectZero;
    const CGFloat footer = sections_[size_t(section)].footer;
    // Measured back from the end of the section, which saves adding up the rows a second time.
    return CGRectMake(0, sectionTop(section + 1) - footer, bounds().size.width, footer);
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPathRef& indexPath) {
    ensureLoaded();
    if (!indexPath || !validPath(indexPath->section(), indexPath->row())) return CGRectZero;
    const Section& sec = sections_[size_t(indexPath->section())];
    CGFloat y = sectionTop(indexPath->section()) + sec.header;
    for (int64_t r = 0; r < indexPath->row(); ++r) y += sec.heights[size_t(r)];
    return CGRectMake(0, y, bounds().size.width, sec.heights[size_t(indexPath->row())]);
}

std::vector<NSIndexPathRef> UITableView::indexPathsForRowsInRect(CGRect rect) {
    ensureLoaded();
    std::vector<NSIndexPathRef> out;
    const CGFloat top = CGRectGetMinY(rect), bottom = CGRectGetMaxY(rect);
    for (int64_t s = 0; s < int64_t(sections_.size()); ++s) {
        const Section& sec = sections_[size_t(s)];
        CGFloat y = sectionTop(s) + sec.header;
        // Sections lie in order down the table, so once one starts below the rectangle no later
        // one can reach it.
        if (y > bottom) break;
        for (int64_t r = 0; r < sec.rows; ++r) {
            const CGFloat h = sec.heights[size_t(r)];
            // Touching edges do not count: with 44-point rows, a rectangle from 44 to 45 gives row
            // 1 and not row 0. Rows of zero height are left out, so they get no cell and cannot be
            // tapped.
            if (y + h > top && y < bottom && h > 0) out.push_back(pathOf(s, r));
            y += h;
            if (y >= bottom) break;
        }
    }
    return out;
}

NSIndexPathRef UITableView::indexPathForRowAtPoint(CGPoint point) {
    if (point.x < 0 || point.x >= bounds().size.width) return nullptr;
    // With 44-point rows, a point at y 43.5 tests the strip from 43.5 to 44.5, which reaches rows
    // 0 and 1. The containment check below then settles on row 0.
    auto paths = indexPathsForRowsInRect(CGRectMake(point.x, point.y, 1, 1));
    if (paths.empty()) return nullptr;
    // The rect test counts a row ending at the point; the point belongs to the next.
    for (auto& p : paths)
        if (CGRectContainsPoint(rectForRowAtIndexPath(p), point)) return p;
    return nullptr;
}

CGFloat UITableView::measureCell(UITableViewCell& cell) {
    const CGFloat width = bounds().size.width;
    CGRect f = cell.frame();
    f.size.width = width;
    cell.setFrame(f);
    // The width is required and the height has the low fitting priority, so the content decides
    // how tall the cell becomes at exactly the table's width.
    const CGSize fit = cell.systemLayoutSizeFittingSizeWithHorizontalFittingPriorityVerticalFittingPriority(
        CGSizeMake(width, UILayoutFittingCompressedSize.height), UILayoutPriorityRequired,
        UILayoutPriorityFittingSizeLevel);
    return std::max<CGFloat>(0, fit.height);
}

// --- visible cells --------------------------------------------------------------------------------------

std::shared_ptr<UITableViewCell> UITableView::makeCell(int64_t s, int64_t r) {
    auto ds = dataSource();
    const auto path = pathOf(s, r);
    std::shared_ptr<UITableViewCell> cell = ds ? ds->tableViewCellForRowAtIndexPath(*this, path) : nullptr;
    // A missing cell is replaced by an empty one, so layout can go on with a valid pointer. It has
    // no identifier and therefore does not enter the reuse pool.
    if (!cell) {
        LogWrite("UITableView: the data source gave no cell for " + path->description());
        cell = make<UITableViewCell>();
        cell->initWithStyleReuseIdentifier(UITableViewCellStyleDefault, Value());
    }
    return cell;
}

void UITableView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    layoutTable();
}

void UITableView::layoutTable() {
    // Source and delegate methods called below may ask for visible cells, which leads back here.
    // The nested call returns at once, and the caller sees the cells placed so far.
    if (laying_) return;
    laying_ = true;
    ensureLoaded();
    // Holds the table for the whole pass, since the delegate and source calls may drop the last
    // outside reference.
    auto keep = shared_from_this();
    const CGFloat width = bounds().size.width;
    if (tableHeaderView_) {
        CGRect f = tableHeaderView_->frame();
        // The header takes the table's width and keeps its own height, which is the height that
        // headerBlockHeight reserves above the first section.
        tableHeaderView_->setFrame(CGRectMake(0, 0, width, f.size.height));
    }
    const CGRect visible = bounds();
    // Rows that left the view give their cells back first, for the new rows.
    {
        // This pass works with the cached heights, estimates included, and it comes first so that
        // the pool can hand the returned cells to the rows that need one below.
        std::map<Key, bool> inView;
        for (auto& p : indexPathsForRowsInRect(visible)) inView[{p->section(), p->row()}] = true;
        std::vector<Key> left;
        for (auto& [key, cell] : visible_)
            if (!inView.count(key)) left.push_back(key);
        for (auto& key : left) enqueue(key);
    }
    // Rows in view get cells (made in order; an automatic row takes the
    // height of its new cell, moving the rows below it).
    std::map<Key, bool> wanted;
    for (int64_t s = 0; s < int64_t(sections_.size()); ++s) {
        CGFloat y = sectionTop(s) + sections_[size_t(s)].header;
        if (y > CGRectGetMaxY(visible)) break;
        for (int64_t r = 0; r < sections_[size_t(s)].rows; ++r) {
            Section& sec = sections_[size_t(s)];
            CGFloat h = sec.heights[size_t(r)];
            if (y >= CGRectGetMaxY(visible)) break;
            // Rows above the visible area move y along without a cell. An automatic row that has
            // not been shown therefore still counts with its estimate.
            if (y + h <= CGRectGetMinY(visible) || h <= 0) {
                y += h;
                continue;
            }
            const Key key{s, r};
            auto it = visible_.find(key);
            std::shared_ptr<UITableViewCell> cell;
            const bool made = it == visible_.end();
            cell = made ? makeCell(s, r) : it->second;
            // Measured once, when the row is first shown. If the estimate was 44 and the cell
            // needs 70, y moves on by 70, and the next row lands 26 points lower and may fall out
            // of view.
            if (sec.automatic[size_t(r)] && !sec.measured[size_t(r)]) {
                sec.heights[size_t(r)] = h = measureCell(*cell);
                sec.measured[size_t(r)] = true;
            }
            if (made) {
                // Entered in the map and given its selected state before the delegate hears of it,
                // so the delegate can look the cell up by path and change its look last.
                visible_[key] = cell;
                cell->setSelectedAnimated(isSelectedPath(pathOf(s, r)), false);
                if (auto d = delegate()) d->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, pathOf(s, r));
            }
            wanted[key] = true;
            // A null colour stands for no separator; otherwise the table's own colour is used, or
            // a light grey when none is set.
            cell->setSeparator(separatorStyle_ == UITableViewCellSeparatorStyleNone
                                   ? nullptr
                                   : (separatorColor_ ? separatorColor_ : UIColor::colorWithWhiteAlpha(0.78, 1)));
            cell->setFrame(CGRectMake(0, y, width, h));
            if (cell->superview().get() != this) addSubview(cell);
            y += h;
        }
    }
    // Measuring can push rows below the visible edge after the first pass had kept them. Their
    // cells were not reached by the loop and go back now.
    std::vector<Key> gone;
    for (auto& [key, cell] : visible_)
        if (!wanted.count(key)) gone.push_back(key);
    for (auto& key : gone) enqueue(key);
    // Headers, footers and the content size come after the rows, because measuring may have moved
    // everything below the first automatic row.
    placeSupplements(visible);
    if (tableFooterView_) {
        const CGFloat y = sectionTop(int64_t(sections_.size()));
        tableFooterView_->setFrame(CGRectMake(0, y, width, tableFooterView_->frame().size.height));
    }
    updateContentSize();
    updateScrollIndicators();
    laying_ = false;
}

void UITableView::placeSupplements(CGRect visible) {
    std::vector<std::shared_ptr<UIView>> shown;
    for (int64_t s = 0; s < int64_t(sections_.size()); ++s) {
        Section& sec = sections_[size_t(s)];
        // The rectangles are the sections' own positions, so headers scroll along with their rows
        // and are not held at the top edge.
        const CGRect rects[2] = {rectForHeaderInSection(s), rectForFooterInSection(s)};
        const std::shared_ptr<UIView> views[2] = {sec.headerView, sec.footerView};
        for (int i = 0; i < 2; ++i) {
            if (!views[i] || rects[i].size.height <= 0 || !CGRectIntersectsRect(rects[i], visible)) continue;
            views[i]->setFrame(rects[i]);
            if (views[i]->superview().get() != this) addSubview(views[i]);
            shown.push_back(views[i]);
        }
    }
    // Views from the last pass that are no longer in view are taken out. They stay owned by their
    // section and are added again when they come back.
    for (auto& v : shownSupplements_)
        if (std::find(shown.begin(), shown.end(), v) == shown.end()) v->removeFromSuperview();
    shownSupplements_ = std::move(shown);
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
    // Lays out first so the answer fits the current scroll position. The map is ordered by section
    // and then row, so the cells come out from top to bottom.
    layoutTable();
    std::vector<std::shared_ptr<UITableViewCell>> out;
    for (auto& [key, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<NSIndexPathRef> UITableView::indexPathsForVisibleRows() {
    layoutTable();
    std::vector<NSIndexPathRef> out;
    for (auto& [key, cell] : visible_) out.push_back(pathOf(key.first, key.second));
    return out;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPathRef& indexPath) {
    if (!indexPath) return nullptr;
    layoutTable();
    // A row outside the visible area has no cell and gives null; nothing is made for it here.
    auto it = visible_.find({indexPath->section(), indexPath->row()});
    return it == visible_.end() ? nullptr : it->second;
}

NSIndexPathRef UITableView::indexPathForCell(const UITableViewCell* cell) {
    // Compares pointers among the cells held now and does not lay out, so a cell that has gone
    // back to the pool gives null.
    for (auto& [key, c] : visible_)
        if (c.get() == cell) return pathOf(key.first, key.second);
    return nullptr;
}

std::shared_ptr<UIView> UITableView::headerViewForSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= int64_t(sections_.size())) return nullptr;
    return sections_[size_t(section)].headerView;
}

void UITableView::scrollToRowAtIndexPathAtScrollPositionAnimated(const NSIndexPathRef& indexPath,
                                                                 UITableViewScrollPosition position, bool animated) {
    ensureLoaded();
    if (!indexPath || !validPath(indexPath->section(), indexPath->row())) {
        LogWrite("UITableView: cannot scroll to a row that does not exist: " +
                 (indexPath ? indexPath->description() : std::string("(null)")));
        return;
    }
    const CGRect row = rectForRowAtIndexPath(indexPath);
    if (position == UITableViewScrollPositionNone) return scrollRectToVisibleAnimated(row, animated);
    // Take a table 600 high with a top inset of 20, so 580 are visible, and a row from 1000 to
    // 1044. Top gives 1000 - 20 = 980, middle 1022 - 290 - 20 = 712, and bottom 1044 - 580 - 20 =
    // 444.
    const UIEdgeInsets i = adjustedContentInset();
    const CGFloat visible = bounds().size.height - i.top - i.bottom;
    CGFloat y = CGRectGetMinY(row) - i.top;
    if (position == UITableViewScrollPositionMiddle) y = CGRectGetMidY(row) - visible / 2 - i.top;
    if (position == UITableViewScrollPositionBottom) y = CGRectGetMaxY(row) - visible - i.top;
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    // The clamp keeps rows near either end from scrolling past the content: the first row cannot
    // be brought to the middle, and the table stops at its minimum offset.
    setContentOffsetAnimated({contentOffset().x, std::min(std::max(y, lo.y), hi.y)}, animated);
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    // The height comes from the view's frame, so the view should have its size before it is set.
    // The sections are not loaded again, as they just shift by the new height.
    updateContentSize();
    setNeedsLayout();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    updateContentSize();
    setNeedsLayout();
}

// --- reloading and updates -----------------------------------------------------------------------------

void UITableView::reloadData() {
    // Cells go back while the old sections are still in place, and the selection is emptied
    // because old paths may mean other rows. Counts are read at once; the cells follow in the next
    // layout.
    enqueueAllVisible();
    selected_.clear();
    loadData();
}

void UITableView::reloadRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPathRef>& indexPaths,
                                                         UITableViewRowAnimation) {
    ensureLoaded();
    for (auto& p : indexPaths) {
        if (!p || !validPath(p->section(), p->row())) {
            LogWrite("UITableView: cannot reload a row that does not exist: " +
                     (p ? p->description() : std::string("(null)")));
            continue;
        }
        Section& sec = sections_[size_t(p->section())];
        bool automatic = false;
        // The row count is not asked for again, just the height, and a measured height is thrown
        // away. The selection stays and is put on the new cell when layoutTable makes it.
        sec.heights[size_t(p->row())] = rowHeightFor(p->section(), p->row(), &automatic);
        sec.automatic[size_t(p->row())] = automatic;
        sec.measured[size_t(p->row())] = false;
        enqueue({p->section(), p->row()});
    }
    updateContentSize();
    layoutTable();
}

void UITableView::reloadSectionsWithRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation) {
    ensureLoaded();
    for (int64_t s : sections) {
        if (s < 0 || s >= int64_t(sections_.size())) continue;
        // Uses the old row count, so it must run before loadSection replaces the section;
        // otherwise cells past a smaller new count would be missed.
        for (int64_t r = 0; r < sections_[size_t(s)].rows; ++r) enqueue({s, r});
        if (sections_[size_t(s)].headerView) sections_[size_t(s)].headerView->removeFromSuperview();
        if (sections_[size_t(s)].footerView) sections_[size_t(s)].footerView->removeFromSuperview();
        sections_[size_t(s)] = loadSection(s);
        // Unlike a reload of single rows this drops the section's selection, since its rows may
        // have changed number and order.
        std::erase_if(selected_, [&](const NSIndexPathRef& p) { return p->section() == s; });
    }
    updateContentSize();
    layoutTable();
}

void UITableView::insertRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPathRef>& paths,
                                                         UITableViewRowAnimation) {
    // The two flags are insert and section. Outside beginUpdates the edit is applied at once,
    // which means the source must already show the new counts when this is called.
    pending_.push_back({true, false, paths, {}});
    if (updateDepth_ == 0) endUpdates();
}

void UITableView::deleteRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPathRef>& paths,
                                                         UITableViewRowAnimation) {
    pending_.push_back({false, false, paths, {}});
    if (updateDepth_ == 0) endUpdates();
}

void UITableView::insertSectionsWithRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation) {
    pending_.push_back({true, true, {}, sections});
    if (updateDepth_ == 0) endUpdates();
}

void UITableView::deleteSectionsWithRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation) {
    pending_.push_back({false, true, {}, sections});
    if (updateDepth_ == 0) endUpdates();
}

void UITableView::beginUpdates() {
    // Loads before the caller changes its data, so that sections_ holds the old counts the edits
    // will be compared with.
    ensureLoaded();
    ++updateDepth_;
}

void UITableView::endUpdates() {
    if (updateDepth_ > 0) --updateDepth_;
    // Nested groups are collected, and the edits are applied when the outermost one ends.
    if (updateDepth_ > 0) return;
    // Moved out before applying, so an edit queued by the source or delegate during the update
    // joins a new batch instead of the one being worked through.
    auto updates = std::move(pending_);
    pending_.clear();
    if (!updates.empty()) applyUpdates(std::move(updates));
}

// Deletes count in the old numbering and inserts in the new, as on the platform.
void UITableView::applyUpdates(std::vector<Update> updates) {
    // With no valid old counts there is nothing to map from, so the table simply reads the new
    // state.
    if (!loaded_) return loadData();
    // What the old sections become.
    const int64_t oldCount = int64_t(sections_.size());
    // Flags for each old section and row make a delete named twice count once. Deletes outside the
    // old range are skipped.
    std::vector<bool> sectionGone(static_cast<size_t>(oldCount), false);
    std::vector<std::vector<bool>> rowGone(static_cast<size_t>(oldCount));
    for (int64_t s = 0; s < oldCount; ++s) rowGone[size_t(s)].assign(size_t(sections_[size_t(s)].rows), false);
    std::vector<int64_t> insertedSections;
    std::vector<NSIndexPathRef> insertedRows;
    for (auto& u : updates) {
        if (u.section) {
            for (int64_t s : u.sections) {
                if (u.insert) insertedSections.push_back(s);
                else if (s >= 0 && s < oldCount) sectionGone[size_t(s)] = true;
            }
        } else {
            for (auto& p : u.rows) {
                if (!p) continue;
                if (u.insert) insertedRows.push_back(p);
                else if (validPath(p->section(), p->row())) rowGone[size_t(p->section())][size_t(p->row())] = true;
            }
        }
    }
    // The old rows that stay, in the new numbering: section map first.
    std::vector<int64_t> sectionMap(static_cast<size_t>(oldCount), -1);
    {
        // Sorted so that a single walk can fill the gaps. With old sections 0, 1, 2, deleting 0
        // and inserting 1 maps old 1 to 0, leaves new 1 to the insert and maps old 2 to 2.
        std::sort(insertedSections.begin(), insertedSections.end());
        std::vector<int64_t> kept;
        for (int64_t s = 0; s < oldCount; ++s)
            if (!sectionGone[size_t(s)]) kept.push_back(s);
        int64_t next = 0;
        size_t k = 0, ins = 0;
        while (k < kept.size()) {
            if (ins < insertedSections.size() && insertedSections[ins] == next) {
                ++ins, ++next;
                continue;
            }
            sectionMap[size_t(kept[k++])] = next++;
        }
    }
    auto ds = dataSource();
    const int64_t newCount = ds ? ds->numberOfSectionsInTableView(*this) : 0;
    bool consistent = newCount == oldCount - int64_t(std::count(sectionGone.begin(), sectionGone.end(), true)) +
                                      int64_t(insertedSections.size());
    if (!consistent)
        LogWrite("UITableView: invalid update: " + std::to_string(newCount) + " sections after the update; reloading");
    // Row maps per kept section.
    std::map<Key, Key> rowMap;
    for (int64_t s = 0; s < oldCount && consistent; ++s) {
        const int64_t ns = sectionMap[size_t(s)];
        if (ns < 0) continue;
        std::vector<int64_t> inserts;
        // Inserted paths use the new numbering, so they are compared with the section's new index
        // and not with s.
        for (auto& p : insertedRows)
            if (p->section() == ns) inserts.push_back(p->row());
        std::sort(inserts.begin(), inserts.end());
        int64_t next = 0;
        size_t ins = 0;
        int64_t keptRows = 0;
        for (int64_t r = 0; r < sections_[size_t(s)].rows; ++r) {
            if (rowGone[size_t(s)][size_t(r)]) continue;
            while (ins < inserts.size() && inserts[ins] == next) ++ins, ++next;
            // With three rows, deleting row 1 and inserting row 0 leaves new 0 to the insert, then
            // maps old 0 to 1 and old 2 to 2. Two kept and one inserted make the three rows
            // expected.
            rowMap[{s, r}] = {ns, next++};
            ++keptRows;
        }
        const int64_t expected = keptRows + int64_t(inserts.size());
        // Inserts past the last kept row move nothing but still count in the expected number.
        // Sections that are new themselves are not checked, as loadData reads them fresh.
        const int64_t now = ds ? ds->tableViewNumberOfRowsInSection(*this, ns) : 0;
        if (now != expected) {
            LogWrite("UITableView: invalid update: section " + std::to_string(ns) + " has " + std::to_string(now) +
                     " rows, expected " + std::to_string(expected) + "; reloading");
            consistent = false;
        }
    }
    if (!consistent) {
        // The old cells and selection cannot be placed when the numbers disagree, so everything is
        // read anew and the selection is lost.
        reloadData();
        return;
    }
    // Selection moves with its rows; visible cells are asked for again.
    std::vector<NSIndexPathRef> moved;
    // A deleted row has no entry in the map, so it drops out of the selection without a call to
    // the delegate.
    for (auto& p : selected_)
        if (auto it = rowMap.find({p->section(), p->row()}); it != rowMap.end())
            moved.push_back(pathOf(it->second.first, it->second.second));
    // The cells go back under their old keys, before the numbering changes. The moved selection
    // must be in place before loadData, which prunes it against the new counts.
    enqueueAllVisible();
    selected_ = std::move(moved);
    loadData();
    layoutTable();
}

// --- selection -------------------------------------------------------------------------------------------

bool UITableView::isSelectedPath(const NSIndexPathRef& path) const {
    return std::any_of(selected_.begin(), selected_.end(), [&](auto& p) { return NSIndexPathEqual(p, path); });
}

void UITableView::setRowSelected(const NSIndexPathRef& path, bool selected) {
    // Keeps selected_ free of repeats. A row out of view is just recorded, and its cell gets the
    // state when layout makes it. No delegate method is called here; that is left to selectByUser.
    if (selected && !isSelectedPath(path)) selected_.push_back(path);
    if (!selected) std::erase_if(selected_, [&](auto& p) { return NSIndexPathEqual(p, path); });
    if (auto it = visible_.find({path->section(), path->row()}); it != visible_.end())
        it->second->setSelectedAnimated(selected, false);
}

NSIndexPathRef UITableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return nullptr;
    // selected_ is in the order of selection, so with several rows the topmost one has to be
    // searched for.
    auto first =
        *std::min_element(selected_.begin(), selected_.end(), [](auto& a, auto& b) { return a->compare(*b) < 0; });
    return first;
}

std::vector<NSIndexPathRef> UITableView::indexPathsForSelectedRows() const {
    auto out = selected_;
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->compare(*b) < 0; });
    return out;
}

void UITableView::selectRowAtIndexPathAnimatedScrollPosition(const NSIndexPathRef& indexPath, bool animated,
                                                             UITableViewScrollPosition position) {
    ensureLoaded();
    if (!indexPath) {
        // Works on a copy because setRowSelected erases from selected_. A null path clears the
        // whole selection.
        for (auto& p : std::vector<NSIndexPathRef>(selected_)) setRowSelected(p, false);
        return;
    }
    if (!validPath(indexPath->section(), indexPath->row())) return;
    // Other rows are cleared before the new one is set. Neither step tells the delegate, since the
    // change comes from code.
    if (!allowsMultipleSelection_)
        for (auto& p : std::vector<NSIndexPathRef>(selected_))
            if (!NSIndexPathEqual(p, indexPath)) setRowSelected(p, false);
    setRowSelected(indexPath, true);
    if (position != UITableViewScrollPositionNone)
        scrollToRowAtIndexPathAtScrollPositionAnimated(indexPath, position, animated);
}

void UITableView::deselectRowAtIndexPathAnimated(const NSIndexPathRef& indexPath, bool animated) {
    (void)animated;
    if (indexPath) setRowSelected(indexPath, false);
}

void UITableView::selectByUser(const NSIndexPathRef& path) {
    auto keep = shared_from_this();
    auto d = delegate();
    if (allowsMultipleSelection_ && isSelectedPath(path)) {
        // With multiple selection a second tap takes the row out again. The delegate may return
        // null to refuse, or another path to act on instead.
        auto target = d ? d->tableViewWillDeselectRowAtIndexPath(*this, path) : path;
        if (!target) return;
        setRowSelected(target, false);
        if (d) d->tableViewDidDeselectRowAtIndexPath(*this, target);
        return;
    }
    auto target = d ? d->tableViewWillSelectRowAtIndexPath(*this, path) : path;
    // Checked again because the delegate may have put a different path in place of the tapped one.
    if (!target || !validPath(target->section(), target->row())) return;
    if (!allowsMultipleSelection_) {
        for (auto& old : std::vector<NSIndexPathRef>(selected_)) {
            if (NSIndexPathEqual(old, target)) continue;
            // The delegate may keep an old row by returning null, and that row then stays selected
            // beside the new one. The calls run in the order will select, will deselect, did
            // deselect, did select.
            auto gone = d ? d->tableViewWillDeselectRowAtIndexPath(*this, old) : old;
            if (!gone) continue;
            setRowSelected(gone, false);
            if (d) d->tableViewDidDeselectRowAtIndexPath(*this, gone);
        }
    }
    setRowSelected(target, true);
    if (d) d->tableViewDidSelectRowAtIndexPath(*this, target);
}

void UITableView::endHighlight() {
    if (!touched_) return;
    // Cleared before the delegate is told, so a call that comes back here finds nothing left to
    // end.
    auto path = std::move(touched_);
    touched_.reset();
    if (auto it = visible_.find({path->section(), path->row()}); it != visible_.end())
        it->second->setHighlightedAnimated(false, false);
    if (auto d = delegate()) d->tableViewDidUnhighlightRowAtIndexPath(*this, path);
}

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // Ends a highlight left from an earlier touch, so no more than one row is tracked at a time.
    endHighlight();
    if (auto t = touches.anyObject(); t && allowsSelection_) {
        auto path = indexPathForRowAtPoint(t->locationInView(this));
        auto d = delegate();
        // Refusing the highlight also prevents the selection, because touchesEnded acts on
        // touched_ alone.
        if (path && (!d || d->tableViewShouldHighlightRowAtIndexPath(*this, path))) {
            touched_ = path;
            if (auto it = visible_.find({path->section(), path->row()}); it != visible_.end())
                it->second->setHighlightedAnimated(true, false);
            if (d) d->tableViewDidHighlightRowAtIndexPath(*this, path);
        }
    }
    UIScrollView::touchesBegan(touches, event);
}

void UITableView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // Copied first because endHighlight clears it. The highlight ends before the selection starts,
    // so the delegate hears of the unhighlight first.
    auto path = touched_;
    endHighlight();
    if (auto t = touches.anyObject(); t && path) {
        auto now = indexPathForRowAtPoint(t->locationInView(this));
        // A finger lifted over a different row selects neither of the two.
        if (NSIndexPathEqual(now, path)) selectByUser(path);
    }
    UIScrollView::touchesEnded(touches, event);
}

void UITableView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    // A cancelled touch just loses its highlight; the selection stays as it was.
    endHighlight();
    UIScrollView::touchesCancelled(touches, event);
}

RT_REGISTER(UITableView, RT_OP("reloadData", &UITableView::reloadData));
RT_CLASS_DEFINED(UITableView)
