/*
 * Shows a data source's items as recycled views placed by a layout object. Most paths lead to
 * layoutItems, which loads the counts if needed, prepares an invalid layout, asks it what lies in
 * the bounds, returns unwanted views to the reuse pool and fetches missing ones. visible_ maps
 * kind, section and item to the shown view, with an empty kind for cells; selected_ holds paths
 * whether or not their cells are on screen. Touches become a highlight and then a selection, with
 * the delegate asked and told on the way. Counts are cached, so a change in the data has to be
 * followed by a reload, insert or delete call.
 */
#include "platform/ui/UICollectionView.h"

#include <algorithm>

#include "platform/runtime/Log.h"
#include "platform/ui/UINibInstantiating.h"
#include "platform/ui/UITouch.h"

namespace {

// Cells and supplementary views share one pool, so the queue name tells them apart: identifier
// "Row" gives "cell:Row" for a cell and "Header:Row" for a view of kind "Header".
std::string cellQueue(const std::string& identifier) { return "cell:" + identifier; }
std::string supplementQueue(const std::string& kind, const std::string& identifier) { return kind + ":" + identifier; }

// Takes the section first, in the order of the keys of visible_, while the index path's own maker
// takes the item first.
NSIndexPathRef itemPath(int64_t s, int64_t i) { return NSIndexPath::indexPathForItemInSection(i, s); }

}  // namespace

// --- reusable views and cells ------------------------------------------------------------

void UICollectionReusableView::applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes) {
    setFrame(attributes.frame());
    setHidden(attributes.hidden());
}

void UICollectionViewCell::initWithFrame(CGRect frame) {
    UICollectionReusableView::initWithFrame(frame);
    setUpContent();
}

bool UICollectionViewCell::initWithCoder(NSCoder& coder) {
    // contentView_ exists from here on, also while the base decodes. The bounds are still those
    // from before decoding, which is why its frame is set again afterwards.
    setUpContent();
    const bool ok = UICollectionReusableView::initWithCoder(coder);
    // The content view takes the cell's size from the nib before the nib's
    // views move in: their autoresizing masks are relative to that size.
    contentView_->setFrame(bounds());
    // A copy, because moving a view into the content view takes it out of this cell's own list
    // during the loop. The content view has to be skipped, or it would be added to itself.
    auto subviews = this->subviews();
    for (auto& v : subviews)
        if (v != contentView_) contentView_->addSubview(v);
    if (coder.containsValueForKey("reuseIdentifier")) setReuseIdentifier(coder.decodeObjectForKey("reuseIdentifier"));
    return ok;
}

void UICollectionViewCell::setUpContent() {
    // Both initialisers come through here; a second call keeps the first content view and whatever
    // was put into it.
    if (contentView_) return;
    contentView_ = makeView(bounds());
    contentView_->setAutoresizingMask(
        UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
    addSubview(contentView_);
}

void UICollectionViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
    // The old view has to leave before the field is overwritten, since nothing here would remove
    // it later. Null just takes the background away.
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    updateBackgrounds();
}

void UICollectionViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    updateBackgrounds();
}

// Keeps the order from back to front: background view, selected background, content view. The
// selected background is in the hierarchy only while the cell is selected or highlighted, so a
// touch already shows it before the selection is made.
void UICollectionViewCell::updateBackgrounds() {
    if (backgroundView_ && backgroundView_->superview().get() != this) insertSubviewAtIndex(backgroundView_, 0);
    if (!selectedBackgroundView_) return;
    if (selected_ || highlighted_) {
        if (selectedBackgroundView_->superview().get() != this)
            insertSubviewBelowSubview(selectedBackgroundView_, contentView_);
        selectedBackgroundView_->setFrame(bounds());
    } else {
        selectedBackgroundView_->removeFromSuperview();
    }
}

void UICollectionViewCell::setSelected(bool selected) {
    rtWillSet("selected");
    selected_ = selected;
    rtDidSet("selected");
    // Comes after the flag is stored, because updateBackgrounds decides by the flags and not by an
    // argument.
    updateBackgrounds();
}

