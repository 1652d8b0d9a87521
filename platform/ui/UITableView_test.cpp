/*
 * Runs a table view in a shown window against a scripted data source and checks the resulting
 * frames, cells, delegate calls, log messages and pixels. List supplies the counts, heights and
 * cells and records the selection calls, RowCell records what happens to each cell, and TableTest
 * joins them to a table of 320 x 400. A test first changes the list, then tells the table through
 * a reload or an update, and calls updateScreen before it reads cells that depend on layout. The
 * last test needs no table and lays out bare cells.
 */
#include "platform/ui/UITableView.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/ui/UINibInstantiating.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UITestSupport.h"
#include "platform/ui/ViewRendering.h"

namespace UITableView_test {

namespace {

using Log = std::vector<std::string>;

// Gives "section.row", so row 2 of section 0 reads "0.2" in the log.
std::string name(const NSIndexPathRef& p) { return std::to_string(p->section()) + "." + std::to_string(p->row()); }

// A cell that counts its reuse and records how it is selected.
class RowCell : public UITableViewCell {
    RT_CLASS(RowCell, UITableViewCell)

public:
    int reused = 0;
    // Matters only where the table takes its heights from the cells.
    CGFloat fitHeight = 44;
    std::vector<bool> selections;
    void prepareForReuse() override {
        // The base clears a selection through setSelectedAnimated, so reusing a selected cell also
        // adds a false to selections.
        UITableViewCell::prepareForReuse();
        ++reused;
    }
    void setSelectedAnimated(bool selected, bool animated) override {
        // Records each call, even one that repeats the current state, so tests can check the exact
        // sequence.
        selections.push_back(selected);
        UITableViewCell::setSelectedAnimated(selected, animated);
    }
    CGSize sizeThatFits(CGSize size) const override { return {size.width, fitHeight}; }
};
RT_REGISTER(RowCell);

// Acts as both data source and delegate. The function members are optional hooks: left empty,
// heights come from the delegate's base method, selections are accepted as they are, and cells
// keep their fitHeight.
class List : public UITableViewDataSource, public UITableViewDelegate {
public:
    // One entry per section, holding its row count: {3, 2, 0} is three sections, the last one
    // empty.
    std::vector<int64_t> rows{100};
    // May be shorter than rows; a section with no entry or an empty one has no title.
    std::vector<std::string> headers;
    std::function<CGFloat(const NSIndexPathRef&)> height;
    std::function<NSIndexPathRef(const NSIndexPathRef&)> willSelect;
    std::function<CGFloat(const NSIndexPathRef&)> fit;
    Log log;
    int cellsAsked = 0;
    // The pointers serve only as identities and are not followed. Comparing this set's size with
    // cellsAsked tells new cells from reused ones.
    std::set<UITableViewCell*> cellsMade;

    int64_t numberOfSectionsInTableView(UITableView&) override { return int64_t(rows.size()); }
    int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t s) override { return rows[size_t(s)]; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& t, const NSIndexPathRef& p) override {
        ++cellsAsked;
        // The unchecked cast relies on "Row" being registered with something that makes RowCell,
        // whether the class or a nib.
        auto cell = std::static_pointer_cast<RowCell>(t.dequeueReusableCellWithIdentifierForIndexPath("Row", p));
        cellsMade.insert(cell.get());
        // Row 2 of section 1 gets 1002, which stays unique while a section has at most 1000 rows.
        // The tag is written only here, so it shows the position the cell was last asked for.
        cell->setTag(p->section() * 1000 + p->row());
        // Has to be set before the cell is returned, so that the table measures it with this row's
        // height.
        if (fit) cell->fitHeight = fit(p);
        return cell;
    }
    Value tableViewTitleForHeaderInSection(UITableView&, int64_t s) override {
        // A null Value stands for no title.
        return size_t(s) < headers.size() && !headers[size_t(s)].empty() ? Value(headers[size_t(s)]) : Value();
    }
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& t, const NSIndexPathRef& p) override {
        return height ? height(p) : UITableViewDelegate::tableViewHeightForRowAtIndexPath(t, p);
    }
    NSIndexPathRef tableViewWillSelectRowAtIndexPath(UITableView&, const NSIndexPathRef& p) override {
        // Logged before the hook decides, so a refused or redirected tap still leaves its original
        // path in the log.
        log.push_back("willSelect " + name(p));
        return willSelect ? willSelect(p) : p;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPathRef& p) override {
        log.push_back("didSelect " + name(p));
    }
    NSIndexPathRef tableViewWillDeselectRowAtIndexPath(UITableView&, const NSIndexPathRef& p) override {
        log.push_back("willDeselect " + name(p));
        // Returning the path unchanged lets the deselection go ahead.
        return p;
    }
    void tableViewDidDeselectRowAtIndexPath(UITableView&, const NSIndexPathRef& p) override {
        log.push_back("didDeselect " + name(p));
    }
};

