/*
 * Places the items, headers and footers of a collection view. The flow layout's prepareLayout
 * walks the sections once and keeps a frame for each element, plus the total content size; the
 * lookups by rect and by index path only read that result, so they answer for the last
 * prepareLayout and find nothing before it. Counts and the view's size come from the collection
 * view, and measurements from its delegate if it answers the flow questions, else from the
 * layout's own fields. The base layout places nothing and leaves that to its subclasses.
 */
#include "platform/ui/UICollectionViewLayout.h"

#include <algorithm>

#include "platform/ui/UICollectionView.h"

// --- attributes ------------------------------------------------------------------------

UICollectionViewLayoutAttributesRef UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
    const NSIndexPathRef& indexPath) {
    // The frame is not set here; prepareLayout fills it in once the item's line is known.
    auto a = make<UICollectionViewLayoutAttributes>();
    a->setIndexPath(indexPath);
    a->setRepresentedElementCategory(UICollectionElementCategoryCell);
    return a;
}

UICollectionViewLayoutAttributesRef
UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKindWithIndexPath(
    const std::string& kind, const NSIndexPathRef& indexPath) {
    auto a = make<UICollectionViewLayoutAttributes>();
    a->setIndexPath(indexPath);
    a->setRepresentedElementCategory(UICollectionElementCategorySupplementaryView);
    a->setRepresentedElementKind(Value(kind));
    return a;
}

// --- the base layout ---------------------------------------------------------------------

std::vector<UICollectionViewLayoutAttributesRef> UICollectionViewLayout::layoutAttributesForElementsInRect(
    CGRect) const {
    return {};
}

UICollectionViewLayoutAttributesRef UICollectionViewLayout::layoutAttributesForItemAtIndexPath(
    const NSIndexPathRef&) const {
    return nullptr;
}

UICollectionViewLayoutAttributesRef UICollectionViewLayout::layoutAttributesForSupplementaryViewOfKindAtIndexPath(
    const std::string&, const NSIndexPathRef&) const {
    return nullptr;
}

// Compares sizes only: scrolling moves the bounds origin and leaves the frames as they are, while
// a new size can change how many items fit in a line. Without a view the answer is true.
bool UICollectionViewLayout::shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const {
    auto view = collectionView();
    return !view || view->bounds().size != newBounds.size;
}

// Recomputes nothing itself. The flow layout's kept frames stay readable, though stale, until
// prepareLayout runs again.
void UICollectionViewLayout::invalidateLayout() {
    valid_ = false;
    if (auto view = collectionView()) view->setNeedsLayout();
}

// --- the flow layout's questions to its delegate -------------------------------------------

CGSize UICollectionViewDelegateFlowLayout::collectionViewLayoutSizeForItemAtIndexPath(
    UICollectionView&, UICollectionViewFlowLayout& layout, const NSIndexPathRef&) {
    return layout.itemSize();
}

UIEdgeInsets UICollectionViewDelegateFlowLayout::collectionViewLayoutInsetForSectionAtIndex(
    UICollectionView&, UICollectionViewFlowLayout& layout, int64_t) {
    return layout.sectionInset();
}

CGFloat UICollectionViewDelegateFlowLayout::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
    UICollectionView&, UICollectionViewFlowLayout& layout, int64_t) {
    return layout.minimumLineSpacing();
}

CGFloat UICollectionViewDelegateFlowLayout::collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
    UICollectionView&, UICollectionViewFlowLayout& layout, int64_t) {
    return layout.minimumInteritemSpacing();
}

CGSize UICollectionViewDelegateFlowLayout::collectionViewLayoutReferenceSizeForHeaderInSection(
    UICollectionView&, UICollectionViewFlowLayout& layout, int64_t) {
    // A length of zero or less along the scroll direction makes prepareLayout leave the header
    // out; the same goes for the footer below.
    return layout.headerReferenceSize();
}

CGSize UICollectionViewDelegateFlowLayout::collectionViewLayoutReferenceSizeForFooterInSection(
    UICollectionView&, UICollectionViewFlowLayout& layout, int64_t) {
    return layout.footerReferenceSize();
}

// --- the flow layout ------------------------------------------------------------------------

UICollectionViewFlowLayout::UICollectionViewFlowLayout() {
    itemSize_ = {50, 50};
    minimumLineSpacing_ = 10;
    minimumInteritemSpacing_ = 10;
}

