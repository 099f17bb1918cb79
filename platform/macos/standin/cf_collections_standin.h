// CoreFoundation's numbers, booleans, null, data, arrays and dictionaries
// and the type queries over the stand-in's objects, as those calls are
// expected to behave: containers retain what they hold and release it when
// they go; the Create calls give one reference, the Get calls borrow.
#pragma once

#include "platform/macos/standin/cf_standin.h"

typedef const struct KvCFNumber *CFNumberRef;
typedef const struct KvCFBoolean *CFBooleanRef;
typedef const struct KvCFNull *CFNullRef;
typedef const struct KvCFData *CFDataRef;
typedef const struct KvCFArray *CFArrayRef;
typedef const struct KvCFDictionary *CFDictionaryRef;
typedef unsigned long CFTypeID;

enum CFNumberType : CFIndex {
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat64Type = 6,
    kCFNumberDoubleType = 13,
};

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
extern const CFNullRef kCFNull;

CFTypeID CFGetTypeID(CFTypeRef object);
CFTypeID CFStringGetTypeID(void);
CFTypeID CFNumberGetTypeID(void);
CFTypeID CFBooleanGetTypeID(void);
CFTypeID CFNullGetTypeID(void);
CFTypeID CFDataGetTypeID(void);
CFTypeID CFArrayGetTypeID(void);
CFTypeID CFDictionaryGetTypeID(void);
// The object's description text; null for the kinds that have none here.
CFStringRef CFCopyDescription(CFTypeRef object);

// The four types above are the ones numbers are made from and read as.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void *value);
Boolean CFNumberIsFloatType(CFNumberRef number);
// False, with 0 written, when the number does not fit the type exactly.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void *r_value);

CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8 *bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8 *CFDataGetBytePtr(CFDataRef data);

// The callbacks are taken as CoreFoundation's type callbacks: values are
// retained.
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void **values, CFIndex count, const void *callbacks);
CFIndex CFArrayGetCount(CFArrayRef array);
const void *CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void **keys, const void **values, CFIndex count,
                                   const void *keyCallbacks, const void *valueCallbacks);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// Keys found by CFEqual.
const void *CFDictionaryGetValue(CFDictionaryRef dictionary, const void *key);
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void **keys, const void **values);

extern const char kCFTypeArrayCallBacks;
extern const char kCFTypeDictionaryKeyCallBacks;
extern const char kCFTypeDictionaryValueCallBacks;
