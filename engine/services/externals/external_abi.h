/* The binary contract between the engine and external plug-ins: the
   tables both sides read, for the old C-string interface and the new
   variable interface. Plain C, so plug-ins include it as it is; every
   offset and size is checked, since plug-ins built elsewhere rely on them. */
#ifndef HALVEX_EXTERNAL_ABI_H
#define HALVEX_EXTERNAL_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* C++ and C spell the compile-time check differently. One macro lets the same checks run in the
   engine's build and in a plug-in's, and a layout that differs stops either build. */
#define KV_ABI_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#define KV_ABI_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* --- old interface ------------------------------------------------------ */

typedef void (*KvXtableHandler)(char *arguments[], int count, char **r_result, int *r_pass, int *r_error);

/* One handler of a plug-in's table; the table ends with an empty name. */
typedef struct KvXtableEntry {
    const char *name;
    /* "C" command, "F" function (native strings); "c", "f" (UTF-8). */
    const char *type;
    /* Fills bytes 16 to 23, so that the handler lands at offset 24 as checked below. It must stay
       even though no name says what it holds. */
    void *reserved1;
    KvXtableHandler handler;
    /* Brings the entry to five words, 40 bytes. That is the step from one table entry to the next,
       so dropping it would misplace every entry after the first. */
    void *reserved2;
} KvXtableEntry;

/* Every engine callback: three arguments, the retval, a C-string result. */
typedef char *(*KvXtableCallback)(const void *argument1, const void *argument2, const void *argument3,
                                  int *r_retval);
/* The callback tables are passed as bare pointers with no length beside them, so both sides must
   take the lengths from here. */
enum { kKvXtableCallbackCount = 58, kKvXtableSecurityCallbackCount = 6, kKvXtableInterfaceVersion = 5 };

/* Each side gives the other its own free function through KvXtableGet, so that a block can go back
   to the allocator it came from. */
typedef void (*KvXtableFreeFunction)(void *block);
typedef int (*KvXtableSecurityCallback)(const char *argument);

typedef void (*KvXtableSetVersion)(int version);
/* The callbacks and engine_free go in; the plug-in's name, its handler table and its own free
   function come out through the r_ pointers. */
typedef void (*KvXtableGet)(KvXtableCallback *callbacks, KvXtableFreeFunction engine_free, const char **r_name,
                            KvXtableEntry **r_table, KvXtableFreeFunction *r_plugin_free);
typedef void (*KvXtableConfigureSecurity)(KvXtableSecurityCallback *callbacks);
typedef void (*KvXtableShutdown)(void);

/* A string handed across: not terminated for the plug-in's purposes. */
typedef struct KvExternalString {
    const char *buffer;
    /* Four bytes, followed by four of padding, which makes the record 16 bytes. */
    int length;
} KvExternalString;

/* Elements as two parallel arrays: strings[i] belongs to keys[i] for i below count. The strings
   carry lengths, the keys do not. */
typedef struct KvExternalArray {
    int count;
    KvExternalString *strings;
    char **keys;
} KvExternalArray;

/* The offsets below count in 8-byte pointers, so a 32-bit build stops here with a plain reason. */
KV_ABI_ASSERT(sizeof(void *) == 8, "externals speak 64-bit pointers");
KV_ABI_ASSERT(offsetof(KvXtableEntry, name) == 0, "xtable name");
KV_ABI_ASSERT(offsetof(KvXtableEntry, type) == 8, "xtable type");
KV_ABI_ASSERT(offsetof(KvXtableEntry, handler) == 24, "xtable handler");
KV_ABI_ASSERT(sizeof(KvXtableEntry) == 40, "xtable entry size");
KV_ABI_ASSERT(offsetof(KvExternalString, length) == 8, "external string length");
/* 8 for the pointer, 4 for the length and 4 of padding. KvExternalArray's strings are stepped
   through by this size. */
KV_ABI_ASSERT(sizeof(KvExternalString) == 16, "external string size");
/* The count takes 4 bytes and the pointer must be aligned to 8, so bytes 4 to 7 are padding. */
KV_ABI_ASSERT(offsetof(KvExternalArray, strings) == 8, "external array strings");
KV_ABI_ASSERT(offsetof(KvExternalArray, keys) == 16, "external array keys");
KV_ABI_ASSERT(sizeof(KvExternalArray) == 24, "external array size");

/* --- new interface ------------------------------------------------------ */

typedef struct KvExternalVariable *KvPluginVariableRef;
typedef struct KvPluginObject *KvPluginObjectRef;
/* Nonzero means success, and the value left in result becomes the engine's result. Zero means
   failure, and the same value goes into the execution error. */
typedef int (*KvDescribedHandler)(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result);

/* The end mark is zero, so a zero-filled entry closes a handler table. */
enum { kKvDescribedEnd = 0, kKvDescribedCommand = 1, kKvDescribedFunction = 2 };

typedef struct KvDescribedEntry {
    /* Tested before the other fields when a table is walked, so the closing entry needs no name or
       handler. */
    uint32_t type;
    const char *name;
    KvDescribedHandler handler;
} KvDescribedEntry;

typedef struct KvDescribedDescriptor {
    uint32_t unused;
    const char *name;
    /* No count goes with the table: it is read until an entry of type kKvDescribedEnd. */
    const KvDescribedEntry *handlers;
} KvDescribedDescriptor;

/* The engine's table handed to "KvExternalInitialize": version 7 and 31 entries. */
typedef uint32_t (*KvPluginRunCallback)(void *context);
/* Word 0 is the version and words 1 to 31 are functions, so word n lies at n * 8. Plug-ins already
   built call by position: inserting, removing or reordering an entry would make them call the
   wrong function. */