void UICollectionViewCell::setHighlighted(bool highlighted) {
    rtWillSet("highlighted");
    highlighted_ = highlighted;
    rtDidSet("highlighted");
    updateBackgrounds();
}

void UICollectionViewCell::prepareForReuse() {
    UICollectionReusableView::prepareForReuse();
    // Goes through the setters and not the fields, so that the selected background is taken out
    // too. The collection view's own record of the selection is not touched; layoutItems applies
    // it to the next cell shown for the path.
    if (selected_) setSelected(false);
    if (highlighted_) setHighlighted(false);
}

void UICollectionViewCell::layoutSubviews() {
    UICollectionReusableView::layoutSubviews();
    contentView_->setFrame(bounds());
    if (backgroundView_) backgroundView_->setFrame(bounds());
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
}

// --- the collection view ------------------------------------------------------------------

UICollectionView::UICollectionView() { allowsSelection_ = true; }

UICollectionView::~UICollectionView() = default;

void UICollectionView::initWithFrame(CGRect frame) {
    // A layout that is already set is kept; a flow layout is made only when there is none.
    initWithFrameCollectionViewLayout(frame, layout_ ? layout_ : make<UICollectionViewFlowLayout>());
}

void UICollectionView::initWithFrameCollectionViewLayout(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout) {
    UIScrollView::initWithFrame(frame);
    setCollectionViewLayout(std::move(layout));
}

bool UICollectionView::initWithCoder(NSCoder& coder) {
    const bool ok = UIScrollView::initWithCoder(coder);
    // A layout set while the base decoded is kept. Without any layout, layoutItems would return at
    // once and show nothing.
    if (!layout_) setCollectionViewLayout(make<UICollectionViewFlowLayout>());
    return ok;
}

void UICollectionView::setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout) {
    // The old layout is detached first, so that it no longer refers to a view it does not lay out.
    // Setting the same layout again detaches and reattaches it.
    if (layout_) layout_->setCollectionView({});
    layout_ = std::move(layout);
    if (layout_) {
        // shared_from_this needs an owning shared_ptr, so a layout can be set from the
        // initialisers but not from the constructor.
        layout_->setCollectionView(std::static_pointer_cast<UICollectionView>(shared_from_this()));
        layout_->invalidateLayout();
    }
    setNeedsLayout();
}

void UICollectionView::setDataSource(std::weak_ptr<UICollectionViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    enqueueAll();  // the shown cells were the old source's
    // The new source is not asked here: ensureLoaded reads its counts when something first needs
    // them.
    loaded_ = false;
    if (layout_) layout_->invalidateLayout();
}

void UICollectionView::setDelegate(std::weak_ptr<UICollectionViewDelegate> delegate) {
    collectionDelegate_ = delegate;
    // The same object also serves as the scroll view's delegate. An expired one is passed on as
    // empty, because lock gives null.
    UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
    if (layout_) layout_->invalidateLayout();
}

void UICollectionView::boundsSizeDidChange(CGSize oldSize) {
    UIScrollView::boundsSizeDidChange(oldSize);
    // The layout is asked first, with the new bounds. If it declines, a real change of size, say
    // from 320 to 375 wide, still invalidates it.
    if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(bounds())) layout_->invalidateLayout();
    else if (layout_ && oldSize != bounds().size) layout_->invalidateLayout();
}

// --- registration and reuse ---------------------------------------------------------------------

void UICollectionView::registerClassForCellWithReuseIdentifier(Class cellClass, const std::string& identifier) {
    reuse_.registerClass(cellQueue(identifier), cellClass);
}

void UICollectionView::registerNibForCellWithReuseIdentifier(const std::shared_ptr<NSObject>& nib,
                                                             const std::string& identifier) {
    reuse_.registerNib(cellQueue(identifier), nib);
}

