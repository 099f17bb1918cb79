// The audio clip's property table, chained to the object table: its size,
// where it plays and its loudness.
#include "engine/media/audio_clip.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/property_table.h"

namespace {

uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }
// The cast is unchecked, so these accessors may only be given a target whose object is an audio
// clip.
KvAudioClip *ClipOf(const KvPropertyTarget &target) { return static_cast<KvAudioClip *>(target.object); }

// The values match what GetDestination stores: 0 while the external flag is set, 1 while it is
// clear. The element count in the enum info below is written by hand and must follow this list.
const KvPropertyEnumElement kDestinationElements[] = {
    {"external", 0, false},
    {"internal", 1, false},
};

void GetSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = ClipOf(target)->size;
}

void GetDestination(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = ClipOf(target)->getFlag(kKvAudioClipFlagExternal) ? 0u : 1u;
}

// Zero turns the external flag on and a nonzero value turns it off, the mirror of GetDestination.
void SetDestination(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ClipOf(target)->changeFlags(Unsigned(storage) == 0 ? uint32_t(kKvAudioClipFlagExternal) : 0u,
                                kKvAudioClipFlagExternal);
}

void GetLoudness(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = ClipOf(target)->getLoudness();
}

void SetLoudness(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ClipOf(target)->setLoudness(Unsigned(storage));
}

#define KV_ROW(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}
// The loudness row is typed as 16 bits, yet its accessors, like the others, use a whole uint32_t
// of storage, so the caller has to supply that much. The size row has no setter because the size
// follows from the sample data.
const KvPropertyInfo kRows[] = {
    KV_ROW(355, kKvPropertyTypeUInt32, nullptr, GetSize, nullptr),
    KV_ROW(42, kKvPropertyTypeEnum, &kKvAudioClipPlayDestinationEnumInfo, GetDestination, SetDestination),
    KV_ROW(41, kKvPropertyTypeUInt16, nullptr, GetLoudness, SetLoudness),
};
#undef KV_ROW

} // namespace

const KvPropertyEnumInfo kKvAudioClipPlayDestinationEnumInfo = {"Interface.PlayDestination", 2, kDestinationElements};

const KvPropertyTable kKvAudioClipPropertyTable = {&kKvObjectPropertyTable, uint32_t(sizeof kRows / sizeof kRows[0]),
                                                   kRows};

const KvPropertyTable *KvAudioClip::getPropertyTable() { return &kKvAudioClipPropertyTable; }