namespace {

// Geometry along the scroll direction ("along") and across it.
struct Axes {
    bool vertical;
    CGFloat along(CGSize s) const { return vertical ? s.height : s.width; }
    CGFloat across(CGSize s) const { return vertical ? s.width : s.height; }
    // The positions come in along/across order, but the size stays plain width and height. For
    // example, rect(100, 20, {50, 30}) has its origin at (20, 100) when vertical and at (100, 20)
    // when horizontal, 50 by 30 both times.
    CGRect rect(CGFloat alongPos, CGFloat acrossPos, CGSize size) const {
        return vertical ? CGRectMake(acrossPos, alongPos, size.width, size.height)
                        : CGRectMake(alongPos, acrossPos, size.width, size.height);
    }
    // Insets: before and after along the direction, before and after across.
    CGFloat leadAlong(UIEdgeInsets i) const { return vertical ? i.top : i.left; }
    CGFloat trailAlong(UIEdgeInsets i) const { return vertical ? i.bottom : i.right; }
    CGFloat leadAcross(UIEdgeInsets i) const { return vertical ? i.left : i.top; }
    CGFloat trailAcross(UIEdgeInsets i) const { return vertical ? i.right : i.bottom; }
};

}  // namespace

// pos is the running edge along the scroll direction. Each section moves it past its header,
// leading inset, lines, trailing inset and footer, so the order of these steps is the order on
// screen. The old result is cleared first, so a layout without a view ends up empty.
void UICollectionViewFlowLayout::prepareLayout() {
    sections_.clear();
    contentSize_ = CGSizeZero;
    auto view = collectionView();
    if (!view) return;
    const Axes ax{scrollDirection_ == UICollectionViewScrollDirectionVertical};
    // Null when there is no delegate or it does not answer the flow questions. The strong
    // reference also keeps the delegate alive during the pass, since the view holds it weakly.
    auto flow = std::dynamic_pointer_cast<UICollectionViewDelegateFlowLayout>(view->delegate());
    // The view's extent across the scroll direction, so its height when scrolling horizontally.
    const CGFloat width = ax.across(view->bounds().size);
    CGFloat pos = 0;
    const int64_t count = view->numberOfSections();
    for (int64_t s = 0; s < count; ++s) {
        SectionLayout section;
        const auto sectionPath = NSIndexPath::indexPathForItemInSection(0, s);
        // Places a header or footer at pos and moves pos past it, so it has to be called exactly
        // where the element belongs in the sequence.
        auto supplement = [&](const char* kind, CGSize size) -> UICollectionViewLayoutAttributesRef {
            if (ax.along(size) <= 0) return nullptr;
            auto a = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKindWithIndexPath(
                kind, sectionPath);
            // Only the length along the scroll direction is taken from the size. In a vertical
            // view 320 wide, {100, 40} becomes 320 by 40, and the section inset does not narrow
            // it.
            const CGSize full = ax.vertical ? CGSizeMake(width, size.height) : CGSizeMake(size.width, width);
            a->setFrame(ax.rect(pos, 0, full));
            pos += ax.along(size);
            return a;
        };
        section.header = supplement(
            UICollectionElementKindSectionHeader,
            flow ? flow->collectionViewLayoutReferenceSizeForHeaderInSection(*view, *this, s) : headerReferenceSize_);
        const UIEdgeInsets inset =
            flow ? flow->collectionViewLayoutInsetForSectionAtIndex(*view, *this, s) : sectionInset_;
        const CGFloat lineSpacing =
            flow ? flow->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*view, *this, s) : minimumLineSpacing_;
        const CGFloat itemSpacing =
            flow ? flow->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(*view, *this, s)
                 : minimumInteritemSpacing_;
        const CGFloat crossStart = ax.leadAcross(inset);
        // Insets larger than the view give 0 rather than a negative width; each line can still
        // take one item.
        const CGFloat available = std::max<CGFloat>(0, width - crossStart - ax.trailAcross(inset));
        pos += ax.leadAlong(inset);
        const int64_t items = view->numberOfItemsInSection(s);
        std::vector<CGSize> sizes;
        for (int64_t i = 0; i < items; ++i)
            sizes.push_back(flow ? flow->collectionViewLayoutSizeForItemAtIndexPath(
                                       *view, *this, NSIndexPath::indexPathForItemInSection(i, s))
                                 : itemSize_);
        // Lines: as many items as fit across, at least one.
        size_t first = 0;
        while (first < sizes.size()) {
            // Starting one past first puts an item in the line even if it is too wide, so the loop
            // always advances.
            size_t end = first + 1;
            CGFloat used = ax.across(sizes[first]);
            // With 50 wide items, spacing 10 and 320 available, five items use 290 and a sixth
            // would need 350, so the line ends at five.
            while (end < sizes.size() && used + itemSpacing + ax.across(sizes[end]) <= available)
                used += itemSpacing + ax.across(sizes[end++]);
            CGFloat lineLength = 0;
            CGFloat sum = 0;
            for (size_t i = first; i < end; ++i) {
                lineLength = std::max(lineLength, ax.along(sizes[i]));
                sum += ax.across(sizes[i]);
            }
            const size_t n = end - first;
            const CGFloat spare = available - sum;
            // The spare width is shared out so that the first and last items touch the edges. Five
            // 50 wide items in 320 leave 70, a gap of 17.5; the fitting test above keeps the gap
            // from falling below itemSpacing.
            const CGFloat gap = n > 1 ? spare / CGFloat(n - 1) : 0;
            // A lone item is centred: 100 wide in 320, it starts 110 past the inset. One wider
            // than the space starts at the inset and runs over the far side.
            CGFloat across = crossStart + (n > 1 ? 0 : std::max<CGFloat>(0, spare) / 2);
            for (size_t i = first; i < end; ++i) {
                auto a = UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(
                    NSIndexPath::indexPathForItemInSection(int64_t(i), s));
                // Shorter items are centred within the line: one 30 long in a line of 50 sits 10
                // in.
                a->setFrame(ax.rect(pos + (lineLength - ax.along(sizes[i])) / 2, across, sizes[i]));
                across += ax.across(sizes[i]) + gap;
                section.items.push_back(a);
            }
            pos += lineLength;
            first = end;
            // Spacing goes between lines only, so the trailing inset follows the last line
            // directly.
            if (first < sizes.size()) pos += lineSpacing;
        }
        pos += ax.trailAlong(inset);
        section.footer = supplement(
            UICollectionElementKindSectionFooter,
            flow ? flow->collectionViewLayoutReferenceSizeForFooterInSection(*view, *this, s) : footerReferenceSize_);
        // Empty sections are stored too, which keeps the index in sections_ equal to the section
        // number, as the index path lookups need.
        sections_.push_back(std::move(section));
    }
    contentSize_ = ax.vertical ? CGSizeMake(width, pos) : CGSizeMake(pos, width);
}

