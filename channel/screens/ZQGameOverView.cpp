/*
 * Draws a dim cover with a white card that holds a title and a wrapped message. initWithFrame sets
 * the view's own frame first and then calls _initUI, which lays everything out once from the
 * resulting bounds; later size changes are left to the autoresizing masks.
 */
#include "channel/screens/ZQGameOverView.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"

const char* const ZQGameOverView::kTitle = "防沉迷提示";
const char* const ZQGameOverView::kMessage = "根据国家规定，未成年玩家每日在线时间受限。您今天的游戏时间已经到达上限。";

void ZQGameOverView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    _initUI();
}

void ZQGameOverView::_initUI() {
    setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.2));
    setAutoresizingMask(UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));

    card_ = makeView<UIView>(CGRectMake(0, 0, kCardSide, kCardSide));
    // The centre is taken from the bounds, so the frame must be set before this runs: 844 by 390
    // puts it at (422, 195).
    card_->setCenter(CGPointMake(bounds().size.width / 2, bounds().size.height / 2));
    card_->setBackgroundColor(UIColor::whiteColor());
    card_->layer()->setCornerRadius(8);
    card_->setClipsToBounds(true);
    // Equal margins on every side keep it centred as the cover is resized.
    card_->setAutoresizingMask(
        UIViewAutoresizing(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                           UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin));
    addSubview(card_);

    title_ = makeView<UILabel>();
    title_->setText(Value(kTitle));
    title_->setFont(UIFont::systemFontOfSize(18));
    title_->setTextColor(UIColor::blackColor());
    title_->sizeToFit();
    CGRect titleFrame = title_->frame();
    // The width read here comes from sizeToFit, which needs the text and font set before it; a
    // title 90 points wide starts at 150 - 45 = 105.
    titleFrame.origin = CGPointMake(kCardSide / 2 - titleFrame.size.width / 2, 15);
    title_->setFrame(titleFrame);
    card_->addSubview(title_);

    message_ = makeView<UILabel>(CGRectMake(25, 100, 250, 100));
    // Zero lifts the line limit, so the text wraps within the 250 points.
    message_->setNumberOfLines(0);
    message_->setTextAlignment(NSTextAlignmentCenter);
    message_->setFont(UIFont::systemFontOfSize(16));
    message_->setTextColor(UIColor::redColor());
    message_->setText(Value(kMessage));
    card_->addSubview(message_);
}

RT_REGISTER(ZQGameOverView, RT_OP("_initUI", &ZQGameOverView::_initUI));
RT_CLASS_DEFINED(ZQGameOverView)
