/*
 * Turns comma-separated lists into new[] arrays of tab stops or alignments and back again. Both
 * parsers split the text with Items, which fills a vector of owned substrings that must be
 * released on every path out. Values gather in a second vector and are copied to the result array
 * only once the whole list has passed, so a failed parse leaves the outputs untouched. The
 * callbacks at the end wrap the alignment pair for the property system and free its storage.
 */
#include "engine/text/tab_lists.h"

#include <new>
#include <vector>

#include "engine/core/number_text.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_custom_types.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"

namespace {

constexpr uint16_t kErrorNotAnInteger = 204;
constexpr int64_t kTabLimit = 65535;

const char *const kAlignmentNames[] = {"left", "center", "right", "justify"};

// The items between commas, spaces around them dropped.
bool Items(KvStringRef text, std::vector<KvStringRef> &r_items) {
    uint32_t length = KvStringGetLength(text);
    uint32_t start = 0;
    // Empty text gives no items rather than one empty item.
    if (length == 0)
        return true;
    // The index runs one past the last character so that the end of the text closes the last item:
    // "10, 20" cuts at 2 and at 6, giving "10" and, with its space dropped, "20".
    for (uint32_t i = 0; i <= length; i++) {
        if (i < length && KvStringGetCharAtIndex(text, i) != ',')
            continue;
        uint32_t from = start, to = i;
        while (from < to && KvStringGetCharAtIndex(text, from) == ' ')
            from++;
        while (to > from && KvStringGetCharAtIndex(text, to - 1) == ' ')
            to--;
        KvStringRef item = nullptr;
        // On failure the items already cut stay in r_items for the caller to release.
        if (!KvStringCopySubstring(text, KvIndexRange{from, to - from}, item))
            return false;
        r_items.push_back(item);
        start = i + 1;
    }
    return true;
}

void ReleaseItems(std::vector<KvStringRef> &x_items) {
    for (KvStringRef item : x_items)
        KvValueRelease(KvValueRef(item));
    x_items.clear();
}

} // namespace

bool KvParseTabStops(KvExecutionContext &context, uint32_t property, KvStringRef text, uint16_t *&r_stops,
                     uint16_t &r_count) {
    std::vector<KvStringRef> items;
    if (!Items(text, items)) {
        ReleaseItems(items);
        context.status = kKvEngineStatusError;
        return false;
    }
    // The count is returned in 16 bits, so a longer list is refused before any conversion.
    if (items.size() > 0xFFFF) {
        ReleaseItems(items);
        context.throwError(kKvInterfaceErrorBadTabStop);
        return false;
    }
    std::vector<uint16_t> stops;
    int64_t previous = 0;
    for (KvStringRef item : items) {
        int32_t value = 0;
        if (!KvStringToInteger(item, value)) {
            // The item is the error's hint, so the items are released only after the throw.
            context.throwError(kErrorNotAnInteger, KvValueRef(item));
            ReleaseItems(items);
            return false;
        }
        // Widths "50,50,100" become stops 50, 100, 200. For tabstops only a value below the
        // previous stop is relative: "100,50" becomes 100, 150.
        int64_t stop = property == kKvPropertyIdTabWidths || value < previous ? previous + value : value;
        // The sum is 64-bit, so even the largest 32-bit value is added without overflow and then
        // refused.
        if (value < 0 || value > kTabLimit || stop > kTabLimit) {
            ReleaseItems(items);
            context.throwError(kKvInterfaceErrorBadTabStop);
            return false;
        }
        stops.push_back(uint16_t(stop));
        previous = stop;
    }
    ReleaseItems(items);
    // An empty list succeeds with a null array and a count of 0.
    uint16_t *result = stops.empty() ? nullptr : new (std::nothrow) uint16_t[stops.size()];
    if (!stops.empty() && result == nullptr) {
        context.status = kKvEngineStatusError;
        return false;
    }
    for (size_t i = 0; i < stops.size(); i++)
        result[i] = stops[i];
    r_stops = result;
    r_count = uint16_t(stops.size());
    return true;
}

bool KvFormatTabStops(uint32_t property, const uint16_t *stops, uint16_t count, KvStringRef &r_text) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return false;
    for (uint16_t i = 0; i < count; i++) {
        int32_t value = stops[i];
        // This undoes the summing in KvParseTabStops: stops 50, 100, 200 are written as
        // "50,50,100".
        if (property == kKvPropertyIdTabWidths && i > 0)
            value -= stops[i - 1];
        if (!KvStringAppendFormat(text.Get(), i == 0 ? "%d" : ",%d", value))
            return false;
    }
    return KvStringCopy(text.Get(), r_text);
}

bool KvParseTabAlignments(KvStringRef text, int32_t *&r_alignments, uint16_t &r_count) {
    std::vector<KvStringRef> items;
    bool ok = Items(text, items) && items.size() <= 0xFFFF;
    std::vector<int32_t> values;
    for (KvStringRef item : items) {
        if (!ok)
            break;
        int32_t found = -1;
        // Only the first three names are tried, so 3 is not produced here. An empty item, as in
        // "left,,right", matches none and fails the whole list.
        for (int32_t i = 0; i < 3 && found < 0; i++)
            if (KvStringIsEqualToCString(item, kAlignmentNames[i], kKvCompareCaseless))
                found = i;
        ok = found >= 0;
        values.push_back(found);
    }
    // One release serves success and failure, including items left by a split that stopped early.
    ReleaseItems(items);
    if (!ok)
        return false;
    int32_t *result = values.empty() ? nullptr : new (std::nothrow) int32_t[values.size()];
    if (!values.empty() && result == nullptr)
        return false;
    for (size_t i = 0; i < values.size(); i++)
        result[i] = values[i];
    r_alignments = result;
    r_count = uint16_t(values.size());
    return true;
}

bool KvFormatTabAlignments(const int32_t *alignments, uint16_t count, KvStringRef &r_text) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return false;
    for (uint16_t i = 0; i < count; i++) {
        // The value indexes the name table, so it is checked before use.
        if (alignments[i] < 0 || alignments[i] > 3)
            return false;
        if (!KvStringAppendFormat(text.Get(), i == 0 ? "%s" : ",%s", kAlignmentNames[alignments[i]]))
            return false;
    }
    return KvStringCopy(text.Get(), r_text);
}

namespace {

void TabAlignsParse(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    KvTabAlignList &aligns = *static_cast<KvTabAlignList *>(r_storage);
    if (!KvParseTabAlignments(string, aligns.values, aligns.count))
        context.throwError(kKvInterfaceErrorBadTabStop);
}

void TabAlignsFormat(KvExecutionContext &context, const void *storage, KvStringRef &r_string) {
    const KvTabAlignList &aligns = *static_cast<const KvTabAlignList *>(storage);
    if (!KvFormatTabAlignments(aligns.values, aligns.count, r_string))
        context.status = kKvEngineStatusError;
}

void TabAlignsFree(KvExecutionContext &, void *storage) {
    delete[] static_cast<KvTabAlignList *>(storage)->values;
    // Clearing the pointer makes a repeated free do nothing, since delete[] accepts null.
    static_cast<KvTabAlignList *>(storage)->values = nullptr;
}

} // namespace

const KvPropertyCustomInfo kKvTabAlignListCustomInfo = {"Interface.FieldTabAlignments", sizeof(KvTabAlignList),
                                                        TabAlignsParse, TabAlignsFormat, TabAlignsFree};
