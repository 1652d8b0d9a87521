// UIContactSheet: several pictures (views, the whole screen, images) laid
// out in a grid with a caption under each, written as one PNG for a person
// to review. Other libraries' tests add the screens they drive and write the
// sheet into their build folder.
//
// Pictures are taken when added (renderViewImage / renderScreenImage at the
// given scale) and drawn scaled to the tile width, keeping their aspect. The
// sheet is drawn at scale 1 on a dark grey ground; tileImageRect tells where
// a picture landed, so tests can check colours at points.
//
// Main thread only (it renders views).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGContext.h"

class UIView;
class UIImage;

class UIContactSheet {
public:
    explicit UIContactSheet(int columns = 4, CGFloat tileWidth = 240);

    void addImage(const std::string& caption, const std::shared_ptr<UIImage>& image);
    // The view in its own bounds, as it looks now.
    void addView(const std::string& caption, UIView& view, CGFloat scale = 2);
    // Every shown window by level.
    void addScreen(const std::string& caption, CGFloat scale = 2);

    size_t count() const { return tiles_.size(); }
    // Where picture `index` is drawn on the sheet (points).
    CGRect tileImageRect(size_t index) const;
    CGSize sheetSize() const;

    CGContextRef render() const;
    // False when the file cannot be written (or the sheet is empty).
    bool writePNG(const std::string& path) const;

private:
    struct Tile {
        std::string caption;
        std::shared_ptr<UIImage> image;
    };
    CGFloat tileHeight(size_t index) const;
    CGFloat rowTop(size_t row) const;
    CGFloat rowHeight(size_t row) const;

    int columns_;
    CGFloat tileWidth_;
    std::vector<Tile> tiles_;
};