void UICollectionView::registerClassForSupplementaryViewOfKindWithReuseIdentifier(Class viewClass,
                                                                                  const std::string& kind,
                                                                                  const std::string& identifier) {
    reuse_.registerClass(supplementQueue(kind, identifier), viewClass);
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeue(const std::string& queue) {
    return reuse_.dequeue(queue,
                          [](UICollectionReusableView& made, UIReusePool<UICollectionReusableView>::Source source) {
                              // Only a view newly made from a registered class gets initWithFrame
                              // here; its zero frame lasts until applyLayoutAttributes sets the
                              // real one.
                              if (source == UIReusePool<UICollectionReusableView>::Source::Class)
                                  made.initWithFrame(CGRectZero);
                          });
}

UICollectionViewCellRef UICollectionView::dequeueReusableCellWithReuseIdentifierForIndexPath(
    const std::string& identifier, const NSIndexPathRef&) {
    auto cell = std::dynamic_pointer_cast<UICollectionViewCell>(dequeue(cellQueue(identifier)));
    // Null also when the identifier was registered with a view that is not a cell, since the cast
    // fails. Either way the data source gets a plain cell and not null.
    if (!cell) {
        LogWrite("UICollectionView: could not dequeue a cell with identifier " + identifier +
                 " - must register a nib or a class for the identifier");
        cell = makeView<UICollectionViewCell>();
    }
    // Set at each dequeue, because enqueue later picks the queue by this identifier.
    cell->setReuseIdentifier(Value(identifier));
    return cell;
}

std::shared_ptr<UICollectionReusableView>
UICollectionView::dequeueReusableSupplementaryViewOfKindWithReuseIdentifierForIndexPath(const std::string& kind,
                                                                                        const std::string& identifier,
                                                                                        const NSIndexPathRef&) {
    auto view = dequeue(supplementQueue(kind, identifier));
    if (!view) {
        LogWrite("UICollectionView: could not dequeue a view of kind " + kind + " with identifier " + identifier);
        view = makeView<UICollectionReusableView>();
    }
    view->setReuseIdentifier(Value(identifier));
    return view;
}

// Returns one shown view to the pool; a key that is not shown is ignored. The key is taken by
// value because enqueueAll passes the one stored in visible_, which the erase below destroys.
void UICollectionView::enqueue(Key key) {
    auto it = visible_.find(key);
    if (it == visible_.end()) return;
    auto view = std::move(it->second);
    // Erased before the view is removed and the delegate told, so code called from there no longer
    // finds the view in visible_.
    visible_.erase(it);
    view->removeFromSuperview();
    if (std::get<0>(key).empty())
        if (auto d = delegate())
            d->collectionViewDidEndDisplayingCellForItemAtIndexPath(*this, static_cast<UICollectionViewCell&>(*view),
                                                                    itemPath(std::get<1>(key), std::get<2>(key)));
    // A view without an identifier, such as a cell the data source made itself, belongs to no
    // queue and is simply let go.
    if (!view->reuseIdentifier().isString()) return;
    const std::string& kind = std::get<0>(key);
    const std::string& identifier = view->reuseIdentifier().str();
    reuse_.enqueue(kind.empty() ? cellQueue(identifier) : supplementQueue(kind, identifier), view);
}

// Starts again from begin() in each round, since enqueue erases the entry and the delegate it
// calls may change the map further.
void UICollectionView::enqueueAll() {
    while (!visible_.empty()) enqueue(visible_.begin()->first);
}

// --- data --------------------------------------------------------------------------------------------

void UICollectionView::loadCounts() {
    // Set before the source is asked: if the source calls numberOfSections while answering, it
    // gets the counts read so far and does not start the loading again.
    loaded_ = true;
    counts_.clear();
    auto ds = dataSource();
    // No source means no sections, and negative answers count as zero.
    const int64_t sections = ds ? std::max<int64_t>(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    for (int64_t s = 0; s < sections; ++s)
        counts_.push_back(std::max<int64_t>(0, ds->collectionViewNumberOfItemsInSection(*this, s)));
    // Selected paths beyond the new counts are dropped: if a section shrinks from 5 items to 3,
    // items 3 and 4 go while 0 to 2 stay selected.
    std::erase_if(selected_, [&](const NSIndexPathRef& p) { return !validPath(p); });
}

void UICollectionView::ensureLoaded() {
    if (!loaded_) loadCounts();
}

// Judges by counts_ as it stands, so the counts have to be loaded first. Null, negative and
// past-the-end paths give false, and counts_ is indexed only once the section is known to be in
// range.
bool UICollectionView::validPath(const NSIndexPathRef& p) const {
    return p && p->section() >= 0 && p->section() < int64_t(counts_.size()) && p->item() >= 0 &&
           p->item() < counts_[size_t(p->section())];
}

int64_t UICollectionView::numberOfSections() {
    ensureLoaded();
    return int64_t(counts_.size());
}

int64_t UICollectionView::numberOfItemsInSection(int64_t section) {
    ensureLoaded();
    return section >= 0 && section < int64_t(counts_.size()) ? counts_[size_t(section)] : 0;
}

// Starts from nothing: shown views go to the pool, the selection is cleared and the counts are
// read at once. The new cells come with the next layout pass, unlike after an insert or delete,
// which lay out before returning.
void UICollectionView::reloadData() {
    enqueueAll();
    selected_.clear();
    loadCounts();
    if (layout_) layout_->invalidateLayout();
    setNeedsLayout();
}

void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPathRef>& indexPaths) {
    ensureLoaded();
    // Only the named cells go back, so layoutItems finds just those keys missing and asks the
    // source for them again. The counts are not read anew; the number of items has to be
    // unchanged.
    for (auto& p : indexPaths)
        if (p) enqueue({"", p->section(), p->item()});
    if (layout_) layout_->invalidateLayout();
    layoutItems();
}

void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPathRef>& indexPaths) {
    (void)indexPaths;
    // An insertion can shift the path of any later item, so all views go back and are fetched
    // again for the new counts. The source has to hold the new items already.
    enqueueAll();
    loadCounts();
    if (layout_) layout_->invalidateLayout();
    layoutItems();
}

