/*
 * Copies a CFString's UTF-16 units through a temporary buffer into a new foundation string.
 */
#include "platform/macos/engine/mac_cf_bridge.h"

#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"

bool KvStringCreateWithCFStringRef(CFStringRef string, KvStringRef &r_string) {
    CFIndex length = CFStringGetLength(string);
    // The extra byte keeps the request above zero for an empty string.
    CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUnicode) + 1;
    void *buffer = nullptr;
    if (!KvMemoryAllocate(size_t(size), &buffer))
        return false;
    CFIndex used = 0;
    CFStringGetBytes(string, CFRange{0, length}, kCFStringEncodingUnicode, '?', false, static_cast<UInt8 *>(buffer),
                     size, &used);
    // The converter counts bytes, so 10 used bytes make 5 units.
    bool made = KvStringCreateWithChars(static_cast<const KvUnichar *>(buffer), uint32_t(used / 2), r_string);
    KvMemoryDeallocate(buffer);
    return made;
}
