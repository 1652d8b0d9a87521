/*
 * Builds the refresh kit's resource bundle on disk from data compiled into the program.
 * writeRefreshBundle makes the folder, draws the arrow picture into it, then writes one strings
 * table per language, each in its own .lproj folder. The four steps are joined with &&, so the
 * first that reports false stops the rest, and what was written before it stays on disk. A folder
 * that cannot be created shows up as a std::filesystem exception, not as false.
 */
#include "uikit/resources/RefreshResources.h"

#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

namespace {

// Key and text of each line; the tables are constant data with nothing to destroy.
using Entry = std::pair<std::string_view, std::string_view>;

// A shaft down the middle ending in a wide head at the bottom.
bool writeArrow(const std::filesystem::path& file) {
    // Sizes are in pixels because the picture is drawn at scale 1: 30 x 80 is 15 x 40 points for
    // an @2x file.
    const CGFloat w = 30, h = 80;
    return UIGraphicsWritePNGFile(file.string(), CGSizeMake(w, h), 1, [&](const CGContextRef& c) {
        CGContextSetRGBFillColor(c, 0, 0, 0, 1);
        // The shaft covers x 12.5 to 17.5 and y 2 to 60, while the head starts at y 50. The ten
        // rows of overlap hide the shaft's square end inside the head and leave no seam.
        CGContextFillRect(c, CGRectMake(w / 2 - 2.5, 2, 5, h - 22));
        CGContextMoveToPoint(c, 1, h - 30);
        CGContextAddLineToPoint(c, w - 1, h - 30);
        CGContextAddLineToPoint(c, w / 2, h - 1);
        CGContextClosePath(c);
        CGContextFillPath(c);
    });
}

// Writes one "key" = "text"; line per entry. Nothing is escaped, so a key or text must not contain
// a double quote or a backslash.
bool writeTable(const std::filesystem::path& folder, std::span<const Entry> table) {
    std::filesystem::create_directories(folder);
    // Truncating replaces an earlier table instead of adding to it, and binary mode keeps each
    // line end a single byte on every platform.
    std::ofstream out(folder / "Localizable.strings", std::ios::binary | std::ios::trunc);
    for (const auto& [key, text] : table) out << '"' << key << "\" = \"" << text << "\";\n";
    // Stream failure is sticky, so a file that did not open is still reported here after the loop.
    return bool(out);
}

// The three arrays repeat the same thirteen keys, and nothing checks that they agree: a key added
// here must be added to the other two by hand.
constexpr Entry kEnglish[] = {
    {"ZQRefreshHeaderIdleText", "Pull down to reload"},
    {"ZQRefreshHeaderPullingText", "Let go to reload"},
    {"ZQRefreshHeaderRefreshingText", "Reloading..."},
    {"ZQRefreshAutoFooterIdleText", "Tap or pull up for more"},
    {"ZQRefreshAutoFooterRefreshingText", "Fetching more..."},
    {"ZQRefreshAutoFooterNoMoreDataText", "That is everything"},
    {"ZQRefreshBackFooterIdleText", "Pull up for more"},
    {"ZQRefreshBackFooterPullingText", "Let go for more"},
    {"ZQRefreshBackFooterRefreshingText", "Fetching more..."},
    {"ZQRefreshBackFooterNoMoreDataText", "That is everything"},
    {"ZQRefreshHeaderLastTimeText", "Updated: "},
    {"ZQRefreshHeaderDateTodayText", "today"},
    {"ZQRefreshHeaderNoneLastDateText", "never"},
};

constexpr Entry kSimplified[] = {
    {"ZQRefreshHeaderIdleText", "向下拉即可刷新"},      {"ZQRefreshHeaderPullingText", "放手即可刷新"},
    {"ZQRefreshHeaderRefreshingText", "刷新中..."},     {"ZQRefreshAutoFooterIdleText", "轻点或上拉获取更多"},
    {"ZQRefreshAutoFooterRefreshingText", "获取中..."}, {"ZQRefreshAutoFooterNoMoreDataText", "全部内容都在这里了"},
    {"ZQRefreshBackFooterIdleText", "向上拉获取更多"},  {"ZQRefreshBackFooterPullingText", "放手获取更多"},
    {"ZQRefreshBackFooterRefreshingText", "获取中..."}, {"ZQRefreshBackFooterNoMoreDataText", "全部内容都在这里了"},
    {"ZQRefreshHeaderLastTimeText", "上次刷新："},      {"ZQRefreshHeaderDateTodayText", "今日"},
    {"ZQRefreshHeaderNoneLastDateText", "从未"},
};

constexpr Entry kTraditional[] = {
    {"ZQRefreshHeaderIdleText", "向下拉即可重新整理"},  {"ZQRefreshHeaderPullingText", "放手即可重新整理"},
    {"ZQRefreshHeaderRefreshingText", "重新整理中..."}, {"ZQRefreshAutoFooterIdleText", "輕點或上拉取得更多"},
    {"ZQRefreshAutoFooterRefreshingText", "取得中..."}, {"ZQRefreshAutoFooterNoMoreDataText", "全部內容都在這裡了"},
    {"ZQRefreshBackFooterIdleText", "向上拉取得更多"},  {"ZQRefreshBackFooterPullingText", "放手取得更多"},
    {"ZQRefreshBackFooterRefreshingText", "取得中..."}, {"ZQRefreshBackFooterNoMoreDataText", "全部內容都在這裡了"},
    {"ZQRefreshHeaderLastTimeText", "上次整理："},      {"ZQRefreshHeaderDateTodayText", "今日"},
    {"ZQRefreshHeaderNoneLastDateText", "從未"},
};

}  // namespace

namespace RefreshResources {

bool writeRefreshBundle(const std::filesystem::path& bundle) {
    // Must come first, since writeArrow creates no folder of its own. A folder that already exists
    // is no error.
    std::filesystem::create_directories(bundle);
    return writeArrow(bundle / "arrow@2x.png") && writeTable(bundle / "en.lproj", kEnglish) &&
           writeTable(bundle / "zh-Hans.lproj", kSimplified) && writeTable(bundle / "zh-Hant.lproj", kTraditional);
}

}  // namespace RefreshResources
