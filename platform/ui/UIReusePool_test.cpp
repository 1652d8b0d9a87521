/*
 * Exercises the reuse pool twice: through a table and a collection view that load cells from the
 * same nib template, and directly, with a callback that records where each new view came from. The
 * direct test runs in sequence on a single queue name, so each step depends on the registration
 * and the queued views left by the one before.
 */
#include "platform/ui/UIReusePool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITestSupport.h"

namespace UIReusePool_test {

namespace {

// The two counters tell the ways of getting a tile apart: one made from a class has inits at 1,
// one decoded from a nib has it at 0, and each trip through the queue adds 1 to reused.
class CountingTile : public UICollectionViewCell {
    RT_CLASS(CountingTile, UICollectionViewCell)

public:
    int inits = 0;
    int reused = 0;
    void initWithFrame(CGRect frame) override {
        UICollectionViewCell::initWithFrame(frame);
        ++inits;
    }
    void prepareForReuse() override {
        UICollectionViewCell::prepareForReuse();
        ++reused;
    }
};
RT_REGISTER(CountingTile);

// A parse failure is recorded with its error text but does not stop the test; the nil value is
// still returned.
Value json(const std::string& text) {
    Value error;
    Value v = NSJSONSerialization::JSONObjectWithBytes(text, 0, &error);
    EXPECT_FALSE(v.isNil()) << error.description();
    return v;
}

// Each cell's nib: a plain view first, then the cell with a label inside.
const char* kCellsNib = R"({
  "objects": [
    { "class": "UIView", "id": "other" },
    { "class": "%CELL%", "id": "cell", "frame": [0, 0, 320, 60],
      "subviews": [
        { "class": "UILabel", "id": "name", "frame": [12, 10, 200, 20], "properties": { "tag": 7, "text": "名称" } },
        { "class": "UIView", "id": "badge", "frame": [280, 20, 20, 20], "properties": { "tag": 8 } }
      ] }
  ]
})";

std::shared_ptr<UINib> cellNib(const std::string& cellClass) {
    std::string text = kCellsNib;
    // 6 is the length of the placeholder, which occurs once in the template. If it were absent,
    // find would give npos and replace would throw.
    text.replace(text.find("%CELL%"), 6, cellClass);
    return UINib::nibWithJSON(json(text), "", cellClass);
}

using ReusePoolTest = UITest;

TEST_F(ReusePoolTest, NibCellsDecodeTheirSubviewsIntoTheContentViewInBothViews) {
    auto table = makeView<UITableView>(CGRectMake(0, 0, 320, 400));
    table->registerNibForCellReuseIdentifier(cellNib("UITableViewCell"), "Row");
    auto layout = make<UICollectionViewFlowLayout>();
    auto grid = make<UICollectionView>();
    grid->initWithFrameCollectionViewLayout(CGRectMake(0, 0, 320, 400), layout);
    grid->registerNibForCellWithReuseIdentifier(cellNib("UICollectionViewCell"), "Tile");
    auto path = NSIndexPath::indexPathForRowInSection(0, 0);

    auto row = table->dequeueReusableCellWithIdentifierForIndexPath("Row", path);
    auto tile = grid->dequeueReusableCellWithReuseIdentifierForIndexPath("Tile", path);
    // Both kinds of cell are reduced to the same four fields, so a single loop can check them
    // alike.
    struct Case {
        std::string name;
        std::shared_ptr<UIView> cell, content;
        Value reuseIdentifier;
    };
    const Case cases[] = {
        {"table", row, row->contentView(), row->reuseIdentifier()},
        {"collection", tile, tile->contentView(), tile->reuseIdentifier()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.content, nullptr);
        auto label = std::dynamic_pointer_cast<UILabel>(c.cell->viewWithTag(7));
        ASSERT_NE(label, nullptr);
        // The nib lists the label directly under the cell, yet it must end up inside the content
        // view.
        EXPECT_EQ(label->superview(), c.content);
        EXPECT_EQ(label->text().str(), "名称");
        EXPECT_EQ(label->frame(), CGRectMake(12, 10, 200, 20));
        ASSERT_NE(c.cell->viewWithTag(8), nullptr);
        EXPECT_EQ(c.cell->viewWithTag(8)->superview(), c.content);
        // The size comes from the frame in the nib, [0, 0, 320, 60]; the origin is left unchecked.
        EXPECT_EQ(c.cell->frame().size, CGSizeMake(320, 60));
        EXPECT_EQ(c.reuseIdentifier.str(), c.name == "table" ? "Row" : "Tile");
    }
    // Each cell is a new instance of the nib.
    auto second = table->dequeueReusableCellWithIdentifierForIndexPath("Row", path);
    // The first row was not put back in a queue, so the second request has to decode the nib
    // again, subviews included.
    EXPECT_NE(second, row);
    EXPECT_NE(second->viewWithTag(7), row->viewWithTag(7));
}

