/*
 * Converts stack file versions between text and a single number, and wraps both directions as a
 * custom property type. Parsing scans up to three decimal parts, combines them and checks the
 * range before storing anything. The table at the end reaches the same two functions through
 * adapters that work on untyped storage.
 */
#include "engine/script/interface_custom_types.h"

#include <cstdint>

#include "engine/script/execution_context.h"
#include "engine/script/script_errors.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

namespace {

constexpr uint32_t kVersionLowest = 2400;
constexpr uint32_t kVersionHighest = 8100;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum ScanResult { kScanNone, kScanNumber, kScanTooLarge };

// One "%d" conversion: blanks, a sign, digits. Numbers beyond 32 bits are
// reported instead of wrapping.
ScanResult ScanDecimal(const char *&x_cursor, const char *limit, int64_t &r_value) {
    const char *cursor = x_cursor;
    while (cursor < limit && IsSpace(*cursor))
        cursor++;
    bool negative = false;
    if (cursor < limit && (*cursor == '+' || *cursor == '-'))
        negative = *cursor++ == '-';
    // x_cursor is not moved here, so the caller's position is unchanged when no number is found.
    if (cursor == limit || *cursor < '0' || *cursor > '9')
        return kScanNone;
    int64_t value = 0;
    for (; cursor < limit && *cursor >= '0' && *cursor <= '9'; cursor++) {
        value = value * 10 + (*cursor - '0');
        // Stopping at the first excess keeps the 64-bit value from overflowing on long digit runs.
        // 2147483648 is let through because it is valid with a minus sign, and the check after the
        // loop refuses it without one.
        if (value > int64_t(INT32_MAX) + 1)
            return kScanTooLarge;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return kScanTooLarge;
    r_value = value;
    x_cursor = cursor;
    return kScanNumber;
}

bool ScanDot(const char *&x_cursor, const char *limit) {
    if (x_cursor < limit && *x_cursor == '.') {
        x_cursor++;
        return true;
    }
    return false;
}

void VersionParse(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    KvInterfaceStackFileVersionParse(context, string, *static_cast<uint32_t *>(r_storage));
}

void VersionFormat(KvExecutionContext &context, const void *storage, KvStringRef &r_string) {
    KvInterfaceStackFileVersionFormat(context, *static_cast<const uint32_t *>(storage), r_string);
}

void NothingToFree(KvExecutionContext &, void *) {}

} // namespace

bool KvInterfaceStackFileVersionParse(KvExecutionContext &context, KvStringRef text, uint32_t &r_version) {
    uint32_t length = 0;
    const KvNativeChar *chars = text != nullptr ? KvStringGetNativeCharPtrAndLength(text, length) : nullptr;
    const char *cursor = reinterpret_cast<const char *>(chars);
    const char *limit = cursor;
    // The text ends at its first NUL, as a C string would.
    while (chars != nullptr && limit < cursor + length && *limit != '\0')
        limit++;
    int64_t major = 0, minor = 0, patch = 0;
    bool scanned = chars != nullptr && ScanDecimal(cursor, limit, major) == kScanNumber &&
                   ScanDot(cursor, limit) && ScanDecimal(cursor, limit, minor) == kScanNumber;
    // The patch is optional, but a patch too large for 32 bits refuses the text.
    if (scanned && ScanDot(cursor, limit) && ScanDecimal(cursor, limit, patch) == kScanTooLarge)
        scanned = false;
    // "7.0.5" gives 7000 + 0 + 50 = 7050. Parts are not limited to one digit, so "2.10" gives 2000
    // + 1000 = 3000. The sum is 64-bit, so large or negative parts reach the range check without
    // wrapping.
    int64_t version = major * 1000 + minor * 100 + patch * 10;
    if (!scanned || version < kVersionLowest || version > kVersionHighest) {
        context.throwError(kKvScriptErrorBadStackFileVersion);
        return false;
    }
    r_version = uint32_t(version);
    return true;
}

bool KvInterfaceStackFileVersionFormat(KvExecutionContext &context, uint32_t version, KvStringRef &r_text) {
    // 7050 has a remainder of 50 and becomes "7.0.5", while 8100 has none and becomes "8.1". The
    // units digit is not shown: 7055 also reads "7.0.5".
    bool formatted = version % 100 != 0
                         ? KvStringFormat(r_text, "%u.%u.%u", version / 1000, version % 1000 / 100, version % 100 / 10)
                         : KvStringFormat(r_text, "%u.%u", version / 1000, version % 1000 / 100);
    if (!formatted)
        context.status = kKvEngineStatusError;
    return formatted;
}

// The storage size must match the uint32_t that the adapters cast to. A plain number owns nothing,
// hence the empty free operation.
const KvPropertyCustomInfo kKvInterfaceStackFileVersionCustomInfo = {
    "Interface.StackFileVersion", sizeof(uint32_t), VersionParse, VersionFormat, NothingToFree};
