// HarfBuzz, opened with the first font face instead of linked in: with what
// it brings (FreeType, GLib, Graphite, PCRE2, Brotli, libpng and zlib) it is
// ten shared objects, whose loading was about a third of every start of the
// player, also for scripts that never measure or draw text.
#pragma once

#include <hb.h>

#define KV_HARFBUZZ_FUNCTIONS(X)                                                                                 \
    X(hb_blob_create_from_file_or_fail)                                                                          \
    X(hb_blob_destroy)                                                                                           \
    X(hb_face_create)                                                                                            \
    X(hb_face_destroy)                                                                                           \
    X(hb_font_create)                                                                                            \
    X(hb_font_set_scale)                                                                                         \
    X(hb_font_get_nominal_glyph)                                                                                 \
    X(hb_unicode_funcs_get_default)                                                                              \
    X(hb_unicode_general_category)                                                                               \
    X(hb_unicode_script)                                                                                         \
    X(hb_buffer_create)                                                                                          \
    X(hb_buffer_allocation_successful)                                                                           \
    X(hb_buffer_clear_contents)                                                                                  \
    X(hb_buffer_add_utf16)                                                                                       \
    X(hb_buffer_set_direction)                                                                                   \
    X(hb_buffer_set_script)                                                                                      \
    X(hb_buffer_set_cluster_level)                                                                               \
    X(hb_buffer_guess_segment_properties)                                                                        \
    X(hb_shape)                                                                                                  \
    X(hb_buffer_get_glyph_infos)                                                                                 \
    X(hb_buffer_get_glyph_positions)

// The functions the text stand-ins call, under their own names.
struct KvHarfbuzz {
#define KV_HARFBUZZ_MEMBER(name) decltype(&::name) name;
    KV_HARFBUZZ_FUNCTIONS(KV_HARFBUZZ_MEMBER)
#undef KV_HARFBUZZ_MEMBER
};

// Opens the library once; null when it or one of the functions is missing,
// and then on every later call too. A face of the face table exists only
// once this has answered, so code holding a face may use it unchecked.
const KvHarfbuzz *KvHarfbuzzGet();
