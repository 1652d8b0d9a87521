/*
 * Drives a collection view with a flow layout inside a shown window and checks where items land,
 * how cells are reused and what selection tells the delegate. One object is both data source and
 * delegate: its fields set a test's content, while its log and its set of cells record what the
 * view asked of it. The fixture wires view, layout and source; a test changes them, runs
 * updateScreen() so that layout happens, then reads frames, cells or the log. Content changed
 * after a layout goes through reloadData() first.
 */
#include "platform/ui/UICollectionView.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/ui/UITestSupport.h"

namespace {

using Log = std::vector<std::string>;

// Section first, then item: item 20 of section 0 reads "0.20". Log entries and expected strings
// both rely on this form.
std::string name(const NSIndexPathRef& p) { return std::to_string(p->section()) + "." + std::to_string(p->item()); }

class Tile : public UICollectionViewCell {
    RT_CLASS(Tile, UICollectionViewCell)

public:
    int reused = 0;
    void prepareForReuse() override {
        UICollectionViewCell::prepareForReuse();
        ++reused;
    }
};
RT_REGISTER(Tile);

class Header : public UICollectionReusableView {
    RT_CLASS(Header, UICollectionReusableView)
};
RT_REGISTER(Header);

class Grid : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    // One entry per section, holding its item count: {3, 1} is two sections, with three items and
    // one.
    std::vector<int64_t> items{5};
    std::function<CGSize(const NSIndexPathRef&)> size;
    bool headers = false;
    Log log;
    // Distinct cells by address: handing out a reused cell leaves the size as it was, so the size
    // tells how many had to be made. The pointers are compared, not followed.
    std::set<UICollectionViewCell*> made;

    int64_t numberOfSectionsInCollectionView(UICollectionView&) override { return int64_t(items.size()); }
    int64_t collectionViewNumberOfItemsInSection(UICollectionView&, int64_t s) override { return items[size_t(s)]; }
    UICollectionViewCellRef collectionViewCellForItemAtIndexPath(UICollectionView& c,
                                                                 const NSIndexPathRef& p) override {
        auto cell = c.dequeueReusableCellWithReuseIdentifierForIndexPath("Tile", p);
        made.insert(cell.get());
        cell->setTag(p->section() * 1000 + p->item());
        return cell;
    }
    std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKindAtIndexPath(
        UICollectionView& c, const std::string& kind, const NSIndexPathRef& p) override {
        // Headers need both this flag and a header reference size in the layout.
        if (!headers) return nullptr;
        return c.dequeueReusableSupplementaryViewOfKindWithReuseIdentifierForIndexPath(kind, "Header", p);
    }
    CGSize collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& c, UICollectionViewFlowLayout& l,
                                                      const NSIndexPathRef& p) override {
        return size ? size(p) : UICollectionViewDelegateFlowLayout::collectionViewLayoutSizeForItemAtIndexPath(c, l, p);
    }
    bool collectionViewShouldSelectItemAtIndexPath(UICollectionView&, const NSIndexPathRef& p) override {
        log.push_back("shouldSelect " + name(p));
        // Refuses item 3 of any section, so a tap can be seen to ask and then select nothing.
        return p->item() != 3;
    }
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, const NSIndexPathRef& p) override {
        log.push_back("didSelect " + name(p));
    }
    void collectionViewDidDeselectItemAtIndexPath(UICollectionView&, const NSIndexPathRef& p) override {
        log.push_back("didDeselect " + name(p));
    }
};

class CollectionTest : public UITest {
protected:
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UICollectionView> grid;
    std::shared_ptr<UICollectionViewFlowLayout> layout;
    std::shared_ptr<Grid> source = std::make_shared<Grid>();
    // Two items fit a line: 125 + 20 + 125 = 270 of 320, where a third would need 415. Lines are
    // 50 high and 10 apart, so line n starts at 60 * n. Both classes are registered before the
    // first layout because the source dequeues by those identifiers.
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        layout = make<UICollectionViewFlowLayout>();
        layout->setItemSize({125, 50});
        layout->setMinimumInteritemSpacing(20);
        layout->setMinimumLineSpacing(10);
        grid = make<UICollectionView>();
        grid->initWithFrameCollectionViewLayout(CGRectMake(0, 0, 320, 400), layout);
        grid->registerClassForCellWithReuseIdentifier(Tile::staticClass(), "Tile");
        grid->registerClassForSupplementaryViewOfKindWithReuseIdentifier(
            Header::staticClass(), UICollectionElementKindSectionHeader, "Header");
        grid->setDataSource(source);
        grid->setDelegate(source);
        window->addSubview(grid);
    }
    CGRect frameOf(int64_t item, int64_t section = 0) {
        return grid->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(item, section))->frame();
    }
};

TEST_F(CollectionTest, FlowLinesShareTheirSpareWidthAndALoneItemIsCentred) {
    updateScreen();
    // A full line has 320 - 250 = 70 to spare, all of it in the one gap, so its second item starts
    // at 125 + 70 = 195 and not at the minimum, 145. The lone fifth item starts at (320 - 125) / 2
    // = 97.5.
    struct Case {
        int64_t item;
        CGRect frame;
    } cases[] = {
        {0, CGRectMake(0, 0, 125, 50)},    {1, CGRectMake(195, 0, 125, 50)},    {2, CGRectMake(0, 60, 125, 50)},
        {3, CGRectMake(195, 60, 125, 50)}, {4, CGRectMake(97.5, 120, 125, 50)},
    };
    for (auto& c : cases) EXPECT_EQ(frameOf(c.item), c.frame) << c.item;
    EXPECT_EQ(grid->contentSize(), CGSizeMake(320, 170));
    EXPECT_EQ(grid->visibleCells().size(), 5u);
    EXPECT_EQ(grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(4, 0))->frame(), frameOf(4));
}

