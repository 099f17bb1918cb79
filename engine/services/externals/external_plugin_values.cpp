// The new interface's entries on variables: making and counting them, and
// moving values in and out in the representation a plug-in asks for.
#include "engine/services/externals/external_plugin_values.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/services/externals/external_variables.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// The context whose settings apply: the running handler's, or defaults.
class SettingsContext {
public:
    SettingsContext() {
        // Set before the branch, so this field has a value even when m_default is neither
        // initialised nor used.
        m_default.ownedDelimiters = 0;
        if (g_executionContextStackDepth > 0) {
            m_context = g_executionContextStack[g_executionContextStackDepth - 1];
        } else {
            KvExecutionContextInit(m_default, nullptr, nullptr, nullptr);
            m_context = &m_default;
        }
    }
    // With no handler running, the reference points into this object. The callers below use it
    // within one expression, while the temporary still lives. Keeping it longer would leave it
    // dangling.
    KvExecutionContext &get() { return *m_context; }

private:
    KvExecutionContext m_default;
    // May point at m_default of the same object, so a copied SettingsContext would refer to the
    // original's member.
    KvExecutionContext *m_context;
};

// The low byte of the options is the value type. The higher bits carry the number format (26 and
// 27), the octal mode (28 and 29) and the key case mode (30 and 31). 0x04000004, for example, is
// type 4 with format 1.
uint32_t TypeOf(uint32_t options) { return options & 0xFF; }

// Mode 1 forces octal reading on, mode 0 follows the context and the other two modes turn it off.
// The context is built just for mode 0.
bool ConvertsOctals(uint32_t options) {
    uint32_t mode = (options >> 28) & 3;
    return mode == 1 || (mode == 0 && SettingsContext().get().convertsOctals());
}

// Format 0 follows the context's number settings, and 1 to 3 index the table of fixed formats.
// With format 1 the number 1.5 becomes "1.500000", and with format 3 it becomes "1.5".
uint32_t FormatNumber(double real, uint32_t options, KvStringRef &r_text) {
    // Entry 0 is a placeholder that keeps the indexes equal to the option bits. It is not passed
    // to KvStringFormat, because format 0 takes the other branch.
    static const char *const kFormats[] = {nullptr, "%f", "%e", "%0.16g"};
    uint32_t format = (options >> 26) & 3;
    bool made = format == 0 ? SettingsContext().get().formatReal(real, r_text)
                            : KvStringFormat(r_text, kFormats[format], real);
    if (!made)
        KvErrorReset();
    return made ? kKvPluginSuccess : kKvPluginFailed;
}

} // namespace

// The test that the other entries share for treating a value as nothing, for instance as an array
// without elements. A null pointer counts as empty.
bool KvPluginValueIsEmpty(KvValueRef value) {
    if (value == nullptr)
        return true;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull:
        return true;
    case kKvValueTypeCodeString:
        return KvStringGetLength(static_cast<KvStringRef>(value)) == 0;
    case kKvValueTypeCodeName:
        return KvNameIsEmpty(static_cast<KvNameRef>(value));
    case kKvValueTypeCodeArray:
        return KvArrayIsEmpty(static_cast<KvArrayRef>(value));
    // Numbers, booleans and data are not empty by this test, even the number 0 or data without
    // bytes.
    default:
        return false;
    }
}

// The length comes from strlen, so the text must be non-null and end in a zero byte. A failed
// conversion clears the pending error and reports through the result alone.
bool KvPluginStringFromUtf8(const char *text, KvStringRef &r_string) {
    if (KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text), uint32_t(strlen(text)), kKvTextEncodingUTF8,
                                false, r_string))
        return true;
    KvErrorReset();
    return false;
}

// Gives the caller a string reference of its own. The options matter for numbers alone, where they
// choose the format.
uint32_t KvPluginTextOf(KvValueRef value, uint32_t options, KvStringRef &r_text) {
    // Catching empty values first means that an empty array yields empty text, and just an array
    // with elements reaches the refusal below.
    if (KvPluginValueIsEmpty(value))
        return KvStringCopy(kKvEmptyString, r_text) ? kKvPluginSuccess : kKvPluginFailed;
    bool made = false;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeBoolean:
        made = KvStringCreateWithCString(value == kKvTrue ? "true" : "false", r_text);
        break;
    case kKvValueTypeCodeNumber:
        // Returns directly because FormatNumber already clears the error and gives a finished
        // answer code.
        return FormatNumber(KvNumberFetchAsReal(static_cast<KvNumberRef>(value)), options, r_text);
    case kKvValueTypeCodeName:
        made = KvStringCopy(KvNameGetString(static_cast<KvNameRef>(value)), r_text);
        break;
    case kKvValueTypeCodeString:
        made = KvStringCopy(static_cast<KvStringRef>(value), r_text);
        break;
    case kKvValueTypeCodeData: {
        KvDataRef data = static_cast<KvDataRef>(value);
        // Each byte becomes one native character, so the text has as many characters as the data
        // has bytes.
        made = KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(KvDataGetBytePtr(data)),
                                             KvDataGetLength(data), r_text);
        break;
    }
    case kKvValueTypeCodeArray:
        return kKvPluginNotAString;
    default:
        // Kinds without a case of their own are left to the engine's coercion, under the running
        // handler's settings if there is one.
        made = SettingsContext().get().coerceToString(value, r_text);
        break;
    }
    if (!made)
        KvErrorReset();
    return made ? kKvPluginSuccess : kKvPluginFailed;
}