void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPathRef>& indexPaths) {
    // Has to come before the counts are read, which drops only paths past the end: if item 1 of 5
    // is selected and deleted, path 1 is still valid among 4 and would show the next item as
    // selected.
    for (auto& p : indexPaths) std::erase_if(selected_, [&](auto& s) { return NSIndexPathEqual(s, p); });
    insertItemsAtIndexPaths({});
}

// --- layout --------------------------------------------------------------------------------------------

void UICollectionView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    layoutItems();
}

void UICollectionView::layoutItems() {
    // The layout, data source and delegate are called below and may come back here through
    // visibleCells or cellForItemAtIndexPath. laying_ makes such a call return at once, with
    // visible_ filled as far as the pass has got.
    if (laying_ || !layout_) return;
    laying_ = true;
    // Keeps the view alive to the end of the pass, even if a callback drops the last other
    // reference.
    auto keep = shared_from_this();
    ensureLoaded();
    if (!layout_->isValid()) {
        // Marked before the call, so an invalidation made during prepareLayout is not overwritten
        // and the next pass prepares again.
        layout_->markPrepared();
        layout_->prepareLayout();
        const CGSize size = layout_->collectionViewContentSize();
        if (size != contentSize()) setContentSize(size);
    }
    auto attributes = layout_->layoutAttributesForElementsInRect(bounds());
    // The kind in the key keeps a cell and a header at the same path apart. The empty kind sorts
    // first, so in a fresh pass cells are added before supplementary views, which then lie above
    // them.
    std::map<Key, UICollectionViewLayoutAttributesRef> wanted;
    for (auto& a : attributes) {
        const bool cell = a->representedElementCategory() == UICollectionElementCategoryCell;
        const auto& p = a->indexPath();
        // Only cells are checked against the counts: a supplementary view's path need not name an
        // item, as with the header of an empty section.
        if (!p || (cell && !validPath(p))) continue;
        wanted[{cell ? std::string() : a->representedElementKind().str(), p->section(), p->item()}] = a;
    }
    // Collected first, because enqueue erases from visible_ and would break a loop running over
    // it.
    std::vector<Key> gone;
    for (auto& [key, view] : visible_)
        if (!wanted.count(key)) gone.push_back(key);
    // Returned before new views are fetched, so a cell that has just scrolled off can serve one
    // scrolling on in the same pass.
    for (auto& key : gone) enqueue(key);
    auto ds = dataSource();
    for (auto& [key, a] : wanted) {
        auto it = visible_.find(key);
        std::shared_ptr<UICollectionReusableView> view;
        if (it != visible_.end()) {
            view = it->second;
        } else if (!ds) {
            continue;
        } else if (std::get<0>(key).empty()) {
            auto cell = ds->collectionViewCellForItemAtIndexPath(*this, a->indexPath());
            // The item stays empty and out of visible_, so the next pass asks for it again.
            if (!cell) {
                LogWrite("UICollectionView: the data source gave no cell for " + a->indexPath()->description());
                continue;
            }
            // The selection comes from selected_, which outlasts cells that scroll off. It is
            // applied before the delegate hears of the cell, so the delegate sees it as it will be
            // shown.
            cell->setSelected(isSelectedPath(a->indexPath()));
            if (auto d = delegate()) d->collectionViewWillDisplayCellForItemAtIndexPath(*this, *cell, a->indexPath());
            view = cell;
        } else {
            view =
                ds->collectionViewViewForSupplementaryElementOfKindAtIndexPath(*this, std::get<0>(key), a->indexPath());
            if (!view) continue;
        }
        visible_[key] = view;
        view->applyLayoutAttributes(*a);
        // A view that is already in place is not added again, as that would bring it to the front.
        if (view->superview().get() != this) addSubview(view);
    }
    updateScrollIndicators();
    laying_ = false;
}

