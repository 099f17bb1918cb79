/*
 * Gives script nodes their common services: replacing delimiters, recording errors, setting the
 * result, testing permissions and turning enumeration and set values into text and back. A thrown
 * error goes to the global list, if there is one, and sets the context's status to error either
 * way. The result lives in globals, so a store through one context replaces what another stored.
 * Delimiters begin as borrowed defaults and ownedDelimiters marks those to release, so a context
 * must be zero-filled and initialised before a setter is called.
 */
#include "engine/script/core/execution_context.h"

#include "engine/core/engine_result.h"
#include "engine/core/security_checks.h"
#include "engine/core/system_globals.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_value.h"

// Only what the context retained is released: a context that outlives the
// foundation (a static one) must not touch the defaults it borrowed.
void KvExecutionContext::releaseOwnedDelimiters() {
    if (ownedDelimiters == 0)
        return;
    // The slot order must follow the bits from kOwnsItemDelimiter to kOwnsRowDelimiter: a mask of
    // 5 releases the item and the line delimiter.
    KvStringRef *slots[] = {&itemDelimiter, &columnDelimiter, &lineDelimiter, &rowDelimiter};
    for (uint32_t i = 0; i < 4; i++)
        if ((ownedDelimiters & (1u << i)) != 0)
            KvValueRelease(*slots[i]);
    // Lets a second call do nothing, such as the destructor's after an explicit release. Released
    // slots keep their old pointers and must be set again before they are read.
    ownedDelimiters = 0;
}

// Retains the new string before letting go of the old, so setting a delimiter to the string it
// already holds cannot free it. A borrowed default is replaced without a release, since the
// context took no reference to it.
void KvExecutionContext::replaceDelimiter(KvStringRef &x_slot, uint8_t bit, KvStringRef value) {
    KvStringRef old = x_slot;
    bool owned = (ownedDelimiters & bit) != 0;
    x_slot = KvRetain(value);
    ownedDelimiters |= bit;
    if (owned)
        KvValueRelease(old);
}

void KvExecutionContext::setItemDelimiter(KvStringRef delimiter) {
    replaceDelimiter(itemDelimiter, kOwnsItemDelimiter, delimiter);
}
void KvExecutionContext::setColumnDelimiter(KvStringRef delimiter) {
    replaceDelimiter(columnDelimiter, kOwnsColumnDelimiter, delimiter);
}
void KvExecutionContext::setLineDelimiter(KvStringRef delimiter) {
    replaceDelimiter(lineDelimiter, kOwnsLineDelimiter, delimiter);
}
void KvExecutionContext::setRowDelimiter(KvStringRef delimiter) {
    replaceDelimiter(rowDelimiter, kOwnsRowDelimiter, delimiter);
}

// --- errors ----------------------------------------------------------------

void KvExecutionContext::throwError(uint16_t code, KvValueRef hint) {
    if (g_executionErrors != nullptr)
        g_executionErrors->addValue(code, line, column, hint);
    status = kKvEngineStatusError;
}

void KvExecutionContext::throwErrorWithNumber(uint16_t code, uint32_t number) {
    if (g_executionErrors != nullptr)
        g_executionErrors->addNumber(code, line, column, number);
    status = kKvEngineStatusError;
}

void KvExecutionContext::throwErrorValue(KvStringRef text) {
    if (g_executionErrors != nullptr)
        g_executionErrors->setText(text, true);
    status = kKvEngineStatusError;
}

// --- the result ------------------------------------------------------------

void KvExecutionContext::clearResult() {
    KvEngineResultClear();
    g_resultMode = 0;
}

void KvExecutionContext::storeResult(KvValueRef value) {
    KvEngineResultSet(value);
    g_resultMode = 0;
}

// When the string cannot be made, the previous result and mode stay and the status is not changed;
// the native character and real number forms behave alike.
void KvExecutionContext::storeResultCString(const char *text) {
    KvAutoString string;
    if (KvStringCreateWithCString(text, string.OutRef()))
        storeResult(string);
}

void KvExecutionContext::storeResultNativeBuffer(const char *text) {
    storeResultCString(text);
}

void KvExecutionContext::storeResultNativeChars(const KvNativeChar *chars, uint32_t count) {
    KvAutoString string;
    if (KvStringCreateWithNativeChars(chars, count, string.OutRef()))
        storeResult(string);
}

void KvExecutionContext::storeResultReal(double value) {
    KvAutoNumber number;
    if (KvNumberCreateWithReal(value, number.OutRef()))
        storeResult(number);
}

void KvExecutionContext::storeResultBoolean(bool value) {
    storeResult(value ? kKvTrueString : kKvFalseString);
}

// Only records mode 1 beside the result; the variable "it" is not written here. A later plain
// store puts the mode back to 0.
void KvExecutionContext::storeResultMovingToIt(KvValueRef value) {
    KvEngineResultSet(value);
    g_resultMode = 1;
}

void KvExecutionContext::storeResultClearingIt(KvValueRef value) {
    KvEngineResultSet(value);
    g_resultMode = 2;
}

// --- permissions -----------------------------------------------------------

// The context's tests report at line 0, column 0.
bool KvExecutionContext::checkPermission(bool allowed) {
    // A granted test leaves the status alone, so an error already pending is not wiped out.
    if (!allowed)
        status = kKvEngineStatusError;
    return allowed;
}

