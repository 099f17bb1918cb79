// Values moving between engine variables and a new-interface plug-in's own
// representations (booleans, integers, reals, strings in four encodings).
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

struct KvExternalVariable;

enum : uint32_t {
    kKvPluginSuccess = 0,
    kKvPluginFailed = 1,
    kKvPluginNotSupported = 2,
    kKvPluginNoVariable = 3,
    kKvPluginNoValue = 4,
    kKvPluginNoIterator = 5,
    kKvPluginBadValueType = 8,
    kKvPluginNotABoolean = 9,
    kKvPluginNotANumber = 10,
    kKvPluginNotAnInteger = 11,
    kKvPluginNotAString = 12,
    kKvPluginContainsNul = 13,
    kKvPluginNotAnArray = 14,
    kKvPluginOutOfRange = 16,
    kKvPluginBadVariableQuery = 19,
    kKvPluginBadContextQuery = 20,
    kKvPluginNoObject = 23,
    kKvPluginScriptFailed = 32,
    kKvPluginExited = 33,
};

// A string of a plug-in's UTF-8 C string; false, with no error left, when
// it does not decode.
bool KvPluginStringFromUtf8(const char *text, KvStringRef &r_string);
// Null, the empty name, and an empty string, name, data, array or list.
bool KvPluginValueIsEmpty(KvValueRef value);
// Keys exactly 1 to the count (an empty array is one).
bool KvPluginArrayIsSequence(KvArrayRef array);
// A value as a real number: numbers as they are, other values parsed from
// their text (the error code when that is no number).
uint32_t KvPluginRealOf(KvValueRef value, uint32_t options, double &r_value);

// The platform's conversions of its Foundation objects, value types 17 to
// 27; each player defines KvPluginValueConversions, null where it has none
// (those types then answer 8).
struct KvPluginObjectConversions {
    // Set from 17 to 21: the object the pointer holds, as a value.
    uint32_t (*valueFromObject)(uint32_t type, const void *pointer, KvValueRef &r_value);
    // Get as 17 to 27: a new object written through the pointer.
    uint32_t (*objectFromValue)(KvValueRef value, uint32_t type, uint32_t options, void *pointer);
};
const KvPluginObjectConversions *KvPluginValueConversions(void);

// The text form of a value: numbers formatted as bits 26-27 of the options
// say; arrays have none (12).
uint32_t KvPluginTextOf(KvValueRef value, uint32_t options, KvStringRef &r_text);
// Get, Put and Append by the value type in bits 0-7 of the options.
uint32_t KvPluginFetchValue(KvExternalVariable *variable, uint32_t options, void *pointer);
uint32_t KvPluginStoreValue(KvExternalVariable *variable, uint32_t options, const void *pointer);
uint32_t KvPluginAppendValue(KvExternalVariable *variable, uint32_t options, const void *pointer);
uint32_t KvPluginInspectValue(KvExternalVariable *variable, uint32_t query, void *pointer);
// A text in a new buffer of the value type (5 to 10; 22 its first native
// character; any other type as 8), for the plug-in to free.
uint32_t KvPluginWriteNewText(KvStringRef text, uint32_t type, void *pointer);
uint32_t KvPluginArrayCountValue(KvExternalVariable *variable, uint32_t *r_count);
// Hands out the next element after the iterator as a new variable the
// plug-in releases, and its key as the options' value type asks.
uint32_t KvPluginArrayIterateValue(KvExternalVariable *variable, uintptr_t *x_iterator, uint32_t options, void *r_key,
                                   KvExternalVariable **r_value);
uint32_t KvPluginArrayRemoveValue(KvExternalVariable *variable, uint32_t options, const char *const *key);
// A copy of the element in a new variable (null when absent); with create,
// an absent key is stored as empty first.
uint32_t KvPluginArrayLookupValue(KvExternalVariable *variable, uint32_t options, const char *const *key, bool create,
                                  KvExternalVariable **r_value);
