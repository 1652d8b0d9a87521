// The text engine behind fonts and text drawing (internal to the graphics
// layer): one pango context with the pinned rendering options, guarded by a
// process-wide lock that every caller holds while it uses pango.
#pragma once

#include <mutex>
#include <string>

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _cairo cairo_t;

namespace textengine {

std::recursive_mutex& lock();
// The measuring context (caller holds lock()).
PangoContext* measuringContext();
// A context for drawing on cr with the same options (caller holds lock(),
// frees it with g_object_unref).
PangoContext* drawingContext(cairo_t* cr);
// A new description of the pinned family (caller frees it).
PangoFontDescription* fontDescription(double pointSize, double weight);
// Whether a font family of that name is installed (FontFamilies.h).
bool hasFontFamily(const std::string& family);

struct Metrics {
    double ascender = 0, descender = 0, capHeight = 0, xHeight = 0;
};
Metrics metrics(double pointSize, double weight);

}  // namespace textengine
