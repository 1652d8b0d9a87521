/*
 * Turns attributed text into Pango layouts that are measured, or painted through cairo. The
 * central step is buildLayout, which maps runs and a paragraph style to Pango attributes;
 * lineRects, keptLines and usedRectOf then reduce the finished layout to rectangles in points. The
 * one-shot functions build a layout and drop it, while TextLayout keeps one for caret and hit-test
 * queries and builds a second when it draws. Measuring shares one long-lived context and drawing
 * makes a context per call, both set up by pinOptions so that their results agree. The helpers
 * take no lock themselves: functions that reach Pango through them hold textengine::lock() first.
 */
#include "platform/graphics/NSStringDrawing.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>

#include "platform/graphics/TextEngine.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"

// --- the engine -------------------------------------------------------------------

namespace textengine {

// Recursive, so a thread that already holds it for a layout can still call metrics or
// hasFontFamily, which lock again.
std::recursive_mutex& lock() {
    static std::recursive_mutex m;
    return m;
}

namespace {

// The font map and the measuring context live until the process ends and are
// never torn down: the font library matches and sorts fonts on a thread of its
// own, and shutting the map down at exit while a sort is still running frees
// the font set under that thread (an abort at exit, now and then, of a short
// program). The leak checker is told about these caches (scripts/lsan.supp).
PangoFontMap* fontMap() {
    static PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    return map;
}

// Applied to both the measuring and the drawing contexts. With hinting and glyph rounding off,
// advances stay fractional and do not depend on the target, so line breaks found while measuring
// hold when drawing. A change made for one context alone would let the two drift apart.
void pinOptions(PangoContext* ctx) {
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_subpixel_order(fo, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(ctx, fo);
    cairo_font_options_destroy(fo);
    pango_cairo_context_set_resolution(ctx, 72.0);
    pango_context_set_round_glyph_positions(ctx, FALSE);
    // The language steers which fallback font Pango picks for Han characters; without it the
    // process locale would decide. Pango owns the returned pointer, so it is not freed.
    PangoLanguage* lang = pango_language_from_string("zh-cn");
    pango_context_set_language(ctx, lang);
}

// The tests run in ascending order and the first match wins, so their order matters. For example 0
// gives NORMAL, 0.23 passes the 0.2 test and gives MEDIUM, 0.3 gives SEMIBOLD and 0.4 gives BOLD.
// The bounds are inclusive on the negative side and exclusive on the positive side: -0.3 is LIGHT,
// but 0.2 is already MEDIUM.
int pangoWeight(double w) {
    if (w <= -0.7) return PANGO_WEIGHT_ULTRALIGHT;
    if (w <= -0.5) return PANGO_WEIGHT_THIN;
    if (w <= -0.3) return PANGO_WEIGHT_LIGHT;
    if (w < 0.2) return PANGO_WEIGHT_NORMAL;
    if (w < 0.27) return PANGO_WEIGHT_MEDIUM;
    if (w < 0.35) return PANGO_WEIGHT_SEMIBOLD;
    if (w < 0.5) return PANGO_WEIGHT_BOLD;
    if (w < 0.6) return PANGO_WEIGHT_ULTRABOLD;
    return PANGO_WEIGHT_HEAVY;
}

}  // namespace

// Created on first use and then shared. The null check has no guard of its own, so callers hold
// lock(). The pointer is borrowed and must not be unreferenced.
PangoContext* measuringContext() {
    static PangoContext* ctx = nullptr;
    if (!ctx) {
        ctx = pango_font_map_create_context(fontMap());
        pinOptions(ctx);
    }
    return ctx;
}

// Returns a new reference that the caller must release. Updating from cr brings in its current
// transform, so any transform has to be set before this call. The options set explicitly by
// pinOptions take precedence over those of the target surface.
PangoContext* drawingContext(cairo_t* cr) {
    PangoContext* c = pango_font_map_create_context(fontMap());
    pango_cairo_update_context(cr, c);
    pinOptions(c);
    return c;
}

// The caller frees the result. An absolute size is in device units and is not scaled by the
// context's resolution; size 12 is stored as 12 * 1024 = 12288 Pango units.
PangoFontDescription* fontDescription(double size, double weight) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, kGraphicsFontFamily);
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_font_description_set_weight(d, PangoWeight(pangoWeight(weight)));
    return d;
}

