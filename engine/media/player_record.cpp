// The player's stack-file record: after the control record, the file name,
// the selection's low 32 bits, the rate as a fraction of 10 and the
// callbacks text.
#include <cmath>

#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/media/player.h"
#include "engine/objects/model/object_record.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

constexpr double kRateUnit = 2147483647.0;

// The rate as the record's fraction of 10, held to 32 bits: beyond +-10
// there is no stored form. Rounded, so that a rate read from a file is
// written back as it was.
int32_t StoredRate(double rate) {
    double stored = std::round(rate / 10.0 * kRateUnit);
    if (!(stored == stored))
        return 0;
    if (stored >= kRateUnit)
        return INT32_MAX;
    if (stored <= -kRateUnit - 1)
        return INT32_MIN;
    return int32_t(stored);
}

} // namespace

KvIoStatus KvPlayer::save(KvIoHandle *handle, uint32_t, bool forceExtended, uint32_t version,
                          KvStackFileContext &context) {
    // A player made for one play of a video clip is never part of a card.
    if (isTemporary())
        return saveCustomProperties(handle, version);
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagPlayer, handle);
    if (status == kKvIoStatusNormal)
        status = saveObjectRecord(handle, false, forceExtended, version, context);
    bool unicode = version >= kKvRecordVersionUnicode;
    if (status == kKvIoStatusNormal)
        status = KvIoWriteString(getFileName() != nullptr ? getFileName() : kKvEmptyString, handle, unicode, 2);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(uint32_t(startTime), handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(uint32_t(endTime), handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteInt32(StoredRate(playRate), handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteString(callbacks != nullptr ? callbacks : kKvEmptyString, handle, unicode, 2);
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    return status;
}

KvIoStatus KvPlayer::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    const KvStackFileReadState &state = context.read;
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    bool unicode = version >= kKvRecordVersionUnicode;
    KvAutoString name, text;
    uint32_t start = 0, end = 0;
    int32_t rate = 0;
    if ((status = KvIoReadString(name.OutRef(), handle, unicode, 2, state)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt32(start, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt32(end, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadInt32(rate, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadString(text.OutRef(), handle, unicode, 2, state)) != kKvIoStatusNormal)
        return status;
    KvValueRelease(m_fileName);
    m_fileName = name.Get() != nullptr && !KvStringIsEmpty(name.Get())
                     ? static_cast<KvStringRef>(KvValueRetain(name.Get()))
                     : nullptr;
    startTime = start;
    endTime = end;
    playRate = double(rate) * 10.0 / kRateUnit;
    setCallbacks(text.Get());
    return loadCustomProperties(handle, version, context);
}

KvIoStatus KvPlayer::saveExtended(KvObjectOutputStream &stream, uint32_t, uint32_t version) {
    return saveExtendedBase(stream, version);
}

KvIoStatus KvPlayer::loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) {
    return loadExtendedBase(stream, version, remaining);
}
