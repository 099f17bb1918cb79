// The program's command line as the platform entry captured it: its name,
// its arguments and the file it was asked to open.
#include <cstring>

#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "foundation/system_internal.h"

namespace {

// Keeps the process's command line in three static slots: name, arguments and file name. Capture
// fills the first two from the C argument array, while setters replace single slots with copies of
// what they are given. Getters hand out a retained reference, or the empty value for a slot that
// is null. The slots are shared without a lock, so calls from several threads need ordering from
// outside.
KvStringRef s_name = nullptr;
KvProperListRef s_arguments = nullptr;
KvStringRef s_filename = nullptr;

bool StringCreateWithUtf8CString(const char *bytes, KvStringRef &r_string) {
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes), uint32_t(strlen(bytes)),
                                   kKvTextEncodingUTF8, false, r_string);
}

bool StoreString(KvStringRef &slot, KvStringRef value) {
    // The copy is made before the old value is released, so a failure leaves the slot as it was,
    // and passing in the slot's own value works.
    KvStringRef copy = nullptr;
    if (!KvStringCopy(value, copy))
        return false;
    KvValueRelease(slot);
    slot = copy;
    return true;
}

bool ReadString(KvStringRef slot, KvStringRef &r_value) {
    // The caller receives a reference of its own and must release it, even when it is the shared
    // empty string.
    r_value = static_cast<KvStringRef>(KvValueRetain(slot != nullptr ? slot : kKvEmptyString));
    return true;
}

bool ArgumentsCreate(uint32_t count, const char *const *arguments, KvProperListRef &r_list) {
    KvProperListRef list = nullptr;
    if (!KvProperListCreateMutable(list))
        return false;
    // Starts at 1 because entry 0 is the program name; a count of 0 or 1 gives an empty list.
    for (uint32_t index = 1; index < count; index++) {
        KvStringRef argument = nullptr;
        bool pushed = StringCreateWithUtf8CString(arguments[index], argument) &&
                      KvProperListPushElementOntoBack(list, argument);
        // The local reference is dropped whether or not the push succeeded.
        KvValueRelease(argument);
        if (!pushed) {
            KvValueRelease(list);
            return false;
        }
    }
    return KvProperListCopyAndRelease(list, r_list);
}

} // namespace

namespace kv_system_shared {

void CommandLineClear() {
    KvValueRelease(s_name);
    KvValueRelease(s_arguments);
    KvValueRelease(s_filename);
    // Null slots make the getters answer empty values again and let a later capture start afresh.
    s_name = nullptr;
    s_arguments = nullptr;
    s_filename = nullptr;
}

} // namespace kv_system_shared

bool KvSCommandLineCapture(uint32_t count, const char *const *arguments) {
    KvStringRef name = nullptr;
    // With a count of 0, arguments[0] is not read and the name becomes the empty string.
    bool made = count == 0 ? KvStringCopy(kKvEmptyString, name) : StringCreateWithUtf8CString(arguments[0], name);
    if (!made)
        return false;
    KvValueRelease(s_name);
    s_name = name;

    KvProperListRef list = nullptr;
    if (!ArgumentsCreate(count, arguments, list))
        return false;
    // The setter stores its own copy, so the local list is released whatever it returns.
    bool stored = KvSCommandLineSetArguments(list);
    KvValueRelease(list);
    return stored;
}

bool KvSCommandLineSetArguments(KvProperListRef arguments) {
    KvProperListRef copy = nullptr;
    // Copied before the release, so the stored list itself may be passed in and a failure keeps
    // the old one.
    if (!KvProperListCopy(arguments, copy))
        return false;
    KvValueRelease(s_arguments);
    s_arguments = copy;
    return true;
}

bool KvSCommandLineGetArguments(KvProperListRef &r_arguments) {
    r_arguments = static_cast<KvProperListRef>(
        KvValueRetain(s_arguments != nullptr ? s_arguments : kKvEmptyProperList));
    return true;
}

bool KvSCommandLineSetName(KvStringRef name) {
    return StoreString(s_name, name);
}

bool KvSCommandLineGetName(KvStringRef &r_name) {
    return ReadString(s_name, r_name);
}

bool KvSCommandLineSetFilename(KvStringRef filename) {
    return StoreString(s_filename, filename);
}

bool KvSCommandLineGetFilename(KvStringRef &r_filename) {
    return ReadString(s_filename, r_filename);
}
