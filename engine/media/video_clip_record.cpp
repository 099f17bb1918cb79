// The video clip's stack-file record (tag 21): the object record, the
// bytes with their count, the frame rate and the scale when they were set,
// then the custom properties.
#include <cmath>
#include <initializer_list>

#include "engine/core/io_handle.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/media/audio_clip.h"
#include "engine/media/video_clip.h"
#include "engine/objects/model/object_record.h"

namespace {

// A scale of 1.0 is stored as 65535. StoredScale multiplies by this unit and load divides by it,
// so both must use the same value or saved clips change size.
constexpr double kScaleUnit = 65535.0;

// The scale in the record's 32 bits: beyond them it saturates, NaN is 0.
int32_t StoredScale(double scale) {
    double value = scale * kScaleUnit;
    if (std::isnan(value))
        return 0;
    // Both limits are tested before the cast, because converting a double outside the range of
    // int32_t is undefined in C++.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    // The cast drops the fraction: a scale of 0.5 gives 32767.5, is stored as 32767 and loads as
    // slightly less than 0.5.
    return int32_t(value);
}

} // namespace

KvIoStatus KvVideoClip::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                             KvStackFileContext &context) {
    // load does not read this tag, so its caller must already have consumed it. From here each
    // write runs only if the one before succeeded, and the first failure is returned.
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagVideoClip, handle);
    if (status == kKvIoStatusNormal)
        status = saveObjectRecord(handle, false, forceExtended, version, context);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(size, handle);
    if (status == kKvIoStatusNormal && size != 0)
        status = KvIoWriteBytes(data, size, handle);
    // The record holds no marker for an absent frame rate or scale. load tests the same two flags,
    // so they must be right by the time loadObjectRecord returns, or every later field is read
    // from the wrong place.
    if (status == kKvIoStatusNormal && getFlag(kKvVideoClipFlagFrameRate))
        status = KvIoWriteUInt16(frameRate, handle);
    if (status == kKvIoStatusNormal && getFlag(kKvVideoClipFlagScale))
        status = KvIoWriteInt32(StoredScale(scale), handle);
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    return status;
}

KvIoStatus KvVideoClip::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    if ((status = KvClipReadBytes(handle, data, size)) != kKvIoStatusNormal)
        return status;
    if (getFlag(kKvVideoClipFlagFrameRate) && (status = KvIoReadUInt16(frameRate, handle)) != kKvIoStatusNormal)
        return status;
    if (getFlag(kKvVideoClipFlagScale)) {
        int32_t stored = 0;
        if ((status = KvIoReadInt32(stored, handle)) != kKvIoStatusNormal)
            return status;
        scale = stored / kScaleUnit;
    }
    return loadCustomProperties(handle, version, context);
}
