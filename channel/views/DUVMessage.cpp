/*
 * Puts a label in a box, measures the text first to choose between one line and wrapping, and
 * sizes the box from the fitted label afterwards. The fade starts within the same call, and the
 * animation blocks hold the box until the completion takes it out of the host view. No list of
 * toasts is kept, so one call knows nothing of another.
 */
#include "channel/views/DUVMessage.h"

#include <limits>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"
#include "uikit/widgets/DUVWindowManager.h"

namespace {
constexpr CGFloat kFontSize = 16;
constexpr CGFloat kMargin = 10;
}  // namespace

void DUVMessage::showMessageWithSuperView(const Value& message, const std::shared_ptr<UIView>& view) {
    if (!message.isString() || !view) return;
    // The 1 × 1 frame is only a start; the real one needs the label's fitted size and is set
    // further down.
    auto box = makeView<UIView>(CGRectMake(1, 1, 1, 1));
    box->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0, 0, 0, 1));
    box->setAlpha(1.0);
    box->layer()->setCornerRadius(5.0);
    box->layer()->setMasksToBounds(true);
    view->addSubview(box);

    auto label = makeView<UILabel>();
    auto font = UIFont::boldSystemFontOfSize(kFontSize);
    CGFloat width = getWidthWithTextHeightFont(message, font->lineHeight(), kFontSize);
    // The 40 points are the box's two margins of 10 and 10 more on either side of the box. In a
    // view 300 wide the text gets at most 260 and the box 280.
    CGFloat widest = view->frame().size.width - 40;
    CGRect frame = CGRectMake(kMargin, kMargin, width, 0);
    if (width > widest) {
        frame.size.width = widest;
        // Zero lifts the line limit, so sizeToFit can grow the label downwards within the width
        // just set.
        label->setNumberOfLines(0);
    }
    label->setFrame(frame);
    label->setText(message);
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(font);
    // Has to follow the text, font, line count and frame, since the fitted size comes from them;
    // the box below is built on the result.
    label->sizeToFit();
    box->addSubview(label);

    CGSize viewSize = view->frame().size;
    CGSize labelSize = label->frame().size;
    // For a label of 80 × 20 in a view of 300 × 600 the box is 100 × 40, at x = (300 - 80 - 20) *
    // 0.5 = 100 and y = (600 - 20 - 20) / 3 * 2, about 373.
    box->setFrame(CGRectMake((viewSize.width - labelSize.width - 2 * kMargin) * 0.5,
                             ((viewSize.height - labelSize.height - 2 * kMargin) / 3) * 2,
                             labelSize.width + 2 * kMargin, labelSize.height + 2 * kMargin));
    // Placed in the view's frame of the moment; the margins follow the view
    // when it is laid out afterwards (moved into a column, resized), so the
    // toast stays centred at two thirds of the free height.
    box->setAutoresizingMask(
        static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                        UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin));
    // The completion ignores its finished flag, so the box is removed even when the animation is
    // cut short.
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        2.0, 0.3, UIViewAnimationOptionAllowUserInteraction, [box] { box->setAlpha(0.0); },
        [box](bool) { box->removeFromSuperview(); });
}

void DUVMessage::showMessage(const Value& message) { showMessageWithSuperView(message, DUVWindowManager::topWindow()); }

CGFloat DUVMessage::getWidthWithTextHeightFont(const Value& text, CGFloat height, CGFloat fontSize) {
    std::string measured = text.isString() && !text.str().empty() ? std::string(text.str()) : "无";
    auto font = UIFont::systemFontOfSize(fontSize > 0 ? fontSize : 13.0);
    Value attributes = Value::dictionary({{NSFontAttributeName, Value(font)}});
    // The unlimited width keeps the text from wrapping, so the result is the room it wants, which
    // showMessageWithSuperView compares with the room there is.
    CGRect r = NSStringBoundingRectWithSize(measured, CGSize{std::numeric_limits<CGFloat>::max(), height},
                                            NSStringDrawingUsesLineFragmentOrigin, attributes);
    return r.size.width;
}
