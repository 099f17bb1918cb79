// Font values of the canvas library: a font of the engine's font cache by
// name, bold and italic flags and size in points, and text measured with
// it. Two font values are equal exactly when they hold the same entry.
//
// Calling forms as in kv_canvas_geometry.h. Constructors answer false when
// the font cannot be made (the cache's or the foundation's error pending);
// setters then leave the reference as it is.
#pragma once

#include "modules/canvas/kv_canvas.h"

// Plain, 12 points.
KV_API bool KvCanvasFontMake(KvStringRef name, KvCanvasFontRef &r_font);
// 12 points.
KV_API bool KvCanvasFontMakeWithStyle(KvStringRef name, bool bold, bool italic, KvCanvasFontRef &r_font);
// The size is taken as unsigned.
KV_API bool KvCanvasFontMakeWithSize(KvStringRef name, bool bold, bool italic, int32_t size,
                                     KvCanvasFontRef &r_font);
KV_API void KvCanvasFontGetName(KvCanvasFontRef font, KvStringRef &r_name);
KV_API void KvCanvasFontSetName(KvStringRef name, KvCanvasFontRef &x_font);
KV_API void KvCanvasFontGetBold(KvCanvasFontRef font, bool &r_bold);
KV_API void KvCanvasFontSetBold(bool bold, KvCanvasFontRef &x_font);
KV_API void KvCanvasFontGetItalic(KvCanvasFontRef font, bool &r_italic);
KV_API void KvCanvasFontSetItalic(bool italic, KvCanvasFontRef &x_font);
KV_API void KvCanvasFontGetSize(KvCanvasFontRef font, uint32_t &r_size);
KV_API void KvCanvasFontSetSize(uint32_t size, KvCanvasFontRef &x_font);
// The platform font of the entry, for native callers.
KV_API void KvCanvasFontGetHandle(KvCanvasFontRef font, void *&r_handle);

// Relative to the text's origin on the baseline, y down: {0, -ascent,
// advance width, ascent + descent}. Null when no rectangle can be made.
KV_API void KvCanvasFontMeasureTextTypographicBounds(KvStringRef text, KvCanvasFontRef font,
                                                     KvCanvasRectangleRef &r_bounds);
// The glyphs' ink, relative to the same origin (above the baseline is
// negative); empty when the font cannot measure.
KV_API void KvCanvasFontMeasureTextImageBounds(KvStringRef text, KvCanvasFontRef font,
                                               KvCanvasRectangleRef &r_bounds);

// The default font, "Helvetica" plain at 12 points, made on first use and
// kept until the library stops; one more reference for each caller.
bool KvCanvasGetDefaultFont(KvCanvasFontRef &r_font);
