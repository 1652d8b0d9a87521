/*
 * Reads and writes single components of a scroll view's geometry, and hangs the kit's header,
 * footer and reload callback on the view as associated values. Each geometry setter copies the
 * whole structure, changes one member and sets it back through the view's own setter. Header and
 * footer share slot and setSlot and differ in key and name; their boxes hold them weakly, so a
 * component lives by its superview or other owners. ZQ_reloadData reloads the view and then hands
 * the stored callback the total count.
 */
#include "uikit/refresh/UIScrollView+ZQRefresh.h"

#include "uikit/refresh/ZQRefreshComponent.h"

namespace UIScrollView_ZQExtension {
namespace {
template <class Edit>
void editInset(UIScrollView& view, Edit edit) {
    UIEdgeInsets inset = view.contentInset();
    edit(inset);
    view.setContentInset(inset);
}
template <class Edit>
void editOffset(UIScrollView& view, Edit edit) {
    CGPoint offset = view.contentOffset();
    edit(offset);
    view.setContentOffset(offset);
}
template <class Edit>
void editSize(UIScrollView& view, Edit edit) {
    CGSize size = view.contentSize();
    edit(size);
    view.setContentSize(size);
}
}  // namespace

CGFloat ZQ_insetT(const UIScrollView& view) { return view.contentInset().top; }
void setZQ_insetT(UIScrollView& view, CGFloat value) {
    editInset(view, [&](UIEdgeInsets& i) { i.top = value; });
}
CGFloat ZQ_insetL(const UIScrollView& view) { return view.contentInset().left; }
void setZQ_insetL(UIScrollView& view, CGFloat value) {
    editInset(view, [&](UIEdgeInsets& i) { i.left = value; });
}
CGFloat ZQ_insetB(const UIScrollView& view) { return view.contentInset().bottom; }
void setZQ_insetB(UIScrollView& view, CGFloat value) {
    editInset(view, [&](UIEdgeInsets& i) { i.bottom = value; });
}
CGFloat ZQ_insetR(const UIScrollView& view) { return view.contentInset().right; }
void setZQ_insetR(UIScrollView& view, CGFloat value) {
    editInset(view, [&](UIEdgeInsets& i) { i.right = value; });
}
CGFloat ZQ_offsetX(const UIScrollView& view) { return view.contentOffset().x; }
void setZQ_offsetX(UIScrollView& view, CGFloat value) {
    editOffset(view, [&](CGPoint& o) { o.x = value; });
}
CGFloat ZQ_offsetY(const UIScrollView& view) { return view.contentOffset().y; }
void setZQ_offsetY(UIScrollView& view, CGFloat value) {
    editOffset(view, [&](CGPoint& o) { o.y = value; });
}
CGFloat ZQ_contentW(const UIScrollView& view) { return view.contentSize().width; }
void setZQ_contentW(UIScrollView& view, CGFloat value) {
    editSize(view, [&](CGSize& s) { s.width = value; });
}
CGFloat ZQ_contentH(const UIScrollView& view) { return view.contentSize().height; }
void setZQ_contentH(UIScrollView& view, CGFloat value) {
    editSize(view, [&](CGSize& s) { s.height = value; });
}

}  // namespace UIScrollView_ZQExtension

