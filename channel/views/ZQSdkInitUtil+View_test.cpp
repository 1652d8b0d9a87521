// The forced-update view: made from its class's nib, centred on the
// screen, on the key window; nothing without a key window or a nib.
#include "channel/views/ZQSdkInitUtil+View.h"

#include <gtest/gtest.h>

#include "channel/views/ViewTestSupport.h"
#include "platform/ui/UIView.h"

namespace {

// Stands in for the screens' update view.
class TestUpdateView : public UIView {
    RT_CLASS_NAMED(TestUpdateView, UIView, "ZQUpdateView")
};

using UpdateViewTest = ChannelViewTest;

constexpr const char* kNib = R"({"objects": [{"class": "ZQUpdateView", "frame": [0, 0, 280, 200],
    "subviews": [{"class": "UILabel", "frame": [0, 0, 280, 40], "properties": {"text": "发现新版本"}}]}]})";

}  // namespace

RT_REGISTER(TestUpdateView);

TEST_F(UpdateViewTest, TheViewIsCentredOnTheScreenOnTheKeyWindow) {
    writeSdkFile("ZQUpdateView.nib", kNib);
    showWindow(false);
    auto key = showWindow();
    auto view = ZQSdkInitUtil_View::showAlterView(TestUpdateView::staticClass());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isKindOfClass("ZQUpdateView"));
    EXPECT_EQ(view->superview(), key);
    CGRect screen = UIScreen::mainScreen()->bounds();
    EXPECT_DOUBLE_EQ(view->center().x, screen.size.width * 0.5);
    EXPECT_DOUBLE_EQ(view->center().y, screen.size.height * 0.5);
    EXPECT_EQ(view->frame().size.width, 280);
    UIUpdateCycle::runPass();
    EXPECT_NE(driver().findTitle("发现新版本"), nullptr);
}

TEST_F(UpdateViewTest, NothingIsShownWithoutAKeyWindowOrANib) {
    auto shown = showWindow(false);
    EXPECT_EQ(ZQSdkInitUtil_View::showAlterView(TestUpdateView::staticClass()), nullptr);  // no nib
    EXPECT_EQ(ZQSdkInitUtil_View::showAlterView(nullptr), nullptr);                        // no class
    writeSdkFile("ZQUpdateView.nib", kNib);
    EXPECT_EQ(ZQSdkInitUtil_View::showAlterView(TestUpdateView::staticClass()), nullptr);  // no key window
    EXPECT_TRUE(log().contains("no key window"));
    EXPECT_TRUE(shown->subviews().size() <= 1u);  // only the root's view
}
