// The generalized gradient shader: its record, the shading set-up (ramp,
// integer matrix, fixed-point inverse) and span shading with optional 2 x 2
// supersampling.
#include <cstring>

#include "foundation/kv_memory.h"
#include "graphics/gradient_internal.h"
#include "graphics/kv_g_image.h"

// Turns a gradient description into spans of premultiplied pixels. The shader is a counted record
// owning copies of the stop arrays; a context retains it and precomputes an integer ramp and the
// fixed-point map from device pixels to gradient space (u, v). Shading a span moves the context's
// stored row position to the requested row, then passes a start and a step to the routine of the
// gradient's kind. Shading changes that row state and the sample buffer, so one context must not
// shade two spans at once, and the shader's count is a plain integer without atomic updates.
bool KvGGeneralizedGradientShaderCreate(const KvGGradientDescription &description,
                                        KvGGeneralizedGradientShaderRef *r_shader) {
    *r_shader = nullptr;
    uint32_t count = description.stops.count;
    if (count == 0)
        return false;
    void *record, *offsets, *colors;
    if (!KvMemoryNew(sizeof(KvGGeneralizedGradientShader), &record))
        return false;
    if (!KvMemoryAllocateCopy(description.stops.offsets, count * sizeof(float), &offsets)) {
        KvMemoryDelete(record);
        return false;
    }
    if (!KvMemoryAllocateCopy(description.stops.colors, count * sizeof(KvGColor), &colors)) {
        KvMemoryDeallocate(offsets);
        KvMemoryDelete(record);
        return false;
    }
    KvGGeneralizedGradientShader *shader = static_cast<KvGGeneralizedGradientShader *>(record);
    shader->kind = description.kind;
    shader->offsets = static_cast<float *>(offsets);
    shader->colors = static_cast<KvGColor *>(colors);
    shader->stop_count = count;
    shader->transform = description.transform;
    shader->mirror = description.mirror;
    shader->wrap = description.wrap;
    shader->repeat = description.repeat;
    shader->quality = description.quality;
    shader->references = 1;
    *r_shader = shader;
    return true;
}

KvGGeneralizedGradientShaderRef KvGGeneralizedGradientShaderRetain(KvGGeneralizedGradientShaderRef shader) {
    if (shader != nullptr)
        shader->references++;
    return shader;
}

void KvGGeneralizedGradientShaderRelease(KvGGeneralizedGradientShaderRef shader) {
    // The null test must come before the decrement. The arrays go before the record that holds
    // their pointers.
    if (shader == nullptr || --shader->references != 0)
        return;
    KvMemoryDeallocate(shader->offsets);
    KvMemoryDeallocate(shader->colors);
    KvMemoryDelete(shader);
}

const char *KvGGeneralizedGradientShaderGetDescription(KvGGeneralizedGradientShaderRef) {
    return "KvGGeneralizedGradientShader: ()";
}

// A 128-bit quotient kept to its low 32 bits.
static int32_t FixedQuotient(__int128 numerator, __int128 denominator) {
    // Narrowing through unsigned types keeps the quotient modulo 2^32 instead of saturating it,
    // which matches the wrapping additions used when stepping.
    return int32_t(uint32_t(uint64_t(numerator / denominator)));
}