class TableTest : public UITest {
protected:
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITableView> table;
    std::shared_ptr<List> list = std::make_shared<List>();
    // Stops short of updateScreen, so a test can still change the rows, the heights or the
    // registration before its first one.
    void SetUp() override {
        UITest::SetUp();
        window = makeShownWindow();
        table = makeView<UITableView>(CGRectMake(0, 0, 320, 400));
        table->registerClassForCellReuseIdentifier(RowCell::staticClass(), "Row");
        table->setDataSource(list);
        table->setDelegate(list);
        window->addSubview(table);
    }
    std::vector<int64_t> visibleTags() {
        std::vector<int64_t> tags;
        for (auto& c : table->visibleCells()) tags.push_back(c->tag());
        return tags;
    }
    // Gives null for a row that is not on screen, since the cast passes null through. Tests that
    // use the result directly must pick a visible row.
    std::shared_ptr<RowCell> cellAt(int64_t row, int64_t section = 0) {
        return std::static_pointer_cast<RowCell>(
            table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, section)));
    }
};

TEST_F(TableTest, OnlyVisibleRowsGetCellsAndScrolledAwayCellsAreReused) {
    updateScreen();
    // 100 rows of 44.
    EXPECT_EQ(table->contentSize(), CGSizeMake(320, 4400));
    // Row 9 starts at 396, so its top 4 points still show in a height of 400.
    EXPECT_EQ(visibleTags(), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(list->cellsAsked, 10);
    // Exactly ten rows further, so no row is visible both before and after.
    table->setContentOffset({0, 440});
    updateScreen();
    EXPECT_EQ(visibleTags(), (std::vector<int64_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    // Ten rows left and ten came: the same ten cells, each prepared again.
    EXPECT_EQ(list->cellsMade.size(), 10u);
    // One, not two: the first dequeue made the cell and did not count as reuse.
    EXPECT_EQ(cellAt(10)->reused, 1);
    EXPECT_EQ(cellAt(10)->frame(), CGRectMake(0, 440, 320, 44));
    EXPECT_EQ(cellAt(0), nullptr);
    // Counts are the view's own.
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->numberOfRowsInSection(0), 100);
    // Cells hold content in a view of the class recognisers look for.
    EXPECT_EQ(cellAt(10)->contentView()->className(), "UITableViewCellContentView");
}

TEST_F(TableTest, HeightsHeadersAndPoints) {
    // The last section has a title but no rows, to check that its header still takes up space.
    list->rows = {3, 2, 0};
    list->headers = {"First", "", "Third"};
    list->height = [](const NSIndexPathRef& p) { return p->section() == 1 ? 100.0 : 50.0; };
    // Only the height of 60 survives; the table stretches the width of 10 to its own 320.
    auto header = makeView(CGRectMake(0, 0, 10, 60));
    table->setTableHeaderView(header);
    table->reloadData();
    updateScreen();
    // Row 0.0 starts at 60 + 28 = 88, and row 0.2 two rows of 50 later at 188. Section 1 adds no
    // header, so it follows directly at 238.
    struct Case {
        int64_t section, row;
        CGRect rect;
    } rows[] = {
        {0, 0, CGRectMake(0, 88, 320, 50)},    // table header 60, titled header 28
        {0, 2, CGRectMake(0, 188, 320, 50)},   //
        {1, 0, CGRectMake(0, 238, 320, 100)},  // untitled header: none in a plain table
        {1, 1, CGRectMake(0, 338, 320, 100)},
    };
    for (auto& c : rows)
        EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(c.row, c.section)), c.rect)
            << c.section << "." << c.row;
    EXPECT_EQ(table->rectForHeaderInSection(2), CGRectMake(0, 438, 320, 28));
    // The last header starts at 438 and adds 28.
    EXPECT_EQ(table->contentSize().height, 466);
    EXPECT_EQ(header->frame(), CGRectMake(0, 0, 320, 60));
    // 240 lies just inside row 1.0, which spans 238 to 338.
    EXPECT_EQ(name(table->indexPathForRowAtPoint({10, 240})), "1.0");
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 70}), nullptr);  // on the header
    // An assertion that stops the test, because the next line dereferences the header.
    ASSERT_NE(table->headerViewForSection(0), nullptr);
    EXPECT_EQ(table->headerViewForSection(0)->accessibilityLabel().str(), "First");
    EXPECT_EQ(table->headerViewForSection(1), nullptr);
}

