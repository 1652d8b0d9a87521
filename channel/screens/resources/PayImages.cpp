// The images of the pay screens: the title icon, one round badge per pay
// way (platform coins, vouchers, Ambrepay, WeChat, wallet, star coins), the
// rows' radio marks and the platform-coin page's pay-way marks.
#include <cmath>

#include "channel/screens/resources/ScreenImages.h"

namespace ScreenImages {
namespace {

constexpr RGBA kPurple{0x61 / 255.0, 0x37 / 255.0, 0xE7 / 255.0};
constexpr RGBA kGreen{0x1A / 255.0, 0xAD / 255.0, 0x19 / 255.0};
constexpr RGBA kGold{0xF5 / 255.0, 0xA6 / 255.0, 0x23 / 255.0};
constexpr RGBA kTeal{0x13 / 255.0, 0xA8 / 255.0, 0x9E / 255.0};
constexpr RGBA kLightGrey{0xDC / 255.0, 0xDC / 255.0, 0xDC / 255.0};

// A disc of the colour with a short white label in its middle.
std::function<void(const CGContextRef&)> badge(RGBA colour, std::string label) {
    return [colour, label](const CGContextRef& c) {
        setFill(c, colour);
        CGContextFillEllipseInRect(c, CGRectMake(1, 1, 26, 26));
        drawCentredText(c, label, CGRectMake(1, 1, 26, 26), 12, kWhite, true);
    };
}

// A five-pointed star in a gold disc.
void star(const CGContextRef& c) {
    setFill(c, kGold);
    CGContextFillEllipseInRect(c, CGRectMake(1, 1, 26, 26));
    setFill(c, kWhite);
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double radius = i % 2 == 0 ? 9 : 4;
        const CGFloat x = 14 + radius * std::cos(angle), y = 14 + radius * std::sin(angle);
        if (i == 0) CGContextMoveToPoint(c, x, y);
        else CGContextAddLineToPoint(c, x, y);
    }
    CGContextClosePath(c);
    CGContextFillPath(c);
}

// The pay screen's title icon: a purple card with a stripe.
void titleIcon(const CGContextRef& c) {
    fillRoundedRect(c, CGRectMake(1, 4, 22, 16), 3, kPurple);
    setFill(c, kWhite);
    CGContextFillRect(c, CGRectMake(1, 8, 22, 3));
    CGContextFillRect(c, CGRectMake(4, 14, 7, 2));
}

// A radio mark: a ring, filled with a dot when chosen.
std::function<void(const CGContextRef&)> radio(bool chosen) {
    return [chosen](const CGContextRef& c) {
        setStroke(c, chosen ? kPurple : kLightGrey, 1.5);
        CGContextStrokeEllipseInRect(c, CGRectMake(1.5, 1.5, 17, 17));
        if (!chosen) return;
        setFill(c, kPurple);
        CGContextFillEllipseInRect(c, CGRectMake(5, 5, 10, 10));
    };
}

}  // namespace

std::vector<ScreenImage> payImages() {
    return {
        {"quo_pay_titleIcon", {24, 24}, titleIcon},
        {"quo_pay_ptbIcon.png", {28, 28}, badge(kOrange, "币")},
        {"quo_pay_djqIcon.png", {28, 28}, badge(kPurple, "券")},
        {"quo_pay_ambrepayIcon.png", {28, 28}, badge(kBlue, "A")},
        {"quo_pay_wxIcon.png", {28, 28}, badge(kGreen, "微")},
        {"quo_pay_walletIcon.png", {28, 28}, badge(kTeal, "包")},
        {"zq_tabbar_xin.png", {28, 28}, star},
        {"quo_pay_btnSelectedBg.png", {20, 20}, radio(true)},
        {"quo_pay_btnNormalBg.png", {20, 20}, radio(false)},
    };
}

}  // namespace ScreenImages
