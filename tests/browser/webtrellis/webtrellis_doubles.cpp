/*
 * Records what the webtrellis module asks of the engine and lets a test make one chosen reader
 * fail. Log messages are turned into plain text and kept with the run-loop call counts in a single
 * global, which the tests read, change and reset. The reader functions pass each call on to the
 * library's own reader unless the global names them as the failing one. A conversion under test
 * therefore works on real lists and dictionaries up to the step that is made to fail.
 */
#include "tests/browser/webtrellis/webtrellis_doubles.h"

#include "foundation/kv_proper_list.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_value.h"

WebtrellisDoubles g_webtrellisDoubles;

namespace {

std::string Description(KvValueRef value) {
    KvStringRef text = nullptr;
    if (!KvValueCopyDescription(value, text))
        return "<unknown>";
    // The text is copied into a std::string first, because the description is released on the next
    // line.
    std::string description = KvStringToStdUtf8(text);
    KvValueRelease(text);
    return description;
}

// The whole name must match, so "ListGetType" leaves DictionaryGetType working.
bool Fails(const char *reader) {
    return g_webtrellisDoubles.failingReader == reader;
}

} // namespace

void HalvexTestEngineLog(KvValueRef message) {
    g_webtrellisDoubles.logLines.push_back(Description(message));
}

// Each "%@" takes the next value in order, and one with no value left becomes "<overflow>". Values
// beyond the last "%@" are ignored. For example, "type %@" with the value 0 gives "type 0".
void HalvexTestEngineLogWithValues(KvStringRef format, KvProperListRef values) {
    std::string text = KvStringToStdUtf8(format), line;
    uint32_t next = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "%@") != 0) {
            line += text[at];
            continue;
        }
        line += next < KvProperListGetLength(values) ? Description(KvProperListFetchElementAtIndex(values, next))
                                                     : "<overflow>";
        ++next;
        // Steps over the "@"; the loop's own increment steps over the "%".
        ++at;
    }
    g_webtrellisDoubles.logLines.push_back(line);
}

bool HalvexTestSetupRunloop(void) {
    ++g_webtrellisDoubles.setups;
    return g_webtrellisDoubles.setupAnswer;
}

void HalvexTestTeardownRunloop(void) {
    ++g_webtrellisDoubles.teardowns;
}

// NAME is both the text compared with failingReader and the end of the library function's name, so
// the two cannot drift apart. On a forced failure the && stops before the library call, and the
// out parameter is left untouched.
#define HALVEX_READER(NAME, CONTAINER, KEY, OUT)                                                                 \
    bool HalvexTest##NAME(CONTAINER container, KEY key, OUT r_value) {                                           \
        return !Fails(#NAME) && KvBrowser##NAME(container, key, r_value);                                        \
    }

// The two counting readers take no index or key, so they do not fit the macro and are written out.
bool HalvexTestListGetSize(KvBrowserListRef list, uint32_t *r_size) {
    return !Fails("ListGetSize") && KvBrowserListGetSize(list, r_size);
}
HALVEX_READER(ListGetType, KvBrowserListRef, uint32_t, KvBrowserValueType *)
HALVEX_READER(ListGetBoolean, KvBrowserListRef, uint32_t, bool *)
HALVEX_READER(ListGetInteger, KvBrowserListRef, uint32_t, int32_t *)
HALVEX_READER(ListGetDouble, KvBrowserListRef, uint32_t, double *)
HALVEX_READER(ListGetUTF8String, KvBrowserListRef, uint32_t, char **)
HALVEX_READER(ListGetList, KvBrowserListRef, uint32_t, KvBrowserListRef *)
HALVEX_READER(ListGetDictionary, KvBrowserListRef, uint32_t, KvBrowserDictionaryRef *)
bool HalvexTestDictionaryGetKeyCount(KvBrowserDictionaryRef dictionary, uint32_t *r_count) {
    return !Fails("DictionaryGetKeyCount") && KvBrowserDictionaryGetKeyCount(dictionary, r_count);
}
HALVEX_READER(DictionaryGetKey, KvBrowserDictionaryRef, uint32_t, char **)
HALVEX_READER(DictionaryGetType, KvBrowserDictionaryRef, const char *, KvBrowserValueType *)
HALVEX_READER(DictionaryGetBoolean, KvBrowserDictionaryRef, const char *, bool *)
HALVEX_READER(DictionaryGetInteger, KvBrowserDictionaryRef, const char *, int32_t *)
HALVEX_READER(DictionaryGetDouble, KvBrowserDictionaryRef, const char *, double *)
HALVEX_READER(DictionaryGetUTF8String, KvBrowserDictionaryRef, const char *, char **)
HALVEX_READER(DictionaryGetList, KvBrowserDictionaryRef, const char *, KvBrowserListRef *)
HALVEX_READER(DictionaryGetDictionary, KvBrowserDictionaryRef, const char *, KvBrowserDictionaryRef *)
