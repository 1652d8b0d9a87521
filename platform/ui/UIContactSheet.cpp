/*
 * Keeps captioned pictures in the order they were added and works the grid out afresh from their
 * sizes whenever a position is asked for. Picture heights give row heights, row heights give row
 * tops, and render draws at the same tileImageRect that callers read, so the two agree. Pictures
 * are only appended and a later row lies below the earlier ones, so adding one never moves those
 * already placed.
 */
#include "platform/ui/UIContactSheet.h"

#include <algorithm>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/ViewRendering.h"

namespace {

constexpr CGFloat kMargin = 16;
constexpr CGFloat kCaptionHeight = 22;

}  // namespace

// Both arguments are raised to a minimum, since columns_ is a divisor in the grid arithmetic and
// tileWidth_ scales the pictures.
UIContactSheet::UIContactSheet(int columns, CGFloat tileWidth)
    : columns_(std::max(1, columns)), tileWidth_(std::max<CGFloat>(16, tileWidth)) {}

void UIContactSheet::addImage(const std::string& caption, const std::shared_ptr<UIImage>& image) {
    tiles_.push_back({caption, image});
}

void UIContactSheet::addView(const std::string& caption, UIView& view, CGFloat scale) {
    addImage(caption, renderViewImage(view, scale));
}

void UIContactSheet::addScreen(const std::string& caption, CGFloat scale) {
    addImage(caption, renderScreenImage(scale));
}

// A 40 by 20 image on a 200 wide tile is 100 high. A missing image, or one without width, gets
// half the tile width, which also avoids a division by zero.
CGFloat UIContactSheet::tileHeight(size_t index) const {
    const auto& image = tiles_[index].image;
    if (!image || image->size().width <= 0) return tileWidth_ / 2;
    return tileWidth_ * image->size().height / image->size().width;
}

CGFloat UIContactSheet::rowHeight(size_t row) const {
    CGFloat h = 0;
    for (size_t i = row * columns_; i < std::min(tiles_.size(), (row + 1) * columns_); ++i)
        h = std::max(h, tileHeight(i));
    return h + kCaptionHeight;
}

// Passing the number of rows gives the height of the whole sheet, bottom margin included;
// sheetSize relies on this.
CGFloat UIContactSheet::rowTop(size_t row) const {
    CGFloat y = kMargin;
    for (size_t r = 0; r < row; ++r) y += rowHeight(r) + kMargin;
    return y;
}

CGRect UIContactSheet::tileImageRect(size_t index) const {
    const size_t row = index / columns_, column = index % columns_;
    return CGRectMake(kMargin + column * (tileWidth_ + kMargin), rowTop(row), tileWidth_, tileHeight(index));
}

CGSize UIContactSheet::sheetSize() const {
    // Rounds up so that a part-filled last row counts: 5 tiles in 2 columns give 6 / 2 = 3 rows.
    const size_t rows = (tiles_.size() + columns_ - 1) / columns_;
    const size_t columns = std::min<size_t>(tiles_.size(), columns_);
    return CGSizeMake(kMargin + columns * (tileWidth_ + kMargin), rowTop(rows));
}

CGContextRef UIContactSheet::render() const {
    if (tiles_.empty()) return nullptr;
    const CGSize size = sheetSize();
    auto context = CGContext::createImageContext(size, true, 1);
    if (!context) return nullptr;
    CGContextSetGrayFillColor(context, 0.2, 1);
    CGContextFillRect(context, CGRectMake(0, 0, size.width, size.height));
    // drawInRect and the caption drawing take no context argument, so they need this one to be
    // current until the matching pop.
    UIGraphicsPushContext(context);
    const Value captionStyle = D({{NSFontAttributeName, Value(UIFont::systemFontOfSize(12))},
                                  {NSForegroundColorAttributeName, Value(UIColor::whiteColor())}});
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const CGRect r = tileImageRect(i);
        if (tiles_[i].image) {
            tiles_[i].image->drawInRect(r);
        } else {
            CGContextSetRGBFillColor(context, 0.6, 0, 0, 1);  // a picture that could not be taken
            CGContextFillRect(context, r);
        }
        NSStringDrawInRectWithAttributes(tiles_[i].caption,
                                         CGRectMake(r.origin.x, CGRectGetMaxY(r) + 4, r.size.width, kCaptionHeight - 4),
                                         captionStyle);
    }
    UIGraphicsPopContext();
    return context;
}

bool UIContactSheet::writePNG(const std::string& path) const {
    auto context = render();
    return context && context->writePNG(path);
}
