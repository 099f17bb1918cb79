// A card's record in stack files: the common object record, its custom
// properties and one reference record per control it shows.
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_record.h"

// Stops at the first part that fails and returns that part's status. load reads the same sequence
// but starts after the tag, so its caller must already have consumed that byte.
KvIoStatus KvCard::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                        KvStackFileContext &context) {
    KvIoStatus status = KvIoWriteUInt8(kKvCardRecordTag, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // Older readers expect every card opaque.
    bool legacy = version < kKvRecordVersionExtension;
    uint32_t flags = getFlags();
    if (legacy)
        setRawFlags(flags | kKvObjectFlagOpaque);
    status = saveObjectRecord(handle, false, forceExtended, version, context);
    // The flags go back before the status is looked at, so a failed write does not leave the card
    // in memory opaque.
    if (legacy) {
        setRawFlags(flags);
        setInk(kKvInkCopy);
    }
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    if (status == kKvIoStatusNormal)
        status = saveReferences(handle);
    return status;
}

KvIoStatus KvCard::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    // A record from before the extension version cannot be relied on for these two settings, so
    // load imposes them once the common record has been read.
    if (version < kKvRecordVersionExtension) {
        setRawFlags(getFlags() | kKvObjectFlagOpaque);
        setInk(kKvInkCopy);
    }
    // The top edge is zero whatever the record held.
    m_rect.y = 0;
    status = loadCustomProperties(handle, version, context);
    if (status == kKvIoStatusNormal)
        status = loadReferences(handle);
    return status;
}
