// ScreenImages: the images the channel screens take from the SDK bundle by
// name, drawn by our own code at build time (GenerateResources.cpp writes
// them). Each group of screens lists its images in a file of its own (a
// function returning its list, added to ScreenImages::all); the colours
// below and ImageDrawing's helpers keep the screens' look consistent: the
// channel's orange, rounded cards and buttons, centred text.
//
// Build-time program code only; one thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "channel/screens/resources/ImageDrawing.h"
#include "platform/graphics/CGContext.h"

struct ScreenImage {
    std::string name;  // as the screens ask for it, with or without ".png"
    CGSize points;
    std::function<void(const CGContextRef&)> draw;
};

namespace ScreenImages {
std::vector<ScreenImage> loginImages();  // LoginImages.cpp: the login card, its panes and the notice
std::vector<ScreenImage> payImages();    // PayImages.cpp: the pay screens, the coupon list, the coin page

// The groups (one file each).
std::vector<ScreenImage> baseImages();     // BaseImages.cpp: the update view's art
std::vector<ScreenImage> accountImages();  // AccountImages.cpp: helper button, sub-accounts, account forms

// Every group's images, in order; a name given twice is an error of the list.
std::vector<ScreenImage> all();
// Writes every image into `folder` (made when missing); false, with the
// reason on standard error, when a name repeats or a file cannot be written.
bool writeAll(const std::string& folder);

// --- drawing helpers (ImageDrawing's) ----------------------------------------------
using ImageDrawing::addRoundedRect;
using ImageDrawing::drawCentredText;
using ImageDrawing::fillRoundedRect;
using ImageDrawing::RGBA;
using ImageDrawing::setFill;
using ImageDrawing::setStroke;

inline constexpr RGBA kOrange{0xFF / 255.0, 0x7A / 255.0, 0x1A / 255.0};
inline constexpr RGBA kBlue{0x2F / 255.0, 0x80 / 255.0, 0xED / 255.0};
inline constexpr RGBA kWhite{1, 1, 1};
inline constexpr RGBA kGrey{0x99 / 255.0, 0x99 / 255.0, 0x99 / 255.0};

}  // namespace ScreenImages
