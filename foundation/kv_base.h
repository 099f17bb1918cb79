// Basic types shared by every foundation header: the export macro, the value
// references, index ranges, comparison options and text encodings.
#pragma once

#include <cstddef>
#include <cstdint>

// Functions and constants exported by the players for modules and plug-ins.
#define KV_EXPORT __attribute__((visibility("default")))
#define KV_API extern "C" KV_EXPORT

// Every value begins with this header; the kinds extend it privately.
struct __KvValue {
    uint32_t references;
    uint32_t flags;
};

struct __KvBoolean;
struct __KvNumber;
struct __KvName;
struct __KvString;
struct __KvData;
struct __KvArray;
struct __KvList;
struct __KvSet;
struct __KvProperList;
struct __KvCustomValue;
struct __KvRecord;
struct __KvHandler;
struct __KvTypeInfo;
struct __KvError;
struct __KvForeignValue;
struct __KvStream;

// Generic value reference: any kind's reference converts to it implicitly.
typedef void *KvValueRef;
typedef __KvBoolean *KvBooleanRef;
typedef __KvNumber *KvNumberRef;
typedef __KvName *KvNameRef;
typedef __KvString *KvStringRef;
typedef __KvData *KvDataRef;
typedef __KvArray *KvArrayRef;
typedef __KvList *KvListRef;
typedef __KvSet *KvSetRef;
typedef __KvProperList *KvProperListRef;
typedef __KvCustomValue *KvCustomValueRef;
typedef __KvRecord *KvRecordRef;
typedef __KvHandler *KvHandlerRef;
typedef __KvTypeInfo *KvTypeInfoRef;
typedef __KvError *KvErrorRef;
typedef __KvForeignValue *KvForeignValueRef;
typedef __KvStream *KvStreamRef;

// A UTF-16 code unit, a native single-byte character, a Unicode code point.
typedef char16_t KvUnichar;
typedef char KvNativeChar;
typedef uint32_t KvCodepoint;

enum KvValueTypeCode : uint32_t {
    kKvValueTypeCodeNull = 0,
    kKvValueTypeCodeBoolean = 1,
    kKvValueTypeCodeNumber = 2,
    kKvValueTypeCodeName = 3,
    kKvValueTypeCodeString = 4,
    kKvValueTypeCodeData = 5,
    kKvValueTypeCodeArray = 6,
    kKvValueTypeCodeList = 7,
    kKvValueTypeCodeSet = 8,
    kKvValueTypeCodeProperList = 9,
    kKvValueTypeCodeCustom = 10,
    kKvValueTypeCodeRecord = 11,
    kKvValueTypeCodeHandler = 12,
    kKvValueTypeCodeTypeInfo = 13,
    kKvValueTypeCodeError = 14,
    kKvValueTypeCodeForeignValue = 15,
};

// {offset, length} in code units, bytes or elements; clamped by every user.
struct KvIndexRange {
    uint32_t offset;
    uint32_t length;
};

// A non-owning view of constant elements.
template <typename T>
struct KvSpan {
    const T *data;
    uint64_t count;
};

typedef uint32_t KvCompareOption;
enum : uint32_t {
    kKvCompareExact = 0,
    kKvCompareNormalized = 1,
    kKvCompareCaseless = 2,
    kKvCompareCaselessNormalized = 3,
};

typedef uint32_t KvTextEncoding;
enum : uint32_t {
    kKvTextEncodingASCII = 0,
    kKvTextEncodingWindows1252 = 1,
    kKvTextEncodingMacRoman = 2,
    kKvTextEncodingISO8859_1 = 3,
    kKvTextEncodingUTF8 = 4,
    kKvTextEncodingUTF16LE = 5,
    kKvTextEncodingUTF16BE = 6,
    kKvTextEncodingUTF32LE = 7,
    kKvTextEncodingUTF32BE = 8,
    kKvTextEncodingUTF16 = 9,
    kKvTextEncodingUTF32 = 10,
};
