// The browser library's exported API: browsers made by named factories,
// their properties, navigation and page script, the handlers that receive
// their events, and the value lists and dictionaries pages send. Every
// function answers false (or null, or does nothing) for a null object;
// strings are UTF-8; strings handed out are new copies the caller frees
// with KvCStringDelete.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/kv_base.h"

// Only declared here, so a host holds these by pointer and cannot depend on their layout.
class KvBrowser;
class KvBrowserFactory;
class KvBrowserList;
class KvBrowserDictionary;
class KvBrowserNavigationRequest;

// The handles are plain pointers: copying one does not count a reference, so a copy that is kept
// needs its own retain and a matching release.
typedef KvBrowser *KvBrowserRef;
typedef KvBrowserFactory *KvBrowserFactoryRef;
typedef KvBrowserList *KvBrowserListRef;
typedef KvBrowserDictionary *KvBrowserDictionaryRef;
typedef KvBrowserNavigationRequest *KvBrowserNavigationRequestRef;

// In the parent view's coordinates.
struct KvBrowserRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The numbers are part of the exported interface: they run from 0 for the vertical scrollbar to 18
// for scroll bouncing, and hosts compile them in. A new property belongs at the end, since one put
// in the middle would shift the later values for hosts already built.
enum KvBrowserProperty : int32_t {
    kKvBrowserPropertyVerticalScrollbarEnabled,
    kKvBrowserPropertyHorizontalScrollbarEnabled,
    kKvBrowserPropertyAllowNewWindows,
    kKvBrowserPropertyEnableContextMenu,
    kKvBrowserPropertyAllowUserInteraction,
    kKvBrowserPropertyIsSecure,
    kKvBrowserPropertyUrl,
    kKvBrowserPropertyHtmlText,
    kKvBrowserPropertyUserAgent,
    kKvBrowserPropertyJavaScriptHandlers,
    kKvBrowserPropertyiOSDelayRequests,
    kKvBrowserPropertyiOSAllowsInlineMediaPlayback,
    kKvBrowserPropertyiOSMediaPlaybackRequiresUserAction,
    kKvBrowserPropertyiOSAutoFit,
    kKvBrowserPropertyCanGoForward,
    kKvBrowserPropertyCanGoBack,
    kKvBrowserPropertyDataDetectorTypes,
    kKvBrowserPropertyScrollEnabled,
    kKvBrowserPropertyScrollCanBounce,
};

// Tags the union in KvBrowserValue, and each KvBrowserValueKind ties one C++ type to one of these.
// A new kind therefore needs a union member, a specialisation and, if it owns something, a case in
// KvBrowserValueDrop.
enum KvBrowserValueType : int32_t {
    // Has to stay 0: KvBrowserValueDrop resets an element by zeroing it, and the result must be an
    // element that owns nothing.
    kKvBrowserValueTypeNone,
    kKvBrowserValueTypeBoolean,
    kKvBrowserValueTypeInteger,
    kKvBrowserValueTypeDouble,
    // From here on an element owns something: a string its copy, a list or dictionary one
    // reference.
    kKvBrowserValueTypeUTF8String,
    kKvBrowserValueTypeList,
    kKvBrowserValueTypeDictionary,
};

enum KvBrowserNavigationType : int32_t {
    kKvBrowserNavigationTypeFollowLink,
    kKvBrowserNavigationTypeSubmitForm,
    kKvBrowserNavigationTypeBackForward,
    kKvBrowserNavigationTypeReload,
    kKvBrowserNavigationTypeResubmitForm,
    kKvBrowserNavigationTypeOther,
};

enum KvBrowserNavigationEventType : int32_t {
    kKvBrowserNavigationEventTypeNavigate,
    kKvBrowserNavigationEventTypeDocumentLoad,
};

// Comes together with an event type, which makes eight possible pairs; a handler should let pass
// the ones it has no use for.
enum KvBrowserNavigationState : int32_t {
    kKvBrowserNavigationStateBegin,
    kKvBrowserNavigationStateComplete,
    kKvBrowserNavigationStateFailed,
    kKvBrowserNavigationStateUnhandled,
};

// Host callbacks and hooks.
typedef bool (*KvBrowserWaitFunction)(void);
// KvBrowserBreakWait calls it without an argument and gets no answer, so the host has to know by
// itself which wait to end.
typedef void (*KvBrowserBreakWaitFunction)(void);
// KvBrowserRunloopCallback has this type too, so the host can call the library's whole list of
// actions the way it would call a single one.
typedef void (*KvBrowserRunloopActionCallback)(void *context);
// Reports success by its result and hands the block out through r_block, so an adapter around
// malloc has to turn a null block into false.
typedef bool (*KvBrowserAllocator)(size_t size, void **r_block);
// The block to use afterwards goes out through r_block, since growing a block may move it.
typedef bool (*KvBrowserReallocator)(void *block, size_t size, void **r_block);
// Gets no size; a host heap that needs one has to keep it with the block.
typedef void (*KvBrowserDeallocator)(void *block);

