// The images of the login card: its orange button, the agreement check box,
// the password eye, the box app's icon and the notice's header band.
#include "channel/screens/resources/ScreenImages.h"

namespace ScreenImages {
namespace {

// The radius is half the height of 42, so both ends are full half circles.
void loginButton(const CGContextRef& c) { fillRoundedRect(c, CGRectMake(0, 0, 260, 42), 21, kOrange); }

void checkBox(const CGContextRef& c, bool ticked) {
    if (ticked) {
        fillRoundedRect(c, CGRectMake(1, 1, 16, 16), 4, kOrange);
        setStroke(c, kWhite, 2);
        // One path through three points, so the tick's corner gets the round join.
        CGContextMoveToPoint(c, 4.5, 9);
        CGContextAddLineToPoint(c, 7.5, 12.5);
        CGContextAddLineToPoint(c, 13.5, 5.5);
        CGContextStrokePath(c);
        return;
    }
    setStroke(c, kGrey, 1.5);
    // The stroke lies half on each side of its path: inset by 1.5 and 1.5 wide, it covers 0.75 to
    // 17.25 and stays inside the 18-point image.
    addRoundedRect(c, CGRectMake(1.5, 1.5, 15, 15), 4);
    CGContextStrokePath(c);
}

void loginEye(const CGContextRef& c, bool open) {
    setStroke(c, kGrey, 1.8);
    CGContextMoveToPoint(c, 3, 12);
    // The curve only goes halfway to its control point: from y 12 with the control at 0, the lid
    // peaks at y 6. The lower lid mirrors it down to 18.
    CGContextAddQuadCurveToPoint(c, 14, 0, 25, 12);
    if (open) {
        CGContextAddQuadCurveToPoint(c, 14, 24, 3, 12);
        // Stroking also empties the path, so the pupil, centred at (14, 12), is filled on its own.
        CGContextStrokePath(c);
        setFill(c, kGrey);
        CGContextFillEllipseInRect(c, CGRectMake(10, 8, 8, 8));
        return;
    }
    CGContextStrokePath(c);
    // Each row is a start and an end point, moved down by 6 when drawn: the middle one runs from
    // (14, 12) to (14, 8).
    const CGFloat lashes[][4] = {{7, 8, 5, 4}, {14, 6, 14, 2}, {21, 8, 23, 4}};
    for (const auto& l : lashes) {
        CGContextMoveToPoint(c, l[0], l[1] + 6);
        CGContextAddLineToPoint(c, l[2], l[3] + 6);
    }
    CGContextStrokePath(c);
}

// A rounded orange square holding a white box with its lid.
void boxIcon(const CGContextRef& c) {
    fillRoundedRect(c, CGRectMake(0, 0, 64, 64), 14, kOrange);
    fillRoundedRect(c, CGRectMake(14, 26, 36, 24), 3, kWhite);
    // The lid reaches 3 points past the box on each side and overlaps it by one point, from y 26
    // to 27, leaving no gap.
    fillRoundedRect(c, CGRectMake(11, 17, 42, 10), 3, kWhite);
    setFill(c, kOrange);
    // Drawn last, over both white parts, from the lid's top at 17 to the box's bottom at 50.
    CGContextFillRect(c, CGRectMake(29, 17, 6, 33));
}

// An orange band with rounded top corners and light rings.
void noticeTop(const CGContextRef& c) {
    const CGFloat w = 400, h = 56, r = 8;
    setFill(c, kOrange);
    // Starting and ending at the bottom corners keeps those square; only the top two are rounded.
    CGContextMoveToPoint(c, 0, h);
    CGContextAddLineToPoint(c, 0, r);
    CGContextAddArcToPoint(c, 0, 0, r, 0, r);
    CGContextAddArcToPoint(c, w, 0, w, r, r);
    CGContextAddLineToPoint(c, w, h);
    CGContextClosePath(c);
    CGContextFillPath(c);
    setStroke(c, {1, 1, 1, 0.25}, 3);
    CGContextStrokeEllipseInRect(c, CGRectMake(20, 8, 40, 40));
    // This ring starts at y -10, so the image's top edge cuts it off.
    CGContextStrokeEllipseInRect(c, CGRectMake(330, -10, 60, 60));
}

}  // namespace

std::vector<ScreenImage> loginImages() {
    return {
        {"zq_login_btn", CGSizeMake(260, 42), loginButton},
        {"zq_login_check_off", CGSizeMake(18, 18), [](const CGContextRef& c) { checkBox(c, false); }},
        {"zq_login_check_on", CGSizeMake(18, 18), [](const CGContextRef& c) { checkBox(c, true); }},
        {"zq_login_eye_closed", CGSizeMake(28, 24), [](const CGContextRef& c) { loginEye(c, false); }},
        {"zq_login_eye_open", CGSizeMake(28, 24), [](const CGContextRef& c) { loginEye(c, true); }},
        {"zq_login_box", CGSizeMake(64, 64), boxIcon},
        {"zq_notice_top", CGSizeMake(400, 56), noticeTop},
    };
}

}  // namespace ScreenImages
