// The toast: its box round the text, wrapping, the fade that removes it, the
// window it goes on without a view, and its place when its view is laid out
// after it was shown.
#include "channel/views/DUVMessage.h"

#include <gtest/gtest.h>

#include "channel/views/ViewTestSupport.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/LandscapeTestSupport.h"
#include "platform/ui/UILabel.h"

namespace {

class ToastTest : public ChannelViewTest {
protected:
    std::shared_ptr<UIView> host = makeView<UIView>(CGRectMake(0, 0, 300, 600));
    std::shared_ptr<UIView> box(size_t i = 0) const {
        return i < host->subviews().size() ? host->subviews()[i] : nullptr;
    }
    static std::shared_ptr<UILabel> labelOf(const std::shared_ptr<UIView>& box) {
        return box && !box->subviews().empty() ? std::dynamic_pointer_cast<UILabel>(box->subviews()[0]) : nullptr;
    }
};

}  // namespace

TEST_F(ToastTest, AShortTextSitsCentredWithTenPointsRoundItAtTwoThirdsOfTheFreeHeight) {
    DUVMessage::showMessageWithSuperView("登录成功", host);
    auto b = box();
    auto label = labelOf(b);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text().str(), "登录成功");
    EXPECT_EQ(label->numberOfLines(), 1);
    EXPECT_EQ(label->textAlignment(), NSTextAlignmentCenter);
    EXPECT_EQ(label->font()->pointSize(), 16);
    CGRect l = label->frame(), f = b->frame();
    EXPECT_EQ(l.origin.x, 10);
    EXPECT_EQ(l.origin.y, 10);
    EXPECT_GT(l.size.width, 0);
    EXPECT_DOUBLE_EQ(f.size.width, l.size.width + 20);
    EXPECT_DOUBLE_EQ(f.size.height, l.size.height + 20);
    EXPECT_DOUBLE_EQ(f.origin.x, (300 - l.size.width - 20) * 0.5);
    EXPECT_DOUBLE_EQ(f.origin.y, ((600 - l.size.height - 20) / 3) * 2);
    EXPECT_EQ(b->layer()->cornerRadius(), 5);
    EXPECT_TRUE(b->layer()->masksToBounds());
}

TEST_F(ToastTest, ATextWiderThanTheViewLessFortyWraps) {
    std::string longText;
    for (int i = 0; i < 12; ++i) longText += "网络连接失败请稍后再试";
    DUVMessage::showMessageWithSuperView(Value(longText), host);
    auto label = labelOf(box());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_LE(label->frame().size.width, 260);
    EXPECT_GT(label->frame().size.height, 2 * UIFont::boldSystemFontOfSize(16)->lineHeight());
    EXPECT_DOUBLE_EQ(box()->frame().size.width, label->frame().size.width + 20);
}

TEST_F(ToastTest, EachToastFadesAndRemovesItselfTwoPointThreeSecondsAfterItWasShown) {
    DUVMessage::showMessageWithSuperView("一", host);
    advance(1);
    DUVMessage::showMessageWithSuperView("二", host);
    ASSERT_EQ(host->subviews().size(), 2u);  // overlapping
    EXPECT_EQ(host->subviews()[0]->frame().origin.y, host->subviews()[1]->frame().origin.y);
    advance(1.2);
    ASSERT_EQ(host->subviews().size(), 2u);
    advance(0.2);  // 2.4 s after the first
    ASSERT_EQ(host->subviews().size(), 1u);
    EXPECT_EQ(labelOf(host->subviews()[0])->text().str(), "二");
    advance(1.0);
    EXPECT_TRUE(host->subviews().empty());
}

TEST_F(ToastTest, NothingForAnAbsentMessageAndTheTopWindowWithoutAView) {
    DUVMessage::showMessageWithSuperView(Value(), host);
    EXPECT_TRUE(host->subviews().empty());
    DUVMessage::showMessage("没有窗口");  // no window: nothing, no crash

    auto window = showWindow();
    size_t before = window->subviews().size();
    DUVMessage::showMessage("已复制");
    ASSERT_EQ(window->subviews().size(), before + 1);
    EXPECT_EQ(labelOf(window->subviews().back())->text().str(), "已复制");

    // The kit's top window: a key window that is not opaque gives way to
    // the frontmost one that fills the screen.
    auto other = showWindow(false);
    window->setOpaque(false);
    DUVMessage::showMessage("另一个");
    EXPECT_EQ(labelOf(other->subviews().back())->text().str(), "另一个");
}

TEST_F(ToastTest, WidthsAreMeasuredOnOneLineWithTheDefaultsForEmptyTextAndSize) {
    CGFloat none = DUVMessage::getWidthWithTextHeightFont(Value("无"), 20, 13);
    EXPECT_GT(none, 0);
    EXPECT_DOUBLE_EQ(DUVMessage::getWidthWithTextHeightFont(Value(), 20, 13), none);
    EXPECT_DOUBLE_EQ(DUVMessage::getWidthWithTextHeightFont(Value(""), 20, 0), none);
    CGFloat wide = DUVMessage::getWidthWithTextHeightFont(Value("一二三四五六七八九十一二三四五六七八九十"), 20, 16);
    EXPECT_GT(wide, 10 * none);  // one line, however long
}

namespace {

// Held in landscape on both phones, a page placed as wide as the screen and
// laid out after its toast was shown: moved into the column between the
// notch's strips, under a navigation bar and over a tab bar (as the user
// centre lays out its pages).
class ToastInLandscapeTest : public ChannelViewTest, public ::testing::WithParamInterface<landscape_test::Profile> {};

TEST_P(ToastInLandscapeTest, StaysCentredOnItsPageWhenThePageIsLaidOutAfterwards) {
    landscape_test::holdInLandscape(GetParam());
    auto window = showWindow();
    const CGRect screen = UIScreen::mainScreen()->bounds();
    auto page = makeView<UIView>(screen);
    window->addSubview(page);
    DUVMessage::showMessageWithSuperView("账号异常", page);
    const UIEdgeInsets safe = window->safeAreaInsets();
    page->setFrame(CGRectMake(safe.left, 44, screen.size.width - safe.left - safe.right, screen.size.height - 44 - 49));
    UIUpdateCycle::runPass();
    ASSERT_EQ(page->subviews().size(), 1u);
    const CGRect toast = landscape_test::onScreen(page->subviews()[0]), on = landscape_test::onScreen(page);
    EXPECT_NEAR(CGRectGetMidX(toast), CGRectGetMidX(on), 0.5) << landscape_test::rectText(toast);
    EXPECT_NEAR(CGRectGetMinY(toast) - CGRectGetMinY(on), (on.size.height - toast.size.height) / 3 * 2, 0.5)
        << landscape_test::rectText(toast);
}

INSTANTIATE_TEST_SUITE_P(Phones, ToastInLandscapeTest, ::testing::ValuesIn(landscape_test::kProfiles),
                         [](const auto& info) { return landscape_test::nameOf(info.param); });

}  // namespace