TEST_F(CollectionTest, InsetsHeadersDelegateSizesAndTheOtherDirection) {
    layout->setSectionInset(UIEdgeInsetsMake(5, 10, 15, 10));
    // Three items need exactly the 300 between the insets, so any minimum gap above 0 would push
    // the third to a new line.
    layout->setMinimumInteritemSpacing(0);
    layout->setHeaderReferenceSize({0, 30});
    source->headers = true;
    source->items = {3, 1};
    // Items of different heights are centred across their line.
    source->size = [](const NSIndexPathRef& p) { return p->item() == 1 ? CGSizeMake(100, 80) : CGSizeMake(100, 40); };
    grid->reloadData();
    updateScreen();
    // Section 0: header 0-30, inset 5; three 100s fill the 300 between the insets.
    EXPECT_EQ(frameOf(0), CGRectMake(10, 35 + 20, 100, 40));
    // The tallest item sets the line's height, 80; the others sit (80 - 40) / 2 = 20 lower.
    EXPECT_EQ(frameOf(1), CGRectMake(110, 35, 100, 80));
    EXPECT_EQ(frameOf(2), CGRectMake(210, 35 + 20, 100, 40));
    // Section 1 starts after the line (80) and the bottom inset (15), with its header.
    EXPECT_EQ(frameOf(0, 1), CGRectMake(110, 130 + 30 + 5, 100, 40));
    // Section 0 ends at 30 + 5 + 80 + 15 = 130 and section 1 adds 90: 220 in all, so both headers
    // are on screen.
    EXPECT_EQ(grid->contentSize().height, 130 + 30 + 5 + 40 + 15);
    int headers = 0;
    for (auto& v : grid->subviews())
        if (v->className() == "Header") ++headers;
    EXPECT_EQ(headers, 2);

    // Horizontal: columns from top to bottom, growing to the right.
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    // Columns fill the height of 400: two items take 150 + 20 + 150 = 320 and a third would need
    // 490. The 100 that two items leave is their gap, so the second starts at 250. Line spacing
    // now separates columns, which start 110 apart.
    layout->setSectionInset(UIEdgeInsetsZero);
    layout->setHeaderReferenceSize(CGSizeZero);
    source->size = nullptr;
    layout->setItemSize({100, 150});
    layout->setMinimumInteritemSpacing(20);
    source->items = {5};
    grid->reloadData();
    updateScreen();
    EXPECT_EQ(frameOf(0), CGRectMake(0, 0, 100, 150));
    EXPECT_EQ(frameOf(1), CGRectMake(0, 250, 100, 150));
    EXPECT_EQ(frameOf(2), CGRectMake(110, 0, 100, 150));
    EXPECT_EQ(grid->contentSize(), CGSizeMake(100 * 3 + 10 * 2, 400));
}

TEST_F(CollectionTest, ScrolledAwayCellsAreReusedAndTapsSelectThroughTheDelegate) {
    source->items = {40};  // 20 lines of 60: 1190 points
    updateScreen();
    EXPECT_EQ(source->made.size(), 14u);  // lines 0..6 are in 400 points
    grid->setContentOffset({0, 600});
    updateScreen();
    EXPECT_EQ(source->made.size(), 14u);  // lines 10..16 take the cells of lines 0..6
    auto first = grid->indexPathsForVisibleItems().front();
    EXPECT_EQ(name(first), "0.20");
    EXPECT_GE(std::static_pointer_cast<Tile>(grid->cellForItemAtIndexPath(first))->reused, 1);
    EXPECT_EQ(grid->numberOfItemsInSection(0), 40);

    // Back at the top, with the grid at the window's origin, tap points equal content points.
    grid->setContentOffset(CGPointZero);
    updateScreen();
    ASSERT_TRUE(driver().tapAt({60, 25}));   // item 0
    ASSERT_TRUE(driver().tapAt({250, 25}));  // item 1
    ASSERT_TRUE(driver().tapAt({250, 85}));  // item 3: refused
    // The delegate is asked about the new item before the old one is deselected, so a refusal
    // leaves the selection alone: item 1 stays selected after the tap on item 3.
    EXPECT_EQ(source->log, (Log{"shouldSelect 0.0", "didSelect 0.0", "shouldSelect 0.1", "didDeselect 0.0",
                                "didSelect 0.1", "shouldSelect 0.3"}));
    ASSERT_EQ(grid->indexPathsForSelectedItems().size(), 1u);
    EXPECT_TRUE(grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(1, 0))->isSelected());

    source->log.clear();
    // Selecting from code moves the selection from item 1 to item 2 without delegate calls.
    grid->selectItemAtIndexPathAnimatedScrollPosition(NSIndexPath::indexPathForItemInSection(2, 0), false,
                                                      UICollectionViewScrollPositionNone);
    EXPECT_TRUE(source->log.empty());
    EXPECT_EQ(name(grid->indexPathsForSelectedItems()[0]), "0.2");
    EXPECT_FALSE(grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(1, 0))->isSelected());
    // A drag scrolls and selects nothing.
    ASSERT_TRUE(driver().dragAt({{160, 300}, {160, 200}, {160, 100}}, 1));
    EXPECT_TRUE(source->log.empty());
    EXPECT_GT(grid->contentOffset().y, 0);
}

TEST_F(CollectionTest, AnUnregisteredIdentifierIsLoggedAndStillGivesACell) {
    auto cell = grid->dequeueReusableCellWithReuseIdentifierForIndexPath("Missing",
                                                                         NSIndexPath::indexPathForItemInSection(0, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier().str(), "Missing");
    EXPECT_TRUE(log().contains("could not dequeue a cell with identifier Missing"));
}

}  // namespace