std::vector<UICollectionViewCellRef> UICollectionView::visibleCells() {
    // Lays out first, so the answer fits the current bounds. The map's order gives the cells by
    // section and then item.
    layoutItems();
    std::vector<UICollectionViewCellRef> out;
    for (auto& [key, view] : visible_)
        if (std::get<0>(key).empty()) out.push_back(std::static_pointer_cast<UICollectionViewCell>(view));
    return out;
}

std::vector<NSIndexPathRef> UICollectionView::indexPathsForVisibleItems() {
    layoutItems();
    std::vector<NSIndexPathRef> out;
    for (auto& [key, view] : visible_)
        if (std::get<0>(key).empty()) out.push_back(itemPath(std::get<1>(key), std::get<2>(key)));
    return out;
}

// Null also for an item that exists but is not on screen.
UICollectionViewCellRef UICollectionView::cellForItemAtIndexPath(const NSIndexPathRef& indexPath) {
    if (!indexPath) return nullptr;
    layoutItems();
    auto it = visible_.find({"", indexPath->section(), indexPath->item()});
    return it == visible_.end() ? nullptr : std::static_pointer_cast<UICollectionViewCell>(it->second);
}

// Compares addresses without a layout pass, so null or a cell already returned to the pool gives
// null.
NSIndexPathRef UICollectionView::indexPathForCell(const UICollectionViewCell* cell) {
    for (auto& [key, view] : visible_)
        if (view.get() == cell && std::get<0>(key).empty()) return itemPath(std::get<1>(key), std::get<2>(key));
    return nullptr;
}

UICollectionViewLayoutAttributesRef UICollectionView::layoutAttributesForItemAtIndexPath(
    const NSIndexPathRef& indexPath) {
    layoutItems();
    return layout_ ? layout_->layoutAttributesForItemAtIndexPath(indexPath) : nullptr;
}

NSIndexPathRef UICollectionView::indexPathForItemAtPoint(CGPoint point) {
    layoutItems();
    if (!layout_) return nullptr;
    // The layout is asked for a 1 by 1 rectangle, which may touch a neighbour too: from 99.5 it
    // reaches 100.5 and so a cell starting at 100. Hence the exact test of the point.
    for (auto& a : layout_->layoutAttributesForElementsInRect(CGRectMake(point.x, point.y, 1, 1)))
        if (a->representedElementCategory() == UICollectionElementCategoryCell &&
            CGRectContainsPoint(a->frame(), point))
            return a->indexPath();
    return nullptr;
}

