/*
 * Checks how button states map to download slots, that images and background images do not disturb
 * each other, and what cancelling and a missing URL do. A gate holds the server's replies, so a
 * test can start, replace or cancel downloads while they are surely unfinished, then release them
 * and run the main loop until the result shows. The images are told apart by width: /img/3 gives
 * one 3 wide, /img/5 one 5 wide.
 */
#include "http/ui/UIButton+Corvane.h"

#include "http/ui/ViewTestSupport.h"

using namespace view_test;

namespace {

// Supplies a button owned by a shared_ptr, which load needs for its weak reference.
class ButtonLoadingTest : public RemoteImageTest {
protected:
    std::shared_ptr<UIButton> button = makeView<UIButton>(CGRectMake(0, 0, 10, 10));
};

// Loading the second state's image while the first one's still runs: states
// that share a slot end the first download, the others keep it.
TEST_F(ButtonLoadingTest, StatesShareDownloadSlotsAsTheButtonKeepsThem) {
    // shared tells whether both states use one slot. Highlighted with disabled is 3 and matches
    // none of the single states, so it shares with normal; highlighted and disabled alone have a
    // slot each.
    struct Case {
        uint64_t first, second;
        bool shared;
    } cases[] = {
        {UIControlStateNormal, UIControlStateHighlighted | UIControlStateDisabled, true},
        {UIControlStateNormal, UIControlStateFocused, true},
        {UIControlStateSelected | UIControlStateHighlighted, UIControlStateNormal, true},
        {UIControlStateHighlighted, UIControlStateDisabled, false},
        {UIControlStateSelected, UIControlStateNormal, false},
        {UIControlStateNormal, UIControlStateSelected, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        // A URL repeated from an earlier case could be answered from the cache, which leaves no
        // receipt in the slot for the check below.
        const std::string query = "?case=" + std::to_string(n++);  // past the image cache
        // A new button for each case, so no image or receipt carries over.
        auto b = makeView<UIButton>(CGRectMake(0, 0, 10, 10));
        auto first = static_cast<UIControlState>(c.first), second = static_cast<UIControlState>(c.second);
        // Closed again in each case, because releaseAll opened it in the one before.
        gate.hold();
        UIButton_Corvane::setImageForStateWithURL(*b, first, url("/img/3" + query));
        // Read before the second load, which may replace it in the slot.
        auto firstReceipt = UIButton_Corvane::imageDownloadReceiptForState(*b, first);
        ASSERT_NE(firstReceipt, nullptr);
        UIButton_Corvane::setImageForStateWithURL(*b, second, url("/img/5" + query));
        gate.releaseAll();
        ASSERT_TRUE(runUntil([&] { return widthOf(b->imageForState(second)) == 5; }, 15));
        // Waits for the first download's end too, as a check for a missing image would prove
        // nothing while that image could still arrive.
        waitForEndOf(firstReceipt);
        // The first state's image arrives only when it had a slot of its own.
        if (c.shared) {
            // The second load put its own receipt in the slot, so the first download's callbacks
            // no longer match and set nothing.
            EXPECT_NE(widthOf(b->imageForState(first)), 3u);
        } else {
            EXPECT_TRUE(runUntil([&] { return widthOf(b->imageForState(first)) == 3u; }, 15));
        }
    }
}

TEST_F(ButtonLoadingTest, ImagesAndBackgroundImagesLoadSideBySide) {
    gate.hold();
    UIButton_Corvane::setImageForStateWithURLPlaceholderImage(*button, UIControlStateNormal, url("/img/3"),
                                                              placeholder);
    UIButton_Corvane::setBackgroundImageForStateWithURLPlaceholderImage(*button, UIControlStateNormal, url("/img/5"),
                                                                        placeholder);
    // load shows the placeholder before it returns, so no run of the loop is needed.
    EXPECT_EQ(button->imageForState(UIControlStateNormal), placeholder);
    EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal), placeholder);
    EXPECT_NE(UIButton_Corvane::imageDownloadReceiptForState(*button, UIControlStateNormal), nullptr);
    EXPECT_NE(UIButton_Corvane::backgroundImageDownloadReceiptForState(*button, UIControlStateNormal), nullptr);
    gate.releaseAll();
    // Widths 3 and 5 in their places show that both downloads arrived and neither image went to
    // the other's property.
    ASSERT_TRUE(runUntil(
        [&] {
            return widthOf(button->imageForState(UIControlStateNormal)) == 3 &&
                   widthOf(button->backgroundImageForState(UIControlStateNormal)) == 5;
        },
        15));
}

TEST_F(ButtonLoadingTest, ACancelledStateKeepsItsPlaceholderAndCallsNoBlock) {
    gate.hold();
    Outcome image, background;
    // Both loads use the selected state, so that a cancel reaching beyond the image's slot would
    // stop the background as well.
    UIButton_Corvane::setImageForStateWithURLRequestPlaceholderImageSuccessFailure(
        *button, UIControlStateSelected, request("/img/3"), placeholder, image.success(), image.failure());
    UIButton_Corvane::setBackgroundImageForStateWithURLRequestPlaceholderImageSuccessFailure(
        *button, UIControlStateSelected, request("/img/4"), placeholder, background.success(), background.failure());
    // Taken before the cancel, which empties the slot; the receipt is needed later to wait for the
    // task's end.
    auto imageReceipt = UIButton_Corvane::imageDownloadReceiptForState(*button, UIControlStateSelected);
    UIButton_Corvane::cancelImageDownloadTaskForState(*button, UIControlStateSelected);
    gate.releaseAll();
    // The background's success shows that the replies were let through, so the silent image blocks
    // are due to the cancel.
    ASSERT_TRUE(runUntil([&] { return background.successes == 1; }, 15));
    waitForEndOf(imageReceipt);
    EXPECT_EQ(image.successes + image.failures, 0);
    // Read from the block's outcome, since load hands the image to a success block instead of
    // setting it on the button.
    EXPECT_EQ(widthOf(background.image), 4u);
    EXPECT_EQ(button->imageForState(UIControlStateSelected), placeholder);
}

// Table: the image and the background image, each without URL.
TEST_F(ButtonLoadingTest, ARequestWithoutURLShowsThePlaceholderAndReportsABadURL) {
    using Load = void (*)(UIButton&, UIControlState, const std::shared_ptr<NSURLRequest>&,
                          const std::shared_ptr<UIImage>&, CRImageDownloadSuccess, CRImageDownloadFailure);
    using Shown = std::shared_ptr<UIImage> (UIButton::*)(UIControlState) const;
    // Pairs a setter with the getter of the same property, so one body checks both.
    struct Case {
        const char* name;
        Load load;
        Shown shown;
    } cases[] = {
        {"image", UIButton_Corvane::setImageForStateWithURLRequestPlaceholderImageSuccessFailure,
         &UIButton::imageForState},
        {"background", UIButton_Corvane::setBackgroundImageForStateWithURLRequestPlaceholderImageSuccessFailure,
         &UIButton::backgroundImageForState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = makeView<UIButton>(CGRectMake(0, 0, 10, 10));
        Outcome outcome;
        c.load(*b, UIControlStateHighlighted, NSURLRequest::requestWithURL(Value()), placeholder, outcome.success(),
               outcome.failure());
        // Checked without running the loop, because load calls the failure block before it
        // returns.
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.error.code(), NSURLErrorBadURL);
        EXPECT_EQ(((*b).*c.shown)(UIControlStateHighlighted), placeholder);
    }
    // The missing URL is caught before the downloader is asked, so neither case sends a request.
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
