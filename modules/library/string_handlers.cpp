// The string handlers.
#include "modules/library/string_handlers.h"

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "modules/library/chunk_family.h"

namespace {

// Source before or after the target, edited in place when the caller holds
// the target's only reference.
void Put(KvStringRef source, bool before, KvStringRef &x_target) {
    // A null target holds no string to edit, so it simply becomes a copy of the source, whichever
    // side was asked for.
    if (kv_library::HoldsNull(x_target)) {
        KvStringRef copy;
        // The copy is assigned only if no error is pending as well, so a put never changes the
        // target while an error waits.
        if (KvStringCopy(source, copy) && !KvErrorIsPending())
            kv_library::AssignTarget(x_target, copy);
        return;
    }
    kv_library::EditTarget(x_target, source, KvStringMutableCopyAndRelease, KvStringCopyAndRelease,
                           [&](KvStringRef editable) {
                               // The edit's success or failure is passed back to EditTarget.
                               return before ? KvStringPrepend(editable, source) : KvStringAppend(editable, source);
                           });
}

// A case-mapped immutable copy.
template <typename Mapping>
void MapCase(KvStringRef source, Mapping mapping, KvStringRef &r_result) {
    // The mapping works in place, so it runs on a private copy and the source keeps its case. The
    // holder releases that copy on any failure.
    KvAutoString copy;
    // Case is mapped by the default locale's rules. If either step fails, r_result stays
    // unwritten.
    if (!KvStringMutableCopy(source, copy.OutRef()) || !mapping(copy.Get(), KvLocaleGetDefault()))
        return;
    KvStringRef frozen;
    if (KvStringCopyAndRelease(copy, frozen)) {
        // The immutable copy took over the reference, so the holder lets go of it. When the copy
        // fails, the holder still owns the string and releases it.
        copy.Take();
        r_result = frozen;
    }
}

} // namespace

void KvStringExecPutStringBefore(KvStringRef pSource, KvStringRef &x_target) { Put(pSource, true, x_target); }

void KvStringExecPutStringAfter(KvStringRef pSource, KvStringRef &x_target) { Put(pSource, false, x_target); }

void KvStringExecReplace(KvStringRef pPattern, KvStringRef pReplacement, KvStringRef &x_target) {
    // Held so that a pattern or replacement that is the target is copied, not edited.
    KvAutoString pattern(KvRetain(pPattern));
    // Both references last until the handler returns, after the edit is complete.
    KvAutoString replacement(KvRetain(pReplacement));
    kv_library::EditTarget(x_target, nullptr, KvStringMutableCopyAndRelease, KvStringCopyAndRelease,
                           [&](KvStringRef editable) {
                               return KvStringFindAndReplace(editable, pattern, replacement, kKvCompareExact);
                           });
}

void KvStringEvalConcatenate(KvStringRef pLeft, KvStringRef pRight, KvStringRef &r_result) {
    KvStringRef made;
    // made has no starting value and is read only when the creation succeeds.
    if (KvStringCreateWithStrings(made, pLeft, pRight))
        r_result = made;
}

void KvStringEvalConcatenateWithSpace(KvStringRef pLeft, KvStringRef pRight, KvStringRef &r_result) {
    KvStringRef made;
    // The separator is passed as a UTF-16 code unit, not as a string, so no extra string has to be
    // made or released.
    if (KvStringCreateWithStringsAndSeparator(made, u' ', pLeft, pRight))
        r_result = made;
}

void KvStringEvalLowercaseOf(KvStringRef pSource, KvStringRef &r_result) {
    // The foundation's mapping function is passed straight in; MapCase supplies the copy and the
    // locale.
    MapCase(pSource, KvStringLowercase, r_result);
}

void KvStringEvalUppercaseOf(KvStringRef pSource, KvStringRef &r_result) {
    MapCase(pSource, KvStringUppercase, r_result);
}

void KvStringEvalIsEqualTo(KvStringRef pLeft, KvStringRef pRight, bool &r_result) {
    // Equality and ordering take the same comparison option, which is also the one the string sort
    // uses.
    r_result = KvStringIsEqualTo(pLeft, pRight, kKvCompareExact);
}

void KvStringEvalIsNotEqualTo(KvStringRef pLeft, KvStringRef pRight, bool &r_result) {
    r_result = !KvStringIsEqualTo(pLeft, pRight, kKvCompareExact);
}

void KvStringEvalIsLessThan(KvStringRef pLeft, KvStringRef pRight, bool &r_result) {
    // Only the sign counts, so equal strings are neither less nor greater.
    r_result = KvStringCompareTo(pLeft, pRight, kKvCompareExact) < 0;
}

void KvStringEvalIsGreaterThan(KvStringRef pLeft, KvStringRef pRight, bool &r_result) {
    r_result = KvStringCompareTo(pLeft, pRight, kKvCompareExact) > 0;
}

// The constant is shared, so the caller gets a reference of its own. Without the retain, releasing
// the result would drop a reference the constant still needs.
void KvStringEvalEmpty(KvStringRef &r_value) { r_value = KvRetain(kKvEmptyString); }