void UICollectionView::scrollToItemAtIndexPathAtScrollPositionAnimated(const NSIndexPathRef& indexPath,
                                                                       UICollectionViewScrollPosition position,
                                                                       bool animated) {
    auto a = layoutAttributesForItemAtIndexPath(indexPath);
    if (!a) {
        LogWrite("UICollectionView: cannot scroll to an item that does not exist");
        return;
    }
    const CGRect f = a->frame();
    const CGSize b = bounds().size;
    CGPoint o = contentOffset();
    // The flags can be combined, one for each axis; an axis without a flag keeps its offset. For
    // an item from y 500 to 600 in a view 400 high, top gives 500, centred 550 - 200 = 350 and
    // bottom 600 - 400 = 200.
    if (position & UICollectionViewScrollPositionTop) o.y = CGRectGetMinY(f);
    if (position & UICollectionViewScrollPositionCenteredVertically) o.y = CGRectGetMidY(f) - b.height / 2;
    if (position & UICollectionViewScrollPositionBottom) o.y = CGRectGetMaxY(f) - b.height;
    if (position & UICollectionViewScrollPositionLeft) o.x = CGRectGetMinX(f);
    if (position & UICollectionViewScrollPositionCenteredHorizontally) o.x = CGRectGetMidX(f) - b.width / 2;
    if (position & UICollectionViewScrollPositionRight) o.x = CGRectGetMaxX(f) - b.width;
    // With no flag set o is still the current offset, so this case scrolls just until the item is
    // visible.
    if (position == UICollectionViewScrollPositionNone) return scrollRectToVisibleAnimated(f, animated);
    // An item near the end cannot reach the top: with a maximum of 600, a wanted offset of 900
    // becomes 600. std::clamp requires lo not to exceed hi on either axis.
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    setContentOffsetAnimated({std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)}, animated);
}

// --- selection -----------------------------------------------------------------------------------------------

bool UICollectionView::isSelectedPath(const NSIndexPathRef& path) const {
    return std::any_of(selected_.begin(), selected_.end(), [&](auto& p) { return NSIndexPathEqual(p, path); });
}

// Changes the record and the shown cell together, without calling the delegate. The path must not
// be null. Selecting twice adds no second entry, and a cell off screen gets its flag from
// layoutItems when it is next shown.
void UICollectionView::setItemSelected(const NSIndexPathRef& path, bool selected) {
    if (selected && !isSelectedPath(path)) selected_.push_back(path);
    if (!selected) std::erase_if(selected_, [&](auto& p) { return NSIndexPathEqual(p, path); });
    if (auto it = visible_.find({"", path->section(), path->item()}); it != visible_.end())
        std::static_pointer_cast<UICollectionViewCell>(it->second)->setSelected(selected);
}

std::vector<NSIndexPathRef> UICollectionView::indexPathsForSelectedItems() const {
    // A sorted copy, as selected_ itself stays in the order of selection.
    auto out = selected_;
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->compare(*b) < 0; });
    return out;
}

void UICollectionView::selectItemAtIndexPathAnimatedScrollPosition(const NSIndexPathRef& indexPath, bool animated,
                                                                   UICollectionViewScrollPosition position) {
    ensureLoaded();
    if (!indexPath) {
        // Null clears the selection. The loop runs over a copy because setItemSelected erases from
        // selected_.
        for (auto& p : std::vector<NSIndexPathRef>(selected_)) setItemSelected(p, false);
        return;
    }
    // A path outside the counts is ignored and leaves the present selection alone.
    if (!validPath(indexPath)) return;
    if (!allowsMultipleSelection_)
        for (auto& p : std::vector<NSIndexPathRef>(selected_))
            if (!NSIndexPathEqual(p, indexPath)) setItemSelected(p, false);
    setItemSelected(indexPath, true);
    if (position != UICollectionViewScrollPositionNone)
        scrollToItemAtIndexPathAtScrollPositionAnimated(indexPath, position, animated);
}

