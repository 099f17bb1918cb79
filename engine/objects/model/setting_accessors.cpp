/*
 * Moves values between engine-wide settings and the untyped storage of a property row. Text
 * changes hands with a reference count, while settings that keep nothing answer a constant or drop
 * the write.
 */
#include "engine/objects/model/setting_accessors.h"

#include "foundation/kv_string.h"

namespace KvSettingAccess {

void GiveString(void *storage, KvStringRef string) {
    // A null text reads as the shared empty string, never as a null value.
    ValueAt(storage) = KvValueRetain(string != nullptr ? string : kKvEmptyString);
}

void TakeString(KvStringRef &x_global, void *storage) {
    // Retained before the old text is released, so writing back the same string cannot free it.
    KvStringRef incoming = static_cast<KvStringRef>(KvValueRetain(ValueAt(storage)));
    KvValueRelease(x_global);
    x_global = incoming;
}

void getTrue(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = true;
}
void getFalse(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = false;
}
void getZero(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = 0;
}
void getEmpty(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GiveString(storage, nullptr);
}
void ignore(KvExecutionContext &, const KvPropertyTarget &, void *) {}

} // namespace KvSettingAccess
