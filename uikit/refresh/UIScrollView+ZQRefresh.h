// What the refresh kit stands on in a scroll view: one-component accessors of
// the content inset, offset and size (the plain inset, not the safe-area
// adjusted one; offsets are set without animation); the header and footer
// slots (held without ownership: the view hierarchy owns the components);
// the total row or item count; and the reload-data callback.
//
// The reload-data callback is never called by a reload: no reload hook is
// installed. ZQ_reloadData (reload, then the callback) exists for callers
// that want both.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableView.h"

class ZQRefreshComponent;

namespace UIScrollView_ZQExtension {
CGFloat ZQ_insetT(const UIScrollView& view);
void setZQ_insetT(UIScrollView& view, CGFloat value);
CGFloat ZQ_insetL(const UIScrollView& view);
void setZQ_insetL(UIScrollView& view, CGFloat value);
CGFloat ZQ_insetB(const UIScrollView& view);
void setZQ_insetB(UIScrollView& view, CGFloat value);
CGFloat ZQ_insetR(const UIScrollView& view);
void setZQ_insetR(UIScrollView& view, CGFloat value);
CGFloat ZQ_offsetX(const UIScrollView& view);
void setZQ_offsetX(UIScrollView& view, CGFloat value);
CGFloat ZQ_offsetY(const UIScrollView& view);
void setZQ_offsetY(UIScrollView& view, CGFloat value);
CGFloat ZQ_contentW(const UIScrollView& view);
void setZQ_contentW(UIScrollView& view, CGFloat value);
CGFloat ZQ_contentH(const UIScrollView& view);
void setZQ_contentH(UIScrollView& view, CGFloat value);
}  // namespace UIScrollView_ZQExtension

namespace UIScrollView_ZQRefresh {
// A different component replaces the current one: the old leaves its
// superview, the new one goes in below every other subview, and observers of
// "ZQ_header" ("ZQ_footer") hear of it. The same one again changes nothing.
void setZQ_header(UIScrollView& view, const std::shared_ptr<ZQRefreshComponent>& header);
std::shared_ptr<ZQRefreshComponent> ZQ_header(const UIScrollView& view);
void setZQ_footer(UIScrollView& view, const std::shared_ptr<ZQRefreshComponent>& footer);
std::shared_ptr<ZQRefreshComponent> ZQ_footer(const UIScrollView& view);

// Rows of all sections of a table view, items of all sections of a
// collection view, else 0 (asked of the view section by section).
int64_t ZQ_totalDataCount(UIScrollView& view);

using ReloadDataBlock = std::function<void(int64_t totalDataCount)>;
void setZQ_reloadDataBlock(UIScrollView& view, ReloadDataBlock block);
ReloadDataBlock ZQ_reloadDataBlock(const UIScrollView& view);
// Calls the stored callback, if any, with ZQ_totalDataCount.
void executeReloadDataBlock(UIScrollView& view);
}  // namespace UIScrollView_ZQRefresh

namespace UITableView_ZQRefresh {
// Reloads the table, then executeReloadDataBlock.
void ZQ_reloadData(UITableView& view);
}  // namespace UITableView_ZQRefresh

namespace UICollectionView_ZQRefresh {
void ZQ_reloadData(UICollectionView& view);
}  // namespace UICollectionView_ZQRefresh