TEST_F(TableTest, AutomaticHeightsComeFromTheCellsOnceMade) {
    list->rows = {20};
    table->setRowHeight(UITableViewAutomaticDimension);
    table->setEstimatedRowHeight(50);
    // Even rows measure 30 and odd rows 80, both unlike the estimate of 50, so a measured row can
    // be told from an estimated one.
    list->fit = [](const NSIndexPathRef& p) { return p->row() % 2 ? 80.0 : 30.0; };
    // The table has not been laid out yet, so there is no content height.
    EXPECT_EQ(table->contentSize().height, 0);
    updateScreen();
    // Rows 0..7 are on screen: measured (4 x 30 + 4 x 80 = 440 > 400); the
    // rest still count as estimated.
    EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0)), CGRectMake(0, 30, 320, 80));
    // Twelve of the 20 rows are still estimated: 440 + 600 = 1040.
    EXPECT_EQ(table->contentSize().height, 440 + 12 * 50);
    EXPECT_EQ(visibleTags().size(), 8u);
    // A new width measures the shown cells again.
    list->fit = [](const NSIndexPathRef&) { return 60.0; };
    // The cells on screen copied their height when they were asked for, so a new fit function
    // alone would not reach them.
    for (auto& c : table->visibleCells()) std::static_pointer_cast<RowCell>(c)->fitHeight = 60;
    table->setFrame(CGRectMake(0, 0, 300, 400));
    updateScreen();
    // Row 0 now measures 60 instead of 30, which moves row 1 down to 60.
    EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0)), CGRectMake(0, 60, 300, 60));
}

TEST_F(TableTest, TappingSelectsThroughTheDelegateAndCodeDoesNot) {
    updateScreen();
    // Rows are 44 high, so the middle of row n is at 44n + 22: 66 for row 1 and 110 for row 2.
    ASSERT_TRUE(driver().tapAt({100, 66}));   // row 1
    ASSERT_TRUE(driver().tapAt({100, 110}));  // row 2
    // The second tap asks about the new row before it touches the old one, and reports the new
    // selection only after the old row is fully deselected.
    EXPECT_EQ(list->log, (Log{"willSelect 0.1", "didSelect 0.1", "willSelect 0.2", "willDeselect 0.1",
                              "didDeselect 0.1", "didSelect 0.2"}));
    EXPECT_EQ(name(table->indexPathForSelectedRow()), "0.2");
    EXPECT_TRUE(cellAt(2)->isSelected());
    EXPECT_FALSE(cellAt(1)->isSelected());
    // The highlight belongs to the touch and must be gone once the tap is over.
    EXPECT_FALSE(cellAt(2)->isHighlighted());

    // From code: no delegate calls; the cell's overridable setter sees it.
    list->log.clear();
    // Drops anything recorded so far, so that only the two calls below are compared.
    cellAt(5)->selections.clear();
    table->selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath::indexPathForRowInSection(5, 0), false,
                                                      UITableViewScrollPositionNone);
    table->deselectRowAtIndexPathAnimated(NSIndexPath::indexPathForRowInSection(5, 0), false);
    EXPECT_TRUE(list->log.empty());
    EXPECT_EQ(cellAt(5)->selections, (std::vector<bool>{true, false}));
    EXPECT_EQ(table->indexPathForSelectedRow(), nullptr);

    // The delegate may redirect or refuse.
    list->willSelect = [](const NSIndexPathRef& p) {
        // Sends row 3 to row 4 and refuses every other row by returning null.
        return p->row() == 3 ? NSIndexPath::indexPathForRowInSection(4, 0) : nullptr;
    };
    ASSERT_TRUE(driver().tapAt({100, 154}));  // row 3 -> 4
    ASSERT_TRUE(driver().tapAt({100, 22}));   // row 0 refused
    // The refused tap on row 0 must leave the earlier selection alone.
    EXPECT_EQ(name(table->indexPathForSelectedRow()), "0.4");

    // Multiple selection toggles.
    list->willSelect = nullptr;
    table->setAllowsMultipleSelection(true);
    // Adds row 0 to row 4, which is still selected from before; the next tap takes row 4 out and
    // leaves row 0 alone.
    ASSERT_TRUE(driver().tapAt({100, 22}));
    ASSERT_TRUE(driver().tapAt({100, 198}));  // row 4 again: deselected
    ASSERT_EQ(table->indexPathsForSelectedRows().size(), 1u);
    EXPECT_EQ(name(table->indexPathsForSelectedRows()[0]), "0.0");

    // A new set of data forgets the selection.
    table->reloadData();
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
}

