// The functions that convert between representations: binary packing,
// number bases, text encodings and normal forms, code point properties,
// the legacy Unicode conversions, message digests and UUIDs. Each node
// evaluates its arguments in a fixed order, each with its own execution
// error, and calls one operation.
#pragma once

#include <cstdint>

// Function codes of the family.
enum : uint32_t {
    kKvFunctionCodeBaseConvert = 12,
    kKvFunctionCodeBinaryDecode = 16,
    kKvFunctionCodeBinaryEncode = 17,
    kKvFunctionCodeTextDecode = 234,
    kKvFunctionCodeTextEncode = 235,
    kKvFunctionCodeUniDecode = 247,
    kKvFunctionCodeUniEncode = 248,
    kKvFunctionCodeArrayEncode = 263,
    kKvFunctionCodeMessageDigest = 267,
    kKvFunctionCodeUuid = 270,
    kKvFunctionCodeNormalizeText = 273,
    kKvFunctionCodeCodepointProperty = 274,
};

// Parse errors of the family.
enum : uint16_t {
    kKvParseErrorBaseConvert = 27,
    kKvParseErrorBinaryDecode = 28,
    kKvParseErrorBinaryEncode = 29,
    kKvParseErrorUniCode = 432,
    kKvParseErrorArrayEncode = 477,
    kKvParseErrorUuid = 524,
    kKvParseErrorTextDecode = 542,
    kKvParseErrorTextEncode = 543,
    kKvParseErrorNormalizeText = 544,
    kKvParseErrorCodepointProperty = 545,
    kKvParseErrorMessageDigest = 578,
};