// --- numbers --------------------------------------------------------------------

namespace {

// How far a real may lie from a whole number and still be taken for it, which absorbs small
// rounding errors from arithmetic.
constexpr double kIntegralTolerance = 2.220446049250313e-15;

// Works on the magnitude so that negative numbers round the same way as positive ones.
// 2.9999999999999996 has floor 2 and a fraction within the tolerance of 1, so it becomes 3. 2.5 is
// near neither side and is refused. r_value is written on success alone.
uint32_t IntegerFromReal(double real, bool cardinal, int64_t &r_value) {
    double magnitude = std::fabs(real);
    double integral = std::floor(magnitude);
    double fraction = magnitude - integral;
    if (fraction >= kIntegralTolerance) {
        if (1.0 - fraction >= kIntegralTolerance)
            return kKvPluginNotAnInteger;
        integral += 1.0;
    }
    double signedValue = real < 0 ? -integral : integral;
    // The range is checked while the number is still a double, since converting one that does not
    // fit is undefined. A cardinal goes up to 4294967295, and a signed integer from -2147483648 to
    // 2147483647.
    if (cardinal ? (signedValue < 0 || signedValue > 4294967295.0)
                 : (signedValue < -2147483648.0 || signedValue > 2147483647.0))
        return kKvPluginOutOfRange;
    r_value = int64_t(signedValue);
    return kKvPluginSuccess;
}

// Accepts white space, a sign, digits and more white space, with hexadecimal after "0x" and, where
// enabled, octal after a leading zero. "0x1F" gives 31, and "010" gives 8 with octals on and 10
// without. "1e3" is not a number here, because exponents are not read.
uint32_t IntegerFromText(const std::string &text, uint32_t options, bool cardinal, int64_t &r_value) {
    size_t at = 0;
    while (at < text.size() && isspace(static_cast<unsigned char>(text[at])))
        at++;
    if (at == text.size())
        return kKvPluginNotANumber;
    bool negative = false;
    if (text[at] == '+' || text[at] == '-')
        negative = text[at++] == '-';
    uint32_t base = 10;
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    } else if (at < text.size() && text[at] == '0' && ConvertsOctals(options)) {
        // The leading zero is not skipped: it is read as the first digit, so a plain "0" still has
        // one digit and gives 0.
        base = 8;
    }
    uint64_t accumulated = 0;
    size_t digits = 0;
    for (; at < text.size(); at++, digits++) {
        // A character that is no digit in any base gets 99, which exceeds each possible base and
        // ends the loop.
        int digit = isdigit(static_cast<unsigned char>(text[at])) ? text[at] - '0'
                    : isxdigit(static_cast<unsigned char>(text[at])) ? tolower(text[at]) - 'a' + 10
                                                                      : 99;
        if (digit >= int(base))
            break;
        accumulated = accumulated * base + uint64_t(digit);
        // Checked after each digit, so the accumulator stays within 32 bits and the next
        // multiplication cannot overflow 64, however long the text is.
        if (accumulated > UINT32_MAX)
            return kKvPluginOutOfRange;
    }
    if (digits == 0)
        return kKvPluginNotANumber;
    // A decimal fraction is accepted if it is all zeros: "12.00" gives 12 and "12.50" is not an
    // integer. Hexadecimal and octal text gets no fraction.
    if (base == 10 && at < text.size() && text[at] == '.')
        for (at++; at < text.size() && isdigit(static_cast<unsigned char>(text[at])); at++)
            if (text[at] != '0')
                return kKvPluginNotAnInteger;
    for (; at < text.size(); at++)
        if (!isspace(static_cast<unsigned char>(text[at])))
            return kKvPluginNotANumber;
    // The sign is applied after the digits are read, in 64 bits, so "-2147483648" passes although
    // its magnitude does not fit a signed 32-bit integer. For a cardinal "-0" passes and "-1" is
    // out of range.
    int64_t value = negative ? -int64_t(accumulated) : int64_t(accumulated);
    if (cardinal ? value < 0 : (value < INT32_MIN || value > INT32_MAX))
        return kKvPluginOutOfRange;
    r_value = value;
    return kKvPluginSuccess;
}

