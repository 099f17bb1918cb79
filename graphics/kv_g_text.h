// Platform text hooks and text measuring through the process-wide width
// cache. The platform text layer supplies the hook bodies; the library's
// own defaults measure 0 and draw nothing.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"

typedef struct KvGContext *KvGContextRef;

// The fields the width cache key reads; the rest belongs to the text layer.
struct KvGFont {
    void *fid;
    uint16_t size;
    // Fixed advance.
    uint16_t fixed_advance;
    // The ideal flag.
    uint8_t ideal;
};

// Hooks (weak defaults here, replaced by the platform text layer).
KV_API bool KvGPlatformTextInitialize(void);
KV_API void KvGPlatformTextFinalize(void);
// Text is UTF-16, length in bytes.
KV_API float KvGPlatformMeasureText(KvGContextRef context, const void *text, uint32_t length, const KvGFont &font,
                                    const KvGAffineTransform &transform);
KV_API bool KvGContextDrawPlatformText(KvGContextRef context, const void *text, uint32_t length,
                                       const KvGPoint &location, const KvGFont &font, bool rtl);
// The ink bounds from the origin, y down; false when the text cannot be
// laid out. The context may be null.
KV_API bool KvGContextMeasurePlatformTextImageBounds(KvGContextRef context, const void *text, uint32_t length,
                                                     const KvGFont &font, const KvGAffineTransform &transform,
                                                     KvGRectangle &r_bounds);

// The advance width; 0 for no text. Texts of 65,536 bytes or more are
// always measured, shorter ones are cached by text, font, size, flags and
// the linear part of the transform.
KV_API float KvGContextMeasurePlatformText(KvGContextRef context, const void *text, uint32_t length,
                                           const KvGFont &font, const KvGAffineTransform &transform);
KV_API void KvGFlushTextWidthCache(void);
KV_API void KvGContextFlushTextWidthCache(void);

// Sets up a context's cairo for text drawn with the fill settings (fill
// paint and opacity, antialias, blend mode); false when the paint cannot be
// prepared, true with *r_none when there is no fill paint.
KV_API bool KvGContextPrepareTextFill(KvGContextRef context, bool *r_none);

typedef struct KvGTextWidthCache *KvGTextWidthCacheRef;

// An open-addressing table keyed by bytes (FNV-1a), with a byte budget and
// random eviction. Fails unless the table's own size is below the budget.
KV_API bool KvGTextWidthCacheCreate(uint32_t slot_count, uint32_t maximum_entries, uint32_t byte_budget,
                                    KvGTextWidthCacheRef *r_cache);
KV_API void KvGTextWidthCacheDestroy(KvGTextWidthCacheRef cache);
KV_API void KvGTextWidthCacheFlush(KvGTextWidthCacheRef cache);
// Takes the key (allocated with KvMemoryAllocate); values up to 8 bytes.
KV_API void KvGTextWidthCacheStore(KvGTextWidthCacheRef cache, void *key, uint32_t key_length, const void *value,
                                   uint32_t value_length);
// The value, or null when absent or all zero.
KV_API const void *KvGTextWidthCacheFetch(KvGTextWidthCacheRef cache, const void *key, uint32_t key_length);
KV_API uint32_t KvGTextWidthCacheGetEntryCount(KvGTextWidthCacheRef cache);
KV_API uint32_t KvGTextWidthCacheGetBytesInUse(KvGTextWidthCacheRef cache);
KV_API uint32_t KvGHashBytes(const void *bytes, size_t length);