TEST_F(TableTest, ADragScrollsWithoutSelecting) {
    updateScreen();
    // The finger moves up from 300 to 100, so the content scrolls by 200.
    ASSERT_TRUE(driver().dragAt({{100, 300}, {100, 200}, {100, 100}}, 1));
    EXPECT_TRUE(list->log.empty());
    EXPECT_EQ(table->contentOffset().y, 200);
}

TEST_F(TableTest, ATapRecogniserAboveTakesRowTapsUnlessItRefusesCellContent) {
    // A menu's cover: its tap closes the menu, but taps on rows go to the list.
    class Cover : public UIGestureRecognizerDelegate {
    public:
        bool refuseCells = true;
        bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer&, UITouch& t) override {
            // A touch may have no view, so that is checked before the class name is read.
            return !(refuseCells && t.view() && t.view()->className() == "UITableViewCellContentView");
        }
    };
    auto cover = std::make_shared<Cover>();
    auto tap = make<UITapGestureRecognizer>();
    int closes = 0;
    tap->addAction([&](UIGestureRecognizer&) { ++closes; });
    tap->setDelegate(cover);
    // Sits on the window, an ancestor of the table, so touches on the rows are offered to it as
    // well.
    window->addGestureRecognizer(tap);
    updateScreen();
    ASSERT_TRUE(driver().tapAt({100, 22}));
    // The delegate turned the touch down, so only the row reacted.
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(list->log, (Log{"willSelect 0.0", "didSelect 0.0"}));
    // Taking the touch too, the recogniser cancels it in the row.
    cover->refuseCells = false;
    list->log.clear();
    ASSERT_TRUE(driver().tapAt({100, 66}));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(list->log.empty());
}

TEST_F(TableTest, ReloadingRowsAsksOnlyForThoseRows) {
    bool expanded = false;
    // Captures expanded by reference, so flipping it below changes row 1's height without a new
    // function.
    list->height = [&](const NSIndexPathRef& p) { return p->row() == 1 && expanded ? 96.0 : 66.0; };
    updateScreen();
    const int asked = list->cellsAsked;
    expanded = true;
    // Without animation the frames can be checked at once in their final place.
    UIView::performWithoutAnimation([&] {
        table->reloadRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(1, 0)},
                                                      UITableViewRowAnimationNone);
    });
    EXPECT_EQ(list->cellsAsked, asked + 1);
    EXPECT_EQ(cellAt(1)->frame(), CGRectMake(0, 66, 320, 96));
    // Row 2 was not asked for again, yet it moves to 66 + 96 = 162.
    EXPECT_EQ(cellAt(2)->frame(), CGRectMake(0, 162, 320, 66));
    EXPECT_EQ(table->contentSize().height, 99 * 66 + 96);
}

