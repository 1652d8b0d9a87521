// A table screen scrolled through, frame by frame, in a window of the phone's
// screen (the device profile's size and scale) through our view tree (a table
// view of reused cells, constraints in each cell, text drawn in drawRect,
// layers composited), against the same frames drawn straight with cairo and
// pango in the same run: for each table size, both sides draw the same frames
// of the same rows. Every frame lays out and draws every row in view again,
// as the direct drawing must. The ratio is our throughput over the direct
// drawing's (higher is better; 1 means as fast).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/foundation/TemporaryDevice.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIConstraintLayoutEngine.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewRendering.h"

namespace {

constexpr int kRowCounts[] = {50, 100, 400};
constexpr double kRowHeight = 44, kTextSize = 17, kInset = 15, kAccessory = 20;
constexpr double kMargin = UITableViewCell::kMargin, kHairline = 0.5;
constexpr double kBackground = 0.95, kSeparator = 0.78;
const char* const kCellIdentifier = "row";

std::string rowTitle(int i) { return "Row " + std::to_string(i + 1) + " 条目 " + std::to_string(i + 1); }

// The frames of one pass: from the top to the bottom of the content in steps
// of a quarter screen, the last frame at the bottom.
std::vector<double> scrollOffsets(int rows, double screenHeight) {
    const double last = std::max(0.0, rows * kRowHeight - screenHeight);
    std::vector<double> offsets;
    for (double y = 0; y < last; y += screenHeight / 4) offsets.push_back(y);
    offsets.push_back(last);
    return offsets;
}

// The cell's title: its intrinsic size is the text's, drawn in drawRect.
class BenchTitleView : public UIView {
    RT_CLASS(BenchTitleView, UIView)
public:
    void setText(std::string text) {
        text_ = std::move(text);
        size_ = NSStringSizeWithAttributes(text_, attributes());
        invalidateIntrinsicContentSize();
        setNeedsDisplay();
    }
    CGSize intrinsicContentSize() const override { return size_; }
    void drawRect(CGRect) override { NSStringDrawAtPointWithAttributes(text_, CGPointMake(0, 0), attributes()); }

private:
    static const Value& attributes() {
        static const Value a = D({{NSFontAttributeName, Value(UIFont::systemFontOfSize(kTextSize))},
                                  {NSForegroundColorAttributeName, Value(UIColor::blackColor())}});
        return a;
    }
    std::string text_;
    CGSize size_{};
};

// A row: the title and a square accessory placed by constraints in the
// content view; the table adds the separator.
class BenchCell : public UITableViewCell {
    RT_CLASS(BenchCell, UITableViewCell)
public:
    void initWithStyleReuseIdentifier(UITableViewCellStyle style, const Value& reuseIdentifier) override {
        UITableViewCell::initWithStyleReuseIdentifier(style, reuseIdentifier);
        setBackgroundColor(UIColor::whiteColor());
        title_ = makeView<BenchTitleView>();
        title_->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto accessory = makeView<UIView>();
        accessory->setTranslatesAutoresizingMaskIntoConstraints(false);
        accessory->setBackgroundColor(UIColor::orangeColor());
        auto content = contentView();
        content->addSubview(title_);
        content->addSubview(accessory);
        using C = NSLayoutConstraint;
        const Value views = D({{"t", Value(title_)}, {"a", Value(accessory)}});
        const Value metrics = D({{"inset", kInset}, {"size", kAccessory}});
        content->addConstraints(C::constraintsWithVisualFormatOptionsMetricsViews(
            "H:|-inset-[t]-(>=8)-[a(size)]-inset-|", 0, metrics, views));
        content->addConstraints(C::constraintsWithVisualFormatOptionsMetricsViews("V:[a(size)]", 0, metrics, views));
        for (auto& v : {std::static_pointer_cast<UIView>(title_), accessory})
            content->addConstraint(C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
                v, NSLayoutAttributeCenterY, NSLayoutRelationEqual, content, NSLayoutAttributeCenterY, 1, 0));
    }
    const std::shared_ptr<BenchTitleView>& title() const { return title_; }

private:
    std::shared_ptr<BenchTitleView> title_;
};

class BenchRows : public UITableViewDataSource {
public:
    explicit BenchRows(int rows) : rows_(rows) {}
    int64_t tableViewNumberOfRowsInSection(UITableView&, int64_t) override { return rows_; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table,
                                                                    const NSIndexPathRef& path) override {
        auto cell = std::static_pointer_cast<BenchCell>(
            table.dequeueReusableCellWithIdentifierForIndexPath(kCellIdentifier, path));
        cell->title()->setText(rowTitle(int(path->row())));
        return cell;
    }

private:
    int rows_;
};