uint32_t RealFromText(const std::string &text, uint32_t options, double &r_value) {
    size_t at = 0;
    while (at < text.size() && isspace(static_cast<unsigned char>(text[at])))
        at++;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // Rejects empty text, blank text and a lone sign, and it guarantees that text[at] exists for
    // the tests below.
    if (at == text.size())
        return kKvPluginNotANumber;
    bool hexadecimal = at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
    // Prefixed text goes through the integer parser, which limits it to 32 bits. The sign has been
    // taken off already and is put back afterwards, so "-0x10" parses as the cardinal 16 and
    // becomes -16.0.
    if (hexadecimal || (text[at] == '0' && ConvertsOctals(options))) {
        int64_t cardinal = 0;
        uint32_t answer = IntegerFromText(text.substr(at), options, true, cardinal);
        if (answer != kKvPluginSuccess)
            return answer;
        r_value = negative ? -double(cardinal) : double(cardinal);
        return kKvPluginSuccess;
    }
    // At most 383 characters are parsed, and any text beyond them is neither read nor checked.
    std::string number = text.substr(at, 383);
    char *end = nullptr;
    double real = strtod(number.c_str(), &end);
    // An unmoved end pointer is how strtod shows that it found no number. The loop that follows
    // allows nothing but white space after one.
    if (end == number.c_str())
        return kKvPluginNotANumber;
    for (; *end != '\0'; end++)
        if (!isspace(static_cast<unsigned char>(*end)))
            return kKvPluginNotANumber;
    r_value = negative ? -real : real;
    return kKvPluginSuccess;
}

// The text of the value as bytes of the native encoding (for parsing).
uint32_t NativeTextOf(KvValueRef value, uint32_t options, std::string &r_text) {
    // Any value can come in here, since KvPluginTextOf does the conversion. An array with elements
    // fails there and its code is passed on.
    KvAutoString text;
    uint32_t answer = KvPluginTextOf(value, options, text.OutRef());
    if (answer != kKvPluginSuccess)
        return answer;
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToNative(text, chars, count)) {
        KvErrorReset();
        return kKvPluginFailed;
    }
    // The characters are copied by count, so embedded zero bytes survive. The converted buffer
    // belongs to this function and is freed once it is copied.
    r_text.assign(reinterpret_cast<const char *>(chars), count);
    KvMemoryDeallocate(chars);
    return kKvPluginSuccess;
}

// A number is checked as a real, without passing through text, so the number format in the options
// cannot cost it digits. Other values are parsed from their text, and a null value gives empty
// text and so kKvPluginNotANumber.
uint32_t FetchInteger(KvValueRef value, uint32_t options, bool cardinal, int64_t &r_value) {
    if (value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeNumber)
        return IntegerFromReal(KvNumberFetchAsReal(static_cast<KvNumberRef>(value)), cardinal, r_value);
    std::string text;
    uint32_t answer = NativeTextOf(value, options, text);
    return answer != kKvPluginSuccess ? answer : IntegerFromText(text, options, cardinal, r_value);
}

// Anything but a boolean must read exactly "true" or "false" in either case, without surrounding
// spaces. The number 1 is not a boolean here.
uint32_t FetchBoolean(KvValueRef value, uint32_t options, bool &r_value) {
    if (value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeBoolean) {
        r_value = value == kKvTrue;
        return kKvPluginSuccess;
    }
    std::string text;
    uint32_t answer = NativeTextOf(value, options, text);
    if (answer != kKvPluginSuccess)
        return answer;
    // strcasecmp stops at the first zero byte, so the size test is needed to refuse text that
    // continues after one.
    if (strcasecmp(text.c_str(), "true") == 0 && text.size() == 4)
        r_value = true;
    else if (strcasecmp(text.c_str(), "false") == 0 && text.size() == 5)
        r_value = false;
    else
        return kKvPluginNotABoolean;
    return kKvPluginSuccess;
}

// --- values from the plug-in's representations ----------------------------------

uint32_t Made(bool made) {
    // Turns a library result into an answer code. The pending error is cleared on failure, since
    // the plug-in learns of it through the code and it must not surface later in a script.
    if (!made)
        KvErrorReset();
    return made ? kKvPluginSuccess : kKvPluginFailed;
}

// Counts 16-bit units up to the zero unit, not characters, so a surrogate pair counts as two. The
// text must be terminated.
size_t Utf16Length(const KvUnichar *chars) {
    size_t length = 0;
    while (chars[length] != 0)
        length++;
    return length;
}