// Event callbacks; the context comes first. The error is null unless the
// state is failed.
typedef bool (*KvBrowserNavigationRequestCallback)(void *context, KvBrowserRef browser,
                                                   KvBrowserNavigationRequestRef request);
// The event type and the state are separate values, so a handler that waits for the document has
// to test both and not just for a complete state.
typedef void (*KvBrowserNavigationCallback)(void *context, KvBrowserRef browser,
                                            KvBrowserNavigationEventType event_type,
                                            KvBrowserNavigationState state, bool is_frame, const char *url,
                                            const char *error);
// The elements of the list carry their own types, so a handler should look at KvBrowserListGetType
// or at a getter's answer before it uses a parameter.
typedef void (*KvBrowserJavaScriptCallback)(void *context, KvBrowserRef browser, const char *handler,
                                            KvBrowserListRef parameters);
typedef void (*KvBrowserProgressCallback)(void *context, KvBrowserRef browser, const char *url,
                                          int32_t progress);

// --- the library --------------------------------------------------------
KV_API bool KvBrowserLibraryInitialize(void);
// Deletes every factory instance; the next request makes new ones.
KV_API void KvBrowserLibraryFinalize(void);
// One function serves the whole library, so a second call replaces the first. With null,
// KvBrowserWait answers true at once without waiting.
KV_API void KvBrowserLibrarySetWaitFunction(KvBrowserWaitFunction function);
// Install it along with the wait function: without it KvBrowserBreakWait does nothing, and a wait
// lasts until the host's function returns by itself.
KV_API void KvBrowserLibrarySetBreakWaitFunction(KvBrowserBreakWaitFunction function);
// The library's run-loop callback, to be called with the context given.
KV_API bool KvBrowserLibraryGetRunloopCallback(KvBrowserRunloopActionCallback *r_callback, void **r_context);
// Null restores the default (the C library's heap).
KV_API void KvBrowserLibrarySetAllocator(KvBrowserAllocator allocator);
// Works on blocks the allocator made, so the three hooks have to share one heap and are best
// replaced together, before the library holds memory.
KV_API void KvBrowserLibrarySetReallocator(KvBrowserReallocator reallocator);
// Run-loop actions and reference-counted objects go back through this hook, whichever part of the
// library made them.
KV_API void KvBrowserLibrarySetDeallocator(KvBrowserDeallocator deallocator);

// --- factories ----------------------------------------------------------
// Null, empty or "default" (caseless) take the first usable row; any other
// id its row, caselessly. The factory is the table's (not retained).
KV_API bool KvBrowserFactoryGet(const char *factory_id, KvBrowserFactoryRef *r_factory);
// The new browser has one reference, the caller's.
KV_API bool KvBrowserFactoryCreateBrowser(KvBrowserFactoryRef factory, void *display, void *parent_view,
                                          KvBrowserRef *r_browser);

// --- browsers -----------------------------------------------------------
KV_API KvBrowserRef KvBrowserRetain(KvBrowserRef browser);
// Gives up one reference, such as the one from KvBrowserFactoryCreateBrowser. With the last one
// the browser is destroyed and the pointer must not be used again.
KV_API void KvBrowserRelease(KvBrowserRef browser);
KV_API void *KvBrowserGetNativeLayer(KvBrowserRef browser);
// Exported under their C++ names.
KV_EXPORT bool KvBrowserGetRect(KvBrowserRef browser, KvBrowserRect &r_rect);
// The rectangle is a reference that is not const, so a temporary does not bind to it; the caller
// needs a named KvBrowserRect.
KV_EXPORT bool KvBrowserSetRect(KvBrowserRef browser, KvBrowserRect &rect);
KV_API bool KvBrowserGetBoolProperty(KvBrowserRef browser, KvBrowserProperty property, bool *r_value);
// The accessors are split by value type, but the compiler accepts any property in each of them, so
// the result has to be checked.
KV_API bool KvBrowserSetBoolProperty(KvBrowserRef browser, KvBrowserProperty property, bool value);
KV_API bool KvBrowserGetStringProperty(KvBrowserRef browser, KvBrowserProperty property, char **r_value);
KV_API bool KvBrowserSetStringProperty(KvBrowserRef browser, KvBrowserProperty property, const char *value);
KV_API bool KvBrowserGetIntegerProperty(KvBrowserRef browser, KvBrowserProperty property, int32_t *r_value);
KV_API bool KvBrowserSetIntegerProperty(KvBrowserRef browser, KvBrowserProperty property, int32_t value);
KV_API bool KvBrowserGoBack(KvBrowserRef browser);
KV_API bool KvBrowserGoForward(KvBrowserRef browser);
KV_API bool KvBrowserGoToURL(KvBrowserRef browser, const char *url);
KV_API bool KvBrowserLoadHTMLText(KvBrowserRef browser, const char *html, const char *base_url);
KV_API bool KvBrowserStopLoading(KvBrowserRef browser);
KV_API bool KvBrowserReload(KvBrowserRef browser);
// The script's value comes back as text; values with types of their own reach the host in the list
// given to a JavaScript handler.
KV_API bool KvBrowserEvaluateJavaScript(KvBrowserRef browser, const char *script, char **r_result);
// A null callback clears the handler.
KV_API bool KvBrowserSetNavigationRequestHandler(KvBrowserRef browser, KvBrowserNavigationRequestCallback callback,
                                                 void *context);
