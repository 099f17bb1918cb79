/*
 * Runs the script filter operations by pairing a container with a matcher. The entry points differ
 * only in the matcher they build on the stack and in whether they hand it a text or an array.
 * FilterText or FilterArray then prepares the matcher and passes it to the library routine that
 * walks the container and fills r_result. Preparation has to come first, and when it fails the
 * script error is thrown on the context and r_result is left unwritten.
 */
#include "engine/script/exec/container_filters.h"

#include "engine/script/core/execution_context.h"
#include "engine/script/exec/array_ops.h"
#include "engine/script/exec/filter_matchers.h"
#include "foundation/kv_auto.h"

namespace {

enum : uint16_t {
    kErrorBadPattern = 301,
};

// Turns a failed prepare into a script error that carries the matcher's own message. After false
// the error is already thrown, so the caller has only to stop.
bool Prepared(KvExecutionContext &context, KvFilterMatcher &matcher) {
    KvAutoString error;
    if (matcher.prepare(error.OutRef()))
        return true;
    context.throwError(kErrorBadPattern, error);
    return false;
}

void FilterText(KvExecutionContext &context, KvStringRef text, KvFilterMatcher &matcher, bool exclude, bool lines,
                KvStringRef &r_result) {
    if (Prepared(context, matcher))
        KvStringsFilterLines(context, text, exclude, lines ? context.lineDelimiter : context.itemDelimiter, matcher,
                             r_result);
}

void FilterArray(KvExecutionContext &context, KvArrayRef array, KvFilterMatcher &matcher, bool exclude, bool keys,
                 KvArrayRef &r_result) {
    if (!Prepared(context, matcher))
        return;
    // The callback holds the matcher by reference, and the matcher lives in the entry point's
    // frame, so it must not be kept beyond this call.
    KvArraysFilter(
        context, array, keys, exclude,
        [&matcher](KvExecutionContext &each, KvNameRef key, bool isKey) { return matcher.matchEntry(each, key, isKey); },
        r_result);
}

} // namespace

void KvStringsExecFilterWildcard(KvExecutionContext &context, KvStringRef text, KvStringRef pattern, bool exclude,
                                 bool lines, KvStringRef &r_result) {
    // Of the two container arguments, the text forms fill the first and pass null for the array;
    // the array forms do the reverse.
    KvWildcardFilterMatcher matcher(pattern, text, nullptr, context.stringOptions);
    FilterText(context, text, matcher, exclude, lines, r_result);
}

void KvStringsExecFilterRegex(KvExecutionContext &context, KvStringRef text, KvStringRef pattern, bool exclude,
                              bool lines, KvStringRef &r_result) {
    KvRegexFilterMatcher matcher(pattern, text, nullptr, context.stringOptions);
    FilterText(context, text, matcher, exclude, lines, r_result);
}

void KvStringsExecFilterWhere(KvExecutionContext &context, KvStringRef text, KvExpressionNode *condition,
                              bool exclude, bool lines, KvStringRef &r_result) {
    KvExpressionFilterMatcher matcher(condition, text, nullptr, context.stringOptions);
    FilterText(context, text, matcher, exclude, lines, r_result);
}

void KvArraysExecFilterWildcard(KvExecutionContext &context, KvArrayRef array, KvStringRef pattern, bool exclude,
                                bool keys, KvArrayRef &r_result) {
    KvWildcardFilterMatcher matcher(pattern, nullptr, array, context.stringOptions);
    FilterArray(context, array, matcher, exclude, keys, r_result);
}

void KvArraysExecFilterRegex(KvExecutionContext &context, KvArrayRef array, KvStringRef pattern, bool exclude,
                             bool keys, KvArrayRef &r_result) {
    KvRegexFilterMatcher matcher(pattern, nullptr, array, context.stringOptions);
    FilterArray(context, array, matcher, exclude, keys, r_result);
}

void KvArraysExecFilterWhere(KvExecutionContext &context, KvArrayRef array, KvExpressionNode *condition,
                             bool exclude, bool keys, KvArrayRef &r_result) {
    KvExpressionFilterMatcher matcher(condition, nullptr, array, context.stringOptions);
    FilterArray(context, array, matcher, exclude, keys, r_result);
}
