/*
 * Converts property values between script text and fixed storage records, and builds tab-stop
 * lists. Property code reaches the typed parse, format and release functions through the three
 * tables at the end, whose adapters cast untyped storage to the record type. A parsed colour,
 * alone or inside a backdrop, owns a reference to its name, so a record has to be released or
 * moved out before it is overwritten. Failures are raised on the context and also answered as
 * false by the typed functions.
 */
#include "engine/script/exec/interface_custom_types.h"

#include <cstdint>
#include <new>

#include "engine/core/colour_names.h"
#include "engine/core/number_text.h"
#include "engine/core/screen.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// Versions are compared in packed form: 2400 is "2.4" and the upper bound 8100 is "8.1".
constexpr uint32_t kVersionLowest = 2400;
// The largest value a uint16_t stop can hold.
constexpr uint32_t kTabStopLimit = 65535;
// Built-in patterns 1 to 164 are stored from 137.
constexpr uint32_t kBuiltInPatternBase = 136;
// With the base of 136, pattern 1 is stored as 137 and pattern 164 as 300.
constexpr uint32_t kBuiltInPatternCount = 164;
constexpr uint32_t kVersionHighest = 8100;

// A fixed ASCII set, so parsing does not depend on the C locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "None" means no digit was found where one was needed; "too large" is kept apart because an
// optional number may be absent but may not overflow.
enum ScanResult { kScanNone, kScanNumber, kScanTooLarge };

// One "%d" conversion: blanks, a sign, digits. Numbers beyond 32 bits are
// reported instead of wrapping.
ScanResult ScanDecimal(const char *&x_cursor, const char *limit, int64_t &r_value) {
    // Work on a copy: the caller's cursor moves only when a whole number was read.
    const char *cursor = x_cursor;
    while (cursor < limit && IsSpace(*cursor))
        cursor++;
    bool negative = false;
    if (cursor < limit && (*cursor == '+' || *cursor == '-'))
        negative = *cursor++ == '-';
    if (cursor == limit || *cursor < '0' || *cursor > '9')
        return kScanNone;
    int64_t value = 0;
    for (; cursor < limit && *cursor >= '0' && *cursor <= '9'; cursor++) {
        value = value * 10 + (*cursor - '0');
        // One above INT32_MAX is let through here because the sign is applied later: "-2147483648"
        // is valid. Checking after each digit also keeps the 64-bit value from overflowing on long
        // input.
        if (value > int64_t(INT32_MAX) + 1)
            return kScanTooLarge;
    }
    value = negative ? -value : value;
    // Catches 2147483648 without a minus sign, which passed the check in the loop.
    if (value > INT32_MAX)
        return kScanTooLarge;
    r_value = value;
    x_cursor = cursor;
    return kScanNumber;
}

// Steps over a dot if one is next; otherwise the cursor stays where it was.
bool ScanDot(const char *&x_cursor, const char *limit) {
    if (x_cursor < limit && *x_cursor == '.') {
        x_cursor++;
        return true;
    }
    return false;
}

bool ParseColorText(KvStringRef text, KvColor &r_color, KvStringRef &r_name) {
    // Without a screen the foundation-independent colour table parser answers instead, so colours
    // can still be parsed when no display is open.
    if (g_screen != nullptr)
        return g_screen->parseColorAndName(text, r_color, &r_name);
    return KvColorParseAndName(text, r_color, &r_name);
}

// The adapters drop the typed function's bool; a failure reaches the property code through the
// context alone.
void NamedColorParse(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    KvInterfaceNamedColorParse(context, string, *static_cast<KvInterfaceNamedColor *>(r_storage));
}

void NamedColorFormat(KvExecutionContext &context, const void *storage, KvStringRef &r_string) {
    KvInterfaceNamedColorFormat(context, *static_cast<const KvInterfaceNamedColor *>(storage), r_string);
}

void NamedColorFree(KvExecutionContext &, void *storage) {
    KvInterfaceNamedColorRelease(*static_cast<KvInterfaceNamedColor *>(storage));
}

void BackdropParse(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    KvInterfaceBackdropParse(context, string, *static_cast<KvInterfaceBackdrop *>(r_storage));
}

