/*
 * Decides which pieces of a string, or which keys and elements of an array, pass a filter, by
 * wildcard, regular expression or script expression. A matcher holds the pattern, source, array
 * and string options; prepare has to succeed before the first match, as the regular expression is
 * compiled there. KvStringsFilterLines cuts the source at the delimiter, asks matchRange about
 * each piece and joins those that are kept. Arrays go through matchEntry, which tests either the
 * key or the element stored under it. A piece or entry that cannot be fetched, converted or
 * evaluated counts as not matching.
 */
#include "engine/script/exec/filter_matchers.h"

#include <cctype>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

namespace {

enum : uint16_t {
    kErrorFailure = 1,
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// native characters above 127 can be where char is signed.
KvNativeChar Folded(KvNativeChar c, bool caseless) {
    return caseless ? KvNativeChar(tolower(static_cast<unsigned char>(c))) : c;
}

// The bracket set at pattern[p] ("[" there) against c. False with r_next
// unchanged when the set is not closed: the "[" is then an ordinary
// character.
bool MatchSet(const KvNativeChar *pattern, uint32_t length, uint32_t p, KvNativeChar c, bool &r_member,
              uint32_t &r_next) {
    uint32_t i = p + 1;
    bool negated = i < length && pattern[i] == '!';
    if (negated)
        i++;
    // A "]" in the first place, after "[" or "[!", is a member and does not close the set, so
    // "[]a]" holds "]" and "a".
    uint32_t first = i;
    bool member = false;
    for (; i < length; i++) {
        if (pattern[i] == ']' && i != first)
            break;
        // A "-" forms a range only with a character on both sides; in "[a-]" it stands for itself.
        // The ends are compared as unsigned bytes, so ranges above 127 keep their order.
        if (i + 2 < length && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            uint8_t low = uint8_t(pattern[i]), high = uint8_t(pattern[i + 2]);
            member = member || (uint8_t(c) >= low && uint8_t(c) <= high);
            i += 2;
        } else {
            member = member || pattern[i] == c;
        }
    }
    if (i >= length)
        return false;
    // For "[!a-c]" and "d" the range does not hold "d", so member is false, negated is true and
    // the set matches; r_next is the index just after the "]".
    r_member = member != negated;
    r_next = i + 1;
    return true;
}

} // namespace

// Matches the whole text without recursion. On a mismatch only the last star is tried again, with
// one more character, which is enough since an earlier star cannot gain by taking more. With
// "abcbd" and "a*bd", the star first takes nothing, fails at "c", then takes "b" and "bc" before
// "bd" fits. The worst case takes about text length times pattern length steps.
bool KvNativeWildcardMatch(const KvNativeChar *text, uint32_t textLength, const KvNativeChar *pattern,
                           uint32_t patternLength, bool caseless) {
    uint32_t t = 0, p = 0;
    // Where the last star resumes: the pattern after it and the text it has
    // taken up to.
    uint32_t starPattern = UINT32_MAX, starText = 0;
    while (t < textLength) {
        if (p < patternLength && pattern[p] == '*') {
            // A run of stars equals one star, and a star at the end of the pattern accepts all the
            // text that is left.
            while (p < patternLength && pattern[p] == '*')
                p++;
            if (p == patternLength)
                return true;
            starPattern = p;
            starText = t;
            continue;
        }
        bool matched = false;
        uint32_t next = p + 1;
        if (p < patternLength) {
            KvNativeChar c = pattern[p];
            bool member = false;
            if (c == '?')
                matched = true;
            else if (c == '[' && MatchSet(pattern, patternLength, p, text[t], member, next))
                matched = member;
            else
                matched = Folded(c, caseless) == Folded(text[t], caseless);
        }
        if (matched) {
            p = next;
            t++;
        } else if (starPattern != UINT32_MAX) {
            // Also reached when the pattern is used up but text remains, so a star can move its
            // tail to the end of the text.
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, which can match nothing, may remain in the pattern.
    while (p < patternLength && pattern[p] == '*')
        p++;
    return p == patternLength;
}

// --- the base ------------------------------------------------------------------

KvFilterMatcher::KvFilterMatcher(KvStringRef pattern, KvStringRef source, KvArrayRef array, uint32_t stringOptions)
    : m_pattern(pattern != nullptr ? KvRetain(pattern) : nullptr),
      m_source(source != nullptr ? KvRetain(source) : nullptr), m_array(array != nullptr ? KvRetain(array) : nullptr),
      m_options(stringOptions) {}

// Releases the references that were taken at construction, including the pattern that the regular
// expression matcher sets for itself after giving the base none.
KvFilterMatcher::~KvFilterMatcher() {
    KvValueRelease(m_pattern);
    KvValueRelease(m_source);
    KvValueRelease(m_array);
}

// The base has nothing to prepare. An override that returns false hands the caller a reference in
// r_error.
bool KvFilterMatcher::prepare(KvStringRef &) {
    return true;
}

bool KvFilterMatcher::caseless() const {
    return (m_options & kKvStringOptionCaseless) != 0;
}

// On true r_text is a reference the caller must release. An element is looked up by key with the
// case option of the matcher and then converted to a string; without an array there is no match.
bool KvFilterMatcher::entryText(KvExecutionContext &context, KvNameRef key, bool isKey, KvStringRef &r_text) {
    if (isKey) {
        r_text = KvRetain(KvNameGetString(key));
        return true;
    }
    KvValueRef element = nullptr;
    if (m_array == nullptr || !KvArrayFetchValue(m_array, !caseless(), key, element))
        return false;
    return context.coerceToString(element, r_text);
}

// --- wildcards ---------------------------------------------------------------

KvWildcardFilterMatcher::KvWildcardFilterMatcher(KvStringRef pattern, KvStringRef source, KvArrayRef array,
                                                 uint32_t stringOptions)
    : KvFilterMatcher(pattern, source, array, stringOptions),
      m_native(source != nullptr && KvStringIsNative(pattern) && KvStringIsNative(source)) {}

// When both strings are native, the range is matched directly on their characters without a copy.
// If either pointer is null, the general matcher does the work.
bool KvWildcardFilterMatcher::matchRange(KvExecutionContext &, KvIndexRange range) {
    if (m_native) {
        const KvNativeChar *text = KvStringGetNativeCharPtr(m_source);
        const KvNativeChar *pattern = KvStringGetNativeCharPtr(m_pattern);
        if (text != nullptr && pattern != nullptr)
            return KvNativeWildcardMatch(text + range.offset, range.length, pattern, KvStringGetLength(m_pattern),
                                         caseless());
    }
    return KvStringWildcardMatch(m_source, range, m_pattern, KvCompareOption(m_options));
}

bool KvWildcardFilterMatcher::matchEntry(KvExecutionContext &context, KvNameRef key, bool isKey) {
    KvAutoString text;
    if (!entryText(context, key, isKey, text.OutRef()))
        return false;
    return KvStringWildcardMatch(text, {0, KvStringGetLength(text)}, m_pattern, KvCompareOption(m_options));
}

// --- regular expressions -------------------------------------------------------

namespace {

bool Normalizes(uint32_t options) {
    return (options & kKvStringOptionFormInsensitive) != 0;
}

// The pattern in NFC when forms compare alike; else itself.
KvStringRef MatchedPattern(KvStringRef pattern, uint32_t options) {
    // The caller owns the returned reference in both cases. If normalizing fails, the pattern is
    // used as it was given.
    KvStringRef normalized = nullptr;
    if (Normalizes(options) && KvStringNormalizedCopyNFC(pattern, normalized))
        return normalized;
    return KvRetain(pattern);
}

} // namespace

KvRegexFilterMatcher::KvRegexFilterMatcher(KvStringRef pattern, KvStringRef source, KvArrayRef array,
                                           uint32_t stringOptions)
    : KvFilterMatcher(nullptr, source, array, stringOptions), m_matcher(nullptr) {
    m_pattern = MatchedPattern(pattern, stringOptions);
}

KvRegexFilterMatcher::~KvRegexFilterMatcher() {
    delete m_matcher;
}

// Has to run once before any match, since m_matcher is null until then. When forms are not folded,
// the source is loaded into m_subject here, so matchRange can test each piece by its range without
// copying it.
bool KvRegexFilterMatcher::prepare(KvStringRef &r_error) {
    m_matcher = KvRegexCompile(m_pattern, caseless());
    if (m_matcher == nullptr || (m_source != nullptr && !Normalizes(m_options) && !m_subject.assign(m_source))) {
        r_error = KvRetain(KvRegexGetLastError());
        return false;
    }
    return true;
}

bool KvRegexFilterMatcher::matchWhole(KvStringRef text) {
    KvAutoString normalized;
    if (!KvStringNormalizedCopyNFC(text, normalized.OutRef()))
        return false;
    return m_matcher->exec(normalized, {0, KvStringGetLength(normalized)});
}

// Normalizing can change lengths: "e" followed by U+0301 is two units in the source and one in
// NFC. Ranges of the source would not fit a normalized copy of it, so each piece is cut out first
// and normalized by itself.
bool KvRegexFilterMatcher::matchRange(KvExecutionContext &, KvIndexRange range) {
    if (!Normalizes(m_options))
        return m_matcher->execUnits(m_subject.units(), range);
    KvAutoString piece;
    return KvStringCopySubstring(m_source, range, piece.OutRef()) && matchWhole(piece);
}

bool KvRegexFilterMatcher::matchEntry(KvExecutionContext &context, KvNameRef key, bool isKey) {
    KvAutoString text;
    return entryText(context, key, isKey, text.OutRef()) && matchWhole(text);
}

// --- expressions -----------------------------------------------------------------

KvExpressionFilterMatcher::KvExpressionFilterMatcher(KvExpressionNode *expression, KvStringRef source,
                                                     KvArrayRef array, uint32_t stringOptions)
    : KvFilterMatcher(nullptr, source, array, stringOptions), m_expression(expression) {}

// Puts the value into the global variable "each", creating it if needed, and evaluates the
// expression, which reads it from there. The variable keeps the last value after the filter is
// done.
bool KvExpressionFilterMatcher::test(KvExecutionContext &context, KvValueRef each) {
    KvScriptVariable *variable = KvScriptVariableFindGlobalByCString("each");
    if (variable == nullptr) {
        KvAutoName name;
        if (!KvNameCreateWithNativeChars("each", 4, name.OutRef()))
            return false;
        variable = KvScriptVariableFindOrCreateGlobal(name);
    }
    if (variable == nullptr || !variable->setValue(each))
        return false;
    // While the count is raised, an error in the expression is suppressed. No return may come
    // between the two changes, or the count would stay raised.
    g_errorSuppressCount += 1;
    bool result = false;
    bool evaluated = context.evaluateNodeAsBool(m_expression, kErrorFailure, result);
    g_errorSuppressCount -= 1;
    if (!evaluated) {
        // A failed evaluation counts as no match, and the status is set back to normal so that the
        // filter goes on with the next piece.
        context.status = kKvEngineStatusNormal;
        return false;
    }
    return result;
}

bool KvExpressionFilterMatcher::matchRange(KvExecutionContext &context, KvIndexRange range) {
    KvAutoString piece;
    return KvStringCopySubstring(m_source, range, piece.OutRef()) && test(context, piece);
}

// The element is passed as it is, without the conversion to a string that entryText makes, so the
// expression sees its real type.
bool KvExpressionFilterMatcher::matchEntry(KvExecutionContext &context, KvNameRef key, bool isKey) {
    if (isKey)
        return test(context, KvNameGetString(key));
    KvValueRef element = nullptr;
    if (m_array == nullptr || !KvArrayFetchValue(m_array, !caseless(), key, element))
        return false;
    return test(context, element);
}

// --- the line and item filter ------------------------------------------------------

void KvStringsFilterLines(KvExecutionContext &context, KvStringRef source, bool without, KvStringRef delimiter,
                          KvFilterMatcher &matcher, KvStringRef &r_result) {
    // An empty source gives an empty result without asking the matcher, even if the pattern would
    // match an empty piece.
    if (KvStringIsEmpty(source)) {
        r_result = KvRetain(kKvEmptyString);
        return;
    }
    KvAutoString result;
    if (!KvStringCreateMutable(0, result.OutRef())) {
        context.throwError(kErrorFailure);
        return;
    }
    KvCompareOption option = KvCompareOption(context.stringOptions);
    uint32_t length = KvStringGetLength(source);
    uint32_t position = 0;
    bool first = true;
    for (;;) {
        KvIndexRange found;
        // An empty delimiter is not searched for, so the whole source is one piece. The search
        // follows the string options of the context, not those of the matcher.
        bool more = !KvStringIsEmpty(delimiter) &&
                    KvStringFind(source, {position, length - position}, delimiter, option, found);
        KvIndexRange piece = {position, (more ? found.offset : length) - position};
        // With without set, the pieces that do not match are kept. For "a,b,c" and a pattern
        // matching "b", the result is "b", or "a,c" when without is set.
        if (matcher.matchRange(context, piece) != without) {
            if ((!first && !KvStringAppend(result, delimiter)) || !KvStringAppendSubstring(result, source, piece)) {
                context.throwError(kErrorFailure);
                r_result = KvRetain(kKvEmptyString);
                return;
            }
            // A flag is used because the result can still be empty after a piece was kept: for
            // ",a" with both pieces kept, the first is empty and the delimiter must still come
            // before "a".
            first = false;
        }
        if (!more)
            break;
        // Moves on by the length found, as a match under the string options need not be as long as
        // the delimiter. After a trailing delimiter the position equals the length, and one empty
        // last piece is tested.
        position = found.offset + found.length;
    }
    if (!KvStringCopyAndRelease(result.Take(), r_result)) {
        context.throwError(kErrorFailure);
        r_result = KvRetain(kKvEmptyString);
    }
}
