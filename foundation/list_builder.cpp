// List builders: text accumulated element by element with a delimiter.
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "foundation/module_lifecycle.h"
#include "foundation/proper_list_internal.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

// Builds delimited text in place: a list holds one growing string plus its delimiter, never an
// array of elements, so what was appended can't be taken apart again. The append calls pass
// through BeginElement, which creates the text or adds the delimiter, and then write the element
// after it. Null text means nothing has been appended; TextOf turns it into the empty string for
// readers. Copies of a mutable list are immutable snapshots, and equality, hash and description
// work on the text alone.
KvListRef kKvEmptyList = nullptr;

namespace {

// The list takes its own reference on the delimiter, so the caller keeps and releases its own.
// r_list is written only once the cell exists.
bool Allocate(KvStringRef delimiter, uint32_t flags, KvListRef &r_list) {
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeList, sizeof(__KvList), &cell))
        return false;
    r_list = static_cast<KvListRef>(cell);
    r_list->header.flags |= flags;
    r_list->delimiter = static_cast<KvStringRef>(KvValueRetain(delimiter));
    return true;
}

// Makes the text on the first element, and puts the delimiter before every
// later one.
bool BeginElement(KvListRef list) {
    // Even an empty first element makes the text non-null, so the next one still gets a delimiter:
    // with a comma, appending "" and then "b" gives ",b".
    if (list->text == nullptr)
        return KvStringCreateMutable(0, list->text);
    return KvStringAppend(list->text, list->delimiter);
}

KvStringRef TextOf(KvListRef list) { return list->text != nullptr ? list->text : kKvEmptyString; }

} // namespace

bool KvListCreateMutable(KvNativeChar delimiter, KvListRef &r_list) {
    KvStringRef string;
    if (!KvStringCreateWithNativeChars(&delimiter, 1, string))
        return false;
    bool made = Allocate(string, kKvListFlagMutable, r_list);
    // Released on both outcomes, since a list that was made holds its own reference.
    KvValueRelease(string);
    return made;
}

bool KvListCreateMutableWithDelimiter(KvStringRef delimiter, KvListRef &r_list) {
    return Allocate(delimiter, kKvListFlagMutable, r_list);
}

bool KvListAppend(KvListRef list, KvValueRef value) {
    if (!BeginElement(list))
        return false;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeBoolean:
        // Booleans are told apart by identity with kKvTrue; any other boolean value is written as
        // false.
        return KvStringAppend(list->text, value == kKvTrue ? kKvTrueString : kKvFalseString);
    case kKvValueTypeCodeName:
        return KvStringAppend(list->text, KvNameGetString(static_cast<KvNameRef>(value)));
    case kKvValueTypeCodeString:
        return KvStringAppend(list->text, static_cast<KvStringRef>(value));
    case kKvValueTypeCodeList:
        // A nested list goes in as its finished text, inner delimiters included, and counts as one
        // element here.
        return KvStringAppend(list->text, TextOf(static_cast<KvListRef>(value)));
    default:
        return KvStringAppendFormat(list->text, "%@", value);
    }
}

bool KvListAppendNativeChars(KvListRef list, const KvNativeChar *chars, uint32_t count) {
    return BeginElement(list) && KvStringAppendNativeChars(list->text, chars, count);
}

bool KvListAppendSubstring(KvListRef list, KvStringRef string, KvIndexRange range) {
    return BeginElement(list) && KvStringAppendSubstring(list->text, string, range);
}

bool KvListAppendFormat(KvListRef list, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool appended = KvListAppendFormatV(list, format, arguments);
    va_end(arguments);
    return appended;
}

bool KvListAppendFormatV(KvListRef list, const char *format, va_list arguments) {
    return BeginElement(list) && KvStringAppendFormatV(list->text, format, arguments);
}

bool KvListCopy(KvListRef list, KvListRef &r_copy) {
    // An immutable list can be shared, so its copy is just another reference.
    if ((list->header.flags & kKvListFlagMutable) == 0) {
        r_copy = static_cast<KvListRef>(KvValueRetain(list));
        return true;
    }
    KvStringRef text = nullptr;
    // A mutable list with no elements leaves text null, so the copy is empty as well.
    if (list->text != nullptr && !KvStringCopy(list->text, text))
        return false;
    // Flags of 0 make the copy immutable. The text was copied first, so a failure here has only
    // that string to give back.
    if (!Allocate(list->delimiter, 0, r_copy)) {
        KvValueRelease(text);
        return false;
    }
    r_copy->text = text;
    return true;
}

bool KvListCopyAndRelease(KvListRef list, KvListRef &r_copy) {
    // With a single reference nobody else can see the list, so it is frozen in place and the
    // caller's reference passes to r_copy without copying text.
    if (list->header.references == 1) {
        list->header.flags &= ~kKvListFlagMutable;
        r_copy = list;
        return true;
    }
    // On failure the caller still owns its reference to the list.
    if (!KvListCopy(list, r_copy))
        return false;
    KvValueRelease(list);
    return true;
}

bool KvListCopyAsString(KvListRef list, KvStringRef &r_string) { return KvStringCopy(TextOf(list), r_string); }

bool KvListCopyAsStringAndRelease(KvListRef list, KvStringRef &r_string) {
    if (!KvListCopyAsString(list, r_string))
        return false;
    KvValueRelease(list);
    return true;
}

// Tests for elements, not for characters: a list holding one empty string is not empty.
bool KvListIsEmpty(KvListRef list) { return list->text == nullptr; }

bool KvListModuleInitialize() { return Allocate(kKvLineEndString, 0, kKvEmptyList); }

void KvListModuleFinalize() {
    KvValueRelease(kKvEmptyList);
    kKvEmptyList = nullptr;
}

namespace kv_kind {

void ListDestroy(KvListRef list) {
    KvValueRelease(list->delimiter);
    KvValueRelease(list->text);
}

// Delimiters and element counts play no part: "a,b" added as one element equals "a" and "b" joined
// by a comma. ListHash reads the same text, so equal lists hash alike.
bool ListIsEqualTo(KvListRef left, KvListRef right) { return KvValueIsEqualTo(TextOf(left), TextOf(right)); }

uint32_t ListHash(KvListRef list) { return KvValueHash(TextOf(list)); }

bool ListCopyDescription(KvListRef list, KvStringRef &r_description) {
    return KvValueCopyDescription(TextOf(list), r_description);
}

} // namespace kv_kind
