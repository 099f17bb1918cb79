// The native character set of the running player and code-page text for the
// rich-text readers.
#include <algorithm>

#include "engine/core/system_wrappers.h"
#include "engine/text/rich_text.h"
#include "foundation/kv_unicode.h"
#include "foundation/platform_record.h"

// The record's nativeEncoding is read at each call, so the same pair of codepoints goes through
// the MacRoman composition or the other one by its present value.
bool KvTextComposeToNativeChar(KvCodepoint base, KvCodepoint mark, uint8_t &r_byte) {
    if (KvPlatformRecordGet().nativeEncoding == kKvTextEncodingMacRoman)
        return KvUnicodeComposeMacRomanChar(base, mark, r_byte);
    return KvUnicodeComposeNativeChar(base, mark, r_byte);
}

bool KvTextDecodeCodepage(uint32_t code, const uint8_t *bytes, uint32_t count, KvUnichar *r_units,
                          uint32_t capacity, uint32_t &r_written) {
    r_written = 0;
    if (code == kKvCodepageNone || count == 0)
        return true;
    // The size is stored ahead of the capacity test, so a false return still tells the room
    // needed: 3 bytes ask for 6.
    if (code == kKvCodepageBytes) {
        r_written = count * 2;
        if (capacity < r_written)
            return false;
        // One byte becomes one unit of the same value, 0xE9 giving 0x00E9.
        std::copy(bytes, bytes + count, r_units);
        return true;
    }
    uint32_t room = capacity;
    return KvSysTextConvertToUnicode(code, bytes, count, r_units, room, r_written);
}