void UICollectionView::deselectItemAtIndexPathAnimated(const NSIndexPathRef& indexPath, bool) {
    if (indexPath) setItemSelected(indexPath, false);
}

void UICollectionView::selectByUser(const NSIndexPathRef& path) {
    auto keep = shared_from_this();
    auto d = delegate();
    // With multiple selection a tap on a selected item toggles it off. With single selection it
    // falls through: nothing is deselected and the delegate is told of the selection again.
    if (isSelectedPath(path) && allowsMultipleSelection_) {
        if (d && !d->collectionViewShouldDeselectItemAtIndexPath(*this, path)) return;
        setItemSelected(path, false);
        if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, path);
        return;
    }
    // Asked before anything changes, so a refusal keeps the old selection. If A is selected and B
    // is tapped, the delegate is asked about B, told that A was deselected, and then told that B
    // was selected.
    if (d && !d->collectionViewShouldSelectItemAtIndexPath(*this, path)) return;
    if (!allowsMultipleSelection_) {
        for (auto& old : std::vector<NSIndexPathRef>(selected_)) {
            if (NSIndexPathEqual(old, path)) continue;
            setItemSelected(old, false);
            if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, old);
        }
    }
    setItemSelected(path, true);
    if (d) d->collectionViewDidSelectItemAtIndexPath(*this, path);
}

void UICollectionView::endHighlight() {
    if (!touched_) return;
    // touched_ is emptied before the cell and the delegate are called, so a nested call finds
    // nothing to end and the delegate is told once.
    auto path = std::move(touched_);
    touched_.reset();
    if (auto it = visible_.find({"", path->section(), path->item()}); it != visible_.end())
        std::static_pointer_cast<UICollectionViewCell>(it->second)->setHighlighted(false);
    if (auto d = delegate()) d->collectionViewDidUnhighlightItemAtIndexPath(*this, path);
}

void UICollectionView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // Ends a highlight left by an earlier touch, so at most one path is tracked in touched_.
    endHighlight();
    if (auto t = touches.anyObject(); t && allowsSelection_) {
        auto path = indexPathForItemAtPoint(t->locationInView(this));
        auto d = delegate();
        if (path && (!d || d->collectionViewShouldHighlightItemAtIndexPath(*this, path))) {
            // Recorded only if the delegate allows the highlight; after a refusal touched_ stays
            // empty and lifting the finger selects nothing.
            touched_ = path;
            if (auto it = visible_.find({"", path->section(), path->item()}); it != visible_.end())
                std::static_pointer_cast<UICollectionViewCell>(it->second)->setHighlighted(true);
            if (d) d->collectionViewDidHighlightItemAtIndexPath(*this, path);
        }
    }
    UIScrollView::touchesBegan(touches, event);
}

void UICollectionView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // Copied first, because endHighlight clears touched_. The delegate therefore hears of the
    // unhighlight before the selection.
    auto path = touched_;
    endHighlight();
    // Selects only if the finger lifts over the item it went down on; sliding to another item
    // selects neither.
    if (auto t = touches.anyObject(); t && path)
        if (NSIndexPathEqual(indexPathForItemAtPoint(t->locationInView(this)), path)) selectByUser(path);
    UIScrollView::touchesEnded(touches, event);
}

void UICollectionView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    // A cancelled touch ends the highlight without selecting anything.
    endHighlight();
    UIScrollView::touchesCancelled(touches, event);
}

RT_REGISTER(UICollectionReusableView);
RT_CLASS_DEFINED(UICollectionReusableView)
RT_REGISTER(UICollectionViewCell);
RT_CLASS_DEFINED(UICollectionViewCell)
RT_REGISTER(UICollectionView, RT_OP("reloadData", &UICollectionView::reloadData));
RT_CLASS_DEFINED(UICollectionView)