struct TableScreen {
    std::shared_ptr<BenchRows> rows;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITableView> table;

    explicit TableScreen(int count) : rows(std::make_shared<BenchRows>(count)) {
        const CGRect screen = UIScreen::mainScreen()->bounds();
        window = makeView<UIWindow>(screen);
        window->setBackgroundColor(UIColor::colorWithWhiteAlpha(kBackground, 1));
        table = makeView<UITableView>(screen);
        table->setBackgroundColor(UIColor::colorWithWhiteAlpha(kBackground, 1));
        table->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
        table->registerClassForCellReuseIdentifier(BenchCell::staticClass(), kCellIdentifier);
        table->setDataSource(rows);
        window->addSubview(table);
        window->setHidden(false);
    }
};

void oursTableView(benchmark::State& state, int rows) {
    TableScreen screen(rows);
    const CGFloat scale = UIScreen::mainScreen()->scale();
    const auto offsets = scrollOffsets(rows, UIScreen::mainScreen()->bounds().size.height);
    auto frame = [&](double y) {
        screen.table->setContentOffset(CGPointMake(0, y));
        // A new frame: every row in view laid out and drawn again.
        for (auto& cell : screen.table->visibleCells()) {
            cell->setNeedsLayout();
            std::static_pointer_cast<BenchCell>(cell)->title()->setNeedsDisplay();
        }
        return renderViewToContext(*screen.window, scale);
    };
    // The cells of a screen are made before timing, as the anchor's caches are warm.
    for (double y : offsets) frame(y);
    for (auto _ : state) {
        for (double y : offsets) {
            auto context = frame(y);
            if (!context) return state.SkipWithError("render failed");
            benchmark::DoNotOptimize(context->data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(offsets.size()));
}

void fill(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b) {
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// One frame: the rows that show at `offset`, each with its background, its
// title centred at the inset, its accessory and its separator.
void drawFrame(cairo_t* cr, const PangoFontDescription* font, int rows, double offset, CGSize screen) {
    fill(cr, 0, 0, screen.width, screen.height, kBackground, kBackground, kBackground);
    const int first = int(offset / kRowHeight);
    for (int i = first; i < rows && i * kRowHeight < offset + screen.height; ++i) {
        const double top = i * kRowHeight - offset;
        fill(cr, 0, top, screen.width, kRowHeight, 1, 1, 1);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        const std::string text = rowTitle(i);
        pango_layout_set_text(layout, text.data(), int(text.size()));
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, kInset, top + (kRowHeight - h) / 2);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        fill(cr, screen.width - kInset - kAccessory, top + (kRowHeight - kAccessory) / 2, kAccessory, kAccessory, 1,
             0.5, 0);
        fill(cr, kMargin, top + kRowHeight - kHairline, screen.width - kMargin, kHairline, kSeparator, kSeparator,
             kSeparator);
    }
}

void anchorCairo(benchmark::State& state, int rows) {
    const CGSize screen = UIScreen::mainScreen()->bounds().size;
    const double scale = UIScreen::mainScreen()->scale();
    const auto offsets = scrollOffsets(rows, screen.height);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kGraphicsFontFamily);
    pango_font_description_set_absolute_size(font, kTextSize * PANGO_SCALE);
    for (auto _ : state) {
        for (double y : offsets) {
            cairo_surface_t* surface =
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(screen.width * scale), int(screen.height * scale));
            cairo_t* cr = cairo_create(surface);
            cairo_scale(cr, scale, scale);
            drawFrame(cr, font, rows, y, screen);
            cairo_surface_flush(surface);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    }
    pango_font_description_free(font);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(offsets.size()));
}

}  // namespace

RT_REGISTER(BenchTitleView);
RT_REGISTER(BenchCell);

int main(int argc, char** argv) {
    TemporaryDevice device("com.bench.ui");
    UIConstraintLayoutEngine::installIfNone();
    UIApplication::sharedApplication();
    for (int rows : kRowCounts) {
        const std::string n = std::to_string(rows);
        auto [ours, anchor] = bench::compare(
            "ui_table_scroll_" + n + "_vs_cairo", "oursTableView/" + n,
            [rows](benchmark::State& s) { oursTableView(s, rows); }, "anchorCairo/" + n,
            [rows](benchmark::State& s) { anchorCairo(s, rows); });
        ours->Unit(benchmark::kMillisecond);
        anchor->Unit(benchmark::kMillisecond);
    }
    return bench::runAndReport(argc, argv);
}
