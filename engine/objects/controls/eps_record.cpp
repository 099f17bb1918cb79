// The EPS control's stack-file record: the text, the prolog, the scales,
// the box and the pages after the object record.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/media/image.h"
#include "engine/objects/controls/eps.h"
#include "engine/objects/model/object_record.h"

namespace {

// Older files keep no page data.
constexpr uint32_t kVersionPages = 1300;

// A scale as the record's fixed point, held to 32 bits.
int32_t StoredScale(double scale) {
    // A scale of 1 is stored as 65535 and reads back exactly. 0.5 gives 32767 after truncation and
    // reads back as about 0.49999.
    double stored = std::trunc(scale * 65535.0);
    // Only a NaN differs from itself; it is stored as 0.
    if (!(stored == stored))
        return 0;
    // The limits are tested before the cast, because converting a double outside the range of
    // int32_t is undefined.
    if (stored >= 2147483647.0)
        return INT32_MAX;
    if (stored <= -2147483648.0)
        return INT32_MIN;
    return int32_t(stored);
}

} // namespace

KvIoStatus KvEPS::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                       KvStackFileContext &context) {
    // The flag says whether a preview record follows the box.
    if (m_preview != nullptr)
        m_flags |= kKvEpsFlagPreview;
    else
        m_flags &= ~kKvEpsFlagPreview;
    // load starts at the object record, so this tag has to be consumed before load is called.
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagEps, handle);
    // The preview flag has to be settled by now, since load tests it right after reading the
    // object record.
    if (status == kKvIoStatusNormal)
        status = saveObjectRecord(handle, false, forceExtended, version, context);
    // The length goes first and the terminator is not written; load adds its own.
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(m_size, handle);
    if (status == kKvIoStatusNormal && m_size > 0)
        status = KvIoWriteBytes(m_postScript, m_size, handle);
    // A null and an empty prolog are written alike, and load turns a null result into an empty
    // string.
    if (status == kKvIoStatusNormal)
        status = KvIoWriteCString(m_prolog != nullptr && *m_prolog != 0 ? m_prolog : nullptr, handle, 2);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteInt32(StoredScale(xScale), handle);
    // Without separate scales only the x scale is written, and load uses it for both axes.
    if (status == kKvIoStatusNormal && getFlag(kKvEpsFlagSeparateScales))
        status = KvIoWriteInt32(StoredScale(yScale), handle);
    // The order angle, x, y, width, height is part of the format and must match the reads in load.
    for (int16_t value : {angle, boxX, boxY})
        if (status == kKvIoStatusNormal)
            status = KvIoWriteInt16(value, handle);
    for (uint16_t value : {boxWidth, boxHeight})
        if (status == kKvIoStatusNormal)
            status = KvIoWriteUInt16(value, handle);
    if (status == kKvIoStatusNormal && m_preview != nullptr)
        status = m_preview->save(handle, 0, forceExtended, version, context);
    // Version 1300 itself has no page data. load makes the same test, and the two must agree or
    // the custom properties would be read from the wrong place.
    if (version > kVersionPages) {
        if (status == kKvIoStatusNormal)
            status = KvIoWriteUInt16(currentPage, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteUInt16(pageCount, handle);
        for (uint32_t i = 0; i < pageCount && status == kKvIoStatusNormal; i++)
            status = KvIoWriteUInt32(m_pageOffsets[i], handle);
    }
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    return status;
}

// Reads in the order save writes and returns at the first failure. Fields read up to then keep
// their new values, so a failed load leaves a partly filled object.
KvIoStatus KvEPS::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    const KvStackFileReadState &state = context.read;
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    uint32_t size = 0;
    if ((status = KvIoReadUInt32(size, handle)) != kKvIoStatusNormal)
        return status;
    // The size comes from the file, so it is checked before any memory is requested for it.
    if (!state.CanHold(handle, size))
        return kKvIoStatusError;
    char *text = static_cast<char *>(std::malloc(size_t(size) + 1));
    if (text == nullptr)
        return kKvIoStatusError;
    if (size > 0 && (status = KvIoReadBytes(text, size, handle)) != kKvIoStatusNormal) {
        std::free(text);
        return status;
    }
    text[size] = 0;
    // From here on the text belongs to the control, so the later error returns do not free it.
    replacePostScript(text, size);

    char *prolog = nullptr;
    if ((status = KvIoReadCStringUntranslated(prolog, handle, 2, state)) != kKvIoStatusNormal)
        return status;
    // The old prolog is freed only after the new one has been read, so a failed read leaves it in
    // place.
    std::free(m_prolog);
    m_prolog = prolog != nullptr ? prolog : static_cast<char *>(std::calloc(1, 1));

    int32_t stored = 0;
    if ((status = KvIoReadInt32(stored, handle)) != kKvIoStatusNormal)
        return status;
    // Sets both axes; the y scale is overwritten below when the file stores it separately.
    xScale = yScale = stored / 65535.0;
    if (getFlag(kKvEpsFlagSeparateScales)) {
        if ((status = KvIoReadInt32(stored, handle)) != kKvIoStatusNormal)
            return status;
        yScale = stored / 65535.0;
    }
    if ((status = KvIoReadInt16(angle, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadInt16(boxX, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadInt16(boxY, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt16(boxWidth, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt16(boxHeight, handle)) != kKvIoStatusNormal)
        return status;
    if (getFlag(kKvEpsFlagPreview)) {
        uint8_t tag = 0;
        if ((status = KvIoReadUInt8(tag, handle)) != kKvIoStatusNormal)
            return status;
        // The tag is read here, not by the image's own load, and nothing but an image is accepted
        // as a preview.
        if (tag != kKvObjectTagImage)
            return kKvIoStatusError;
        KvImage *preview = new (std::nothrow) KvImage();
        if (preview == nullptr)
            return kKvIoStatusError;
        preview->setOwner(this);
        delete m_preview;
        // Stored before loading, so that a preview whose load fails is still owned by the control
        // and does not leak.
        m_preview = preview;
        if ((status = preview->load(handle, version, context)) != kKvIoStatusNormal)
            return status;
    }
    if (version > kVersionPages) {
        uint16_t count = 0;
        if ((status = KvIoReadUInt16(currentPage, handle)) != kKvIoStatusNormal ||
            (status = KvIoReadUInt16(count, handle)) != kKvIoStatusNormal)
            return status;
        // Each offset takes four bytes, so the largest count, 65535, needs 262140.
        if (!state.CanHold(handle, uint64_t(count) * 4))
            return kKvIoStatusError;
        // Stays null for a count of 0, which is passed on as an empty list and is not an error.
        uint32_t *offsets = nullptr;
        if (count > 0 && (offsets = static_cast<uint32_t *>(std::malloc(count * sizeof(uint32_t)))) == nullptr)
            return kKvIoStatusError;
        for (uint32_t i = 0; i < count && status == kKvIoStatusNormal; i++)
            status = KvIoReadUInt32(offsets[i], handle);
        // The array has not been handed over yet, so this path must free it.
        if (status != kKvIoStatusNormal) {
            std::free(offsets);
            return status;
        }
        setPageOffsets(offsets, count);
    }
    return loadCustomProperties(handle, version, context);
}

// Adds nothing of its own: the extended data of an EPS control is just that of the base, here and
// in loadExtended.
KvIoStatus KvEPS::saveExtended(KvObjectOutputStream &stream, uint32_t, uint32_t version) {
    return saveExtendedBase(stream, version);
}

KvIoStatus KvEPS::loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) {
    return loadExtendedBase(stream, version, remaining);
}