void BackdropFormat(KvExecutionContext &context, const void *storage, KvStringRef &r_string) {
    KvInterfaceBackdropFormat(context, *static_cast<const KvInterfaceBackdrop *>(storage), r_string);
}

void BackdropFree(KvExecutionContext &, void *storage) {
    KvInterfaceBackdropRelease(*static_cast<KvInterfaceBackdrop *>(storage));
}

void VersionParse(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    KvInterfaceStackFileVersionParse(context, string, *static_cast<uint32_t *>(r_storage));
}

void VersionFormat(KvExecutionContext &context, const void *storage, KvStringRef &r_string) {
    KvInterfaceStackFileVersionFormat(context, *static_cast<const uint32_t *>(storage), r_string);
}

// A version is a plain integer and owns nothing, but the table still gets a callable free
// function.
void NothingToFree(KvExecutionContext &, void *) {}

} // namespace

// --- named colours ---------------------------------------------------------

void KvInterfaceNamedColorMake(const KvColor &color, KvStringRef name, KvInterfaceNamedColor &r_record) {
    // The old contents of the record are overwritten without a release, so pass a fresh or already
    // released record.
    r_record.name = name != nullptr ? KvRetain(name) : nullptr;
    r_record.red = color.red;
    r_record.green = color.green;
    r_record.blue = color.blue;
}

void KvInterfaceNamedColorAssign(KvInterfaceNamedColor &x_record, KvColor &r_color, KvStringRef &x_name) {
    r_color = KvColor{x_record.red, x_record.green, x_record.blue};
    if (x_name != nullptr)
        KvValueRelease(x_name);
    // The record's reference moves into the slot without a retain; clearing the record's name
    // afterwards keeps a later release from dropping it twice.
    x_name = x_record.name;
    x_record.name = nullptr;
}

// Overwrites without releasing; for a record that still owns a name use
// KvInterfaceNamedColorRelease.
void KvInterfaceNamedColorClear(KvInterfaceNamedColor &r_record) {
    r_record = KvInterfaceNamedColor{nullptr, 0, 0, 0};
}

void KvInterfaceNamedColorRelease(KvInterfaceNamedColor &x_record) {
    if (x_record.name != nullptr)
        KvValueRelease(x_record.name);
    // Cleared so that releasing the same record again does nothing. The channels keep their
    // values.
    x_record.name = nullptr;
}

