// "merge": [[expression]] and <?statements?> spans replaced by their values.
#include "engine/core/engine_result.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/string_format.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"

namespace {

// Raises the suppression count for one evaluation.
class ErrorsSuppressed {
public:
    // A count, not a flag, so a merge nested in the evaluated text does not end the suppression of
    // the outer one.
    ErrorsSuppressed() { g_errorSuppressCount += 1; }
    ~ErrorsSuppressed() { g_errorSuppressCount -= 1; }
    // A copy would lower the count a second time on destruction.
    ErrorsSuppressed(const ErrorsSuppressed &) = delete;
    ErrorsSuppressed &operator=(const ErrorsSuppressed &) = delete;
};

// Answers 0 past the end, so the search below can look one unit beyond the last.
KvUnichar At(KvStringRef text, uint32_t index) {
    return index < KvStringGetLength(text) ? KvStringGetCharAtIndex(text, index) : 0;
}

// The position of the "]]" that closes an expression opened before from;
// nested brackets count. False when none closes it.
bool FindExpressionEnd(KvStringRef text, uint32_t from, uint32_t &r_end) {
    uint32_t length = KvStringGetLength(text);
    uint32_t depth = 0;
    for (uint32_t i = from; i < length; i++) {
        KvUnichar c = KvStringGetCharAtIndex(text, i);
        if (c == '[') {
            depth++;
        } else if (c == ']') {
            // Inner brackets must be balanced first: in "[[a[b[1]]]]" the first two closers bring
            // the depth back to 0, and the next two end the span. Brackets inside quoted strings
            // count as well.
            if (depth == 0 && At(text, i + 1) == ']') {
                r_end = i;
                return true;
            }
            // A stray "]" at depth 0 is ignored, which keeps the unsigned depth from wrapping.
            if (depth > 0)
                depth--;
        }
    }
    return false;
}

// Takes the first "?>" it meets, with no regard for nesting or quotes.
bool FindStatementsEnd(KvStringRef text, uint32_t from, uint32_t &r_end) {
    uint32_t length = KvStringGetLength(text);
    for (uint32_t i = from; i + 1 < length; i++) {
        if (KvStringGetCharAtIndex(text, i) == '?' && KvStringGetCharAtIndex(text, i + 1) == '>') {
            r_end = i;
            return true;
        }
    }
    return false;
}

// The value of the span's inner text; false when it did not evaluate.
bool Evaluate(KvExecutionContext &context, KvStringRef inner, bool statements, KvValueRef &r_value) {
    KvExecutionContext copy{};
    // A separate context keeps a failed span from marking the caller's context as failed.
    KvExecutionContextInit(copy, context.object, context.handlerList, context.handler);
    copy.partId = context.partId;
    copy.parentScript = context.parentScript;
    // The settings are copied so that the text sees the same delimiters, number format and options
    // as the surrounding script. A new setting of this kind has to be added here too.
    copy.setItemDelimiter(context.itemDelimiter);
    copy.setColumnDelimiter(context.columnDelimiter);
    copy.setLineDelimiter(context.lineDelimiter);
    copy.setRowDelimiter(context.rowDelimiter);
    copy.numberFormatWidth = context.numberFormatWidth;
    copy.numberFormatTrailing = context.numberFormatTrailing;
    copy.numberFormatForce = context.numberFormatForce;
    copy.stringOptions = context.stringOptions;
    copy.flags = context.flags;
    copy.line = context.line;
    copy.column = context.column;
    // Lives until the function returns, so it covers both kinds of span on each exit path.
    ErrorsSuppressed suppressed;
    if (!statements)
        return copy.evaluateText(inner, r_value) && !copy.isFailed();
    copy.executeText(inner, context.line, context.column);
    if (copy.isFailed())
        return false;
    // Statements have no value of their own; the engine result they leave is used, or empty when
    // there is none.
    KvValueRef result = KvEngineResultGet();
    // Retained before the clear below, which may drop the engine's own reference.
    r_value = KvValueRetain(result != nullptr ? result : static_cast<KvValueRef>(kKvEmptyString));
    // Keeps this value from showing up in a later span whose statements set no result.
    KvEngineResultClear();
    return true;
}

} // namespace

void KvStringsEvalMerge(KvExecutionContext &context, KvStringRef text, KvStringRef &r_result) {
    if (KvStringIsEmpty(text)) {
        r_result = KvRetain(kKvEmptyString);
        return;
    }
    KvAutoString merged;
    if (!KvStringMutableCopy(text, merged.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    uint32_t position = 0;
    // The length is read again on each pass because replacements change it.
    while (position + 1 < KvStringGetLength(merged)) {
        KvUnichar first = KvStringGetCharAtIndex(merged, position);
        KvUnichar second = KvStringGetCharAtIndex(merged, position + 1);
        bool expression = first == '[' && second == '[';
        bool statements = first == '<' && second == '?';
        uint32_t end = 0;
        if (!(expression && FindExpressionEnd(merged, position + 2, end)) &&
            !(statements && FindStatementsEnd(merged, position + 2, end))) {
            // An opener without a closer is plain text, and moving one unit allows another try: in
            // "[[[x]]" the span is found from the second bracket.
            position++;
            continue;
        }
        // end is the first unit of the closer: for "a[[b]]" position is 1 and end is 4, so the
        // span is 5 units long.
        KvIndexRange span = {position, end + 2 - position};
        KvAutoValue value;
        KvAutoString replacement;
        if (end == position + 2) {
            // An empty span disappears without being evaluated.
            replacement.Retain(kKvEmptyString);
        } else {
            KvAutoString inner;
            if (!KvStringCopySubstring(merged, {position + 2, end - position - 2}, inner.OutRef())) {
                context.status = kKvEngineStatusError;
                return;
            }
            if (!Evaluate(context, inner, statements, value.OutRef()) ||
                !context.coerceToString(value, replacement.OutRef())) {
                // Left as it is; scanning goes on after the span.
                position += span.length;
                continue;
            }
        }
        if (!KvStringReplace(merged, span, replacement)) {
            context.status = kKvEngineStatusError;
            return;
        }
        // Steps over the inserted text. When that is empty, position already points at what
        // followed the span.
        position += KvStringGetLength(replacement);
    }
    if (!KvStringCopy(merged, r_result))
        context.status = kKvEngineStatusError;
}