// The type decides what pointer refers to: the number itself, a KvPluginString record, or a
// pointer to terminated text. On success r_value holds a reference that the caller must release.
uint32_t ValueFrom(uint32_t type, const void *pointer, KvValueRef &r_value) {
    // Formed for each type but read just in cases 5, 7 and 9, where pointer really is a record.
    const KvPluginString *record = static_cast<const KvPluginString *>(pointer);
    switch (type) {
    case 0: {
        KvExternalVariable *other = *static_cast<KvExternalVariable *const *>(pointer);
        if (other == nullptr)
            return kKvPluginNoVariable;
        // Takes another reference to the other variable's value, because the caller releases
        // r_value like a newly made one.
        r_value = KvValueRetain(other->getValue() != nullptr ? other->getValue() : kKvEmptyString);
        return kKvPluginSuccess;
    }
    case 1:
        // Any byte but zero counts as true. The shared constant is retained so that the caller can
        // release it like the other results.
        r_value = KvValueRetain(*static_cast<const uint8_t *>(pointer) != 0 ? kKvTrue : kKvFalse);
        return kKvPluginSuccess;
    case 2:
        // The casts on r_value let the typed constructors write straight into the general
        // reference.
        return Made(KvNumberCreateWithInteger(*static_cast<const int32_t *>(pointer),
                                              reinterpret_cast<KvNumberRef &>(r_value)));
    case 3:
        return Made(KvNumberCreateWithUnsignedInteger(*static_cast<const uint32_t *>(pointer),
                                                      reinterpret_cast<KvNumberRef &>(r_value)));
    case 4:
        return Made(
            KvNumberCreateWithReal(*static_cast<const double *>(pointer), reinterpret_cast<KvNumberRef &>(r_value)));
    case 5:
        return Made(KvStringCreateWithNativeChars(static_cast<const KvNativeChar *>(record->buffer), record->length,
                                                  reinterpret_cast<KvStringRef &>(r_value)));
    case 6:
        return Made(KvStringCreateWithCString(*static_cast<const char *const *>(pointer),
                                              reinterpret_cast<KvStringRef &>(r_value)));
    case 7:
        return Made(KvStringCreateWithBytes(static_cast<const uint8_t *>(record->buffer), record->length,
                                            kKvTextEncodingUTF8, false, reinterpret_cast<KvStringRef &>(r_value)));
    case 8: {
        const char *text = *static_cast<const char *const *>(pointer);
        return Made(KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text), uint32_t(strlen(text)),
                                            kKvTextEncodingUTF8, false, reinterpret_cast<KvStringRef &>(r_value)));
    }
    case 9:
        return Made(KvStringCreateWithChars(static_cast<const KvUnichar *>(record->buffer), record->length,
                                            reinterpret_cast<KvStringRef &>(r_value)));
    case 10: {
        const KvUnichar *chars = *static_cast<const KvUnichar *const *>(pointer);
        return Made(
            KvStringCreateWithChars(chars, uint32_t(Utf16Length(chars)), reinterpret_cast<KvStringRef &>(r_value)));
    }
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: {
        // Object types are handled by a separate table of conversions. Without one they are
        // answered like an unknown type.
        const KvPluginObjectConversions *objects = KvPluginValueConversions();
        return objects != nullptr ? objects->valueFromObject(type, pointer, r_value) : kKvPluginBadValueType;
    }
    case 22:
        // Here pointer addresses the single character itself, so a length of 1 is given and no
        // terminator is needed.
        return Made(KvStringCreateWithNativeChars(static_cast<const KvNativeChar *>(pointer), 1,
                                                  reinterpret_cast<KvStringRef &>(r_value)));
    default:
        return kKvPluginBadValueType;
    }
}

// --- the plug-in's representations from values ----------------------------------

uint32_t StringInto(KvExternalVariable *variable, uint32_t type, KvStringRef text, void *pointer) {
    // Native text (types 5 and 6) is kept in the variable's cache and stays the variable's. The
    // other text forms are new buffers to which no pointer is kept here, so they pass to the
    // caller.
    KvPluginString *record = static_cast<KvPluginString *>(pointer);
    switch (type) {
    case 5:
    case 6: {
        // Each native fetch ends the life of the text that the previous one returned for this
        // variable. The pointer is cleared at once, so a failure below does not leave the variable
        // with a freed buffer.
        KvMemoryDeallocate(variable->m_nativeCache);
        variable->m_nativeCache = nullptr;
        KvNativeChar *chars = nullptr;
        uint32_t count = 0;
        if (!KvStringNormalizeAndConvertToNative(text, chars, count))
            return Made(false);
        // A C string would seem to end at an embedded zero, so such text is refused for type 6.
        // Type 5 carries its length and can hold it.
        if (type == 6 && memchr(chars, 0, count) != nullptr) {
            KvMemoryDeallocate(chars);
            return kKvPluginContainsNul;
        }
        // Room for the terminator the C-string form needs.
        char *cache = nullptr;
        if (!KvMemoryNewArray(count + 1, cache)) {
            // The converted text is not yet owned by anything else, so it has to be freed on this
            // path too.
            KvMemoryDeallocate(chars);
            return Made(false);
        }
        memcpy(cache, chars, count);
        KvMemoryDeallocate(chars);
        variable->m_nativeCache = cache;
        // Both forms point at the same cached bytes, and the record's length leaves out the
        // terminator.
        if (type == 5)
            *record = {cache, count};
        else
            *static_cast<const char **>(pointer) = cache;
        return kKvPluginSuccess;
    }
    case 7: {
        char *bytes = nullptr;
        uint32_t count = 0;
        if (!KvStringConvertToUTF8(text, bytes, count))
            return Made(false);
        *record = {bytes, count};
        return kKvPluginSuccess;
    }
    case 8: {
        char *bytes = nullptr;
        if (!KvStringConvertToUTF8String(text, bytes))
            return Made(false);
        *static_cast<char **>(pointer) = bytes;
        return kKvPluginSuccess;
    }
    case 9: {
        KvUnichar *chars = nullptr;
        uint32_t count = 0;
        if (!KvStringConvertToUnicode(text, chars, count))
            return Made(false);
        *record = {chars, count};
        return kKvPluginSuccess;
    }
    case 10: {
        KvUnichar *chars = nullptr;
        if (!KvStringConvertToWString(text, chars))
            return Made(false);
        *static_cast<KvUnichar **>(pointer) = chars;
        return kKvPluginSuccess;
    }
    case 22: {
        KvNativeChar *chars = nullptr;
        uint32_t count = 0;
        // Only the first character is handed over, so "abc" gives the code of "a" and empty text
        // gives 0. The buffer is freed here because nothing in it is passed on.
        if (!KvStringConvertToNative(text, chars, count))
            return Made(false);
        *static_cast<uint8_t *>(pointer) = count > 0 ? chars[0] : 0;
        KvMemoryDeallocate(chars);
        return kKvPluginSuccess;
    }
    default:
        return kKvPluginBadValueType;
    }
}

} // namespace