typedef struct KvPluginInterface {
    /* As wide as a pointer, so it fills word 0 and the first function sits at offset 8. */
    uintptr_t version;
    /* The callback is untyped because its signature depends on the options: one option bit adds a
       second argument that tells whether the call was cancelled. */
    uint32_t (*runOnEngineThread)(void *callback, void *context, uint32_t options);
    uint32_t (*queryContextChar)(uint32_t query, void *r_value);
    uint32_t (*variableNew)(KvPluginVariableRef *r_variable);
    uint32_t (*variableRetain)(KvPluginVariableRef variable);
    uint32_t (*variableRelease)(KvPluginVariableRef variable);
    uint32_t (*variableInspect)(KvPluginVariableRef variable, uint32_t query, void *r_answer);
    uint32_t (*variableEmpty)(KvPluginVariableRef variable);
    uint32_t (*variableSwap)(KvPluginVariableRef left, KvPluginVariableRef right);
    uint32_t (*variablePut)(KvPluginVariableRef variable, uint32_t options, const void *value);
    uint32_t (*variableGet)(KvPluginVariableRef variable, uint32_t options, void *r_value);
    uint32_t (*variableAppend)(KvPluginVariableRef variable, uint32_t options, const void *value);
    /* Words 12 and 13 are kept so that arrayCount stays word 14. */
    uint32_t (*reserved12)(void);
    uint32_t (*reserved13)(void);
    uint32_t (*arrayCount)(KvPluginVariableRef variable, uint32_t *r_count);
    uint32_t (*arrayIterate)(KvPluginVariableRef variable, uintptr_t *x_iterator, uint32_t options, void *r_key,
                             KvPluginVariableRef *r_value);
    uint32_t (*arrayRemove)(KvPluginVariableRef variable, uint32_t options, const char **key);
    uint32_t (*arrayLookup)(KvPluginVariableRef variable, uint32_t options, const char **key, int create,
                            KvPluginVariableRef *r_value);
    uint32_t (*objectResolve)(const char *chunk, KvPluginObjectRef *r_object);
    uint32_t (*objectExists)(KvPluginObjectRef object, uint8_t *r_exists);
    uint32_t (*objectRetain)(KvPluginObjectRef object);
    uint32_t (*objectRelease)(KvPluginObjectRef object);
    uint32_t (*objectSend)(KvPluginObjectRef object, uint32_t options, const char *message,
                           KvPluginVariableRef *arguments, uint32_t count, uint32_t *r_status);
    uint32_t (*wait)(uintptr_t ignored, uint32_t options);
    uint32_t (*waitBreak)(void);
    uint32_t (*objectGetProperty)(KvPluginObjectRef object, uint32_t options, const char *name, const char *key,
                                  KvPluginVariableRef result);
    uint32_t (*objectSetProperty)(KvPluginObjectRef object, uint32_t options, const char *name, const char *key,
                                  KvPluginVariableRef value);
    uint32_t (*queryInterface)(uint32_t query, double *r_value);
    uint32_t (*objectRedraw)(KvPluginObjectRef object, uint32_t options, const int32_t *rect);
    /* The three unnamed arguments are ignored by the engine, but they keep result in fifth place. */
    uint32_t (*evaluate)(const char *expression, uintptr_t, uintptr_t, uintptr_t, KvPluginVariableRef result);
    uint32_t (*execute)(const char *statements, uintptr_t, uintptr_t, uintptr_t);
    uint32_t (*queryContext)(uint32_t query, uint32_t type, void *r_value);
} KvPluginInterface;

/* The string records of value types 5, 7 and 9. */
typedef struct KvPluginString {
    const void *buffer;
    uint32_t length;
} KvPluginString;

/* The engine keeps the returned pointer and copies nothing, so the descriptor must stay valid as
   long as the library is loaded. */
typedef const KvDescribedDescriptor *(*KvDescribedDescribe)(void);
/* Zero refuses the load; any other value accepts it. */
typedef int (*KvDescribedInitialize)(const KvPluginInterface *table);
typedef void (*KvDescribedFinalize)(void);

KV_ABI_ASSERT(offsetof(KvDescribedEntry, name) == 8, "described entry name");
KV_ABI_ASSERT(offsetof(KvDescribedEntry, handler) == 16, "described entry handler");
KV_ABI_ASSERT(sizeof(KvDescribedEntry) == 24, "described entry size");
KV_ABI_ASSERT(offsetof(KvDescribedDescriptor, name) == 8, "descriptor name");
KV_ABI_ASSERT(offsetof(KvDescribedDescriptor, handlers) == 16, "descriptor handlers");
/* Word 3 is offset 24. These spot checks catch an entry added or lost between two checked words. */
KV_ABI_ASSERT(offsetof(KvPluginInterface, variableNew) == 3 * 8, "interface word 3");
KV_ABI_ASSERT(offsetof(KvPluginInterface, arrayCount) == 14 * 8, "interface word 14");
KV_ABI_ASSERT(offsetof(KvPluginInterface, arrayLookup) == 17 * 8, "interface word 17");
KV_ABI_ASSERT(offsetof(KvPluginInterface, objectExists) == 19 * 8, "interface word 19");
KV_ABI_ASSERT(offsetof(KvPluginInterface, objectSend) == 22 * 8, "interface word 22");
KV_ABI_ASSERT(offsetof(KvPluginInterface, objectRedraw) == 28 * 8, "interface word 28");
KV_ABI_ASSERT(offsetof(KvPluginInterface, evaluate) == 29 * 8, "interface word 29");
/* The version and 31 functions: 32 words, 256 bytes. */
KV_ABI_ASSERT(sizeof(KvPluginInterface) == 32 * 8, "interface size");
KV_ABI_ASSERT(sizeof(KvPluginString) == 16, "string record size");

#ifdef __cplusplus
}
#endif
#endif
