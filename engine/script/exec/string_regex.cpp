/*
 * Runs regular expressions over a text to hand out groups, their positions or a replaced copy, and
 * also does the plain replace. Both match functions go through one helper that compiles the
 * pattern and matches the text, then turn the matcher's code-unit pairs into values. A pattern
 * that does not compile is thrown as a script error with its own code, whereas other failures set
 * the error status. A text that does not match is no failure: r_matched is false and the values
 * stay untouched.
 */
#include "engine/script/exec/string_regex.h"

#include <memory>

#include "engine/script/core/execution_context.h"
#include "engine/script/exec/regex_cache.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_index.h"
#include "foundation/kv_value.h"

namespace {

// Group of value i: 1 .. 49, then the whole match, then 1 again.
uint32_t GroupOfValue(uint32_t index) {
    // With 50 pairs, value 0 gives group 1, value 48 gives group 49, and value 49 gives 50 mod 50
    // = 0, the whole match.
    return (index + 1) % kKvRegexPairCount;
}

// Clears each slot after the release so that the caller is not left with a dangling reference.
void ReleaseValues(KvValueRef *values, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        KvValueRelease(values[i]);
        values[i] = nullptr;
    }
}

// Compiles and matches the whole text; false with the context failed when the
// pattern does not compile or memory runs out.
bool Match(KvExecutionContext &context, KvStringRef text, KvStringRef pattern,
           std::unique_ptr<KvRegexMatcher> &r_matcher, bool &r_matched) {
    r_matcher.reset(KvRegexCompile(pattern, false));
    if (!r_matcher) {
        context.throwError(kKvStringsErrorMatchPattern);
        return false;
    }
    r_matched = r_matcher->exec(text, {0, KvStringGetLength(text)});
    return true;
}

bool GroupText(KvStringRef text, const KvRegexMatcher &matcher, uint32_t group, KvValueRef &r_value) {
    // A negative start marks a group that took no part. It must be tested before the casts to
    // unsigned, which would make a huge offset of it. The end is exclusive, so end - start is the
    // length.
    int32_t start = matcher.pairStart(group);
    KvStringRef piece = nullptr;
    if (start < 0)
        piece = KvRetain(kKvEmptyString);
    else if (!KvStringCopySubstring(text, {uint32_t(start), uint32_t(matcher.pairEnd(group) - start)}, piece))
        return false;
    r_value = piece;
    return true;
}

// Returns true throughout so that it can be chained with the steps that may fail.
bool EmptyValue(KvValueRef &r_value) {
    r_value = KvRetain(kKvEmptyString);
    return true;
}

// The first and last character positions of a group.
bool GroupPositions(KvStringRef text, const KvRegexMatcher &matcher, uint32_t group, KvValueRef &r_first,
                    KvValueRef &r_last) {
    int32_t start = matcher.pairStart(group);
    if (start < 0)
        return EmptyValue(r_first) && EmptyValue(r_last);
    // The matcher counts code units, the script counts characters, hence the conversion. Character
    // offset 4 with length 3 gives first 5 and last 7; an empty group at offset 4 gives 5 and 4.
    KvIndexRange units = {uint32_t(start), uint32_t(matcher.pairEnd(group) - start)};
    KvIndexRange chars;
    if (!KvStringUnmapIndices(text, kKvStringIndexUnitGrapheme, units, chars))
        return false;
    KvStringRef first = nullptr;
    if (!KvFormatUnsigned(chars.offset + 1, first))
        return false;
    KvStringRef last = nullptr;
    if (!KvFormatInteger(int32_t(chars.offset + chars.length), last)) {
        // The outputs are still unset here, so the first string has no other owner to release it.
        KvValueRelease(first);
        return false;
    }
    r_first = first;
    r_last = last;
    return true;
}

} // namespace

void KvStringsEvalMatchText(KvExecutionContext &context, KvStringRef text, KvStringRef pattern, uint32_t count,
                            KvValueRef *r_values, bool &r_matched) {
    std::unique_ptr<KvRegexMatcher> matcher;
    if (!Match(context, text, pattern, matcher, r_matched) || !r_matched)
        return;
    for (uint32_t i = 0; i < count; i++) {
        if (!GroupText(text, *matcher, GroupOfValue(i), r_values[i])) {
            // Only the values before i were made; the failed one holds nothing to release.
            ReleaseValues(r_values, i);
            context.status = kKvEngineStatusError;
            return;
        }
    }
}

void KvStringsEvalMatchChunk(KvExecutionContext &context, KvStringRef text, KvStringRef pattern, uint32_t count,
                             KvValueRef *r_values, bool &r_matched) {
    std::unique_ptr<KvRegexMatcher> matcher;
    if (!Match(context, text, pattern, matcher, r_matched) || !r_matched)
        return;
    uint32_t made = 0;
    bool ok = true;
    // Takes two slots at a time, with made / 2 as the number of the pair. With count 5, groups 1
    // and 2 fill slots 0 to 3, and slot 4 gets the empty value below.
    for (; ok && made + 1 < count; made += 2)
        ok = GroupPositions(text, *matcher, GroupOfValue(made / 2), r_values[made], r_values[made + 1]);
    if (ok && made < count)
        ok = EmptyValue(r_values[made++]);
    if (!ok) {
        ReleaseValues(r_values, count);
        context.status = kKvEngineStatusError;
    }
}

void KvStringsEvalReplaceText(KvExecutionContext &context, KvStringRef text, KvStringRef pattern,
                              KvStringRef replacement, KvStringRef &r_result) {
    std::unique_ptr<KvRegexMatcher> matcher(KvRegexCompile(pattern, false));
    if (!matcher) {
        context.throwError(kKvStringsErrorReplaceTextPattern);
        return;
    }
    // A copy of the text's units in one block, prepared once and searched again from each new p.
    KvRegexSubject subject;
    KvAutoString result;
    if (!subject.assign(text) || !KvStringCreateMutable(0, result.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    uint32_t length = subject.count();
    bool anchored = matcher->isAnchored();
    // Everything before p has already been copied or replaced. For "aXbXc" with X replaced by "-",
    // p goes 0, 2, 4; the loop appends "a-" and "b-", and the tail after it adds "c".
    uint32_t p = 0;
    // Later matches see the text before p, so \b and lookbehind hold there.
    while (p < length && matcher->execFrom(subject.units(), length, p)) {
        uint32_t start = uint32_t(matcher->pairStart(0));
        uint32_t end = uint32_t(matcher->pairEnd(0));
        // An empty match would leave p where it is, and the loop would never end.
        if (start == end)
            break;
        if (!KvStringAppendChars(result, subject.units() + p, start - p) || !KvStringAppend(result, replacement)) {
            context.status = kKvEngineStatusError;
            return;
        }
        p = end;
        if (anchored)
            break;
    }
    // Copies the rest of the text, or the whole of it when nothing matched. Take gives up the
    // mutable string, which the second call turns into the result.
    if (!KvStringAppendChars(result, subject.units() + p, length - p) ||
        !KvStringCopyAndRelease(result.Take(), r_result))
        context.status = kKvEngineStatusError;
}

// Changes x_text in place, so it has to be a mutable string. Unlike the regular expressions above,
// it follows the context's comparison option.
void KvStringsExecReplace(KvExecutionContext &context, KvStringRef x_text, KvStringRef from, KvStringRef to) {
    if (!KvStringFindAndReplace(x_text, from, to, KvCompareOption(context.stringOptions)))
        context.status = kKvEngineStatusError;
}