bool KvExecutionContext::checkDiskPermission() { return checkPermission(KvSecurityEnsureDiskAccess(0, 0)); }
bool KvExecutionContext::checkNetworkPermission() { return checkPermission(KvSecurityEnsureNetworkAccess(0, 0)); }
bool KvExecutionContext::checkProcessPermission() { return checkPermission(KvSecurityEnsureProcessAccess(0, 0)); }
bool KvExecutionContext::checkPrintingPermission() { return checkPermission(KvSecurityEnsurePrintingAccess(0, 0)); }
bool KvExecutionContext::checkPrivacyPermission() { return checkPermission(KvSecurityEnsurePrivacyAccess(0, 0)); }
bool KvExecutionContext::checkDoAlternatePermission() {
    return checkPermission(KvSecurityEnsureDoAlternateAccess(0, 0));
}

namespace {

// The registry categories have no check of their own: they are tested here.
bool RegistryAllowed(uint32_t category) {
    // A set bit in g_securityDisabled means the category is refused.
    if ((g_securityDisabled & category) == 0)
        return true;
    if (g_executionErrors != nullptr)
        g_executionErrors->add(kKvScriptErrorRegistryDisabled, 0, 0);
    return false;
}

} // namespace

bool KvExecutionContext::checkRegistryReadPermission() {
    return checkPermission(RegistryAllowed(kKvSecurityRegistryRead));
}
bool KvExecutionContext::checkRegistryWritePermission() {
    return checkPermission(RegistryAllowed(kKvSecurityRegistryWrite));
}

// --- enumerations and sets -------------------------------------------------

bool KvExecutionContext::coerceToEnum(const KvPropertyEnumInfo &info, const KvTaggedValue &value, uint32_t &r_value) {
    // Works on a copy because coercion consumes its source and value belongs to the caller. A
    // failed copy or coercion leaves string null and ends in the same error as an unknown name.
    KvTaggedValue copy;
    KvAutoString string;
    if (value.copyAsValue(copy)) {
        KvTaggedValueSlot slot;
        if (coerceTaggedValue(copy.kind, copy.slot, kKvTaggedValueKindString, slot))
            string.Reset(static_cast<KvStringRef>(slot.valueRef));
    }
    if (string.Get() != nullptr) {
        for (uint32_t i = 0; i < info.count; i++) {
            const KvPropertyEnumElement &element = info.elements[i];
            // Export-only names can be given out by formatEnumValue but are not accepted as input.
            if (!element.exportOnly && KvStringIsEqualToCString(string, element.tag, kKvCompareCaseless)) {
                r_value = element.value;
                return true;
            }
        }
    }
    throwError(kKvScriptErrorBadEnumName);
    return false;
}

// The first element with the value supplies the name, so table order decides between several names
// for one value. A value the table lacks leaves r_value and the status untouched.
void KvExecutionContext::formatEnumValue(const KvPropertyEnumInfo &info, uint32_t value, KvTaggedValue &r_value) {
    for (uint32_t i = 0; i < info.count; i++) {
        if (info.elements[i].value != value)
            continue;
        KvStringRef tag;
        if (!KvStringCreateWithCString(info.elements[i].tag, tag)) {
            status = kKvEngineStatusError;
            return;
        }
        // The old value goes only once the new string exists, so a failure above keeps r_value
        // intact.
        KvTaggedValueRelease(r_value);
        r_value.slot.valueRef = tag;
        r_value.kind = kKvTaggedValueKindString;
        return;
    }
}

// Cuts the text at commas and sets one bit per known name: with a at 0 and b at 3, "a,b" gives 1 |
// 8 = 9. Matching is exact, so case and spaces count, and unknown names are ignored. r_bits is
// written only on success, with 0 for empty text.
bool KvExecutionContext::parseSet(const KvPropertySetInfo &info, const KvTaggedValue &value, uint32_t &r_bits) {
    KvTaggedValue copy;
    if (!value.copyAsValue(copy))
        return false;
    KvTaggedValueSlot slot;
    if (!coerceTaggedValue(copy.kind, copy.slot, kKvTaggedValueKindString, slot))
        return false;
    KvAutoString string(static_cast<KvStringRef>(slot.valueRef));
    uint32_t bits = 0;
    uint32_t length = KvStringGetLength(string);
    uint32_t start = 0;
    while (start < length) {
        uint32_t comma;
        if (!KvStringFirstIndexOfChar(string, ',', start, kKvCompareExact, comma))
            comma = length;
        KvAutoString part;
        if (!KvStringCopySubstring(string, KvIndexRange{start, comma - start}, part.OutRef()))
            return false;
        for (uint32_t i = 0; i < info.count; i++) {
            if (KvStringIsEqualToCString(part, info.elements[i].tag, kKvCompareExact)) {
                // The remainder keeps the shift below 32; values 32 apart share a bit.
                bits |= 1u << (info.elements[i].value % 32);
                break;
            }
        }
        start = comma + 1;
    }
    r_bits = bits;
    return true;
}

// Names come out in table order, whatever order a text read by parseSet had; with no matching bit
// the result is an empty string.
bool KvExecutionContext::formatSet(const KvPropertySetInfo &info, uint32_t bits, KvTaggedValue &r_value) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return false;
    bool first = true;
    for (uint32_t i = 0; i < info.count; i++) {
        if ((bits & (1u << (info.elements[i].value % 32))) == 0)
            continue;
        KvAutoString tag;
        if (!KvStringCreateWithCString(info.elements[i].tag, tag.OutRef()))
            return false;
        KvStringRef pieces[2] = {text, tag};
        KvStringRef joined;
        // Joining the first name to the still empty text would put a comma in front, so it is
        // copied alone.
        if (!(first ? KvStringCopy(tag, joined)
                    : KvStringCreateWithStringsAndSeparator(joined, ',', pieces[0], pieces[1])))
            return false;
        text.Reset(joined);
        first = false;
    }
    KvStringRef result;
    if (!KvStringCopy(text, result))
        return false;
    KvTaggedValueRelease(r_value);
    r_value.slot.valueRef = result;
    r_value.kind = kKvTaggedValueKindString;
    return true;
}