bool KvInterfaceNamedColorEqual(const KvInterfaceNamedColor &a, const KvInterfaceNamedColor &b) {
    if (a.name != nullptr && b.name != nullptr)
        return KvStringIsEqualTo(a.name, b.name, kKvCompareCaseless);
    // A named and an unnamed colour differ even when their channels agree: "red" is not equal to
    // an unnamed 65535,0,0.
    if (a.name != nullptr || b.name != nullptr)
        return false;
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool KvInterfaceNamedColorParse(KvExecutionContext &context, KvStringRef text, KvInterfaceNamedColor &r_record) {
    if (text == nullptr || KvStringIsEmpty(text)) {
        // The name is the empty string and not null, so formatting gives empty text back instead
        // of "0,0,0".
        r_record = KvInterfaceNamedColor{KvRetain(kKvEmptyString), 0, 0, 0};
        return true;
    }
    KvColor color{0, 0, 0};
    KvStringRef name = nullptr;
    if (!ParseColorText(text, color, name)) {
        context.throwError(kKvInterfaceErrorBadColor);
        return false;
    }
    // The name reference from the parser moves into the record; no extra retain is needed.
    r_record = KvInterfaceNamedColor{name, color.red, color.green, color.blue};
    return true;
}

bool KvInterfaceNamedColorFormat(KvExecutionContext &context, const KvInterfaceNamedColor &record,
                                 KvStringRef &r_text) {
    // A name wins over the channels, so the text the colour was given by comes back unchanged.
    if (record.name != nullptr) {
        r_text = KvRetain(record.name);
        return true;
    }
    if (!context.formatColor(KvColor{record.red, record.green, record.blue}, r_text)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    return true;
}

// --- backdrops -------------------------------------------------------------

bool KvInterfaceBackdropParse(KvExecutionContext &context, KvStringRef text, KvInterfaceBackdrop &r_backdrop) {
    int32_t number;
    // "none" has to be tested before the colour parser sees the text.
    if (text == nullptr || KvStringIsEmpty(text) || KvStringIsEqualToCString(text, "none", kKvCompareCaseless)) {
        r_backdrop.kind = kKvInterfaceBackdropNone;
        r_backdrop.pattern = 0;
    } else if (KvStringToInt32(text, number) && number >= 0) {
        // Numbers are tried before colours, so "5" is a pattern here and not a palette index. 0
        // means none, 5 is stored as 141, and 500 is stored as it is. A negative number fails the
        // test above and goes on to the colour parser.
        uint32_t id = uint32_t(number);
        r_backdrop.kind = id == 0 ? kKvInterfaceBackdropNone : kKvInterfaceBackdropPattern;
        r_backdrop.pattern = id == 0 ? 0 : id <= kBuiltInPatternCount ? id + kBuiltInPatternBase : id;
    } else {
        // Parsed into a local first, so a bad colour leaves the caller's backdrop untouched.
        KvInterfaceNamedColor color;
        if (!KvInterfaceNamedColorParse(context, text, color))
            return false;
        r_backdrop.kind = kKvInterfaceBackdropColor;
        r_backdrop.color = color;
    }
    return true;
}

bool KvInterfaceBackdropFormat(KvExecutionContext &context, const KvInterfaceBackdrop &backdrop,
                               KvStringRef &r_text) {
    bool formatted = true;
    switch (backdrop.kind) {
    case kKvInterfaceBackdropNone:
        formatted = KvStringCreateWithCString("none", r_text);
        break;
    case kKvInterfaceBackdropColor:
        // The colour formatter sets the error status itself, so its answer is returned directly.
        return KvInterfaceNamedColorFormat(context, backdrop.color, r_text);
    case kKvInterfaceBackdropPattern: {
        uint32_t id = backdrop.pattern;
        // Undoes the shift made when parsing: 141 prints as "5", while 500 lies outside the
        // built-in range and prints as "500".
        if (id >= kBuiltInPatternBase && id <= kBuiltInPatternBase + kBuiltInPatternCount)
            id -= kBuiltInPatternBase;
        formatted = KvStringFormat(r_text, "%u", id);
        break;
    }
    }
    if (!formatted)
        context.status = kKvEngineStatusError;
    return formatted;
}

void KvInterfaceBackdropRelease(KvInterfaceBackdrop &x_backdrop) {
    // Only the colour arm of the union owns a reference; reading it for another kind would treat a
    // pattern number as a string pointer.
    if (x_backdrop.kind == kKvInterfaceBackdropColor)
        KvInterfaceNamedColorRelease(x_backdrop.color);
    // Back to none, so a second release finds nothing to free.
    x_backdrop.kind = kKvInterfaceBackdropNone;
    x_backdrop.pattern = 0;
}

// --- tab stops -------------------------------------------------------------

bool KvInterfaceConvertTabStops(KvExecutionContext &context, bool relative, const uint32_t *values,
                                uint32_t count, uint16_t *&r_stops) {
    // An empty list succeeds and gives a null array.
    uint16_t *stops = count != 0 ? new (std::nothrow) uint16_t[count] : nullptr;
    if (count != 0 && stops == nullptr) {
        context.status = kKvEngineStatusError;
        return false;
    }
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t value = values[i];
        // A width past the previous stop may reach beyond 16 bits even when
        // the width itself fits: refused, never wrapped to a small stop.
        uint64_t stop = relative || value < previous ? uint64_t(previous) + value : value;
        // Example: 60000 and then a width of 10000 would be 70000, so the whole list is refused.
        // The array is deleted first because the caller gets nothing on failure.
        if (value > kTabStopLimit || stop > kTabStopLimit) {
            delete[] stops;
            context.throwError(kKvInterfaceErrorBadTabStop);
            return false;
        }
        stops[i] = uint16_t(stop);
        previous = uint32_t(stop);
    }
    r_stops = stops;
    return true;
}

// --- predicates ------------------------------------------------------------

void KvInterfaceEvalIsColor(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvColor color;
    // The converted colour is thrown away; what matters is whether the conversion worked.
    context.tryCoerceToColor(value, r_result, color);
}

void KvInterfaceEvalIsNotColor(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvInterfaceEvalIsColor(context, value, r_result);
    // Built on the positive test, so both predicates follow the same conversion rules.
    r_result = !r_result;
}

void KvInterfaceEvalIsPoint(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvPoint point;
    context.tryCoerceToPoint(value, r_result, point);
}

void KvInterfaceEvalIsNotPoint(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvInterfaceEvalIsPoint(context, value, r_result);
    r_result = !r_result;
}

void KvInterfaceEvalIsRectangle(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvRectangle rectangle;
    context.tryCoerceToRectangle(value, r_result, rectangle);
}

void KvInterfaceEvalIsNotRectangle(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvInterfaceEvalIsRectangle(context, value, r_result);
    r_result = !r_result;
}

// --- stack file versions ---------------------------------------------------

bool KvInterfaceStackFileVersionParse(KvExecutionContext &context, KvStringRef text, uint32_t &r_version) {
    uint32_t length = 0;
    const KvNativeChar *chars = text != nullptr ? KvStringGetNativeCharPtrAndLength(text, length) : nullptr;
    const char *cursor = reinterpret_cast<const char *>(chars);
    const char *limit = cursor;
    // The text ends at its first NUL, as a C string would.
    while (chars != nullptr && limit < cursor + length && *limit != '\0')
        limit++;
    // The patch stays 0 when it is missing.
    int64_t major = 0, minor = 0, patch = 0;
    // The scans run left to right and share the cursor, so major, dot and minor must follow each
    // other; the first miss stops the rest. Whatever follows the last number read is ignored.
    bool scanned = chars != nullptr && ScanDecimal(cursor, limit, major) == kScanNumber &&
                   ScanDot(cursor, limit) && ScanDecimal(cursor, limit, minor) == kScanNumber;
    // The patch is optional, but a patch too large for 32 bits refuses the text.
    if (scanned && ScanDot(cursor, limit) && ScanDecimal(cursor, limit, patch) == kScanTooLarge)
        scanned = false;
    // "7.0.3" becomes 7000 + 0 + 30 = 7030. Each part fits 32 bits, so the 64-bit sum cannot
    // overflow.
    int64_t version = major * 1000 + minor * 100 + patch * 10;
    // Both bounds are accepted: "8.1" gives 8100 and passes, "8.1.1" gives 8110 and is refused.
    if (!scanned || version < kVersionLowest || version > kVersionHighest) {
        context.throwError(kKvScriptErrorBadStackFileVersion);
        return false;
    }
    r_version = uint32_t(version);
    return true;
}

bool KvInterfaceStackFileVersionFormat(KvExecutionContext &context, uint32_t version, KvStringRef &r_text) {
    // 7030 leaves 30 below the hundreds and prints "7.0.3"; 7000 leaves nothing and prints "7.0".
    bool formatted = version % 100 != 0
                         ? KvStringFormat(r_text, "%u.%u.%u", version / 1000, version % 1000 / 100, version % 100 / 10)
                         : KvStringFormat(r_text, "%u.%u", version / 1000, version % 1000 / 100);
    if (!formatted)
        context.status = kKvEngineStatusError;
    return formatted;
}

// The size in each table must be that of the type its adapters cast the storage to; change them
// together.
const KvPropertyCustomInfo kKvInterfaceNamedColorCustomInfo = {
    "Interface.NamedColor", sizeof(KvInterfaceNamedColor), NamedColorParse, NamedColorFormat, NamedColorFree};
const KvPropertyCustomInfo kKvInterfaceBackdropCustomInfo = {"Interface.Backdrop", sizeof(KvInterfaceBackdrop),
                                                             BackdropParse, BackdropFormat, BackdropFree};
const KvPropertyCustomInfo kKvInterfaceStackFileVersionCustomInfo = {
    "Interface.StackFileVersion", sizeof(uint32_t), VersionParse, VersionFormat, NothingToFree};