// The context is a bare pointer that goes back to the callback, so it has to live as long as the
// handler is set. Clear the handler before freeing it.
KV_API bool KvBrowserSetNavigationHandler(KvBrowserRef browser, KvBrowserNavigationCallback callback, void *context);
KV_API bool KvBrowserSetJavaScriptHandler(KvBrowserRef browser, KvBrowserJavaScriptCallback callback, void *context);
KV_API bool KvBrowserSetProgressHandler(KvBrowserRef browser, KvBrowserProgressCallback callback, void *context);

// --- navigation requests ------------------------------------------------
KV_API KvBrowserNavigationRequestRef KvBrowserNavigationRequestRetain(KvBrowserNavigationRequestRef request);
// A host that keeps a request after its callback has returned should hold a reference of its own
// and give it up here.
KV_API void KvBrowserNavigationRequestRelease(KvBrowserNavigationRequestRef request);
KV_API bool KvBrowserNavigationRequestGetURL(KvBrowserNavigationRequestRef request, char **r_url);
KV_API bool KvBrowserNavigationRequestGetNavigationType(KvBrowserNavigationRequestRef request,
                                                        KvBrowserNavigationType *r_type);
KV_API bool KvBrowserNavigationRequestIsFrame(KvBrowserNavigationRequestRef request, bool *r_is_frame);
KV_API bool KvBrowserNavigationRequestContinue(KvBrowserNavigationRequestRef request);
KV_API bool KvBrowserNavigationRequestCancel(KvBrowserNavigationRequestRef request);

// --- lists: an index at or beyond the count fails; getters fail for an
// element of another type; containers are handed out without a reference.
KV_API bool KvBrowserListCreate(KvBrowserListRef *r_list, uint32_t initial_size);
KV_API KvBrowserListRef KvBrowserListRetain(KvBrowserListRef list);
KV_API void KvBrowserListRelease(KvBrowserListRef list);
KV_API bool KvBrowserListGetSize(KvBrowserListRef list, uint32_t *r_size);
// No getter converts, so look here first when the sender decides the content: an element holding
// the integer 3 is refused by KvBrowserListGetDouble.
KV_API bool KvBrowserListGetType(KvBrowserListRef list, uint32_t index, KvBrowserValueType *r_type);
// The setters replace an existing element and do not grow the list: with three elements index 2
// works and index 3 fails, so a fourth value has to be appended.
KV_API bool KvBrowserListSetBoolean(KvBrowserListRef list, uint32_t index, bool value);
KV_API bool KvBrowserListSetInteger(KvBrowserListRef list, uint32_t index, int32_t value);
KV_API bool KvBrowserListSetDouble(KvBrowserListRef list, uint32_t index, double value);
// The element holds its own copy, so the caller's buffer may be reused or freed afterwards.
KV_API bool KvBrowserListSetUTF8String(KvBrowserListRef list, uint32_t index, const char *value);
// The element takes a reference of its own, so the caller still has to release the handle it
// created. A null value is refused.
KV_API bool KvBrowserListSetList(KvBrowserListRef list, uint32_t index, KvBrowserListRef value);
KV_API bool KvBrowserListSetDictionary(KvBrowserListRef list, uint32_t index, KvBrowserDictionaryRef value);
KV_API bool KvBrowserListAppendBoolean(KvBrowserListRef list, bool value);
KV_API bool KvBrowserListAppendInteger(KvBrowserListRef list, int32_t value);
KV_API bool KvBrowserListAppendDouble(KvBrowserListRef list, double value);
KV_API bool KvBrowserListAppendUTF8String(KvBrowserListRef list, const char *value);
// To nest a list, create the inner one (count 1), append it (count 2) and release the created
// handle (count 1); the outer list then keeps it alive.
KV_API bool KvBrowserListAppendList(KvBrowserListRef list, KvBrowserListRef value);
KV_API bool KvBrowserListAppendDictionary(KvBrowserListRef list, KvBrowserDictionaryRef value);
KV_API bool KvBrowserListGetBoolean(KvBrowserListRef list, uint32_t index, bool *r_value);
KV_API bool KvBrowserListGetInteger(KvBrowserListRef list, uint32_t index, int32_t *r_value);
KV_API bool KvBrowserListGetDouble(KvBrowserListRef list, uint32_t index, double *r_value);
KV_API bool KvBrowserListGetUTF8String(KvBrowserListRef list, uint32_t index, char **r_value);
// The handle is borrowed: retain it first if it is needed after the element is replaced or the
// outer list is released.
KV_API bool KvBrowserListGetList(KvBrowserListRef list, uint32_t index, KvBrowserListRef *r_value);
KV_API bool KvBrowserListGetDictionary(KvBrowserListRef list, uint32_t index, KvBrowserDictionaryRef *r_value);