namespace UIScrollView_ZQRefresh {
namespace {
// Only the addresses matter: they are the association keys, so the three must stay separate
// objects that live as long as the program.
char headerKey, footerKey, reloadKey;

// A slot that does not own its component and reads as none once it is gone.
class ZQRefreshWeakSlot : public NSObject {
    RT_CLASS(ZQRefreshWeakSlot, NSObject)

public:
    std::weak_ptr<ZQRefreshComponent> component;
};

class ZQRefreshReloadBlockBox : public NSObject {
    RT_CLASS(ZQRefreshReloadBlockBox, NSObject)

public:
    ReloadDataBlock block;
};
RT_REGISTER(ZQRefreshWeakSlot);
RT_REGISTER(ZQRefreshReloadBlockBox);

std::shared_ptr<ZQRefreshComponent> slot(const UIScrollView& view, const void* key) {
    // Both a view with no box and a box whose component is gone read as none.
    auto box = view.associatedValue(key).as<ZQRefreshWeakSlot>();
    return box ? box->component.lock() : nullptr;
}

void setSlot(UIScrollView& view, const void* key, const char* name, const std::shared_ptr<ZQRefreshComponent>& next) {
    // This strong reference keeps the old component alive until the function ends, even after its
    // superview lets go of it.
    auto current = slot(view, key);
    if (next == current) return;
    if (current) current->removeFromSuperview();
    // The old component has left before the new one enters, so what each does to the view on
    // leaving and entering, such as the auto footer's change of the bottom inset, does not
    // overlap.
    if (next) view.insertSubviewAtIndex(next, 0);
    view.willChangeValueForKey(name);
    auto box = make<ZQRefreshWeakSlot>();
    box->component = next;
    // The association alone changes between the two notifications, so a reader gets the old
    // component before this line and the new one after it; a null next clears the association.
    view.setAssociatedValue(key, next ? Value(box) : Value());
    view.didChangeValueForKey(name);
}
}  // namespace

void setZQ_header(UIScrollView& view, const std::shared_ptr<ZQRefreshComponent>& header) {
    setSlot(view, &headerKey, "ZQ_header", header);
}
std::shared_ptr<ZQRefreshComponent> ZQ_header(const UIScrollView& view) { return slot(view, &headerKey); }
void setZQ_footer(UIScrollView& view, const std::shared_ptr<ZQRefreshComponent>& footer) {
    setSlot(view, &footerKey, "ZQ_footer", footer);
}
std::shared_ptr<ZQRefreshComponent> ZQ_footer(const UIScrollView& view) { return slot(view, &footerKey); }

int64_t ZQ_totalDataCount(UIScrollView& view) {
    int64_t total = 0;
    // Sections of 3 and 4 rows give 7. A plain scroll view matches neither cast and keeps 0.
    if (auto* table = dynamic_cast<UITableView*>(&view)) {
        for (int64_t s = 0, n = table->numberOfSections(); s < n; ++s) total += table->numberOfRowsInSection(s);
    } else if (auto* collection = dynamic_cast<UICollectionView*>(&view)) {
        for (int64_t s = 0, n = collection->numberOfSections(); s < n; ++s)
            total += collection->numberOfItemsInSection(s);
    }
    return total;
}

void setZQ_reloadDataBlock(UIScrollView& view, ReloadDataBlock block) {
    view.willChangeValueForKey("ZQ_reloadDataBlock");
    auto box = make<ZQRefreshReloadBlockBox>();
    box->block = std::move(block);
    // Tests the box's callback, since block was moved from; an empty callback clears the
    // association instead of storing a box.
    view.setAssociatedValue(&reloadKey, box->block ? Value(box) : Value());
    view.didChangeValueForKey("ZQ_reloadDataBlock");
}

ReloadDataBlock ZQ_reloadDataBlock(const UIScrollView& view) {
    auto box = view.associatedValue(&reloadKey).as<ZQRefreshReloadBlockBox>();
    return box ? box->block : ReloadDataBlock();
}

void executeReloadDataBlock(UIScrollView& view) {
    // Holds a copy of the callback during the call, so the callback may replace or clear the
    // stored one while it runs. The sections are counted only when there is a callback.
    if (auto block = ZQ_reloadDataBlock(view)) block(ZQ_totalDataCount(view));
}

}  // namespace UIScrollView_ZQRefresh

namespace UITableView_ZQRefresh {
void ZQ_reloadData(UITableView& view) {
    // Reload first: the callback's count must describe the new data.
    view.reloadData();
    UIScrollView_ZQRefresh::executeReloadDataBlock(view);
}
}  // namespace UITableView_ZQRefresh

namespace UICollectionView_ZQRefresh {
void ZQ_reloadData(UICollectionView& view) {
    view.reloadData();
    UIScrollView_ZQRefresh::executeReloadDataBlock(view);
}
}  // namespace UICollectionView_ZQRefresh
