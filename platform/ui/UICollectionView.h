// UICollectionView: items in sections placed by a layout object (normally a
// UICollectionViewFlowLayout), with supplementary views (section headers and
// footers). A scroll view: the items are its content.
//
// It works as the table view does (UITableView.h): counts are asked of the
// data source when the view first lays out or reloads and kept (other code
// asks the view); cells and supplementary views exist only for elements in
// view and go back to the reuse queue of their identifier when they leave
// it; classes and nibs (UINibInstantiating) are registered per identifier,
// and dequeuing from an identifier nothing was registered under logs the
// fault and gives a plain cell. A touch lifting on the item it went down on
// selects it through the delegate (shouldSelect; in single selection the old
// item is deselected first, with didDeselect); code selecting or deselecting
// tells the delegate nothing; a drag cancels it.
//
// Updates (insert, delete, reload of items) ask the data source for its
// counts again and rebuild the visible cells; they are not animated.
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/ui/UICollectionViewLayout.h"
#include "platform/ui/UIReusePool.h"
#include "platform/ui/UIScrollView.h"

class UICollectionView;

enum UICollectionViewScrollPosition : uint64_t {
    UICollectionViewScrollPositionNone = 0,
    UICollectionViewScrollPositionTop = 1u << 0,
    UICollectionViewScrollPositionCenteredVertically = 1u << 1,
    UICollectionViewScrollPositionBottom = 1u << 2,
    UICollectionViewScrollPositionLeft = 1u << 3,
    UICollectionViewScrollPositionCenteredHorizontally = 1u << 4,
    UICollectionViewScrollPositionRight = 1u << 5,
};

class UICollectionReusableView : public UIView {
    RT_CLASS_DECLARED(UICollectionReusableView, UIView)
    RT_PROPERTY_READONLY(Value, reuseIdentifier, setReuseIdentifier, rt::objectTypeCode("NSString"))

public:
    virtual void prepareForReuse() {}
    // The base takes the frame.
    virtual void applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes);

private:
    friend class UICollectionView;
};

class UICollectionViewCell : public UICollectionReusableView {
    RT_CLASS_DECLARED(UICollectionViewCell, UICollectionReusableView)

public:
    void initWithFrame(CGRect frame) override;
    bool initWithCoder(NSCoder& coder) override;
    std::shared_ptr<UIView> contentView() const { return contentView_; }
    std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> view);

    bool isSelected() const { return selected_; }
    bool isHighlighted() const { return highlighted_; }
    RT_PROPERTY_GETTER(selected, isSelected)
    RT_PROPERTY_GETTER(highlighted, isHighlighted)
    // Overridable; call the base.
    virtual void setSelected(bool selected);
    virtual void setHighlighted(bool highlighted);
    // The base clears the selection and highlight.
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void setUpContent();
    void updateBackgrounds();
    std::shared_ptr<UIView> contentView_, backgroundView_, selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
};
using UICollectionViewCellRef = std::shared_ptr<UICollectionViewCell>;

class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual int64_t numberOfSectionsInCollectionView(UICollectionView& collectionView) {
        (void)collectionView;
        return 1;
    }
    virtual int64_t collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int64_t section) = 0;
    virtual UICollectionViewCellRef collectionViewCellForItemAtIndexPath(UICollectionView& collectionView,
                                                                         const NSIndexPathRef& indexPath) = 0;
    // Absent: none (the element is left out).
    virtual std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKindAtIndexPath(
        UICollectionView& collectionView, const std::string& kind, const NSIndexPathRef& indexPath) {
        (void)collectionView, (void)kind, (void)indexPath;
        return nullptr;
    }
};

class UICollectionViewDelegate : public virtual UIScrollViewDelegate {
public:
    virtual bool collectionViewShouldHighlightItemAtIndexPath(UICollectionView& c, const NSIndexPathRef& p) {
        (void)c, (void)p;
        return true;
    }
    virtual void collectionViewDidHighlightItemAtIndexPath(UICollectionView& c, const NSIndexPathRef& p) {
        (void)c, (void)p;
    }
    virtual void collectionViewDidUnhighlightItemAtIndexPath(UICollectionView& c, const NSIndexPathRef& p) {
        (void)c, (void)p;
    }
    virtual bool collectionViewShouldSelectItemAtIndexPath(UICollectionView& c, const NSIndexPathRef& p) {
        (void)c, (void)p;
        return true;
    }
    virtual void collectionViewDidSelectItemAtIndexPath(UICollectionView& c, const NSIndexPathRef& p) {
        (void)c, (void)p;
    }
    virtual bool collectionViewShouldDeselectItemAtIndexPath(UICollectionView& c, const NSIndexPathRef& p) {
        (void)c, (void)p;
        return true;
    }
    virtual void collectionViewDidDeselectItemAtIndexPath(UICollectionView& c, const NSIndexPathRef& p) {
        (void)c, (void)p;
    }
    virtual void collectionViewWillDisplayCellForItemAtIndexPath(UICollectionView& c, UICollectionViewCell& cell,
                                                                 const NSIndexPathRef& p) {
        (void)c, (void)cell, (void)p;
    }
    virtual void collectionViewDidEndDisplayingCellForItemAtIndexPath(UICollectionView& c, UICollectionViewCell& cell,
                                                                      const NSIndexPathRef& p) {
        (void)c, (void)cell, (void)p;
    }
};

class UICollectionViewFlowLayout;

