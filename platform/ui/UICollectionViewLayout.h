// UICollectionViewLayout and UICollectionViewFlowLayout: where a collection
// view's items and supplementary views (headers, footers) go.
//
// A layout works out every element's frame in prepareLayout, from the
// collection view's counts (asked of the view) and, for the flow layout, the
// delegate's flow-layout answers; the view asks it again after
// invalidateLayout (reloads, a width change).
//
// The flow layout lines items up along its scroll direction: in a vertical
// one, rows from left to right within the section insets, a new row when the
// next item does not fit; a row's spare width is shared between its gaps (a
// row of one item is centred) and items are centred across the row's
// height. Headers and footers span the width before and after each section.
// A horizontal flow layout is the same turned by a quarter.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Object.h"
#include "platform/ui/NSIndexPath.h"

class UICollectionView;

inline constexpr const char* UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr const char* UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

enum UICollectionElementCategory : int64_t {
    UICollectionElementCategoryCell = 0,
    UICollectionElementCategorySupplementaryView = 1,
};

enum UICollectionViewScrollDirection : int64_t {
    UICollectionViewScrollDirectionVertical = 0,
    UICollectionViewScrollDirectionHorizontal = 1,
};

class UICollectionViewLayoutAttributes : public NSObject {
    RT_CLASS_DECLARED(UICollectionViewLayoutAttributes, NSObject)
    RT_PROPERTY(CGRect, frame, setFrame)
    RT_PROPERTY(UICollectionElementCategory, representedElementCategory, setRepresentedElementCategory)
    RT_PROPERTY_COPY(representedElementKind, setRepresentedElementKind, rt::objectTypeCode("NSString"))
    RT_PROPERTY(int64_t, zIndex, setZIndex)
    RT_PROPERTY(bool, hidden, setHidden)

public:
    NSIndexPathRef indexPath() const { return indexPath_; }
    void setIndexPath(NSIndexPathRef path) { indexPath_ = std::move(path); }
    static std::shared_ptr<UICollectionViewLayoutAttributes> layoutAttributesForCellWithIndexPath(
        const NSIndexPathRef& indexPath);
    static std::shared_ptr<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKindWithIndexPath(
        const std::string& kind, const NSIndexPathRef& indexPath);

private:
    NSIndexPathRef indexPath_;
};
using UICollectionViewLayoutAttributesRef = std::shared_ptr<UICollectionViewLayoutAttributes>;

// The base answers nothing: an empty layout. Subclasses override the whole set.
class UICollectionViewLayout : public NSObject {
    RT_CLASS_DECLARED(UICollectionViewLayout, NSObject)

public:
    std::shared_ptr<UICollectionView> collectionView() const { return collectionView_.lock(); }
    // For the collection view that takes this layout.
    void setCollectionView(std::weak_ptr<UICollectionView> view) { collectionView_ = std::move(view); }

    virtual void prepareLayout() {}
    virtual CGSize collectionViewContentSize() const { return CGSizeZero; }
    virtual std::vector<UICollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(CGRect rect) const;
    virtual UICollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const NSIndexPathRef& path) const;
    virtual UICollectionViewLayoutAttributesRef layoutAttributesForSupplementaryViewOfKindAtIndexPath(
        const std::string& kind, const NSIndexPathRef& path) const;
    // The base answers whether the size changed.
    virtual bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const;
    // The next layout pass prepares again.
    void invalidateLayout();
    bool isValid() const { return valid_; }
    void markPrepared() { valid_ = true; }

private:
    std::weak_ptr<UICollectionView> collectionView_;
    bool valid_ = false;
};

class UICollectionViewFlowLayout : public UICollectionViewLayout {
    RT_CLASS_DECLARED(UICollectionViewFlowLayout, UICollectionViewLayout)
    RT_PROPERTY(CGSize, itemSize, setItemSize)                                 // 50 x 50
    RT_PROPERTY(CGFloat, minimumLineSpacing, setMinimumLineSpacing)            // 10
    RT_PROPERTY(CGFloat, minimumInteritemSpacing, setMinimumInteritemSpacing)  // 10
    RT_PROPERTY(UIEdgeInsets, sectionInset, setSectionInset)
    RT_PROPERTY(CGSize, headerReferenceSize, setHeaderReferenceSize)
    RT_PROPERTY(CGSize, footerReferenceSize, setFooterReferenceSize)
    RT_PROPERTY(CGSize, estimatedItemSize, setEstimatedItemSize)
    RT_PROPERTY(UICollectionViewScrollDirection, scrollDirection, setScrollDirection)

public:
    UICollectionViewFlowLayout();

    void prepareLayout() override;
    CGSize collectionViewContentSize() const override { return contentSize_; }
    std::vector<UICollectionViewLayoutAttributesRef> layoutAttributesForElementsInRect(CGRect rect) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const NSIndexPathRef& path) const override;
    UICollectionViewLayoutAttributesRef layoutAttributesForSupplementaryViewOfKindAtIndexPath(
        const std::string& kind, const NSIndexPathRef& path) const override;

private:
    struct SectionLayout {
        std::vector<UICollectionViewLayoutAttributesRef> items;
        UICollectionViewLayoutAttributesRef header, footer;
    };
    std::vector<SectionLayout> sections_;
    CGSize contentSize_{};
};
