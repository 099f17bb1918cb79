// The gradient record's ownership, ramp text and file record.
#include "engine/drawing/gradient_fill.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/char_span.h"
#include "engine/core/number_text.h"
#include "engine/core/object_stream.h"
#include "foundation/kv_string.h"

namespace {

// Keeps a gradient as two heap blocks, the record and its stops, which the record owns and release
// frees together. Ramp text and the file record both turn into the same stop array, and neither
// form carries the steps, so these are recomputed whenever stops are built and must be recomputed
// after offsets change. Text parsing hands back a bare array for the caller to own, while reading
// a file record replaces the stops inside an existing gradient. New and copied gradients start
// with the reference frame marked as absent, as done here.
void SetNoReference(KvGradientFill &gradient) {
    gradient.fromReference = KvPoint{kKvGradientFillNoReference, 0};
    gradient.toReference = KvPoint{0, 0};
    gradient.viaReference = KvPoint{0, 0};
    gradient.referenceRect = KvRectangle{0, 0, 0, 0};
}

// Out-of-range values are pulled in, so 300 becomes 255 and -5 becomes 0.
uint32_t ClampComponent(int32_t value) { return uint32_t(std::clamp(value, 0, 255)); }

} // namespace

KvGradientFill *KvGradientFillCreateDefault(const KvRectangle &rectangle) {
    KvGradientFill *gradient = static_cast<KvGradientFill *>(std::calloc(1, sizeof(KvGradientFill)));
    KvGradientStop *stops = static_cast<KvGradientStop *>(std::calloc(2, sizeof(KvGradientStop)));
    // Either allocation may have failed; free accepts null, so both can be released without asking
    // which.
    if (gradient == nullptr || stops == nullptr) {
        std::free(gradient);
        std::free(stops);
        return nullptr;
    }
    gradient->kind = kKvGradientFillKindLinear;
    gradient->repeat = 1;
    gradient->stopCount = 2;
    stops[0] = KvGradientStop{0, 0xFF000000u, 0xFF000000u, 0};
    stops[1] = KvGradientStop{65535, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    // Gives the first stop a step of 0xff000000 / 65535 = 65280; the last keeps 0.
    KvGradientFillComputeSteps(stops, 2);
    gradient->stops = stops;
    int32_t x = rectangle.x, y = rectangle.y, w = rectangle.width, h = rectangle.height;
    // The frame starts at the centre and reaches 7/8 of the way across and down. An 80 by 40
    // rectangle at 0, 0 gets from 40, 20, to 70, 20 and via 40, 35.
    gradient->from = KvPoint{int16_t(x + w / 2), int16_t(y + h / 2)};
    gradient->to = KvPoint{int16_t(x + 7 * w / 8), int16_t(y + h / 2)};
    gradient->via = KvPoint{int16_t(x + w / 2), int16_t(y + 7 * h / 8)};
    SetNoReference(*gradient);
    return gradient;
}

KvGradientFill *KvGradientFillCopy(const KvGradientFill *gradient) {
    if (gradient == nullptr)
        return nullptr;
    KvGradientFill *copy = static_cast<KvGradientFill *>(std::malloc(sizeof(KvGradientFill)));
    if (copy == nullptr)
        return nullptr;
    *copy = *gradient;
    // The struct copy also copied the source's pointer. Clearing it keeps a copy without stops
    // from sharing that array, which both releases would then free.
    copy->stops = nullptr;
    if (gradient->stopCount > 0) {
        copy->stops = static_cast<KvGradientStop *>(std::malloc(gradient->stopCount * sizeof(KvGradientStop)));
        if (copy->stops == nullptr) {
            std::free(copy);
            return nullptr;
        }
        std::memcpy(copy->stops, gradient->stops, gradient->stopCount * sizeof(KvGradientStop));
    }
    // The copy doesn't take over the source's reference frame.
    SetNoReference(*copy);
    return copy;
}

void KvGradientFillRelease(KvGradientFill *gradient) {
    if (gradient == nullptr)
        return;
    std::free(gradient->stops);
    std::free(gradient);
}

void KvGradientFillComputeSteps(KvGradientStop *stops, uint32_t count) {
    // Writing i + 1 < count keeps a count of 0 from wrapping round. Stops must be in ascending
    // order: where the next offset is equal or lower there is no division and the step keeps its
    // value, 0 from the builders here.
    for (uint32_t i = 0; i + 1 < count; i++)
        if (stops[i + 1].offset > stops[i].offset)
            stops[i].step = 0xff000000u / (stops[i + 1].offset - stops[i].offset);
}

// Reads lines of offset, red, green, blue and an optional alpha. False reports an unreadable field
// or a failed allocation; after a bad field the stops are still handed over, so the caller must
// free them in that case too. Null or empty text is good and gives no stops.
bool KvGradientFillParseRamp(KvGradientStop *&r_stops, uint32_t &r_count, KvStringRef text) {
    r_stops = nullptr;
    r_count = 0;
    uint32_t length = text != nullptr ? KvStringGetLength(text) : 0;
    std::string chars(length, '\0');
    if (length > 0)
        KvStringGetNativeChars(text, KvIndexRange{0, length}, reinterpret_cast<KvNativeChar *>(chars.data()));
    // Room for the maximum at once, so the array never moves while parsing; text beyond that many
    // stops is ignored.
    KvGradientStop *stops = static_cast<KvGradientStop *>(std::calloc(kKvGradientFillMaxStops, sizeof(KvGradientStop)));
    if (stops == nullptr)
        return false;
    const KvNativeChar *begin = reinterpret_cast<const KvNativeChar *>(chars.data());
    KvCharSpan span{begin, length};
    bool good = true, unsorted = false;
    uint32_t count = 0;
    while (!span.IsEmpty() && count < kKvGradientFillMaxStops) {
        bool done = false;
        double offset = 0;
        if (!KvCharsParseReal(span, ',', done, false, offset)) {
            good = false;
            // Step over the unreadable field so the loop always advances.
            while (!span.IsEmpty() && span.Front() != ',' && span.Front() != '\n')
                span.Advance();
            if (!span.IsEmpty())
                span.Advance();
        }
        int32_t components[4] = {0, 0, 0, 255};
        for (uint32_t c = 0; c < 4; c++) {
            // Alpha is missing when the text has ended or the character just passed is a newline;
            // it then stays 255. The comparison with begin prevents a read before the buffer.
            if (c == 3 && (span.IsEmpty() || (span.chars > begin && span.chars[-1] == '\n')))
                break;
            int32_t value = 0;
            if (!KvCharsParseInteger(span, ',', done, false, false, value)) {
                good = false;
                // Skips to the separator and past it, so one bad component doesn't shift the
                // fields after it.
                while (!span.IsEmpty() && span.Front() != ',' && span.Front() != '\n')
                    span.Advance();
                if (!span.IsEmpty())
                    span.Advance();
            }
            components[c] = int32_t(ClampComponent(value));
        }
        // Passes over line ends, blanks and other characters up to the next digit or sign, where
        // the next stop begins.
        while (!span.IsEmpty() && !(span.Front() >= '0' && span.Front() <= '9') && span.Front() != '+' &&
               span.Front() != '-')
            span.Advance();
        double clamped = std::clamp(offset, 0.0, 1.0);
        // The small bias pairs with the one used in formatting, so an offset survives being
        // printed with five decimals. 32768 prints as 0.50001, and (0.50001 + 0.000005) * 65535 is
        // about 32768.48, truncated to 32768.
        uint32_t position = uint32_t((clamped + 4.999999873689376e-6) * 65535);
        uint32_t color = uint32_t(components[3]) << 24 | uint32_t(components[0]) << 16 |
                         uint32_t(components[1]) << 8 | uint32_t(components[2]);
        stops[count] = KvGradientStop{position, color, color, 0};
        if (count > 0 && position < stops[count - 1].offset)
            unsorted = true;
        count++;
    }
    // Sorting has to come before the steps, which need ascending offsets. A stable sort keeps
    // stops at the same offset in text order, which decides the colours on each side of a hard
    // edge.
    if (unsorted)
        std::stable_sort(stops, stops + count,
                         [](const KvGradientStop &a, const KvGradientStop &b) { return a.offset < b.offset; });
    KvGradientFillComputeSteps(stops, count);
    // No stops are reported as null, so there is no empty array to free.
    if (count == 0) {
        std::free(stops);
        stops = nullptr;
    }
    r_stops = stops;
    r_count = count;
    return good;
}

bool KvGradientFillFormatRamp(const KvGradientStop *stops, uint32_t count, KvStringRef &r_text) {
    std::string text;
    for (uint32_t i = 0; i < count; i++) {
        char line[96];
        uint32_t color = stops[i].color;
        uint32_t alpha = color >> 24;
        // The bias is just under half of the last printed digit, so 0 still prints as 0.00000 and
        // 65535 as 1.00000.
        int written = std::snprintf(line, sizeof(line), "%.5f,%u,%u,%u", stops[i].offset / 65535.0 + 4.999999873689376e-6,
                                    (color >> 16) & 0xff, (color >> 8) & 0xff, color & 0xff);
        if (written < 0)
            return false;
        if (i > 0)
            text += '\n';
        text += line;
        // Opaque stops leave alpha out, matching the parser's default of 255. The line buffer can
        // be reused because its text has already been appended.
        if (alpha != 255) {
            std::snprintf(line, sizeof(line), ",%u", alpha);
            text += line;
        }
    }
    return KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text.data()), uint32_t(text.size()),
                                         r_text);
}

