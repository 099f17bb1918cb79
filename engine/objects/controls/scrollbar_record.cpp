// The scrollbar's stack-file record: the control record, then (when the
// values were ever set) position, size and steps scaled to 16 bits, and
// with a custom range its start and end texts and the number format.
#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/core/number_text.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/model/object_record.h"
#include "engine/objects/controls/scrollbar.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Up to this version bars were laid out with their focus border inside.
constexpr uint32_t kVersionInsetOutlines = 2000;
constexpr int32_t kShowValueInset = 4;

// A scaled value in the 16 bits the record has: clamped, NaN as 0.
uint16_t Scaled(double value) {
    // Clamping comes before the cast because converting a double outside the range of uint16_t is
    // undefined. Fractions are cut, not rounded: 1234.9 becomes 1234.
    if (std::isnan(value) || value <= 0)
        return 0;
    if (value >= 65535.0)
        return 65535;
    return uint16_t(value);
}

// A missing text, or one that is no number, counts as 0, so it does not make the load fail.
double NumberOf(KvStringRef text) {
    double value = 0;
    if (text == nullptr || !KvStringToReal(text, value))
        return 0;
    return value;
}

KvRectangle Inset(const KvRectangle &rect, int32_t inset) {
    // Computed as signed 32-bit numbers so that a small side can go below 0 and be caught: a width
    // of 6 with an inset of 4 gives -2, stored as 0. The origin moves by the full inset
    // regardless.
    int32_t width = int32_t(rect.width) - 2 * inset, height = int32_t(rect.height) - 2 * inset;
    return KvRectangle{int16_t(rect.x + inset), int16_t(rect.y + inset), uint16_t(width > 0 ? width : 0),
                       uint16_t(height > 0 ? height : 0)};
}

KvIoStatus ReadText(KvStringRef &x_text, KvIoHandle *handle, uint32_t version, const KvStackFileReadState &state) {
    KvStringRef text = nullptr;
    KvIoStatus status = KvIoReadString(text, handle, version >= kKvRecordVersionUnicode, 2, state);
    if (status != kKvIoStatusNormal)
        return status;
    // The old text is released only once the read has succeeded. The new one passes to the field,
    // and a null result is replaced by a retained empty string, so the field is not null
    // afterwards.
    KvValueRelease(x_text);
    x_text = text != nullptr ? text : static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    return kKvIoStatusNormal;
}

} // namespace

KvIoStatus KvScrollbar::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                             KvStackFileContext &context) {
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagScrollbar, handle);
    if (status == kKvIoStatusNormal)
        status = saveObjectRecord(handle, false, forceExtended, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    // The load function tests the same two flags to know which fields follow, so conditions and
    // field order must stay alike in both.
    if (getFlag(kKvScrollbarFlagValuesPresent)) {
        double range = endValue - startValue;
        // Maps the range onto 0 to 65535. For 0 to 100 the factor is 655.35, so position 50
        // becomes 32767.5, is written as 32767 and loads as about 49.999. An empty range takes
        // factor 0, which avoids the division and writes zeros.
        double k = range != 0 ? 65535.0 / range : 0.0;
        // A reversed range scales the size below 0: its magnitude is kept.
        for (double value : {(thumbPosition - startValue) * k, std::fabs(thumbSize * k), lineIncrement * k,
                             pageIncrement * k})
            if (status == kKvIoStatusNormal)
                status = KvIoWriteUInt16(Scaled(value), handle);
        // Each write is tried only while the status is normal, so the first failure is the one
        // returned.
        if (status == kKvIoStatusNormal && getFlag(kKvScrollbarFlagCustomRange)) {
            bool utf8 = version >= kKvRecordVersionUnicode;
            status = KvIoWriteString(startValueText != nullptr ? startValueText : kKvEmptyString, handle, utf8, 2);
            if (status == kKvIoStatusNormal)
                status = KvIoWriteString(endValueText != nullptr ? endValueText : kKvEmptyString, handle, utf8, 2);
            for (uint16_t field : {formatLength, formatMaximum, formatMinimum})
                if (status == kKvIoStatusNormal)
                    status = KvIoWriteUInt16(field, handle);
        }
    }
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    return status;
}

KvIoStatus KvScrollbar::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    // The tag byte that save writes first is not read here; the caller must have consumed it
    // already.
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    if (getFlag(kKvScrollbarFlagValuesPresent)) {
        // These are kept raw for now: the range needed to scale them comes later in the record.
        uint16_t stored[4];
        for (uint16_t &value : stored)
            if ((status = KvIoReadUInt16(value, handle)) != kKvIoStatusNormal)
                return status;
        if (getFlag(kKvScrollbarFlagCustomRange)) {
            if ((status = ReadText(startValueText, handle, version, context.read)) != kKvIoStatusNormal ||
                (status = ReadText(endValueText, handle, version, context.read)) != kKvIoStatusNormal ||
                (status = KvIoReadUInt16(formatLength, handle)) != kKvIoStatusNormal ||
                (status = KvIoReadUInt16(formatMaximum, handle)) != kKvIoStatusNormal ||
                (status = KvIoReadUInt16(formatMinimum, handle)) != kKvIoStatusNormal)
                return status;
            // The record holds the ends as texts only, so the numbers are derived again here,
            // before the scaling below uses them.
            startValue = NumberOf(startValueText);
            endValue = NumberOf(endValueText);
        }
        // Without a custom range this uses the start and end the bar already has. On a reversed
        // range the factor is negative, so the steps come out negative as well, while the size
        // takes its magnitude.
        double k = (endValue - startValue) / 65535.0;
        thumbPosition = startValue + k * stored[0];
        thumbSize = std::fabs(k) * stored[1];
        lineIncrement = k * stored[2];
        pageIncrement = k * stored[3];
    }
    if (version <= kVersionInsetOutlines) {
        // Decided before any inset, since insets can clamp both sides to 0 and lose the
        // difference. The two insets add up when both flags are set.
        bool horizontal = m_rect.height < m_rect.width;
        if (getFlag(kKvObjectFlagTraversalOn))
            m_rect = Inset(m_rect, g_focusBorderWidth);
        if (horizontal && getFlag(kKvScrollbarFlagShowValue))
            m_rect = Inset(m_rect, kShowValueInset);
    }
    return loadCustomProperties(handle, version, context);
}
