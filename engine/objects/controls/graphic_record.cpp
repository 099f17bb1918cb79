// The graphic's stack-file record (geometry fields by kind, dashes, label)
// and its part of the extension block (miter limit, gradients, margins).
#include <cstdlib>

#include "engine/core/geometry.h"
#include "engine/core/object_stream.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/controls/graphic.h"
#include "engine/objects/model/object_record.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "engine/drawing/gradient_fill.h"

namespace {

constexpr uint8_t kGraphicTag = 18;
// Before this version the antialiased bit meant nothing and is not written.
constexpr uint32_t kVersionAntialiased = 2700;
// Up to this version arrowSize is not trusted.
constexpr uint32_t kVersionArrowSize = 1400;

// A null label and a zero-length one count as the same: neither sets the stored-label flag in
// save(), and no label bytes are written.
bool IsEmptyText(KvStringRef text) { return text == nullptr || KvStringIsEmpty(text); }

// The sum is formed in unsigned 16 bits so that it wraps instead of overflowing: 32767 plus 1
// becomes -32768, and adding -1 to that gives 32767 again.
int16_t Offset16(int16_t value, int16_t offset) { return int16_t(uint16_t(uint16_t(value) + uint16_t(offset))); }

// With the offset, the save offset of scrolled groups: points go where the
// rectangle goes; break points stay as they are.
KvIoStatus WritePoints(const KvPoint *points, uint16_t count, KvIoHandle *handle, KvPoint offset) {
    // The count goes first because ReadPoints() needs it to size its list. The loop condition also
    // tests the status, so the first failed write ends the list and is returned.
    KvIoStatus status = KvIoWriteUInt16(count, handle);
    for (uint32_t i = 0; i < count && status == kKvIoStatusNormal; i++) {
        // The shift is done on a copy, so the graphic's own points keep their place on screen
        // while the file gets the moved ones.
        KvPoint point = points[i];
        if (!KvPointIsBreak(point)) {
            point.x = Offset16(point.x, offset.x);
            point.y = Offset16(point.y, offset.y);
        }
        status = KvIoWriteInt16(point.x, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteInt16(point.y, handle);
    }
    return status;
}

// A gradient frames the shape, so it moves with the save offset as the
// points do; shifting back by the negated offset is exact (16-bit wrap).
void ShiftGradient(KvGradientFill *gradient, KvPoint offset) {
    if (gradient == nullptr)
        return;
    for (KvPoint *point : {&gradient->from, &gradient->to, &gradient->via}) {
        point->x = Offset16(point->x, offset.x);
        point->y = Offset16(point->y, offset.y);
    }
}

// The gradient is shifted in place, written and shifted back. The status is returned after the
// second shift, so a failed write still leaves the gradient as it was.
KvIoStatus WriteGradient(KvGradientFill *gradient, KvObjectOutputStream &stream) {
    KvPoint offset = g_saveOriginOffset;
    ShiftGradient(gradient, offset);
    KvIoStatus status = KvGradientFillWrite(gradient, stream);
    // The negation is done in unsigned 16 bits: an offset of 10 becomes 65526, which is -10. An
    // offset of -32768 negates to itself, and adding it twice comes round to the starting value.
    ShiftGradient(gradient, KvPoint{int16_t(uint16_t(-uint16_t(offset.x))), int16_t(uint16_t(-uint16_t(offset.y)))});
    return status;
}

// A count and its points; the count is checked against the input left.
KvIoStatus ReadPoints(KvPoint *&r_points, uint16_t &r_count, KvIoHandle *handle, const KvStackFileReadState &state) {
    // The points are read into a fresh list, and the caller's list and count change only after the
    // last point has arrived. On failure the caller keeps what it had.
    uint16_t count = 0;
    KvIoStatus status = KvIoReadUInt16(count, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // A point takes 4 bytes, two 16-bit coordinates, so a count of 65535 asks for 262140 bytes.
    // Testing this before malloc keeps a damaged count from causing a large allocation and a long
    // failing read.
    if (!state.CanHold(handle, uint64_t(count) * 4))
        return kKvIoStatusError;
    // With a count of 0 the list stays null and the read still succeeds, which clears the caller's
    // list.
    KvPoint *list = nullptr;
    if (count > 0 && (list = static_cast<KvPoint *>(std::malloc(count * sizeof(KvPoint)))) == nullptr)
        return kKvIoStatusError;
    for (uint32_t i = 0; i < count && status == kKvIoStatusNormal; i++) {
        status = KvIoReadInt16(list[i].x, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoReadInt16(list[i].y, handle);
    }
    if (status != kKvIoStatusNormal) {
        std::free(list);
        return status;
    }
    // The old list is released with free, so r_points must be null or come from malloc. The new
    // list then belongs to the caller.
    std::free(r_points);
    r_points = list;
    r_count = count;
    return kKvIoStatusNormal;
}

} // namespace

// save() uses this test to decide whether an extension is needed and saveExtended() uses it to set
// the margins bit. Sharing it keeps the two decisions in step.
static bool GraphicMarginsDiffer(const KvControl &control) {
    int16_t margin = int16_t(g_defaultControlMargin);
    return control.getLeftMargin() != margin || control.getTopMargin() != margin ||
           control.getRightMargin() != margin || control.getBottomMargin() != margin;
}

// Writes the tag byte, the object record, the fields of the graphic's kind, the dashes, the label
// and the custom properties. The fields carry no names or lengths of their own, so load() must
// read them in this order and under the same conditions.
KvIoStatus KvGraphic::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                           KvStackFileContext &context) {
    bool hasLabel = !IsEmptyText(label);
    // load() learns from this flag whether a label follows, so the flag is matched to the label
    // before the object record is written.
    m_flags = hasLabel ? m_flags | kKvGraphicFlagLabelStored : m_flags & ~uint32_t(kKvGraphicFlagLabelStored);
    // The attribute records which encoding the label has in files older than
    // kKvRecordVersionUnicode. It is set before the object record for the same reason as the flag
    // above.
    bool unicodeLabel = hasLabel && !KvStringCanBeNative(label);
    m_textAttributeFlags = unicodeLabel ? uint8_t(m_textAttributeFlags | kKvTextAttributeUnicode)
                                        : uint8_t(m_textAttributeFlags & ~kKvTextAttributeUnicode);
    KvIoStatus status = KvIoWriteUInt8(kGraphicTag, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // The condition has to cover each thing saveExtended() can put in its tag; a setting left out
    // here could be lost on saving. A miter limit of 10 is the default and needs no extension.
    bool extension = miterLimit != 10.0f || fillGradient != nullptr || strokeGradient != nullptr ||
                     GraphicMarginsDiffer(*this) || forceExtended;
    // The antialiased bit is masked only while the object record is written. The flags are put
    // back before the status is looked at, so a failed save does not change the graphic.
    uint32_t flags = m_flags;
    if (version < kVersionAntialiased)
        m_flags &= ~uint32_t(kKvGraphicFlagAntialiased);
    status = saveObjectRecord(handle, false, extension, version, context);
    m_flags = flags;
    if (status != kKvIoStatusNormal)
        return status;

    uint32_t kind = getKind();
    status = KvIoWriteUInt16(angle, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt16(lineSize, handle);
    if (status == kKvIoStatusNormal && kind == kKvGraphicKindRoundRect)
        status = KvIoWriteUInt16(roundRadius, handle);
    if (status == kKvIoStatusNormal && kind == kKvGraphicKindPolygon) {
        // Marker points go out with a zero offset, unlike the graphic's own points below, which
        // move with g_saveOriginOffset.
        status = KvIoWriteUInt16(markerLineSize, handle);
        if (status == kKvIoStatusNormal)
            status = WritePoints(markerPoints, markerPointCount, handle, KvPoint{0, 0});
    }
    if (status == kKvIoStatusNormal && isPointKind()) {
        status = KvIoWriteUInt16(arrowSize, handle);
        if (status == kKvIoStatusNormal)
            status = WritePoints(points, pointCount, handle, g_saveOriginOffset);
    }
    if (status == kKvIoStatusNormal && kind == kKvGraphicKindOval) {
        status = KvIoWriteUInt16(startAngle, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteUInt16(arcAngle, handle);
    }
    if (status == kKvIoStatusNormal && kind == kKvGraphicKindRegular)
        status = KvIoWriteUInt16(polySides, handle);
    // The flag, not the count, decides whether dashes are present in the file. A set flag with no
    // dashes therefore still writes a count of 0, which load() expects.
    if (status == kKvIoStatusNormal && getFlag(kKvGraphicFlagHasDashes)) {
        status = KvIoWriteUInt16(dashCount, handle);
        if (status == kKvIoStatusNormal && dashCount > 0)
            status = KvIoWriteBytes(dashes, dashCount, handle);
    }
    // Without a label nothing is written here, not even an empty string. In the older format the
    // encoding passed must agree with the attribute saved above, because load() has only that
    // attribute to go by.
    if (status == kKvIoStatusNormal && hasLabel)
        status = version >= kKvRecordVersionUnicode ? KvIoWriteString(label, handle, true, 2)
                                                    : KvIoWriteStringEncoded(label, handle, unicodeLabel, 2);
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    return status;
}

// Reads what save() wrote after the tag byte, which must already have been consumed. An error
// returns at once and leaves the fields read so far in place.
KvIoStatus KvGraphic::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    const KvStackFileReadState &state = context.read;
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    if (version < kVersionAntialiased)
        m_flags &= ~uint32_t(kKvGraphicFlagAntialiased);
    // This must come before the label is read, since for older files the Unicode attribute selects
    // the label's encoding.
    if ((m_textAttributeFlags & kKvTextAttributeUnicodeEntry) != 0)
        m_textAttributeFlags |= kKvTextAttributeUnicode;

    // The kind is not a field of its own in this part of the file, so it is asked for after the
    // object record is loaded. It then decides which of the following fields exist.
    uint32_t kind = getKind();
    if ((status = KvIoReadUInt16(angle, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt16(lineSize, handle)) != kKvIoStatusNormal)
        return status;
    if (kind == kKvGraphicKindRoundRect && (status = KvIoReadUInt16(roundRadius, handle)) != kKvIoStatusNormal)
        return status;
    if (kind == kKvGraphicKindPolygon &&
        ((status = KvIoReadUInt16(markerLineSize, handle)) != kKvIoStatusNormal ||
         (status = ReadPoints(markerPoints, markerPointCount, handle, state)) != kKvIoStatusNormal))
        return status;
    if (isPointKind() && ((status = KvIoReadUInt16(arrowSize, handle)) != kKvIoStatusNormal ||
                          (status = ReadPoints(points, pointCount, handle, state)) != kKvIoStatusNormal))
        return status;
    if (kind == kKvGraphicKindOval && ((status = KvIoReadUInt16(startAngle, handle)) != kKvIoStatusNormal ||
                                       (status = KvIoReadUInt16(arcAngle, handle)) != kKvIoStatusNormal))
        return status;
    if (kind == kKvGraphicKindRegular && (status = KvIoReadUInt16(polySides, handle)) != kKvIoStatusNormal)
        return status;
    // For a point kind the stored size was still read above, to keep the position in the file
    // right; here it is replaced by 3.
    if (version <= kVersionArrowSize)
        arrowSize = 3;
    // The oldest files always carry the dash count of a point kind.
    bool readDashes = (version < kVersionArrowSize && isPointKind()) || getFlag(kKvGraphicFlagHasDashes);
    if (readDashes) {
        uint16_t count = 0;
        if ((status = KvIoReadUInt16(count, handle)) != kKvIoStatusNormal)
            return status;
        // Each dash length is one byte, so the count itself is the number of bytes that must be
        // left.
        if (!state.CanHold(handle, count))
            return kKvIoStatusError;
        uint8_t *list = nullptr;
        if (count > 0 && (list = static_cast<uint8_t *>(std::malloc(count))) == nullptr)
            return kKvIoStatusError;
        if (count > 0 && (status = KvIoReadBytes(list, count, handle)) != kKvIoStatusNormal) {
            std::free(list);
            return status;
        }
        // A pattern of nothing but zeros is turned into no pattern: {0, 0} ends as a null list
        // with count 0, while {4, 0} is kept. An empty list also passes as all zero, and freeing
        // its null pointer does nothing.
        bool allZero = true;
        for (uint32_t i = 0; i < count; i++)
            allZero = allZero && list[i] == 0;
        if (allZero) {
            std::free(list);
            list = nullptr;
            count = 0;
        }
        replaceDashes(list, count);
    }
    if (getFlag(kKvGraphicFlagLabelStored)) {
        KvAutoString text;
        // The version test is the same as in save(); the two must change together or labels are
        // read in the wrong format.
        status = version >= kKvRecordVersionUnicode
                     ? KvIoReadString(text.OutRef(), handle, true, 2, state)
                     : KvIoReadStringEncoded(text.OutRef(), handle,
                                             (m_textAttributeFlags & kKvTextAttributeUnicode) != 0, 2, state);
        if (status != kKvIoStatusNormal)
            return status;
        // A null result is replaced by the empty string, so replaceLabel() is not handed null.
        replaceLabel(text.Get() != nullptr ? text.Get() : kKvEmptyString);
    }
    return loadCustomProperties(handle, version, context);
}

// The tag and length precede the data, so both are worked out first. The length must equal the
// bytes written below, because loadExtended() uses it to find the end: a miter limit and margins
// alone give 4 + 8 = 12.
KvIoStatus KvGraphic::saveExtended(KvObjectOutputStream &stream, uint32_t, uint32_t version) {
    uint32_t tag = 0, length = 0;
    if (miterLimit != 10.0f)
        tag |= kKvGraphicExtensionMiterLimit, length += 4;
    if (fillGradient != nullptr)
        tag |= kKvGraphicExtensionFillGradient, length += KvGradientFillRecordSize(fillGradient);
    if (strokeGradient != nullptr)
        tag |= kKvGraphicExtensionStrokeGradient, length += KvGradientFillRecordSize(strokeGradient);
    if (GraphicMarginsDiffer(*this))
        tag |= kKvGraphicExtensionMargins, length += 8;
    // The parts follow in the order miter limit, fill gradient, stroke gradient, margins. The tag
    // tells which are present but not where, so loadExtended() relies on this order.
    KvIoStatus status = stream.writeTag(tag, length);
    if (status == kKvIoStatusNormal && (tag & kKvGraphicExtensionMiterLimit) != 0)
        status = stream.writeFloat32(miterLimit);
    if (status == kKvIoStatusNormal && fillGradient != nullptr)
        status = WriteGradient(fillGradient, stream);
    if (status == kKvIoStatusNormal && strokeGradient != nullptr)
        status = WriteGradient(strokeGradient, stream);
    if (status == kKvIoStatusNormal && (tag & kKvGraphicExtensionMargins) != 0) {
        for (int16_t margin : {m_leftMargin, m_topMargin, m_rightMargin, m_bottomMargin})
            if (status == kKvIoStatusNormal)
                status = stream.writeUInt16(uint16_t(margin));
    }
    if (status == kKvIoStatusNormal)
        status = saveExtendedBase(stream, version);
    return status;
}

// Reads the parts named by the tag, steps over the rest of the graphic's data and leaves what
// remains to the base class. With nothing remaining it succeeds and changes nothing.
KvIoStatus KvGraphic::loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) {
    if (remaining == 0)
        return kKvIoStatusNormal;
    uint32_t tag, length, headerSize;
    KvIoStatus status = stream.readTag(tag, length, headerSize);
    if (status != kKvIoStatusNormal)
        return status;
    // The mark is set behind the header because the length counts the data only; the header's size
    // is added to the used bytes separately at the end.
    stream.mark();
    uint64_t used = 0;
    if ((tag & kKvGraphicExtensionMiterLimit) != 0) {
        if ((status = stream.readFloat32(miterLimit)) != kKvIoStatusNormal)
            return status;
        used += 4;
    }
    for (uint32_t bit : {uint32_t(kKvGraphicExtensionFillGradient), uint32_t(kKvGraphicExtensionStrokeGradient)}) {
        if ((tag & bit) == 0)
            continue;
        // The gradient is read into a new object made from the graphic's rectangle. The old one is
        // released only after a successful read, and a failed read releases the new one.
        KvGradientFill *gradient = KvGradientFillCreateDefault(m_rect);
        if (gradient == nullptr)
            return kKvIoStatusError;
        if ((status = KvGradientFillRead(gradient, stream)) != kKvIoStatusNormal) {
            KvGradientFillRelease(gradient);
            return status;
        }
        KvGradientFill *&slot = bit == kKvGraphicExtensionFillGradient ? fillGradient : strokeGradient;
        KvGradientFillRelease(slot);
        slot = gradient;
        used += KvGradientFillRecordSize(gradient);
    }
    if ((tag & kKvGraphicExtensionMargins) != 0) {
        // The four values are collected first, so a read that fails halfway leaves the current
        // margins untouched.
        int16_t margins[4];
        for (int16_t &margin : margins)
            if ((status = stream.readInt16(margin)) != kKvIoStatusNormal)
                return status;
        m_leftMargin = margins[0];
        m_topMargin = margins[1];
        m_rightMargin = margins[2];
        m_bottomMargin = margins[3];
        used += 8;
    }
    // A stored length overrides the sum kept so far, so parts with unknown tag bits are passed
    // over. With a length of 20 and only a 4-byte miter limit read, used becomes 20. A length of 0
    // keeps the sum.
    if (length != 0) {
        if ((status = stream.skipToEnd(length)) != kKvIoStatusNormal)
            return status;
        used = length;
    }
    used += headerSize;
    // Without this test the subtraction below would wrap to a huge remainder. The sum is 64 bits
    // wide, so adding the header's size cannot wrap it either.
    if (used > remaining)
        return kKvIoStatusError;
    return loadExtendedBase(stream, version, uint32_t(remaining - used));
}
