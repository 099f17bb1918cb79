// What the webtrellis module's test program binds instead of the engine's
// log and run-loop hooks, and in front of the library's list and
// dictionary readers: each records its calls, and a reader named in
// g_failingReader answers false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/core/kv_browser.h"
#include "foundation/kv_base.h"

struct WebtrellisDoubles {
    std::vector<std::string> logLines; // "%@" replaced by each value's description
    int setups = 0;
    int teardowns = 0;
    bool setupAnswer = true;
    std::string failingReader; // a reader's name without "KvBrowser", e.g. "ListGetType"
};
extern WebtrellisDoubles g_webtrellisDoubles;

void HalvexTestEngineLog(KvValueRef message);
void HalvexTestEngineLogWithValues(KvStringRef format, KvProperListRef values);
bool HalvexTestSetupRunloop(void);
void HalvexTestTeardownRunloop(void);

bool HalvexTestListGetSize(KvBrowserListRef list, uint32_t *r_size);
bool HalvexTestListGetType(KvBrowserListRef list, uint32_t index, KvBrowserValueType *r_type);
bool HalvexTestListGetBoolean(KvBrowserListRef list, uint32_t index, bool *r_value);
bool HalvexTestListGetInteger(KvBrowserListRef list, uint32_t index, int32_t *r_value);
bool HalvexTestListGetDouble(KvBrowserListRef list, uint32_t index, double *r_value);
bool HalvexTestListGetUTF8String(KvBrowserListRef list, uint32_t index, char **r_value);
bool HalvexTestListGetList(KvBrowserListRef list, uint32_t index, KvBrowserListRef *r_value);
bool HalvexTestListGetDictionary(KvBrowserListRef list, uint32_t index, KvBrowserDictionaryRef *r_value);
bool HalvexTestDictionaryGetKeyCount(KvBrowserDictionaryRef dictionary, uint32_t *r_count);
bool HalvexTestDictionaryGetKey(KvBrowserDictionaryRef dictionary, uint32_t index, char **r_key);
bool HalvexTestDictionaryGetType(KvBrowserDictionaryRef dictionary, const char *key, KvBrowserValueType *r_type);
bool HalvexTestDictionaryGetBoolean(KvBrowserDictionaryRef dictionary, const char *key, bool *r_value);
bool HalvexTestDictionaryGetInteger(KvBrowserDictionaryRef dictionary, const char *key, int32_t *r_value);
bool HalvexTestDictionaryGetDouble(KvBrowserDictionaryRef dictionary, const char *key, double *r_value);
bool HalvexTestDictionaryGetUTF8String(KvBrowserDictionaryRef dictionary, const char *key, char **r_value);
bool HalvexTestDictionaryGetList(KvBrowserDictionaryRef dictionary, const char *key, KvBrowserListRef *r_value);
bool HalvexTestDictionaryGetDictionary(KvBrowserDictionaryRef dictionary, const char *key,
                                       KvBrowserDictionaryRef *r_value);
