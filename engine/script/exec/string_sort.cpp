/*
 * Sorts items or strings by keys that are made once per element, before any comparison. A key
 * comes from the element itself or from an expression evaluated with "each" set to it, and is then
 * turned into a number, data or text according to the sort type. There are two ways in: callers
 * collect items with KvStringsAddSortItem, sort them and release their keys, or pass a list of
 * strings and get back a sorted array. Both use the same stable merge sort. An element that cannot
 * be converted gets a substitute key instead of stopping the sort, and the context's status goes
 * back to normal.
 */
#include "engine/script/exec/string_sort.h"

#include <cstring>
#include <vector>

#include "engine/core/date_platform.h"
#include "engine/core/value_helpers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/exec/date_time.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"

namespace {

bool IsCaseless(KvExecutionContext &context) {
    return (context.stringOptions & kKvStringOptionCaseless) != 0;
}

// The key expression's value with "each" holding the element; null when it
// failed (the failure leaves no error and a normal status).
KvValueRef EvaluateKey(KvExecutionContext &context, KvValueRef element, KvExpressionNode *key) {
    // Without an element the variable is left alone and the expression is evaluated as it stands.
    if (element != nullptr) {
        KvScriptVariable *each = KvScriptVariableFindOrCreateGlobal(g_eachName);
        if (each != nullptr)
            each->setValue(element);
    }
    // A counter and not a flag, so that an evaluation nested in another keeps errors suppressed
    // until the outer one is done. Each increment needs its decrement before any return.
    g_errorSuppressCount += 1;
    KvValueRef value = nullptr;
    bool evaluated = context.evaluateNodeAsValue(key, 0, value);
    g_errorSuppressCount -= 1;
    if (!evaluated) {
        // One bad element must not stop the sort, so the failure is wiped and the caller sees only
        // the null.
        context.status = kKvEngineStatusNormal;
        return nullptr;
    }
    return value;
}

// The longest run of digits, signs and points after leading white space.
bool LeadingNumber(KvStringRef text, double &r_number) {
    uint32_t length = KvStringGetLength(text);
    uint32_t start = 0;
    while (start < length && KvUnicodeIsWhitespace(KvStringGetCharAtIndex(text, start)))
        start += 1;
    uint32_t end = start;
    // Collects by character class only and leaves it to the parser to judge the run. "  12ab"
    // gives start 2 and end 4, so "12" is parsed, while "1-2" is passed on whole.
    for (; end < length; end += 1) {
        KvUnichar c = KvStringGetCharAtIndex(text, end);
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            break;
    }
    KvAutoNumber number;
    // An empty run, as in "abc", is no number. r_number is written on success only.
    if (end == start || !KvNumberParseOffset(text, start, end - start, number.OutRef()))
        return false;
    r_number = KvNumberFetchAsReal(number);
    return true;
}

// Tries the value as a number first and then the number its text begins with, so "12 apples" sorts
// as 12. Values with neither share one substitute key; they tie and keep their order among
// themselves.
double NumericKey(KvExecutionContext &context, KvValueRef source) {
    if (source == nullptr || KvValueIsEmpty(source))
        return kKvSortMissingNumber;
    double number;
    if (context.coerceToReal(source, number))
        return number;
    // The failed attempt must not leave its status behind for the text conversion that follows.
    context.status = kKvEngineStatusNormal;
    KvAutoString text;
    if (context.coerceToString(source, text.OutRef()) && LeadingNumber(text, number))
        return number;
    context.status = kKvEngineStatusNormal;
    return kKvSortMissingNumber;
}

// Seconds of a date or time in any form the engine reads; the missing
// number for anything else.
double DateTimeKey(KvExecutionContext &context, KvValueRef source) {
    KvDateTimeRecord record = {};
    double seconds = 0;
    // The conversions run in order and stop at the first failure: the record has to be parsed
    // before it can be turned into seconds.
    if (source != nullptr && !KvValueIsEmpty(source) &&
        KvDateTimeParseValue(context, source, kKvDateFormAny, 0, record) &&
        KvPlatformLocalDateToSeconds(record, seconds))
        return seconds;
    context.status = kKvEngineStatusNormal;
    return kKvSortMissingNumber;
}

// Text of the source, empty on failure; lower-cased with the locale, or
// case-folded, under a caseless option.
bool TextKey(KvExecutionContext &context, KvValueRef source, bool lowercase, bool fold, KvStringRef &r_key) {
    KvAutoString text;
    // A source that has no text sorts as the empty string. False is returned only when the key
    // itself cannot be made.
    if (source == nullptr || !context.coerceToString(source, text.OutRef())) {
        context.status = kKvEngineStatusNormal;
        text.Retain(kKvEmptyString);
    }
    if (!lowercase && !fold) {
        r_key = text.Take();
        return true;
    }
    KvAutoString changed;
    if (!KvStringMutableCopy(text, changed.OutRef()))
        return false;
    // Lowercase wins if both are asked for. Either change is made on a mutable copy, so the
    // source's own string stays as it was.
    if (lowercase ? !KvStringLowercase(changed, KvLocaleGetDefault())
                  : !KvStringFold(changed, KvCompareOption(context.stringOptions)))
        return false;
    return KvStringCopyAndRelease(changed.Take(), r_key);
}

// Answers true on both paths, with empty data standing in for a source that cannot be converted.
// r_key is a reference the caller has to release.
bool DataKey(KvExecutionContext &context, KvValueRef source, KvDataRef &r_key) {
    if (source != nullptr && context.coerceToData(source, r_key))
        return true;
    context.status = kKvEngineStatusNormal;
    r_key = KvRetain(kKvEmptyData);
    return true;
}

int32_t CompareBytes(const uint8_t *a, uint32_t aLength, const uint8_t *b, uint32_t bLength) {
    uint32_t common = aLength < bLength ? aLength : bLength;
    // With no common bytes memcmp is not called, as the pointer of empty data may be null.
    int result = common == 0 ? 0 : memcmp(a, b, common);
    if (result != 0)
        return result;
    // When the common part is equal the shorter one comes first: "ab" against "abc" compares two
    // equal bytes and gives -1.
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// The type must be the one the keys were made with, because the casts below rest on it alone. The
// option is used only for international keys.
int32_t CompareKeys(KvValueRef a, KvValueRef b, uint32_t type, KvCompareOption option) {
    switch (type) {
    case kKvSortTypeBinary: {
        KvDataRef x = static_cast<KvDataRef>(a), y = static_cast<KvDataRef>(b);
        return CompareBytes(KvDataGetBytePtr(x), KvDataGetLength(x), KvDataGetBytePtr(y), KvDataGetLength(y));
    }
    case kKvSortTypeNumeric:
    case kKvSortTypeDateTime: {
        double x = KvNumberFetchAsReal(static_cast<KvNumberRef>(a));
        double y = KvNumberFetchAsReal(static_cast<KvNumberRef>(b));
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case kKvSortTypeInternational: {
        KvStringRef x = static_cast<KvStringRef>(a), y = static_cast<KvStringRef>(b);
        return KvUnicodeCollate(KvLocaleGetDefault(), KvUnicodeCollateOptionsFromCompareOptions(option),
                                KvStringGetCharPtr(x), KvStringGetLength(x), KvStringGetCharPtr(y),
                                KvStringGetLength(y));
    }
    default:
        // An exact comparison is enough, since the difference in case was already removed when the
        // keys were made.
        return KvStringCompareTo(static_cast<KvStringRef>(a), static_cast<KvStringRef>(b), kKvCompareExact);
    }
}

// Stable merge sort of any elements: ties take the left (earlier) one in
// both directions. The comparison answers below 0, 0 or above 0.
template <typename T, typename Compare>
void MergeSort(T *items, uint32_t count, T *scratch, bool descending, const Compare &compare) {
    // Ends the recursion. The halves are sorted one after the other and so can share one scratch
    // array, which needs room for count elements.
    if (count < 2)
        return;
    uint32_t half = count / 2;
    MergeSort(items, half, scratch, descending, compare);
    MergeSort(items + half, count - half, scratch, descending, compare);
    uint32_t left = 0, right = half, out = 0;
    while (left < half && right < count) {
        int32_t order = compare(items[left], items[right]);
        // Testing for equality in both directions is what keeps the sort stable. Sorting upwards
        // and then reversing would turn tied elements round.
        bool takeLeft = descending ? order >= 0 : order <= 0;
        scratch[out++] = takeLeft ? items[left++] : items[right++];
    }
    // With 2, 1, 3 the runs are 2 and 1, 3. The merge puts 1 and 2 in scratch, the left run is
    // used up, and 3 already stands in its place, so only two elements are copied back.
    while (left < half)
        scratch[out++] = items[left++];
    // The rest of the right run is already in place.
    for (uint32_t i = 0; i < out; i += 1)
        items[i] = scratch[i];
}

} // namespace

// Appends one item, for which the array must have room at x_count. The count rises only once the
// key exists, so after a failure it still covers exactly the items whose keys need releasing. The
// item owns its key; the payload is just carried along. A false return sets no error status here.
bool KvStringsAddSortItem(KvExecutionContext &context, KvSortItem *items, uint32_t &x_count, uint32_t type,
                          KvValueRef element, KvExpressionNode *key, void *payload) {
    // Holds the expression's result until the key is made, as source only borrows it. A failed
    // expression leaves source null and leads to the substitute key of the type.
    KvAutoValue evaluated;
    KvValueRef source = element;
    if (key != nullptr) {
        evaluated.Reset(EvaluateKey(context, element, key));
        source = evaluated.Get();
    }
    KvValueRef made = nullptr;
    switch (type) {
    case kKvSortTypeBinary: {
        KvDataRef data;
        if (!DataKey(context, source, data))
            return false;
        made = data;
        break;
    }
    case kKvSortTypeNumeric:
    case kKvSortTypeDateTime: {
        KvNumberRef number;
        double value = type == kKvSortTypeNumeric ? NumericKey(context, source) : DateTimeKey(context, source);
        if (!KvNumberCreateWithReal(value, number))
            return false;
        made = number;
        break;
    }
    default: {
        KvStringRef text;
        // International keys are collated as UTF-16 on every comparison.
        if (!TextKey(context, source, IsCaseless(context), false, text))
            return false;
        // Checked now because CompareKeys passes this pointer to the collation unchecked and has
        // no way to report a failure.
        if (type == kKvSortTypeInternational && KvStringGetCharPtr(text) == nullptr) {
            KvValueRelease(text);
            return false;
        }
        made = text;
        break;
    }
    }
    items[x_count].key = made;
    items[x_count].payload = payload;
    x_count += 1;
    return true;
}

// For callers that bring their own scratch array of at least count items. Items move as a whole,
// so a payload stays with its key and no reference counts change.
void KvStringsSortMerge(KvSortItem *items, uint32_t count, KvSortItem *scratch, uint32_t type, bool descending,
                        KvCompareOption option) {
    MergeSort(items, count, scratch, descending, [type, option](const KvSortItem &a, const KvSortItem &b) {
        return CompareKeys(a.key, b.key, type, option);
    });
}

// Any direction other than kKvSortDescending sorts upwards. If the scratch array cannot be
// allocated, the items keep their old order.
bool KvStringsSortItems(KvSortItem *items, uint32_t count, uint32_t direction, uint32_t type,
                        KvCompareOption option) {
    if (count < 2)
        return true;
    KvSortItem *scratch = nullptr;
    if (!KvMemoryNewArray(count, scratch))
        return false;
    KvStringsSortMerge(items, count, scratch, type, direction == kKvSortDescending, option);
    KvMemoryDelete(scratch);
    return true;
}

// Releases the keys only; the payloads and the array itself remain the caller's business. The
// cleared keys do not dangle afterwards.
void KvStringsReleaseSortItems(KvSortItem *items, uint32_t count) {
    for (uint32_t i = 0; i < count; i += 1) {
        KvValueRelease(items[i].key);
        items[i].key = nullptr;
    }
}

bool KvStringsSortStringList(KvExecutionContext &context, uint32_t direction, uint32_t type,
                             KvStringRef *strings, uint32_t count, KvExpressionNode *key,
                             KvStringRef *&r_sorted, uint32_t &r_count) {
    // The key sources: the strings, or what the expression made of each.
    std::vector<KvAutoValue> evaluated;
    // Evaluated for the whole list in advance, so the expression runs once per string and not once
    // per comparison. The vector also keeps the results alive while source lends them out.
    if (key != nullptr) {
        evaluated.resize(count);
        for (uint32_t i = 0; i < count; i += 1) {
            evaluated[i].Reset(EvaluateKey(context, strings[i], key));
            // A failed expression falls back to the string itself, unlike in KvStringsAddSortItem,
            // where it ends in a substitute key. The string is retained because the vector
            // releases whatever it holds.
            if (evaluated[i].Get() == nullptr)
                evaluated[i].Retain(strings[i]);
        }
    }
    auto source = [&](uint32_t i) -> KvValueRef { return key != nullptr ? evaluated[i].Get() : strings[i]; };

    // Only indexes are sorted, while strings and keys stay where they are. For "b", "c", "a"
    // sorted upwards, order goes from 0, 1, 2 to 2, 0, 1.
    std::vector<uint32_t> order(count), scratch(count);
    for (uint32_t i = 0; i < count; i += 1)
        order[i] = i;
    bool descending = direction == kKvSortDescending;
    KvCompareOption option = KvCompareOption(context.stringOptions);

    switch (type) {
    case kKvSortTypeNumeric:
    case kKvSortTypeDateTime: {
        std::vector<double> keys(count);
        for (uint32_t i = 0; i < count; i += 1)
            keys[i] = type == kKvSortTypeNumeric ? NumericKey(context, source(i)) : DateTimeKey(context, source(i));
        MergeSort(order.data(), count, scratch.data(), descending, [&keys](uint32_t a, uint32_t b) {
            return keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : 0;
        });
        break;
    }
    // Both types are sorted as plain bytes. For international sorting the locale and the
    // comparison option go into the sort key once, which spares a collation per comparison.
    case kKvSortTypeBinary:
    case kKvSortTypeInternational: {
        std::vector<KvAutoData> keys(count);
        for (uint32_t i = 0; i < count; i += 1) {
            if (type == kKvSortTypeBinary) {
                // The result needs no check, as DataKey gives a key in any case.
                DataKey(context, source(i), keys[i].OutRef());
                continue;
            }
            KvAutoString text;
            uint8_t *bytes = nullptr;
            uint32_t length = 0;
            // The text is taken unchanged, neither lower-cased nor folded, because the collation
            // options already carry the comparison option. If a step fails, the string gets an
            // empty key and comes first when sorting upwards.
            if (!TextKey(context, source(i), false, false, text.OutRef()) ||
                !KvUnicodeCreateSortKey(KvLocaleGetDefault(), KvUnicodeCollateOptionsFromCompareOptions(option),
                                        KvStringGetCharPtr(text), KvStringGetLength(text), bytes, length) ||
                !KvDataCreateWithBytesAndRelease(bytes, length, keys[i].OutRef()))
                keys[i].Retain(kKvEmptyData);
        }
        MergeSort(order.data(), count, scratch.data(), descending, [&keys](uint32_t a, uint32_t b) {
            return CompareBytes(KvDataGetBytePtr(keys[a]), KvDataGetLength(keys[a]), KvDataGetBytePtr(keys[b]),
                                KvDataGetLength(keys[b]));
        });
        break;
    }
    default: {
        // When the comparison is exact and every source is already a string, the sources serve as
        // keys and nothing is converted. A single source of another type sends them all through
        // TextKey.
        bool direct = option == kKvCompareExact;
        for (uint32_t i = 0; direct && i < count; i += 1)
            direct = KvValueGetTypeCode(source(i)) == kKvValueTypeCodeString;
        std::vector<KvAutoString> keys;
        if (!direct) {
            keys.resize(count);
            for (uint32_t i = 0; i < count; i += 1)
                if (!TextKey(context, source(i), false, IsCaseless(context), keys[i].OutRef())) {
                    // This function reports failure in the status as well as by its result,
                    // whereas TextKey only returns false.
                    context.status = kKvEngineStatusError;
                    return false;
                }
        }
        // The cast is sound because direct stays true only if all sources were found to be
        // strings.
        auto text = [&](uint32_t i) {
            return direct ? static_cast<KvStringRef>(source(i)) : keys[i].Get();
        };
        MergeSort(order.data(), count, scratch.data(), descending, [&text](uint32_t a, uint32_t b) {
            return KvStringCompareTo(text(a), text(b), kKvCompareExact);
        });
        break;
    }
    }

    KvStringRef *sorted = nullptr;
    // An empty list still gets an array of one element, so success always yields an allocated
    // array, with r_count 0 telling that it is empty.
    if (!KvMemoryNewArray(count == 0 ? 1 : count, sorted)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    // The sorted array repeats the caller's references without retaining them, so it is good only
    // as long as those strings live.
    for (uint32_t i = 0; i < count; i += 1)
        sorted[i] = strings[order[i]];
    // The outputs are set last; on failure they keep what they held.
    r_sorted = sorted;
    r_count = count;
    return true;
}
