// The audio clip's stack-file record (tag 20): the object record, the
// sample bytes with their count and format, the loudness when it is not
// 100, then the custom properties. A clip converted for playback is saved
// as it was imported.
#include <initializer_list>
#include <new>

#include "engine/core/io_handle.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/media/audio_clip.h"
#include "engine/objects/model/object_record.h"

// Each step runs only while the status is normal, so the first failure is the one returned and
// nothing more is written after it. The tag is written here but not read by load, whose caller
// must already have consumed it.
KvIoStatus KvAudioClip::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                             KvStackFileContext &context) {
    // This has to come first, because size, samples and the format fields written below must
    // describe the imported sound.
    restoreImported();
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagAudioClip, handle);
    if (status == kKvIoStatusNormal)
        status = saveObjectRecord(handle, false, forceExtended, version, context);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(size, handle);
    // An empty clip is just a count of 0 with no bytes after it, which is what KvClipReadBytes
    // expects.
    if (status == kKvIoStatusNormal && size != 0)
        status = KvIoWriteBytes(samples, size, handle);
    // load reads these four in the same order, and nothing in the record marks them, so both lists
    // must change together.
    for (uint16_t field : {format, channels, sampleSize, rate})
        if (status == kKvIoStatusNormal)
            status = KvIoWriteUInt16(field, handle);
    if (status == kKvIoStatusNormal && getFlag(kKvAudioClipFlagLoudnessStored))
        status = KvIoWriteUInt16(loudness, handle);
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    return status;
}

// The outputs change only on success: a failed read leaves the old buffer and size in place. A
// count of 0 sets the size to 0 but keeps the old buffer, so go by the size and not by the
// pointer.
KvIoStatus KvClipReadBytes(KvIoHandle *handle, uint8_t *&r_bytes, uint32_t &r_size) {
    uint32_t count = 0;
    KvIoStatus status = KvIoReadUInt32(count, handle);
    if (status != kKvIoStatusNormal)
        return status;
    if (count != 0) {
        // A count beyond what the file still holds is a damaged record.
        int64_t total = KvIoHandleGetSize(handle), at = KvIoHandleTell(handle);
        // With 1000 bytes in total and the position at 900, a count of 200 is refused before
        // memory is asked for. When the size or position is unknown (negative), the read itself
        // has to fail.
        if (total >= 0 && at >= 0 && uint64_t(total - at) < count)
            return kKvIoStatusError;
        uint8_t *bytes = new (std::nothrow) uint8_t[count];
        if (bytes == nullptr)
            return kKvIoStatusError;
        if ((status = KvIoReadBytes(bytes, count, handle)) != kKvIoStatusNormal) {
            delete[] bytes;
            return status;
        }
        // The old buffer goes only once the new one is full. It must be null or come from new[].
        delete[] r_bytes;
        r_bytes = bytes;
    }
    r_size = count;
    return kKvIoStatusNormal;
}

KvIoStatus KvAudioClip::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    if ((status = KvClipReadBytes(handle, samples, size)) != kKvIoStatusNormal)
        return status;
    for (uint16_t *field : {&format, &channels, &sampleSize, &rate})
        if ((status = KvIoReadUInt16(*field, handle)) != kKvIoStatusNormal)
            return status;
    // The flag must already have been restored by the object record, since it alone tells whether
    // a loudness field follows.
    if (getFlag(kKvAudioClipFlagLoudnessStored)) {
        if ((status = KvIoReadUInt16(loudness, handle)) != kKvIoStatusNormal)
            return status;
    }
    return loadCustomProperties(handle, version, context);
}