bool KvGGeneralizedGradientContextCreate(KvGGeneralizedGradientShaderRef shader, KvGAffineTransform device_matrix,
                                         KvGGeneralizedGradientContextRef *r_context) {
    *r_context = nullptr;
    if (shader == nullptr)
        return false;
    void *record, *ramp_block;
    // Nothing below sets samples, sample_capacity or, for a zero determinant, the derivatives and
    // origin, so the code counts on this call returning cleared memory.
    if (!KvMemoryNew(sizeof(KvGGeneralizedGradientContext), &record))
        return false;
    if (!KvMemoryAllocate(shader->stop_count * sizeof(KvGGradientRampEntry), &ramp_block)) {
        KvMemoryDelete(record);
        return false;
    }
    KvGGeneralizedGradientContext *context = static_cast<KvGGeneralizedGradientContext *>(record);
    // The context's own reference lets the caller release the shader first; the destroy function
    // gives it back.
    context->shader = KvGGeneralizedGradientShaderRetain(shader);
    context->kind = shader->kind;
    context->ramp = static_cast<KvGGradientRampEntry *>(ramp_block);
    context->stop_count = shader->stop_count;
    for (uint32_t i = 0; i < shader->stop_count; i++)
        context->ramp[i] = KvGGradientRampEntry{KvGFloatToInt32(shader->offsets[i] * 65535.0f), shader->colors[i], 65280};
    for (uint32_t i = 0; i + 1 < shader->stop_count; i++) {
        uint32_t span = uint32_t(context->ramp[i + 1].offset) - uint32_t(context->ramp[i].offset);
        // The step lets the span routines find a blend weight without dividing, as (position -
        // offset) * step >> 24. Offsets 0 and 32767 give step 130563, and position 16384 then gets
        // weight 127 of 255.
        context->ramp[i].step = span == 0 ? 65280 : 0xFF000000u / span;
    }
    context->mirror = shader->mirror;
    context->wrap = shader->wrap;
    context->repeat = shader->repeat;
    context->supersample = shader->quality != kKvGImageFilterNone;

    KvGAffineTransform m = KvGAffineTransformConcat(device_matrix, shader->transform);
    // The matrix takes the gradient's unit space to device pixels. Its entries are truncated to
    // whole numbers, 100.7 to 100, so that the inverse below is exact integer arithmetic up to
    // each final division.
    int64_t a = KvGFloatToInt32(m.a), b = KvGFloatToInt32(m.b), c = KvGFloatToInt32(m.c);
    int64_t d = KvGFloatToInt32(m.d), tx = KvGFloatToInt32(m.tx), ty = KvGFloatToInt32(m.ty);
    // This is b c - a d, the negative of the usual determinant, hence the flipped signs below.
    // With a = d = 100 and b = c = 0 it is -10000, and du_dx = -100 * 65535 / -10000 = 655, so 100
    // pixels cover 65500 of the 65535 range. The origin's products can pass 64 bits, hence the
    // 128-bit type.
    __int128 determinant = __int128(b) * c - __int128(a) * d;
    if (determinant != 0) {
        context->du_dx = FixedQuotient(-__int128(d) * 65535, determinant);
        context->du_dy = FixedQuotient(__int128(c) * 65535, determinant);
        context->dv_dx = FixedQuotient(__int128(b) * 65535, determinant);
        context->dv_dy = FixedQuotient(-__int128(a) * 65535, determinant);
        context->u0 = FixedQuotient((__int128(d) * tx - __int128(c) * ty) * 65535, determinant);
        context->v0 = FixedQuotient(-(__int128(b) * tx - __int128(a) * ty) * 65535, determinant);
    }
    // The first sample: the pixel's centre, or a quarter pixel in when
    // supersampling.
    int shift = context->supersample ? 2 : 1;
    // Moving half a pixel along both axes adds half of each derivative: 655 and 0 add 327, or 163
    // for a quarter pixel. The unsigned sum makes overflow wrap.
    context->u0 = int32_t(uint32_t(context->u0) +
                          uint32_t((int64_t(context->du_dx) + context->du_dy) >> shift));
    context->v0 = int32_t(uint32_t(context->v0) +
                          uint32_t((int64_t(context->dv_dx) + context->dv_dy) >> shift));
    context->row_u = context->u0;
    context->row_v = context->v0;
    context->row = 0;
    *r_context = context;
    return true;
}

void KvGGeneralizedGradientContextDestroy(KvGGeneralizedGradientContextRef context) {
    if (context == nullptr)
        return;
    KvGGeneralizedGradientShaderRelease(context->shader);
    KvMemoryDeallocate(context->ramp);
    KvMemoryDeallocate(context->samples);
    KvMemoryDelete(context);
}

