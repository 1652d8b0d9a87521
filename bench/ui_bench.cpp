// A 200-row table screen laid out and rendered at scale 2 through our view
// tree (constraints in each row, text drawn in drawRect, layers composited)
// against the same rectangles and texts drawn straight with cairo and pango
// in the same run. The ratio is our throughput over the direct drawing's
// (higher is better; 1 means as fast).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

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
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewRendering.h"

namespace {

constexpr int kRows = 200;
constexpr double kWidth = 390, kRowHeight = 44, kScale = 2, kTextSize = 17, kInset = 15, kAccessory = 20;

std::string rowTitle(int i) { return "Row " + std::to_string(i + 1) + " 条目 " + std::to_string(i + 1); }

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

struct TableScreen {
    std::shared_ptr<UIWindow> window;
    std::vector<std::shared_ptr<UIView>> cells;
    std::vector<std::shared_ptr<BenchTitleView>> titles;

    TableScreen() {
        window = makeView<UIWindow>(CGRectMake(0, 0, kWidth, kRows * kRowHeight));
        window->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.95, 1));
        window->setHidden(false);
        using C = NSLayoutConstraint;
        for (int i = 0; i < kRows; ++i) {
            auto cell = makeView<UIView>(CGRectMake(0, i * kRowHeight, kWidth, kRowHeight));
            cell->setBackgroundColor(UIColor::whiteColor());
            auto title = makeView<BenchTitleView>();
            title->setTranslatesAutoresizingMaskIntoConstraints(false);
            title->setText(rowTitle(i));
            auto accessory = makeView<UIView>();
            accessory->setTranslatesAutoresizingMaskIntoConstraints(false);
            accessory->setBackgroundColor(UIColor::orangeColor());
            auto separator = makeView<UIView>(CGRectMake(kInset, kRowHeight - 0.5, kWidth - kInset, 0.5));
            separator->setBackgroundColor(UIColor::lightGrayColor());
            cell->addSubview(title);
            cell->addSubview(accessory);
            cell->addSubview(separator);
            const Value views = D({{"t", Value(title)}, {"a", Value(accessory)}});
            const Value metrics = D({{"inset", kInset}, {"size", kAccessory}});
            cell->addConstraints(C::constraintsWithVisualFormatOptionsMetricsViews(
                "H:|-inset-[t]-(>=8)-[a(size)]-inset-|", 0, metrics, views));
            cell->addConstraints(C::constraintsWithVisualFormatOptionsMetricsViews("V:[a(size)]", 0, metrics, views));
            for (auto& v : {std::static_pointer_cast<UIView>(title), accessory})
                cell->addConstraint(C::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
                    v, NSLayoutAttributeCenterY, NSLayoutRelationEqual, cell, NSLayoutAttributeCenterY, 1, 0));
            window->addSubview(cell);
            cells.push_back(cell);
            titles.push_back(title);
        }
    }
};

void oursViewTree(benchmark::State& state) {
    static TableScreen screen;
    for (auto _ : state) {
        // A new frame of the whole screen: every row laid out and drawn again.
        for (int i = 0; i < kRows; ++i) {
            screen.cells[static_cast<size_t>(i)]->setNeedsLayout();
            screen.titles[static_cast<size_t>(i)]->setNeedsDisplay();
        }
        auto context = renderViewToContext(*screen.window, kScale);
        if (!context) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(context->data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void fill(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b) {
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void anchorCairo(benchmark::State& state) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kGraphicsFontFamily);
    pango_font_description_set_absolute_size(font, kTextSize * PANGO_SCALE);
    for (auto _ : state) {
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth * kScale), int(kRows * kRowHeight * kScale));
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, kScale, kScale);
        fill(cr, 0, 0, kWidth, kRows * kRowHeight, 0.95, 0.95, 0.95);
        for (int i = 0; i < kRows; ++i) {
            const double top = i * kRowHeight;
            fill(cr, 0, top, kWidth, kRowHeight, 1, 1, 1);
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
            fill(cr, kWidth - kInset - kAccessory, top + (kRowHeight - kAccessory) / 2, kAccessory, kAccessory, 1, 0.5,
                 0);
            fill(cr, kInset, top + kRowHeight - 0.5, kWidth - kInset, 0.5, 2.0 / 3, 2.0 / 3, 2.0 / 3);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    pango_font_description_free(font);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

}  // namespace

RT_REGISTER(BenchTitleView);

BENCHMARK(oursViewTree)->Unit(benchmark::kMillisecond);
BENCHMARK(anchorCairo)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    TemporaryDevice device("com.bench.ui");
    UIConstraintLayoutEngine::installIfNone();
    UIApplication::sharedApplication();
    return bench::runAndReport(argc, argv, {{"ui_render_table_vs_cairo", "oursViewTree", "anchorCairo"}});
}
