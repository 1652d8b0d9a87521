// The picture-sequence header and footers: which picture shows for a pull,
// still pictures against animations, and the sizes they impose.
#include <gtest/gtest.h>

#include "uikit/refresh/RefreshTestSupport.h"
#include "uikit/refresh/UIScrollView+ZQRefresh.h"
#include "uikit/refresh/ZQRefreshAutoGifFooter.h"
#include "uikit/refresh/ZQRefreshBackGifFooter.h"
#include "uikit/refresh/ZQRefreshGifHeader.h"

namespace {

using Images = ZQRefreshPictures::Images;

// Builds distinct pictures by giving each index its own white level, 0, 0.1, 0.2 and so on, at a
// fixed width of 30. The height can be varied to test how components grow.
Images pictures(size_t count, CGFloat height = 30) {
    Images images;
    for (size_t i = 0; i < count; ++i)
        images.push_back(
            UIImage::imageWithColorSize(UIColor::colorWithWhiteAlpha(CGFloat(i) / 10, 1), CGSizeMake(30, height)));
    return images;
}

// Runs the shared table setup before each test, so headers and footers have a scroll view to
// attach to.
class ZQRefreshGifTest : public RefreshTest {
protected:
    void SetUp() override {
        RefreshTest::SetUp();
        makeTable(2000);
    }
};

TEST_F(ZQRefreshGifTest, TheIdlePictureFollowsThePull) {
    auto header = std::static_pointer_cast<ZQRefreshGifHeader>(
        ZQRefreshGifHeader::headerWithRefreshingBlock(ZQRefreshGifHeader::staticClass(), [] {}));
    UIScrollView_ZQRefresh::setZQ_header(*table, header);
    const Images idle = pictures(4);
    header->setImagesForState(idle, ZQRefreshStateIdle);
    // Without an explicit duration each picture counts for 0.1 s, so four give 0.4 s.
    EXPECT_DOUBLE_EQ(header->pictures().stateDurations().at(ZQRefreshStateIdle), 0.4);
    const struct {
        CGFloat percent;
        size_t index;
    } cases[] = {{0, 0}, {0.24, 0}, {0.25, 1}, {0.99, 3}, {1.0, 3}, {1.7, 3}};
    // The index is the percentage times the picture count, rounded down and capped at the last
    // picture. With four pictures, 0.24 gives 0.96 and so index 0, 0.25 gives exactly 1, and 1.7
    // gives 6.8, which is capped at 3.
    for (const auto& c : cases) {
        header->setPullingPercent(c.percent);
        EXPECT_EQ(header->gifView()->image(), idle[c.index]) << c.percent;
    }
    EXPECT_EQ(header->labelLeftInset(), 20);
}

TEST_F(ZQRefreshGifTest, OnePictureIsShownStillAndSeveralAreAnimated) {
    auto header = std::static_pointer_cast<ZQRefreshGifHeader>(
        ZQRefreshGifHeader::headerWithRefreshingBlock(ZQRefreshGifHeader::staticClass(), [] {}));
    UIScrollView_ZQRefresh::setZQ_header(*table, header);
    const Images one = pictures(1);
    const Images three = pictures(3);
    header->setImagesForState(one, ZQRefreshStateRefreshing);
    header->setImagesDurationForState(three, 0.9, ZQRefreshStatePulling);
    // Passing no array must leave the three pictures set just before in place, not clear them.
    header->setImagesForState(std::nullopt, ZQRefreshStatePulling);
    EXPECT_EQ(header->pictures().stateImages().at(ZQRefreshStatePulling).size(), 3u) << "a missing array is ignored";
    header->beginRefreshing();
    // A single picture has nothing to animate, so it is set as the plain image.
    EXPECT_FALSE(header->gifView()->isAnimating());
    EXPECT_EQ(header->gifView()->image(), one[0]);
    header->endRefreshing();
    // Ending goes idle on the next main-queue turn and slides back for 0.4 s, so 0.5 s lets both
    // finish before the next pull.
    advance(0.5);
    hold();
    // An offset of -60 is beyond the header's 54 points, which makes it pulling while the finger
    // holds.
    scrollTo(-60);
    EXPECT_EQ(header->state(), ZQRefreshStatePulling);
    EXPECT_TRUE(header->gifView()->isAnimating());
    EXPECT_EQ(header->gifView()->animationDuration(), 0.9);
    // At -10 the pull is back under 54 points, so the header returns to idle without refreshing.
    scrollTo(-10);
    EXPECT_FALSE(header->gifView()->isAnimating()) << "idle stops it";
}

TEST_F(ZQRefreshGifTest, TallPicturesMakeTheComponentTaller) {
    auto header = std::static_pointer_cast<ZQRefreshGifHeader>(
        ZQRefreshGifHeader::headerWithRefreshingBlock(ZQRefreshGifHeader::staticClass(), [] {}));
    // Pictures can only raise the height: 40 is less than the standard 54 and changes nothing,
    // while 70 replaces it.
    header->setImagesForState(pictures(2, 40), ZQRefreshStateIdle);
    EXPECT_EQ(header->frame().size.height, 54);
    header->setImagesForState(pictures(2, 70), ZQRefreshStateIdle);
    EXPECT_EQ(header->frame().size.height, 70);
    auto footer = std::static_pointer_cast<ZQRefreshAutoGifFooter>(
        ZQRefreshAutoGifFooter::footerWithRefreshingBlock(ZQRefreshAutoGifFooter::staticClass(), [] {}));
    // The footer starts at 44 points, so a picture 50 points high raises it to 50.
    footer->setImagesForState(pictures(1, 50), ZQRefreshStateRefreshing);
    EXPECT_EQ(footer->frame().size.height, 50);
}

TEST_F(ZQRefreshGifTest, TheAutoFooterShowsItsPicturesOnlyWhileRefreshing) {
    auto footer = std::static_pointer_cast<ZQRefreshAutoGifFooter>(
        ZQRefreshAutoGifFooter::footerWithRefreshingBlock(ZQRefreshAutoGifFooter::staticClass(), [] {}));
    UIScrollView_ZQRefresh::setZQ_footer(*table, footer);
    footer->setImagesForState(pictures(3), ZQRefreshStateRefreshing);
    footer->beginRefreshing();
    EXPECT_FALSE(footer->gifView()->isHidden());
    EXPECT_TRUE(footer->gifView()->isAnimating());
    // The auto footer changes state within the call, so the checks need no clock advance.
    footer->endRefreshingWithNoMoreData();
    EXPECT_TRUE(footer->gifView()->isHidden());
    EXPECT_FALSE(footer->gifView()->isAnimating());
}

TEST_F(ZQRefreshGifTest, TheBackFooterHidesItsPicturesWithNoMoreData) {
    auto footer = std::static_pointer_cast<ZQRefreshBackGifFooter>(
        ZQRefreshBackGifFooter::footerWithRefreshingBlock(ZQRefreshBackGifFooter::staticClass(), [] {}));
    UIScrollView_ZQRefresh::setZQ_footer(*table, footer);
    const Images idle = pictures(2);
    footer->setImagesForState(idle, ZQRefreshStateIdle);
    // With two pictures, 0.6 gives 1.2, which rounds down to index 1.
    footer->setPullingPercent(0.6);
    EXPECT_EQ(footer->gifView()->image(), idle[1]);
    footer->endRefreshingWithNoMoreData();
    // The back footer's picture view is checked only after a short advance, which lets queued
    // main-queue work run.
    advance(0.01);
    EXPECT_TRUE(footer->gifView()->isHidden());
    // Going back to idle shows the picture view again at once, so there is no advance here.
    footer->resetNoMoreData();
    EXPECT_FALSE(footer->gifView()->isHidden());
}

}  // namespace
