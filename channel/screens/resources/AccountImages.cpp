// The images of the helper button, the sub-account choice and the account
// forms: the button's three faces (docked right, docked left, dragged), the
// head-image placeholder, and the forms' close, eye and add glyphs.
#include <cmath>

#include "channel/screens/resources/ScreenImages.h"

namespace ScreenImages {
namespace {

constexpr CGFloat kTab = 30;  // the visible half of the docked helper button

// The helper's glyph: a white ring with a small dot, centred at (cx, cy).
void helperGlyph(const CGContextRef& c, CGFloat cx, CGFloat cy) {
    setStroke(c, kWhite, 3);
    CGContextAddArc(c, cx, cy, 9, 0, 2 * M_PI, false);
    CGContextStrokePath(c);
    setFill(c, kWhite);
    CGContextFillEllipseInRect(c, CGRectMake(cx - 3, cy - 3, 6, 6));
}

// Docked at the right edge: a half disc whose flat side lies on the edge.
void helperRight(const CGContextRef& c) {
    setFill(c, kOrange);
    CGContextMoveToPoint(c, kTab, 0);
    CGContextAddArc(c, kTab, kTab, kTab, -M_PI / 2, M_PI / 2, true);
    CGContextClosePath(c);
    CGContextFillPath(c);
    helperGlyph(c, kTab - 12, kTab);
}

// Docked at the left edge: the mirror image.
void helperLeft(const CGContextRef& c) {
    setFill(c, kOrange);
    CGContextMoveToPoint(c, 0, 0);
    CGContextAddArc(c, 0, kTab, kTab, -M_PI / 2, M_PI / 2, false);
    CGContextClosePath(c);
    CGContextFillPath(c);
    helperGlyph(c, 12, kTab);
}

// While dragged: the whole disc.
void helperCentre(const CGContextRef& c) {
    setFill(c, kOrange);
    CGContextFillEllipseInRect(c, CGRectMake(0, 0, 2 * kTab, 2 * kTab));
    helperGlyph(c, kTab, kTab);
}

// A grey head and shoulders on a light disc.
void noPicture(const CGContextRef& c) {
    setFill(c, {0.92, 0.92, 0.92});
    CGContextFillEllipseInRect(c, CGRectMake(0, 0, 60, 60));
    setFill(c, kGrey);
    CGContextFillEllipseInRect(c, CGRectMake(21, 12, 18, 18));
    CGContextMoveToPoint(c, 12, 50);
    CGContextAddArc(c, 30, 50, 18, M_PI, 0, false);
    CGContextClosePath(c);
    CGContextFillPath(c);
}

void closeGlyph(const CGContextRef& c) {
    setStroke(c, kGrey, 2);
    CGContextMoveToPoint(c, 5, 5);
    CGContextAddLineToPoint(c, 19, 19);
    CGContextMoveToPoint(c, 19, 5);
    CGContextAddLineToPoint(c, 5, 19);
    CGContextStrokePath(c);
}

void eye(const CGContextRef& c, bool open) {
    setStroke(c, kGrey, 1.6);
    CGContextMoveToPoint(c, 2, 12);
    CGContextAddQuadCurveToPoint(c, 12, 2, 22, 12);
    CGContextAddQuadCurveToPoint(c, 12, 22, 2, 12);
    CGContextStrokePath(c);
    if (open) {
        setFill(c, kGrey);
        CGContextFillEllipseInRect(c, CGRectMake(9, 9, 6, 6));
    } else {
        CGContextMoveToPoint(c, 4, 20);
        CGContextAddLineToPoint(c, 20, 4);
        CGContextStrokePath(c);
    }
}

void addGlyph(const CGContextRef& c) {
    fillRoundedRect(c, CGRectMake(0, 0, 24, 24), 12, kOrange);
    setStroke(c, kWhite, 2.5);
    CGContextMoveToPoint(c, 12, 6);
    CGContextAddLineToPoint(c, 12, 18);
    CGContextMoveToPoint(c, 6, 12);
    CGContextAddLineToPoint(c, 18, 12);
    CGContextStrokePath(c);
}

}  // namespace

std::vector<ScreenImage> accountImages() {
    return {
        {"zq_suIcon_right.png", CGSizeMake(kTab, 2 * kTab), helperRight},
        {"zq_suIcon_left.png", CGSizeMake(kTab, 2 * kTab), helperLeft},
        {"zq_suIcon_center.png", CGSizeMake(2 * kTab, 2 * kTab), helperCentre},
        {"zq_noPic.png", CGSizeMake(60, 60), noPicture},
        {"zq_su_close.png", CGSizeMake(24, 24), closeGlyph},
        {"zq_su_eye_open.png", CGSizeMake(24, 24), [](const CGContextRef& c) { eye(c, true); }},
        {"zq_su_eye_close.png", CGSizeMake(24, 24), [](const CGContextRef& c) { eye(c, false); }},
        {"zq_su_add.png", CGSizeMake(24, 24), addGlyph},
    };
}

}  // namespace ScreenImages