// Three single bytes and three points of 4 bytes make 15; a stop adds a 2-byte offset and a 4-byte
// colour. Two stops take 27 bytes.
uint32_t KvGradientFillRecordSize(const KvGradientFill *gradient) { return 15 + 6 * gradient->stopCount; }

KvIoStatus KvGradientFillWrite(const KvGradientFill *gradient, KvObjectOutputStream &stream) {
    // Kind has the upper four bits, quality two, mirror and wrap one each; a larger value would
    // spill into its neighbour. Kind 1, quality 2 and wrap 1 pack to 0x19.
    uint8_t packed = uint8_t(gradient->kind << 4 | gradient->quality << 2 | gradient->mirror << 1 | gradient->wrap);
    KvIoStatus status = stream.writeUInt8(packed);
    // Each later write runs only while the status is normal, so the first failure ends the output
    // and is what the caller gets.
    if (status == kKvIoStatusNormal)
        status = stream.writeUInt8(uint8_t(gradient->repeat));
    // The count has one byte, so a gradient to be written may have at most 255 stops.
    if (status == kKvIoStatusNormal)
        status = stream.writeUInt8(uint8_t(gradient->stopCount));
    const KvPoint frame[3] = {gradient->from, gradient->to, gradient->via};
    for (const KvPoint &point : frame) {
        if (status == kKvIoStatusNormal)
            status = stream.writeUInt16(uint16_t(point.x));
        if (status == kKvIoStatusNormal)
            status = stream.writeUInt16(uint16_t(point.y));
    }
    for (uint32_t i = 0; i < gradient->stopCount && status == kKvIoStatusNormal; i++) {
        status = stream.writeUInt16(uint16_t(gradient->stops[i].offset));
        if (status == kKvIoStatusNormal)
            status = stream.writeUInt32(gradient->stops[i].color);
    }
    return status;
}