TEST_F(TableTest, InsertsAndDeletesMoveTheSelectionAndABadUpdateReloads) {
    list->rows = {5};
    updateScreen();
    table->selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath::indexPathForRowInSection(2, 0), false,
                                                      UITableViewScrollPositionNone);
    // The data changes before the table is told, because the table compares the new count with the
    // old one plus the insertions.
    list->rows = {6};
    table->insertRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(0, 0)},
                                                  UITableViewRowAnimationAutomatic);
    // A row inserted above moves the selection from 2 to 3 along with its data.
    EXPECT_EQ(name(table->indexPathForSelectedRow()), "0.3");
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    // Since tags are written only when a cell is asked for, 0 to 5 in order means the shifted rows
    // were asked for again.
    EXPECT_EQ(visibleTags(), (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));

    // Deletions count in the old rows and insertions in the new ones. Six rows less one plus one
    // is six again, which matches the list when endUpdates runs.
    table->beginUpdates();
    list->rows = {5};
    table->deleteRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(3, 0)},
                                                  UITableViewRowAnimationFade);
    list->rows = {6};
    table->insertRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(5, 0)},
                                                  UITableViewRowAnimationFade);
    table->endUpdates();
    EXPECT_EQ(table->indexPathForSelectedRow(), nullptr);  // its row was deleted
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);

    // Counts that do not add up: logged, and the table shows the data source's.
    list->rows = {9};
    // One insertion makes 6 + 1 = 7, but the list now says 9.
    table->insertRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(0, 0)},
                                                  UITableViewRowAnimationFade);
    EXPECT_TRUE(log().contains("invalid update"));
    EXPECT_EQ(table->numberOfRowsInSection(0), 9);
    EXPECT_EQ(visibleTags().size(), 9u);

    // Sections too.
    list->rows = {9, 2};
    // The new section brings its own row count, so its rows need no separate insert.
    table->insertSectionsWithRowAnimation({1}, UITableViewRowAnimationFade);
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
}

// The expected offsets are 2200 for the top, 2200 + 22 - 200 = 2022 for the middle, and 2244 - 400
// = 1844 for the bottom.
TEST_F(TableTest, ScrollToRowPlacesItAndRejectsMissingRows) {
    struct Case {
        UITableViewScrollPosition position;
        CGFloat offset;
    } cases[] = {
        {UITableViewScrollPositionTop, 50 * 44},
        {UITableViewScrollPositionMiddle, 50 * 44 + 22 - 200},
        {UITableViewScrollPositionBottom, 51 * 44 - 400},
    };
    for (auto& c : cases) {
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForRowInSection(50, 0), c.position,
                                                              false);
        EXPECT_EQ(table->contentOffset().y, c.offset) << c.position;
    }
    // Row 99 starts at 4356, past the largest offset of 4000.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForRowInSection(99, 0),
                                                          UITableViewScrollPositionTop, false);
    EXPECT_EQ(table->contentOffset().y, 4400 - 400);  // clamped at the end
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForRowInSection(500, 0),
                                                          UITableViewScrollPositionTop, false);
    EXPECT_TRUE(log().contains("cannot scroll to a row"));
}

// A nib that makes a fresh cell (after another top-level object) each time.
class CellNib : public NSObject, public UINibInstantiating {
public:
    int made = 0;
    std::vector<Value> instantiateWithOwnerOptions(const Value&, const Value&) override {
        ++made;
        auto cell = make<RowCell>();
        cell->initWithFrame(CGRectMake(0, 0, 320, 44));
        // The plain object comes first, so the table has to look for the cell and cannot just take
        // the first entry.
        return {Value(make<NSObject>()), Value(std::static_pointer_cast<NSObject>(cell))};
    }
};

TEST_F(TableTest, NibRegistrationAndUnregisteredIdentifiers) {
    auto nib = make<CellNib>();
    // Replaces the class that SetUp registered under the same identifier.
    table->registerNibForCellReuseIdentifier(nib, "Row");
    list->rows = {3};
    updateScreen();
    // One instantiation for each of the three rows, as there is nothing to reuse yet.
    EXPECT_EQ(nib->made, 3);
    // CellNib sets no identifier, so this one was put on the cell by the table.
    EXPECT_EQ(cellAt(0)->reuseIdentifier().str(), "Row");

    auto cell =
        table->dequeueReusableCellWithIdentifierForIndexPath("Nothing", NSIndexPath::indexPathForRowInSection(0, 0));
    // The variant with an index path logs the problem but still returns a cell; the one without,
    // checked below, returns null.
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(log().contains("unable to dequeue a cell with identifier Nothing"));
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Nothing"), nullptr);
}