static int32_t Step(int32_t value, int32_t derivative, int64_t steps) {
    // Multiplying modulo 2^32 equals adding the derivative that many times with wrapping, and a
    // negative count steps backwards.
    return int32_t(uint32_t(value) + uint32_t(derivative) * uint32_t(uint64_t(steps)));
}

// Per-channel mean of four unpremultiplied samples.
static KvGColor Average(KvGColor s1, KvGColor s2, KvGColor s3, KvGColor s4) {
    // Each 16-bit lane holds a sum of at most 4 * 255 = 1020, so lanes never carry into each
    // other. The mask after the shift drops bits that came down from the upper lane. The mean
    // truncates: 255, 255, 255 and 0 give 191.
    uint32_t rb = (s1 & 0x00FF00FF) + (s2 & 0x00FF00FF) + (s3 & 0x00FF00FF) + (s4 & 0x00FF00FF);
    uint32_t ag = ((s1 >> 8) & 0x00FF00FF) + ((s2 >> 8) & 0x00FF00FF) + ((s3 >> 8) & 0x00FF00FF) +
                  ((s4 >> 8) & 0x00FF00FF);
    return ((ag >> 2) & 0x00FF00FF) << 8 | ((rb >> 2) & 0x00FF00FF);
}

bool KvGGeneralizedGradientContextShadeSpan(KvGGeneralizedGradientContextRef context, int32_t x, int32_t y,
                                            uint32_t *pixels, uint32_t count) {
    KvGGeneralizedGradientContext &c = *context;
    // Rows may come in any order: the difference can be negative, and wrapping steps are exact, so
    // returning to a row restores its values without drift.
    if (y != c.row) {
        int64_t rows = int64_t(y) - c.row;
        c.row_u = Step(c.row_u, c.du_dy, rows);
        c.row_v = Step(c.row_v, c.dv_dy, rows);
        c.row = y;
    }
    // Cleared first so that the span is transparent if the sample buffer can't grow.
    memset(pixels, 0, size_t(count) * sizeof(uint32_t));
    KvGGradientSpanRoutine shade = KvGGradientSpanRoutineOfKind(c.kind);
    if (!c.supersample) {
        shade(c, Step(c.row_u, c.du_dx, x), Step(c.row_v, c.dv_dx, x), c.du_dx, c.dv_dx, pixels, count, true);
        return true;
    }
    // Two rows of samples at doubled resolution, the second half a pixel
    // below the first.
    size_t needed = size_t(count) * 4;
    // The buffer only grows and is reused between spans. The pointer and capacity change together,
    // after the reallocation succeeds.
    if (needed > c.sample_capacity) {
        void *block;
        if (!KvMemoryReallocate(c.samples, needed * sizeof(uint32_t), &block))
            return false;
        c.samples = static_cast<uint32_t *>(block);
        c.sample_capacity = needed;
    }
    int32_t du_dx = c.du_dx >> 1, dv_dx = c.dv_dx >> 1, du_dy = c.du_dy >> 1, dv_dy = c.dv_dy >> 1;
    // Sample columns are half a pixel wide, so pixel x starts at sample 2x; 64 bits keep the
    // doubling from overflowing.
    int32_t u = Step(c.row_u, du_dx, 2 * int64_t(x)), v = Step(c.row_v, dv_dx, 2 * int64_t(x));
    // For count 3 the buffer holds 12 samples: 0..5 are the upper row and 6..11 the lower.
    uint32_t *upper = c.samples, *lower = c.samples + 2 * size_t(count);
    shade(c, u, v, du_dx, dv_dx, upper, 2 * count, false);
    shade(c, Step(u, du_dy, 1), Step(v, dv_dy, 1), du_dx, dv_dx, lower, 2 * count, false);
    // Samples were requested unpremultiplied, so the average is premultiplied once, here. Pixel 1
    // takes samples 2 and 3 of both rows.
    for (uint32_t i = 0; i < count; i++)
        pixels[i] = KvGPixelPremultiply(Average(upper[2 * i], upper[2 * i + 1], lower[2 * i], lower[2 * i + 1]));
    return true;
}