// A number is returned as it is, and other values are parsed from their text. r_value is left
// alone on failure, which lets callers pass the plug-in's own double.
uint32_t KvPluginRealOf(KvValueRef value, uint32_t options, double &r_value) {
    if (value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeNumber) {
        r_value = KvNumberFetchAsReal(static_cast<KvNumberRef>(value));
        return kKvPluginSuccess;
    }
    std::string text;
    uint32_t answer = NativeTextOf(value, options, text);
    return answer != kKvPluginSuccess ? answer : RealFromText(text, options, r_value);
}

// Looks up the indexes from 1 to the element count. If all are present, the count leaves no place
// for another key: 1, 2, 3 is a sequence, while 1, 2, 4 fails at index 3. An empty array passes.
bool KvPluginArrayIsSequence(KvArrayRef array) {
    uint32_t count = KvArrayGetCount(array);
    for (uint32_t i = 1; i <= count; i++) {
        KvValueRef element = nullptr;
        if (!KvArrayFetchValueAtIndex(array, int32_t(i), element))
            return false;
    }
    return true;
}

// Converts what the variable holds into the type in the low byte of the options and writes it
// through pointer. The variable's own value does not change, though a native text fetch replaces
// its cache.
uint32_t KvPluginFetchValue(KvExternalVariable *variable, uint32_t options, void *pointer) {
    KvValueRef value = variable->getValue();
    uint32_t type = TypeOf(options);
    switch (type) {
    case 0: {
        // For type 0 pointer refers to a variable reference, and the value goes into that
        // variable, with a null one stored as the empty string.
        KvExternalVariable *other = *static_cast<KvExternalVariable **>(pointer);
        if (other == nullptr)
            return kKvPluginNoVariable;
        return other->setValue(value != nullptr ? value : kKvEmptyString) ? kKvPluginSuccess : kKvPluginFailed;
    }
    case 1: {
        bool truth = false;
        uint32_t answer = FetchBoolean(value, options, truth);
        if (answer == kKvPluginSuccess)
            *static_cast<uint8_t *>(pointer) = truth ? 1 : 0;
        return answer;
    }
    case 2:
    case 3: {
        int64_t integer = 0;
        // One path serves both signed and unsigned integers. The range was checked for the
        // requested type, so the narrowing casts below do not change the number.
        uint32_t answer = FetchInteger(value, options, type == 3, integer);
        if (answer != kKvPluginSuccess)
            return answer;
        if (type == 2)
            *static_cast<int32_t *>(pointer) = int32_t(integer);
        else
            *static_cast<uint32_t *>(pointer) = uint32_t(integer);
        return kKvPluginSuccess;
    }
    case 4:
        return KvPluginRealOf(value, options, *static_cast<double *>(pointer));
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 22: {
        KvAutoString text;
        // The string is a temporary of this call, so StringInto has to give the plug-in converted
        // copies and not pointers into it.
        uint32_t answer = KvPluginTextOf(value, options, text.OutRef());
        return answer != kKvPluginSuccess ? answer : StringInto(variable, type, text, pointer);
    }
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27: {
        // Fetching passes on types 23 to 27 as well, which ValueFrom does not take when storing.
        const KvPluginObjectConversions *objects = KvPluginValueConversions();
        return objects != nullptr ? objects->objectFromValue(value, type, options, pointer) : kKvPluginBadValueType;
    }
    default:
        return kKvPluginBadValueType;
    }
}