KvIoStatus KvGradientFillRead(KvGradientFill *gradient, KvObjectInputStream &stream) {
    uint8_t packed = 0, repeat = 0, count = 0;
    KvIoStatus status = stream.readUInt8(packed);
    if (status == kKvIoStatusNormal)
        status = stream.readUInt8(repeat);
    if (status == kKvIoStatusNormal)
        status = stream.readUInt8(count);
    int16_t frame[6] = {0, 0, 0, 0, 0, 0};
    for (int16_t &value : frame)
        if (status == kKvIoStatusNormal)
            status = stream.readInt16(value);
    if (status != kKvIoStatusNormal)
        return status;
    // A stop takes 6 bytes, so a count the remaining data can't hold is refused before allocating:
    // 5 stops need 30 bytes.
    if (count > stream.getUnreadCount() / 6)
        return kKvIoStatusError;
    KvGradientStop *stops = nullptr;
    if (count > 0) {
        stops = static_cast<KvGradientStop *>(std::calloc(count, sizeof(KvGradientStop)));
        if (stops == nullptr)
            return kKvIoStatusError;
    }
    for (uint32_t i = 0; i < count && status == kKvIoStatusNormal; i++) {
        uint16_t offset = 0;
        uint32_t color = 0;
        status = stream.readUInt16(offset);
        if (status == kKvIoStatusNormal)
            status = stream.readUInt32(color);
        // A failed read may store a partial stop here, but the loop then ends and the array is
        // freed below.
        stops[i] = KvGradientStop{offset, color, color, 0};
    }
    if (status != kKvIoStatusNormal) {
        std::free(stops);
        return status;
    }
    KvGradientFillComputeSteps(stops, count);
    // Everything has been read by now, so the old stops can go. Until this point the gradient is
    // untouched, and a failed read leaves it as it was.
    std::free(gradient->stops);
    gradient->stops = stops;
    gradient->stopCount = count;
    gradient->kind = packed >> 4;
    gradient->quality = (packed >> 2) & 3;
    gradient->mirror = (packed >> 1) & 1;
    gradient->wrap = packed & 1;
    gradient->repeat = repeat;
    gradient->from = KvPoint{frame[0], frame[1]};
    gradient->to = KvPoint{frame[2], frame[3]};
    gradient->via = KvPoint{frame[4], frame[5]};
    return kKvIoStatusNormal;
}