// The name must match exactly, including case.
bool hasFontFamily(const std::string& family) {
    std::lock_guard<std::recursive_mutex> g(lock());
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(fontMap(), &families, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) found = family == pango_font_family_get_name(families[i]);
    // Only the array belongs to the caller; the family objects in it stay with the font map.
    g_free(families);
    return found;
}

// Ascent and descent come from the font's own metrics, while cap height and x-height are measured
// from the ink of a laid-out "H" and "x". If no font can be loaded, the default-constructed
// Metrics is returned.
Metrics metrics(double size, double weight) {
    std::lock_guard<std::recursive_mutex> g(lock());
    Metrics m;
    PangoFontDescription* d = fontDescription(size, weight);
    PangoFont* font = pango_context_load_font(measuringContext(), d);
    if (font) {
        PangoFontMetrics* fm = pango_font_get_metrics(font, nullptr);
        m.ascender = double(pango_font_metrics_get_ascent(fm)) / PANGO_SCALE;
        // Pango reports descent as a positive distance; the sign is flipped so that the value lies
        // below the baseline.
        m.descender = -double(pango_font_metrics_get_descent(fm)) / PANGO_SCALE;
        pango_font_metrics_unref(fm);
        PangoLayout* layout = pango_layout_new(measuringContext());
        pango_layout_set_font_description(layout, d);
        PangoRectangle ink;
        pango_layout_set_text(layout, "H", 1);
        pango_layout_get_extents(layout, &ink, nullptr);
        // Ink and baseline are both measured down from the layout's top, so their difference is
        // the glyph's height: a baseline of 11264 and an ink top of 2560 give 8704 / 1024 = 8.5
        // points. The same baseline serves for the "x", as font and line stay the same.
        int baseline = pango_layout_get_baseline(layout);
        m.capHeight = double(baseline - ink.y) / PANGO_SCALE;
        pango_layout_set_text(layout, "x", 1);
        pango_layout_get_extents(layout, &ink, nullptr);
        m.xHeight = double(baseline - ink.y) / PANGO_SCALE;
        g_object_unref(layout);
        g_object_unref(font);
    }
    pango_font_description_free(d);
    return m;
}

}  // namespace textengine

// --- building layouts ---------------------------------------------------------------