// The new value is complete before the variable is touched, so a bad type or failed conversion
// leaves the old value in place.
uint32_t KvPluginStoreValue(KvExternalVariable *variable, uint32_t options, const void *pointer) {
    KvAutoValue value;
    uint32_t answer = ValueFrom(TypeOf(options), pointer, value.OutRef());
    if (answer != kKvPluginSuccess)
        return answer;
    return variable->setValue(value) ? kKvPluginSuccess : kKvPluginFailed;
}

// Builds the tail text, then the text of the present value, joins them and stores the result as a
// string. With "ab" in the variable, appending the integer 5 gives "ab5". The variable stays as it
// was if a step before the store fails.
uint32_t KvPluginAppendValue(KvExternalVariable *variable, uint32_t options, const void *pointer) {
    uint32_t type = TypeOf(options);
    KvAutoString tail;
    uint32_t answer = kKvPluginSuccess;
    // Integers are written as plain decimals here. Going through ValueFrom and KvPluginTextOf
    // would apply the number format and could turn 5 into "5.000000".
    if (type == 2 || type == 3) {
        answer = Made(type == 2 ? KvStringFormat(tail.OutRef(), "%d", *static_cast<const int32_t *>(pointer))
                                : KvStringFormat(tail.OutRef(), "%u", *static_cast<const uint32_t *>(pointer)));
    } else if (type == 4) {
        answer = FormatNumber(*static_cast<const double *>(pointer), options, tail.OutRef());
    } else {
        KvAutoValue value;
        answer = ValueFrom(type, pointer, value.OutRef());
        if (answer == kKvPluginSuccess)
            answer = KvPluginTextOf(value, options, tail.OutRef());
    }
    if (answer != kKvPluginSuccess)
        return answer;
    KvAutoString head, joined;
    // The present value is converted under the same options, so a number already there takes the
    // requested format. An array with elements cannot be appended to and gives
    // kKvPluginNotAString.
    answer = KvPluginTextOf(variable->getValue(), options, head.OutRef());
    if (answer != kKvPluginSuccess)
        return answer;
    // The join is made in a mutable copy, because head may share its string with the variable or
    // other holders.
    if (!KvStringMutableCopy(head, joined.OutRef()) || !KvStringAppend(joined, tail))
        return Made(false);
    return variable->setValue(joined) ? kKvPluginSuccess : kKvPluginFailed;
}

// What pointer refers to depends on the query: 3 and 4 write a 32-bit number and the others a
// single byte.
uint32_t KvPluginInspectValue(KvExternalVariable *variable, uint32_t query, void *pointer) {
    KvValueRef value = variable->getValue();
    uint32_t code = value != nullptr ? KvValueGetTypeCode(value) : kKvValueTypeCodeNull;
    uint8_t *flag = static_cast<uint8_t *>(pointer);
    switch (query) {
    case 1:
        *flag = variable->isTemporary();
        return kKvPluginSuccess;
    case 2:
        *flag = variable->isTransient();
        return kKvPluginSuccess;
    case 3:
        *static_cast<uint32_t *>(pointer) = code == kKvValueTypeCodeNumber  ? 2
                                            : code == kKvValueTypeCodeArray ? 4
                                            : code <= kKvValueTypeCodeData  ? 1
                                                                            : 0;
        return kKvPluginSuccess;
    case 4:
        *static_cast<uint32_t *>(pointer) = variable->isTemporary() ? uint32_t(variable->m_references) : 0;
        return kKvPluginSuccess;
    case 5:
        *flag = code == kKvValueTypeCodeArray || KvPluginValueIsEmpty(value);
        return kKvPluginSuccess;
    case 6: {
        *flag = KvPluginValueIsEmpty(value) ||
                (code == kKvValueTypeCodeArray && KvPluginArrayIsSequence(static_cast<KvArrayRef>(value)));
        return kKvPluginSuccess;
    }
    case 7:
        *flag = KvPluginValueIsEmpty(value);
        return kKvPluginSuccess;
    default:
        return kKvPluginBadVariableQuery;
    }
}

// A null value is an error, a value that is empty counts as an array of 0 elements, and other
// non-arrays are refused.
uint32_t KvPluginArrayCountValue(KvExternalVariable *variable, uint32_t *r_count) {
    KvValueRef value = variable->getValue();
    if (value == nullptr)
        return kKvPluginNoValue;
    if (value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeArray) {
        *r_count = KvArrayGetCount(static_cast<KvArrayRef>(value));
        return kKvPluginSuccess;
    }
    if (!KvPluginValueIsEmpty(value))
        return kKvPluginNotAnArray;
    *r_count = 0;
    return kKvPluginSuccess;
}

// --- array elements -------------------------------------------------------------