// --- dictionaries: keys unique without regard to ASCII case.
KV_API bool KvBrowserDictionaryCreate(KvBrowserDictionaryRef *r_dictionary, uint32_t initial_capacity);
KV_API KvBrowserDictionaryRef KvBrowserDictionaryRetain(KvBrowserDictionaryRef dictionary);
KV_API void KvBrowserDictionaryRelease(KvBrowserDictionaryRef dictionary);
// The dictionary's own array, valid until it changes; not to be freed.
KV_API bool KvBrowserDictionaryGetKeys(KvBrowserDictionaryRef dictionary, char ***r_keys, uint32_t *r_count);
// The bound for the index of KvBrowserDictionaryGetKey: with a count of 3, the indices are 0 to 2.
KV_API bool KvBrowserDictionaryGetKeyCount(KvBrowserDictionaryRef dictionary, uint32_t *r_count);
KV_API bool KvBrowserDictionaryGetKey(KvBrowserDictionaryRef dictionary, uint32_t index, char **r_key);
KV_API bool KvBrowserDictionaryGetType(KvBrowserDictionaryRef dictionary, const char *key, KvBrowserValueType *r_type);
// Setting "Width" and then "width" leaves one entry holding the second value, which may be of
// another type than the first.
KV_API bool KvBrowserDictionarySetBoolean(KvBrowserDictionaryRef dictionary, const char *key, bool value);
KV_API bool KvBrowserDictionarySetInteger(KvBrowserDictionaryRef dictionary, const char *key, int32_t value);
KV_API bool KvBrowserDictionarySetDouble(KvBrowserDictionaryRef dictionary, const char *key, double value);
KV_API bool KvBrowserDictionarySetUTF8String(KvBrowserDictionaryRef dictionary, const char *key, const char *value);
// As with list elements, the entry counts its own reference and the caller keeps the one it had.
KV_API bool KvBrowserDictionarySetList(KvBrowserDictionaryRef dictionary, const char *key, KvBrowserListRef value);
KV_API bool KvBrowserDictionarySetDictionary(KvBrowserDictionaryRef dictionary, const char *key,
                                             KvBrowserDictionaryRef value);
// Types have to match exactly: a 1 stored as an integer is not read back as a boolean.
KV_API bool KvBrowserDictionaryGetBoolean(KvBrowserDictionaryRef dictionary, const char *key, bool *r_value);
KV_API bool KvBrowserDictionaryGetInteger(KvBrowserDictionaryRef dictionary, const char *key, int32_t *r_value);
KV_API bool KvBrowserDictionaryGetDouble(KvBrowserDictionaryRef dictionary, const char *key, double *r_value);
KV_API bool KvBrowserDictionaryGetUTF8String(KvBrowserDictionaryRef dictionary, const char *key, char **r_value);
// Borrowed from the entry; setting the same key again may destroy the list unless the caller has
// retained it.
KV_API bool KvBrowserDictionaryGetList(KvBrowserDictionaryRef dictionary, const char *key, KvBrowserListRef *r_value);
KV_API bool KvBrowserDictionaryGetDictionary(KvBrowserDictionaryRef dictionary, const char *key,
                                             KvBrowserDictionaryRef *r_value);