namespace {

constexpr double kDefaultFontSize = 12;  // attributed text without a font

std::shared_ptr<UIFont> fontIn(const Value& attrs) { return attrs[NSFontAttributeName].as<UIFont>(); }

// A width of 0 is a real, very narrow width; only a negative one turns wrapping off. TextLayout
// stores these values so that drawing can rebuild the layout it measured.
struct LayoutParams {
    double width = -1;  // pango units / PANGO_SCALE; < 0 no wrap
    double height = 0;  // > 0 with truncate: ellipsis on the last fitting line
    bool truncate = false;
    bool singleLine = false;
};

// Builds the layout for both measuring and drawing; the context decides which. The caller owns the
// result and releases it with g_object_unref.
PangoLayout* buildLayout(PangoContext* ctx, const NSAttributedString& text, const LayoutParams& p) {
    PangoLayout* layout = pango_layout_new(ctx);
    const std::string& s = text.string();
    pango_layout_set_text(layout, s.data(), int(s.size()));
    // The base font covers runs that carry no font of their own. Pango copies the description, so
    // it can be freed at once.
    PangoFontDescription* base = textengine::fontDescription(kDefaultFontSize, 0);
    pango_layout_set_font_description(layout, base);
    pango_font_description_free(base);
    PangoAttrList* list = pango_attr_list_new();
    std::shared_ptr<NSParagraphStyle> para;
    for (const auto& run : text.runs()) {
        // Runs count UTF-16 units but Pango indexes UTF-8 bytes. In "éa" the "a" is at UTF-16
        // index 1 and at byte 2.
        guint start = guint(NSString::utf8Offset(s, run.range.location));
        guint end = guint(NSString::utf8Offset(s, run.range.max()));
        // The byte range is filled in before the insert because the list is ordered by start
        // index. The list takes ownership of the attribute, so it is not freed here.
        auto add = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(list, a);
        };
        const Value& a = run.attributes;
        if (auto font = fontIn(a)) {
            PangoFontDescription* d = textengine::fontDescription(font->pointSize(), font->weight());
            add(pango_attr_font_desc_new(d));
            pango_font_description_free(d);
        }
        if (auto color = a[NSForegroundColorAttributeName].as<UIColor>()) {
            CGFloat r, g, b, al;
            color->getRedGreenBlueAlpha(&r, &g, &b, &al);
            // Components from 0 to 1 become 16-bit values by truncation, so 0.5 gives 32767.
            add(pango_attr_foreground_new(guint16(r * 65535), guint16(g * 65535), guint16(b * 65535)));
            // Pango reads a foreground alpha of 0 as "not set", which would paint a fully
            // transparent colour with the source's alpha. The floor of 1 keeps such text
            // practically invisible.
            add(pango_attr_foreground_alpha_new(guint16(std::max(1.0, al * 65535))));
        }
        Value kern = a[NSKernAttributeName];
        // Letter spacing is in Pango units: a kern of 0.5 points becomes 512.
        if (kern.isNumber()) add(pango_attr_letter_spacing_new(int(std::lround(kern.doubleValue() * PANGO_SCALE))));
        if (a[NSUnderlineStyleAttributeName].integerValue() != 0) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (a[NSStrikethroughStyleAttributeName].integerValue() != 0) add(pango_attr_strikethrough_new(TRUE));
        Value rise = a[NSBaselineOffsetAttributeName];
        if (rise.isNumber()) add(pango_attr_rise_new(int(std::lround(rise.doubleValue() * PANGO_SCALE))));
        // The first style found applies to the whole layout; styles on later runs have no effect.
        if (!para) para = a[NSParagraphStyleAttributeName].as<NSParagraphStyle>();
    }
    // The layout takes its own reference to the list, so the local one is dropped next.
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
    if (!para) para = NSParagraphStyle::defaultParagraphStyle();
    switch (para->alignment()) {
        case NSTextAlignmentCenter: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
        case NSTextAlignmentRight: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
        // Justified text keeps Pango's default left alignment, so code that later asks for the
        // alignment sees it as left.
        case NSTextAlignmentJustified: pango_layout_set_justify(layout, TRUE); break;
        default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    pango_layout_set_spacing(layout, int(std::lround(para->lineSpacing() * PANGO_SCALE)));
    NSLineBreakMode mode = para->lineBreakMode();
    // PANGO_WRAP_WORD_CHAR breaks between words and falls back to breaking inside a word that is
    // wider than the line.
    pango_layout_set_wrap(layout, mode == NSLineBreakByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    // One-line text gets no width here, since a width would make it wrap. It receives one below
    // only if it is to be ellipsised.
    if (p.width >= 0 && !p.singleLine) pango_layout_set_width(layout, int(std::lround(p.width * PANGO_SCALE)));
    bool truncating = mode == NSLineBreakByTruncatingTail || mode == NSLineBreakByTruncatingHead ||
                      mode == NSLineBreakByTruncatingMiddle;
    // Ellipsising can come from the caller's option or from the paragraph style. With the option
    // and a style that does not truncate, such as word wrapping, the ellipsis goes at the end.
    if (p.truncate || (truncating && p.width >= 0)) {
        PangoEllipsizeMode e = mode == NSLineBreakByTruncatingHead     ? PANGO_ELLIPSIZE_START
                               : mode == NSLineBreakByTruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                       : PANGO_ELLIPSIZE_END;
        if (p.width >= 0) {
            if (p.singleLine) pango_layout_set_width(layout, int(std::lround(p.width * PANGO_SCALE)));
            pango_layout_set_ellipsize(layout, e);
            // A height limit ellipsises the last line that fits; otherwise
            // every paragraph keeps to one line.
            pango_layout_set_height(layout, p.height > 0 ? int(std::lround(p.height * PANGO_SCALE)) : -1);
        }
    }
    // Makes newlines ordinary characters, so the text stays one paragraph.
    if (p.singleLine) pango_layout_set_single_paragraph_mode(layout, TRUE);
    return layout;
}

// Lines' logical rectangles (points), in order.
std::vector<CGRect> lineRects(PangoLayout* layout) {
    // The loop runs its body first because a Pango layout has at least one line, even for empty
    // text.
    std::vector<CGRect> rects;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        rects.push_back(CGRectMake(double(logical.x) / PANGO_SCALE, double(logical.y) / PANGO_SCALE,
                                   double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE));
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return rects;
}

// Lines kept within maxHeight (at least one).
size_t keptLines(const std::vector<CGRect>& rects, double maxHeight) {
    // Zero, negative and non-finite heights mean no limit.
    if (maxHeight <= 0 || !std::isfinite(maxHeight)) return rects.size();
    size_t n = 0;
    // Three 14-point lines end at 14, 28 and 42, so a limit of 30 keeps two. The small tolerance
    // stops rounding from dropping a line that ends exactly at the limit, and the n > 0 test keeps
    // a first line that is too tall.
    for (const auto& r : rects) {
        if (n > 0 && CGRectGetMaxY(r) > maxHeight + 1e-6) break;
        ++n;
    }
    return std::max<size_t>(n, 1);
}

// Takes the outermost left and right edges of the first count lines, and the height from the first
// top to the last kept bottom. Lines spanning 10 to 60 and 0 to 40 give x 0 and width 60. The
// count must not exceed the number of rectangles.
CGRect usedRectOf(const std::vector<CGRect>& rects, size_t count) {
    if (rects.empty() || count == 0) return CGRectZero;
    double x0 = INFINITY, x1 = -INFINITY;
    for (size_t i = 0; i < count; ++i) {
        x0 = std::min(x0, rects[i].origin.x);
        x1 = std::max(x1, CGRectGetMaxX(rects[i]));
    }
    double top = rects[0].origin.y, bottom = CGRectGetMaxY(rects[count - 1]);
    return CGRectMake(x0, top, std::max(0.0, x1 - x0), bottom - top);
}

NSAttributedString attributed(const std::string& text, const Value& attributes) {
    // Plain text with no font measures with the system font at 12 points.
    Value attrs = attributes;
    if (!attrs.isDictionary()) attrs = Value::dictionary();
    return NSAttributedString(text, attrs);
}

}  // namespace

CGRect NSAttributedStringBoundingRectWithSize(const NSAttributedString& text, CGSize size, unsigned options) {
    if (text.length() == 0) return CGRectZero;
    std::lock_guard<std::recursive_mutex> g(textengine::lock());
    LayoutParams p;
    bool fragment = options & NSStringDrawingUsesLineFragmentOrigin;
    bool truncate = options & NSStringDrawingTruncatesLastVisibleLine;
    // Zero, negative, infinite and very large sizes all mean unlimited, for width as well as
    // height.
    double width = size.width > 0 && std::isfinite(size.width) && size.width < 1e7 ? size.width : -1;
    double maxHeight = size.height > 0 && std::isfinite(size.height) && size.height < 1e7 ? size.height : 0;
    p.singleLine = !fragment;
    // One-line text ignores the width unless it is to be truncated, so its full length is
    // measured.
    p.width = fragment ? width : (truncate ? width : -1);
    p.truncate = truncate && p.width >= 0;
    p.height = p.truncate ? maxHeight : 0;
    PangoLayout* layout = buildLayout(textengine::measuringContext(), text, p);
    auto rects = lineRects(layout);
    size_t kept = fragment ? keptLines(rects, maxHeight) : rects.size();
    CGRect used = usedRectOf(rects, kept);
    // Baseline and alignment are read here because the layout is released right after.
    double ascent = double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    // For centred or right-aligned text the line's x depends on the container and must not count
    // as width: a 50-point line centred in 200 spans 75 to 125 and measures 50, not 125.
    bool leftAligned = pango_layout_get_alignment(layout) == PANGO_ALIGN_LEFT;
    g_object_unref(layout);
    // The rectangle starts at the line fragment origin (its width from 0 to the
    // widest line's end) or, for one line, at the baseline.
    CGFloat w = leftAligned ? CGRectGetMaxX(used) - std::min(0.0, used.origin.x) : used.size.width;
    // With a baseline 11 points down and a 14-point line, the rectangle runs from y -11 to 3.
    if (!fragment) return CGRectMake(0, -ascent, used.size.width, used.size.height);
    return CGRectMake(0, 0, w, used.size.height);
}

CGRect NSStringBoundingRectWithSize(const std::string& text, CGSize size, unsigned options, const Value& attributes) {
    return NSAttributedStringBoundingRectWithSize(attributed(text, attributes), size, options);
}

// A zero size lifts both limits, so nothing wraps. Newlines still start new lines, because the
// line fragment option leaves one-line mode off, and the height covers all of them.
CGSize NSAttributedStringSize(const NSAttributedString& text) {
    CGRect r = NSAttributedStringBoundingRectWithSize(text, CGSizeMake(0, 0), NSStringDrawingUsesLineFragmentOrigin);
    return r.size;
}

CGSize NSStringSizeWithAttributes(const std::string& text, const Value& attributes) {
    return NSAttributedStringSize(attributed(text, attributes));
}

// Does nothing for a null context or empty text. The paint and save calls are paired with endPaint
// and cairo_restore at the end, so any new early return has to come before them.
void NSAttributedStringDrawWithRectOptions(const NSAttributedString& text, CGRect rect, unsigned options,
                                           const CGContextRef& c) {
    if (!c || text.length() == 0) return;
    std::lock_guard<std::recursive_mutex> g(textengine::lock());
    cairo_t* cr = c->cairo();
    c->beginPaint();
    cairo_save(cr);
    PangoContext* ctx = textengine::drawingContext(cr);
    LayoutParams p;
    bool fragment = options & NSStringDrawingUsesLineFragmentOrigin;
    // The width is also set for one-line text. buildLayout uses it there only for ellipsising, so
    // a truncating paragraph style shortens the line even without the truncate option.
    p.width = rect.size.width > 0 && std::isfinite(rect.size.width) ? rect.size.width : -1;
    p.singleLine = !fragment;
    p.truncate = (options & NSStringDrawingTruncatesLastVisibleLine) && p.width >= 0;
    p.height = p.truncate && rect.size.height > 0 ? rect.size.height : 0;
    PangoLayout* layout = buildLayout(ctx, text, p);
    // An empty rectangle means no clip, which is how drawing at a point passes only a position.
    if (rect.size.width > 0 && rect.size.height > 0) {
        cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        cairo_clip(cr);
    }
    // The colour for runs that have no foreground colour: black with the context's current alpha.
    cairo_set_source_rgba(cr, 0, 0, 0, c->state().alpha);
    cairo_move_to(cr, rect.origin.x, rect.origin.y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    g_object_unref(ctx);
    cairo_restore(cr);
    c->endPaint();
}

void NSAttributedStringDrawInRect(const NSAttributedString& text, CGRect rect) {
    NSAttributedStringDrawWithRectOptions(text, rect, NSStringDrawingUsesLineFragmentOrigin,
                                          UIGraphicsGetCurrentContext());
}

void NSStringDrawInRectWithAttributes(const std::string& text, CGRect rect, const Value& attributes) {
    NSAttributedStringDrawInRect(attributed(text, attributes), rect);
}

// The zero size leaves the line unwrapped and unclipped. The point is the top-left corner of the
// line, not its baseline.
void NSStringDrawAtPointWithAttributes(const std::string& text, CGPoint point, const Value& attributes) {
    NSAttributedStringDrawWithRectOptions(attributed(text, attributes), CGRectMake(point.x, point.y, 0, 0), 0,
                                          UIGraphicsGetCurrentContext());
}

// --- TextLayout -----------------------------------------------------------------------

struct TextLayout::Impl {
    // A private copy, so later edits to the caller's string cannot put indices out of step with
    // the layout.
    std::shared_ptr<NSMutableAttributedString> text;
    PangoLayout* layout = nullptr;
    std::vector<CGRect> lines;
    // The first kept entries of lines are the visible ones; the layout itself may hold more.
    size_t kept = 0;
    // Pango knows nothing of the padding: it is added to x in results and subtracted from x in hit
    // testing.
    double padding = 0;
    LayoutParams params;
};

TextLayout::TextLayout(const NSAttributedString& text, const Options& options) : impl_(std::make_unique<Impl>()) {
    std::lock_guard<std::recursive_mutex> g(textengine::lock());
    impl_->text = NSMutableAttributedString::copyOf(text);
    impl_->padding = std::max(0.0, options.lineFragmentPadding);
    LayoutParams& p = impl_->params;
    // Padding comes off both sides: width 100 with padding 5 wraps at 90. A container narrower
    // than its padding gives 0, which still wraps, rather than a negative value, which would not.
    p.width = options.width > 0 ? std::max(0.0, options.width - 2 * impl_->padding) : -1;
    p.truncate = options.truncateLastLine && p.width >= 0;
    p.height = p.truncate ? options.maximumHeight : 0;
    impl_->layout = buildLayout(textengine::measuringContext(), *impl_->text, p);
    impl_->lines = lineRects(impl_->layout);
    // The stricter limit wins: if the height admits three lines and the maximum is two, two are
    // kept. Empty text still has one Pango line, so its count is forced to 0.
    size_t kept = keptLines(impl_->lines, options.maximumHeight);
    if (options.maximumNumberOfLines > 0) kept = std::min<size_t>(kept, size_t(options.maximumNumberOfLines));
    impl_->kept = text.length() == 0 ? 0 : kept;
}

TextLayout::~TextLayout() {
    std::lock_guard<std::recursive_mutex> g(textengine::lock());
    if (impl_->layout) g_object_unref(impl_->layout);
}

// Works from the stored rectangles without touching Pango, so it takes no lock. Empty text gives a
// zero-size rectangle placed at the padding.
CGRect TextLayout::usedRect() const {
    CGRect r = usedRectOf(impl_->lines, impl_->kept);
    if (impl_->kept == 0) return CGRectMake(impl_->padding, 0, 0, 0);
    r.origin.x += impl_->padding;
    return r;
}

size_t TextLayout::lineCount() const { return impl_->kept; }

// A line beyond the kept count gives CGRectZero, even if the layout has it.
CGRect TextLayout::lineRect(size_t line) const {
    if (line >= impl_->kept) return CGRectZero;
    CGRect r = impl_->lines[line];
    r.origin.x += impl_->padding;
    return r;
}

CGRect TextLayout::caretRectForIndex(size_t index) const {
    std::lock_guard<std::recursive_mutex> g(textengine::lock());
    const std::string& s = impl_->text->string();
    int byte = int(NSString::utf8Offset(s, std::min(index, impl_->text->length())));
    PangoRectangle strong;
    // The strong cursor marks where text of the paragraph's base direction would be inserted; the
    // weak one is not requested.
    pango_layout_get_cursor_pos(impl_->layout, byte, &strong, nullptr);
    double height = double(strong.height) / PANGO_SCALE;
    if (height <= 0) {
        // Empty text: a caret as tall as the default font's line.
        PangoRectangle logical;
        pango_layout_get_extents(impl_->layout, nullptr, &logical);
        height = double(logical.height) / PANGO_SCALE;
    }
    return CGRectMake(double(strong.x) / PANGO_SCALE + impl_->padding, double(strong.y) / PANGO_SCALE, 2, height);
}

size_t TextLayout::characterIndexForPoint(CGPoint point) const {
    std::lock_guard<std::recursive_mutex> g(textengine::lock());
    int index = 0, trailing = 0;
    // For a point outside the text Pango still reports the closest position, so the return value
    // is not needed. It yields a byte index and a trailing count, which is 0 on a character's
    // leading half: in "ab", the right half of "a" gives index 0 and trailing 1, so the result is
    // 1.
    pango_layout_xy_to_index(impl_->layout, int(std::lround((point.x - impl_->padding) * PANGO_SCALE)),
                             int(std::lround(point.y * PANGO_SCALE)), &index, &trailing);
    const std::string& s = impl_->text->string();
    size_t utf16 = NSString::utf16Index(s, size_t(std::max(0, index)));
    // trailing counts characters (code points) after index.
    for (int i = 0; i < trailing && utf16 < impl_->text->length(); ++i) {
        NSRange r = NSString::rangeOfComposedCharacterSequenceAtIndex(s, utf16);
        utf16 = r.location == NSNotFound ? utf16 + 1 : r.max();
    }
    return std::min(utf16, impl_->text->length());
}

void TextLayout::drawAtPoint(const CGContextRef& c, CGPoint point) const {
    if (!c || impl_->kept == 0) return;
    std::lock_guard<std::recursive_mutex> g(textengine::lock());
    cairo_t* cr = c->cairo();
    c->beginPaint();
    cairo_save(cr);
    PangoContext* ctx = textengine::drawingContext(cr);
    // The stored layout is tied to the measuring context, so a second one is built for the target
    // from the same text and parameters.
    PangoLayout* layout = buildLayout(ctx, *impl_->text, impl_->params);
    CGRect used = usedRectOf(impl_->lines, impl_->kept);
    // The new layout paints all its lines, so the clip ends at the bottom of the last kept one:
    // two 14-point lines leave 28 points visible. The wide horizontal margin leaves glyphs that
    // overhang the container uncut.
    cairo_rectangle(cr, point.x - 1e4, point.y, 2e4, CGRectGetMaxY(used));
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, c->state().alpha);
    cairo_move_to(cr, point.x + impl_->padding, point.y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    g_object_unref(ctx);
    cairo_restore(cr);
    c->endPaint();
}
