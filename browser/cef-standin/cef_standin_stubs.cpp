// The entry points no browser here calls: each fails.
#include "browser/cef-standin/cef_api.h"
#include "browser/cef-standin/cef_standin_export.h"

#define KV_CEF_ENTRY(name, result, parameters, arguments)
#define KV_CEF_STUB(name)                                                                                              \
    KV_CEF_STANDIN_EXPORT int name(void) { return 0; }
KV_CEF_ENTRY_POINTS