namespace {

// Reads the top two bits the way ConvertsOctals reads its own: 1 forces case to matter, 0 asks the
// context, and the rest ignore case.
bool KeysCaseSensitive(uint32_t options) {
    uint32_t mode = (options >> 30) & 3;
    return mode == 1 || (mode == 0 && SettingsContext().get().isCaseSensitive());
}

// Returns a borrowed reference, valid while the variable keeps its value. Null means that the
// value is no array, and the caller then decides whether it is an empty one.
KvArrayRef ArrayOf(KvValueRef value) {
    return value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeArray ? static_cast<KvArrayRef>(value)
                                                                                  : nullptr;
}

// The key of Remove and Lookup: a native (6) or UTF-8 (8) C string.
uint32_t KeyName(uint32_t options, const char *const *key, KvNameRef &r_name) {
    uint32_t type = TypeOf(options);
    if (type != 6 && type != 8)
        return kKvPluginBadValueType;
    if (key == nullptr || *key == nullptr)
        return kKvPluginNoValue;
    KvAutoValue text;
    // The address of the key pointer is passed on unchanged, because types 6 and 8 in ValueFrom
    // expect a pointer to the text pointer.
    uint32_t answer = ValueFrom(type, key, text.OutRef());
    if (answer != kKvPluginSuccess)
        return answer;
    // The cast holds because types 6 and 8 make strings, and other types were refused at the top.
    return Made(KvNameCreate(static_cast<KvStringRef>(text.Get()), r_name));
}

// Writes an iterated key as the options' value type asks.
uint32_t WriteKey(KvNameRef key, uint32_t options, void *r_key) {
    uint32_t type = TypeOf(options);
    // Here r_key is the variable itself, unlike type 0 in KvPluginFetchValue, where the pointer
    // leads to a variable reference.
    if (type == 0)
        return static_cast<KvExternalVariable *>(r_key)->setValue(key) ? kKvPluginSuccess : kKvPluginFailed;
    KvStringRef text = KvNameGetString(key);
    switch (type) {
    case 1: {
        bool truth = false;
        // Keys are names, so booleans and numbers are parsed from the key's text. The key "12" can
        // be had as the integer 12, while "abc" gives kKvPluginNotANumber.
        uint32_t answer = FetchBoolean(text, options, truth);
        if (answer == kKvPluginSuccess)
            *static_cast<uint8_t *>(r_key) = truth;
        return answer;
    }
    case 2:
    case 3: {
        int64_t integer = 0;
        uint32_t answer = FetchInteger(text, options, type == 3, integer);
        if (answer == kKvPluginSuccess && type == 2)
            *static_cast<int32_t *>(r_key) = int32_t(integer);
        else if (answer == kKvPluginSuccess)
            *static_cast<uint32_t *>(r_key) = uint32_t(integer);
        return answer;
    }
    case 4:
        return KvPluginRealOf(text, options, *static_cast<double *>(r_key));
    case 5:
    case 6: {
        // No cache is used for keys: the plug-in receives the new buffer itself, and the record
        // form takes its length from the terminated text.
        char *chars = nullptr;
        if (!KvStringNormalizeAndConvertToCString(text, chars))
            return Made(false);
        if (type == 5)
            *static_cast<KvPluginString *>(r_key) = {chars, uint32_t(strlen(chars))};
        else
            *static_cast<char **>(r_key) = chars;
        return kKvPluginSuccess;
    }
    case 8: {
        char *bytes = nullptr;
        if (!KvStringConvertToUTF8String(text, bytes))
            return Made(false);
        *static_cast<char **>(r_key) = bytes;
        return kKvPluginSuccess;
    }
    default:
        return kKvPluginBadValueType;
    }
}

} // namespace

// Delivers one key and, on request, a variable for its element, and moves the iterator on by one.
// The plug-in calls it again with the same iterator for the next pair.
uint32_t KvPluginArrayIterateValue(KvExternalVariable *variable, uintptr_t *x_iterator, uint32_t options, void *r_key,
                                   KvExternalVariable **r_value) {
    KvValueRef value = variable->getValue();
    KvArrayRef array = ArrayOf(value);
    if (array == nullptr) {
        *x_iterator = 0;
        return KvPluginValueIsEmpty(value) ? kKvPluginSuccess : kKvPluginNotAnArray;
    }
    // Without a place for the key nothing is iterated. Asking for the element alone is an error,
    // and asking for neither succeeds.
    if (r_key == nullptr)
        return r_value != nullptr ? kKvPluginNoVariable : kKvPluginSuccess;
    // The step is made on a copy, so the plug-in's iterator keeps its place if the element's
    // variable cannot be made.
    uintptr_t cursor = *x_iterator;
    KvNameRef key = nullptr;
    KvValueRef element = nullptr;
    if (!KvArrayIterate(array, cursor, key, element))
        return kKvPluginSuccess;
    if (r_value != nullptr) {
        KvExternalVariable *made = KvExternalValueVariableCreate(element, true);
        if (made == nullptr)
            return kKvPluginFailed;
        *r_value = made;
    }
    *x_iterator = cursor;
    // The key is written after the iterator has moved. A key that does not fit the requested type
    // returns an error, but the next call still goes on to the following pair.
    return WriteKey(key, options, r_key);
}