// The flow layout's questions; the base bodies answer the layout's own values.
class UICollectionViewDelegateFlowLayout : public UICollectionViewDelegate {
public:
    virtual CGSize collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& c, UICollectionViewFlowLayout& layout,
                                                              const NSIndexPathRef& p);
    virtual UIEdgeInsets collectionViewLayoutInsetForSectionAtIndex(UICollectionView& c,
                                                                    UICollectionViewFlowLayout& layout,
                                                                    int64_t section);
    virtual CGFloat collectionViewLayoutMinimumLineSpacingForSectionAtIndex(UICollectionView& c,
                                                                            UICollectionViewFlowLayout& layout,
                                                                            int64_t section);
    virtual CGFloat collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(UICollectionView& c,
                                                                                 UICollectionViewFlowLayout& layout,
                                                                                 int64_t section);
    virtual CGSize collectionViewLayoutReferenceSizeForHeaderInSection(UICollectionView& c,
                                                                       UICollectionViewFlowLayout& layout,
                                                                       int64_t section);
    virtual CGSize collectionViewLayoutReferenceSizeForFooterInSection(UICollectionView& c,
                                                                       UICollectionViewFlowLayout& layout,
                                                                       int64_t section);
};

class UICollectionView : public UIScrollView {
    RT_CLASS_DECLARED(UICollectionView, UIScrollView)
    RT_PROPERTY(bool, allowsSelection, setAllowsSelection)  // true
    RT_PROPERTY(bool, allowsMultipleSelection, setAllowsMultipleSelection)

public:
    UICollectionView();
    ~UICollectionView() override;

    // With a new flow layout.
    void initWithFrame(CGRect frame) override;
    void initWithFrameCollectionViewLayout(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout);
    bool initWithCoder(NSCoder& coder) override;
    std::shared_ptr<UICollectionViewLayout> collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout);

    std::shared_ptr<UICollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UICollectionViewDataSource> dataSource);
    std::shared_ptr<UICollectionViewDelegate> delegate() const { return collectionDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(std::weak_ptr<UICollectionViewDelegate> delegate);

    // --- cells and supplementary views --------------------------------------------------------
    void registerClassForCellWithReuseIdentifier(Class cellClass, const std::string& identifier);
    void registerNibForCellWithReuseIdentifier(const std::shared_ptr<NSObject>& nib, const std::string& identifier);
    void registerClassForSupplementaryViewOfKindWithReuseIdentifier(Class viewClass, const std::string& kind,
                                                                    const std::string& identifier);
    // Never null (see above).
    UICollectionViewCellRef dequeueReusableCellWithReuseIdentifierForIndexPath(const std::string& identifier,
                                                                               const NSIndexPathRef& indexPath);
    std::shared_ptr<UICollectionReusableView> dequeueReusableSupplementaryViewOfKindWithReuseIdentifierForIndexPath(
        const std::string& kind, const std::string& identifier, const NSIndexPathRef& indexPath);

    // --- data -------------------------------------------------------------------------------------
    void reloadData();
    void reloadItemsAtIndexPaths(const std::vector<NSIndexPathRef>& indexPaths);
    void insertItemsAtIndexPaths(const std::vector<NSIndexPathRef>& indexPaths);
    void deleteItemsAtIndexPaths(const std::vector<NSIndexPathRef>& indexPaths);
    int64_t numberOfSections();
    int64_t numberOfItemsInSection(int64_t section);

    // --- visible items ------------------------------------------------------------------------------
    std::vector<UICollectionViewCellRef> visibleCells();
    std::vector<NSIndexPathRef> indexPathsForVisibleItems();
    UICollectionViewCellRef cellForItemAtIndexPath(const NSIndexPathRef& indexPath);
    NSIndexPathRef indexPathForCell(const UICollectionViewCell* cell);
    NSIndexPathRef indexPathForItemAtPoint(CGPoint point);
    UICollectionViewLayoutAttributesRef layoutAttributesForItemAtIndexPath(const NSIndexPathRef& indexPath);
    void scrollToItemAtIndexPathAtScrollPositionAnimated(const NSIndexPathRef& indexPath,
                                                         UICollectionViewScrollPosition position, bool animated);

    // --- selection -------------------------------------------------------------------------------------
    std::vector<NSIndexPathRef> indexPathsForSelectedItems() const;
    // No delegate calls.
    void selectItemAtIndexPathAnimatedScrollPosition(const NSIndexPathRef& indexPath, bool animated,
                                                     UICollectionViewScrollPosition position);
    void deselectItemAtIndexPathAnimated(const NSIndexPathRef& indexPath, bool animated);

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    void boundsSizeDidChange(CGSize oldSize) override;

private:
    // (kind, section, item); kind "" for cells.
    using Key = std::tuple<std::string, int64_t, int64_t>;

    void ensureLoaded();
    void loadCounts();
    void layoutItems();
    std::shared_ptr<UICollectionReusableView> dequeue(const std::string& queue);
    void enqueue(Key key);  // by value: callers pass keys of the map it erases from
    void enqueueAll();
    bool validPath(const NSIndexPathRef& path) const;
    bool isSelectedPath(const NSIndexPathRef& path) const;
    void setItemSelected(const NSIndexPathRef& path, bool selected);
    void selectByUser(const NSIndexPathRef& path);
    void endHighlight();

    std::shared_ptr<UICollectionViewLayout> layout_;
    std::weak_ptr<UICollectionViewDataSource> dataSource_;
    std::weak_ptr<UICollectionViewDelegate> collectionDelegate_;
    std::vector<int64_t> counts_;
    bool loaded_ = false;
    bool laying_ = false;
    std::map<Key, std::shared_ptr<UICollectionReusableView>> visible_;
    UIReusePool<UICollectionReusableView> reuse_;
    std::vector<NSIndexPathRef> selected_;
    NSIndexPathRef touched_;
};
using UICollectionViewRef = std::shared_ptr<UICollectionView>;