std::vector<UICollectionViewLayoutAttributesRef> UICollectionViewFlowLayout::layoutAttributesForElementsInRect(
    CGRect rect) const {
    std::vector<UICollectionViewLayoutAttributesRef> out;
    // Null stands for a header or footer that was left out.
    auto add = [&](const UICollectionViewLayoutAttributesRef& a) {
        if (a && CGRectIntersectsRect(a->frame(), rect)) out.push_back(a);
    };
    for (auto& s : sections_) {
        add(s.header);
        for (auto& a : s.items) add(a);
        add(s.footer);
    }
    return out;
}

UICollectionViewLayoutAttributesRef UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    const NSIndexPathRef& path) const {
    // The range is checked while the numbers are signed, before the casts to size_t, where a
    // negative index would become a huge one.
    if (!path || path->section() < 0 || path->section() >= int64_t(sections_.size())) return nullptr;
    auto& items = sections_[size_t(path->section())].items;
    if (path->item() < 0 || path->item() >= int64_t(items.size())) return nullptr;
    return items[size_t(path->item())];
}

// Only the section of the path matters; the item is ignored. Null can mean an unknown kind, a
// section out of range or an element left out for having no length.
UICollectionViewLayoutAttributesRef UICollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKindAtIndexPath(
    const std::string& kind, const NSIndexPathRef& path) const {
    if (!path || path->section() < 0 || path->section() >= int64_t(sections_.size())) return nullptr;
    auto& s = sections_[size_t(path->section())];
    if (kind == UICollectionElementKindSectionHeader) return s.header;
    if (kind == UICollectionElementKindSectionFooter) return s.footer;
    return nullptr;
}

RT_REGISTER(UICollectionViewLayoutAttributes);
RT_CLASS_DEFINED(UICollectionViewLayoutAttributes)
RT_REGISTER(UICollectionViewLayout);
RT_CLASS_DEFINED(UICollectionViewLayout)
RT_REGISTER(UICollectionViewFlowLayout);
RT_CLASS_DEFINED(UICollectionViewFlowLayout)