// Works on a copy of the array and puts it back, so the variable is unchanged if a step before the
// store fails.
uint32_t KvPluginArrayRemoveValue(KvExternalVariable *variable, uint32_t options, const char *const *key) {
    KvValueRef value = variable->getValue();
    if (value == nullptr)
        return kKvPluginNoValue;
    KvArrayRef array = ArrayOf(value);
    // An empty value has nothing to remove and succeeds before the key is looked at, so a bad key
    // goes unreported in that case.
    if (array == nullptr)
        return KvPluginValueIsEmpty(value) ? kKvPluginSuccess : kKvPluginNotAnArray;
    KvAutoName name;
    uint32_t answer = KeyName(options, key, name.OutRef());
    if (answer != kKvPluginSuccess)
        return answer;
    KvAutoValue copy;
    // The order matters: the copy must exist before the key is removed from it, and the variable
    // receives it last. Others may share the original array, which is not modified.
    if (!KvArrayMutableCopy(array, reinterpret_cast<KvArrayRef &>(copy.OutRef())) ||
        !KvArrayRemoveValue(static_cast<KvArrayRef>(copy.Get()), KeysCaseSensitive(options), name) ||
        !variable->setValue(copy)) {
        KvErrorReset();
        return kKvPluginScriptFailed;
    }
    return kKvPluginSuccess;
}

// Finds the element under the key and returns it in a new variable. A missing key is not an error:
// without create the answer is success with a null variable, so the plug-in must test the pointer.
uint32_t KvPluginArrayLookupValue(KvExternalVariable *variable, uint32_t options, const char *const *key, bool create,
                                  KvExternalVariable **r_value) {
    KvValueRef value = variable->getValue();
    if (value == nullptr)
        return kKvPluginNoValue;
    KvArrayRef array = ArrayOf(value);
    KvAutoValue made;
    if (array == nullptr) {
        // An empty value that is no array goes on with array still null when create is set, and a
        // new array is then made for it.
        if (!KvPluginValueIsEmpty(value))
            return kKvPluginNotAnArray;
        if (!create) {
            *r_value = nullptr;
            return kKvPluginSuccess;
        }
    }
    KvAutoName name;
    uint32_t answer = KeyName(options, key, name.OutRef());
    if (answer != kKvPluginSuccess)
        return answer;
    bool caseSensitive = KeysCaseSensitive(options);
    KvValueRef element = nullptr;
    // The key is looked up and, if missing, stored with the same case rule, so creating cannot add
    // a second key that this lookup would have matched.
    if (array != nullptr && KvArrayFetchValue(array, caseSensitive, name, element)) {
        *r_value = KvExternalValueVariableCreate(element, true);
        return *r_value != nullptr ? kKvPluginSuccess : kKvPluginFailed;
    }
    if (!create) {
        *r_value = nullptr;
        return kKvPluginSuccess;
    }
    // The addition is made in a copy of the existing array, or in a new one if the variable was
    // empty. The store into the variable is last, so an earlier failure leaves it unchanged.
    KvAutoValue copy;
    bool stored = array != nullptr ? KvArrayMutableCopy(array, reinterpret_cast<KvArrayRef &>(copy.OutRef()))
                                   : KvArrayCreateMutable(reinterpret_cast<KvArrayRef &>(copy.OutRef()));
    if (!stored || !KvArrayStoreValue(static_cast<KvArrayRef>(copy.Get()), caseSensitive, name, kKvEmptyString) ||
        !variable->setValue(copy))
        return Made(false);
    *r_value = KvExternalValueVariableCreate(kKvEmptyString, true);
    // The key is already stored by now, so it stays in the array even if the variable for its
    // empty value could not be made.
    return *r_value != nullptr ? kKvPluginSuccess : kKvPluginFailed;
}

// Writes text for the plug-in with no variable involved, so the native forms get a buffer of their
// own in place of a variable's cache.
uint32_t KvPluginWriteNewText(KvStringRef text, uint32_t type, void *pointer) {
    if (type == 5 || type == 6) {
        char *chars = nullptr;
        if (!KvStringNormalizeAndConvertToCString(text, chars))
            return Made(false);
        if (type == 5)
            *static_cast<KvPluginString *>(pointer) = {chars, uint32_t(strlen(chars))};
        else
            *static_cast<char **>(pointer) = chars;
        return kKvPluginSuccess;
    }
    // Passing a null variable works because StringInto uses it for types 5 and 6 alone, and those
    // have returned above. A type that is not a text form, such as 2, falls back to 8, a UTF-8 C
    // string.
    bool known = type == 7 || type == 8 || type == 9 || type == 10 || type == 22;
    return StringInto(nullptr, known ? type : 8, text, pointer);
}