TEST_F(TableTest, RowsRenderWithSeparatorsAndAccessoryMarks) {
    list->rows = {3};
    class Marked : public List {
    public:
        std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& t,
                                                                        const NSIndexPathRef& p) override {
            auto cell = List::tableViewCellForRowAtIndexPath(t, p);
            // Sets the type in both cases, because a reused cell keeps the accessory of its former
            // row.
            cell->setAccessoryType(p->row() == 0 ? UITableViewCellAccessoryDisclosureIndicator
                                                 : UITableViewCellAccessoryNone);
            return cell;
        }
    };
    auto marked = std::make_shared<Marked>();
    marked->rows = {3};
    table->setDataSource(marked);
    table->setDelegate(marked);
    updateScreen();
    // At scale 2 the half-point hairline fills one pixel row, from 43.5 to 44; sampling at 43.75
    // hits its middle.
    auto context = renderViewToContext(*table, 2);
    const uint32_t white = 0xFFFFFFFF;
    // A hairline along the bottom of each row, from the inset on.
    EXPECT_FALSE(near(pixelAt(context, 100, 43.75), white, 10));
    EXPECT_TRUE(near(pixelAt(context, 8, 43.75), white, 3));  // inside the inset
    EXPECT_TRUE(near(pixelAt(context, 100, 22), white, 3));
    // The chevron of row 0 sits in the accessory room; row 1 has none.
    const CGRect mark = CGRectMake(320 - UITableViewCell::kAccessoryWidth, 0, UITableViewCell::kAccessoryWidth, 44);
    // Looks only at 10 to 34 below the row's top. That covers the chevron, which spans 16 to 28,
    // and stays clear of the hairline at 43.5, which would count as ink.
    auto inked = [&](CGFloat top) {
        for (CGFloat y = top + 10; y < top + 34; y += 0.5)
            for (CGFloat x = CGRectGetMinX(mark); x < CGRectGetMaxX(mark); x += 0.5)
                if (!near(pixelAt(context, x, y), white, 10)) return true;
        return false;
    };
    EXPECT_TRUE(inked(0));
    EXPECT_FALSE(inked(44));

    table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    // Asks for the rows again before rendering, so the picture reflects the new separator style.
    table->reloadData();
    updateScreen();
    context = renderViewToContext(*table, 2);
    EXPECT_TRUE(near(pixelAt(context, 100, 43.75), white, 3));
}

TEST(TableCellTest, StylesPlaceTheBuiltInSlotsAndAccessoriesTakeRoom) {
    struct Case {
        UITableViewCellStyle style;
        CGRect text, detail;
    } cases[] = {
        {UITableViewCellStyleDefault, CGRectMake(16, 0, 288, 44), CGRectZero},
        {UITableViewCellStyleSubtitle, CGRectMake(16, 0, 288, 22), CGRectMake(16, 22, 288, 22)},
        {UITableViewCellStyleValue1, CGRectMake(16, 0, 144, 44), CGRectMake(160, 0, 144, 44)},
    };
    for (auto& c : cases) {
        auto cell = make<UITableViewCell>();
        cell->initWithStyleReuseIdentifier(c.style, Value("x"));
        auto text = cell->textLabelView();
        // Both slots are asked for before the layout, since layoutSubviews places a detail label
        // only if it already exists.
        auto detail = cell->detailTextLabelView();
        cell->layoutIfNeeded();
        EXPECT_EQ(text->frame(), c.text) << c.style;
        EXPECT_EQ(text->superview(), cell->contentView());
        if (c.style == UITableViewCellStyleDefault) {
            EXPECT_EQ(detail, nullptr);
        } else {
            EXPECT_EQ(detail->frame(), c.detail) << c.style;
        }
    }
    auto cell = make<UITableViewCell>();
    cell->initWithStyleReuseIdentifier(UITableViewCellStyleDefault, Value("x"));
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->contentView()->frame().size.width, 320 - UITableViewCell::kAccessoryWidth);
    auto accessory = makeView(CGRectMake(0, 0, 30, 20));
    cell->setAccessoryView(accessory);
    cell->layoutIfNeeded();
    // x is 320 - 16 - 30 = 274 and y is (44 - 20) / 2 = 12. The content view gives up the
    // accessory's width and one margin, 46.
    EXPECT_EQ(accessory->frame(), CGRectMake(274, 12, 30, 20));
    EXPECT_EQ(cell->contentView()->frame().size.width, 320 - 46);
    // Selected: the selected background shows unless selection is off.
    cell->setSelected(true);
    EXPECT_EQ(cell->selectedBackgroundView()->superview(), cell);
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    // The getter still returns the same view, now detached, so the test checks its superview and
    // not for null.
    EXPECT_EQ(cell->selectedBackgroundView()->superview(), nullptr);
}

}  // namespace

}  // namespace UITableView_test