TEST_F(ReusePoolTest, QueuedViewsComeBackPreparedNewestFirstElseTheRegistrationMakesOne) {
    UIReusePool<UICollectionReusableView> pool;
    std::vector<std::string> made;
    // The pool does not initialise views it makes from a class, so the callback does. A nib view
    // is left alone, which the later check for zero inits relies on.
    auto note = [&](UICollectionReusableView& v, UIReusePool<UICollectionReusableView>::Source source) {
        made.push_back(source == UIReusePool<UICollectionReusableView>::Source::Class ? "class" : "nib");
        if (source == UIReusePool<UICollectionReusableView>::Source::Class) v.initWithFrame(CGRectZero);
    };
    EXPECT_EQ(pool.dequeue("Tile", note), nullptr);  // nothing registered
    EXPECT_FALSE(pool.isRegistered("Tile"));

    pool.registerClass("Tile", CountingTile::staticClass());
    // Nothing has been queued yet, so both calls go to the registration and give distinct tiles.
    auto a = std::dynamic_pointer_cast<CountingTile>(pool.dequeue("Tile", note));
    auto b = std::dynamic_pointer_cast<CountingTile>(pool.dequeue("Tile", note));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->inits, 1);
    EXPECT_EQ(made, (std::vector<std::string>{"class", "class"}));

    pool.enqueue("Tile", a);
    pool.enqueue("Tile", b);
    EXPECT_EQ(pool.queuedCount("Tile"), 2u);
    // The queue is taken from the back: a went in first and b second, so b comes out first.
    EXPECT_EQ(pool.dequeue("Tile", note), b);
    EXPECT_EQ(b->reused, 1);
    EXPECT_EQ(pool.dequeue("Tile", note), a);
    EXPECT_EQ(a->inits, 1);  // handed out again, not made again
    // Still the two entries from the start: the callback runs for new views, not for reused ones.
    EXPECT_EQ(made.size(), 2u);

    // A nib replaces the class; one without a view of the kind makes nothing.
    pool.registerNib("Tile", cellNib("UITableViewCell"));
    // The template now holds a plain view and a table cell, and neither is a
    // UICollectionReusableView.
    EXPECT_EQ(pool.dequeue("Tile", note), nullptr);
    pool.registerNib("Tile", cellNib("CountingTile"));
    // The plain view listed first in the nib is passed over, and the tile after it is taken.
    auto fromNib = std::dynamic_pointer_cast<CountingTile>(pool.dequeue("Tile", note));
    ASSERT_NE(fromNib, nullptr);
    EXPECT_EQ(fromNib->inits, 0);  // decoded, not initialised with a frame
    EXPECT_EQ(made.back(), "nib");

    // A class that is not of the kind makes nothing; null unregisters.
    pool.registerClass("Tile", UITableViewCell::staticClass());
    EXPECT_EQ(pool.dequeue("Tile", note), nullptr);
    pool.registerClass("Tile", nullptr);
    EXPECT_FALSE(pool.isRegistered("Tile"));
}

}  // namespace

}  // namespace UIReusePool_test
