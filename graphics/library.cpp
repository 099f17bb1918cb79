// Library start-up and shut-down, the default paint and text measuring
// through the width cache.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/kv_memory.h"
#include "graphics/context_internal.h"
#include "graphics/kv_g_text.h"
#include "graphics/library_internal.h"

namespace {

// Keeps two process-wide objects, the default paint and the text width cache, and measures text
// through the latter. A measurement packs the text, its length, the font and the linear part of
// the transform into one byte key, asks the cache, and on a miss measures through the platform and
// stores the width. KvGFinalize drops both objects and nulls their pointers, so a later
// KvGInitialize starts afresh.
constexpr uint32_t kCacheSlots = 65535;
constexpr uint32_t kCacheEntries = 32767;
constexpr uint32_t kCacheBudget = 0xFFFF00;
// Texts this long are always measured.
constexpr uint32_t kUncachedLength = 65536;
// Bytes that follow the text in a key: 4 for the length, 8 for the font handle, 2 for the size and
// flags, 16 for four floats. It must grow with any new key field, or the copies overrun the
// buffer.
constexpr uint32_t kKeyExtra = 30;

KvGPaintRef s_defaultPaint = nullptr;
KvGTextWidthCacheRef s_cache = nullptr;

} // namespace

KvGPaintRef KvGLibraryGetDefaultPaint(void) {
    return s_defaultPaint;
}

bool KvGInitialize(void) {
    // The paint doubles as the initialized mark, so after a failed paint creation the next call
    // runs all the steps again.
    if (s_defaultPaint != nullptr)
        return true;
    KvGPlatformTextInitialize();
    std::srand(unsigned(std::time(nullptr)));
    return KvGPaintCreateWithRGBAColor(0, 0, 0, 1, &s_defaultPaint);
}

void KvGFinalize(void) {
    KvGPaintRelease(s_defaultPaint);
    s_defaultPaint = nullptr;
    KvGPlatformTextFinalize();
    KvGTextWidthCacheDestroy(s_cache);
    s_cache = nullptr;
}

void KvGFlushTextWidthCache(void) {
    KvGTextWidthCacheFlush(s_cache);
}

void KvGContextFlushTextWidthCache(void) {
    KvGTextWidthCacheFlush(s_cache);
}

float KvGContextMeasurePlatformText(KvGContextRef, const void *text, uint32_t length, const KvGFont &font,
                                    const KvGAffineTransform &transform) {
    if (text == nullptr || length == 0)
        return 0;
    // The cache's table is 1.5 MB: made at the first measure, not at start,
    // since most runs without a window never measure text.
    if (s_cache == nullptr)
        KvGTextWidthCacheCreate(kCacheSlots, kCacheEntries, kCacheBudget, &s_cache);
    // If the cache could not be made, text is still measured, and the next call tries again to
    // create it.
    if (length >= kUncachedLength || s_cache == nullptr)
        return KvGPlatformMeasureText(nullptr, text, length, font, transform);
    uint32_t key_length = length + kKeyExtra;
    // Most keys are short: a hit then allocates nothing.
    uint8_t local[512];
    uint8_t *key = local;
    if (key_length > sizeof local) {
        void *block;
        if (!KvMemoryAllocate(key_length, &block))
            return 0;
        key = static_cast<uint8_t *>(block);
    }
    std::memcpy(key, text, length);
    uint8_t *p = key + length;
    std::memcpy(p, &length, 4);
    p += 4;
    uint64_t handle = uint64_t(reinterpret_cast<uintptr_t>(font.fid));
    std::memcpy(p, &handle, 8);
    p += 8;
    // Size and flags share 16 bits: size 12 with ideal set gives 0x800C.
    uint16_t size = uint16_t(font.size & 0x3FFF);
    if (font.ideal != 0)
        size |= 0x8000;
    if (font.fixed_advance != 0)
        size |= 0x4000;
    std::memcpy(p, &size, 2);
    p += 2;
    // The translation is left out of the key because moving text does not change its width.
    const float linear[4] = {transform.a, transform.b, transform.c, transform.d};
    std::memcpy(p, linear, 16);
    if (const void *value = KvGTextWidthCacheFetch(s_cache, key, key_length)) {
        float width;
        std::memcpy(&width, value, 4);
        if (key != local)
            KvMemoryDeallocate(key);
        return width;
    }
    float width = KvGPlatformMeasureText(nullptr, text, length, font, transform);
    // The cache keeps a key it owns.
    void *stored = key;
    // A key in the local buffer must be copied, since the cache would otherwise point into a dead
    // stack frame; a heap key is handed over as it is.
    if (key == local && !KvMemoryAllocateCopy(local, key_length, &stored))
        return width;
    KvGTextWidthCacheStore(s_cache, stored, key_length, &width, 4);
    return width;
}

bool KvGContextPrepareTextFill(KvGContextRef context, bool *r_none) {
    *r_none = true;
    if (!KvGContextIsDrawable(context))
        return false;
    uint8_t alpha;
    return KvGContextPrepareFill(context, &alpha, r_none);
}
