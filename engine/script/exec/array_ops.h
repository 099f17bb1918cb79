// The array operations of scripts: keys and extents, combine and split
// between arrays and text, the set operations on keys, array encoding as
// stack-file bytes, and the matrix functions. Keys compare under the
// context's case rule except in the matrix functions, which make their own
// "r,c" keys. A value that is not an array counts as the empty array unless
// an operation says otherwise. Failures go through the context: the codes
// named below, else the error status alone.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/kv_base.h"

class KvExecutionContext;

// Errors of these operations.
enum : uint16_t {
    kKvArraysErrorMatrixOperands = 305,
    kKvArraysErrorTransposeOperand = 601,
    kKvArraysErrorArrayEncodeVersion = 632,
    kKvArraysErrorDotProductOperands = 891,
};

// The keys, one per line, in iteration order.
void KvArraysEvalKeys(KvExecutionContext &context, KvArrayRef array, KvStringRef &r_string);
// "min,max" per dimension of the index keys, one line each; empty unless
// every key is an index key with the same number of components.
void KvArraysEvalExtents(KvExecutionContext &context, KvArrayRef array, KvStringRef &r_string);

// Combine: elements in exact key order joined by the element delimiter;
// with a key delimiter (may be null) each key written before its element.
void KvArraysExecCombineByDelimiters(KvExecutionContext &context, KvArrayRef array, KvStringRef elementDelimiter,
                                     KvStringRef keyDelimiter, KvStringRef &r_string);
void KvArraysExecCombineByRow(KvExecutionContext &context, KvArrayRef array, KvStringRef &r_string);
// Columns under the keys 1..n become rows; keys that are no positive
// integers fail, a gap in them gives empty text.
void KvArraysExecCombineByColumn(KvExecutionContext &context, KvArrayRef array, KvStringRef &r_string);
void KvArraysExecCombineAsSet(KvExecutionContext &context, KvArrayRef array, KvStringRef delimiter,
                              KvStringRef &r_string);

// Split: the key delimiter may be null.
void KvArraysExecSplitByDelimiters(KvExecutionContext &context, KvStringRef string, KvStringRef elementDelimiter,
                                   KvStringRef keyDelimiter, KvArrayRef &r_array);
void KvArraysExecSplitByColumn(KvExecutionContext &context, KvStringRef string, KvArrayRef &r_array);
void KvArraysExecSplitAsSet(KvExecutionContext &context, KvStringRef string, KvStringRef delimiter,
                            KvArrayRef &r_array);

// Set operations on any two values (an array here is any array value,
// empty ones included); a new reference.
void KvArraysExecUnion(KvExecutionContext &context, KvValueRef left, KvValueRef right, KvValueRef &r_result);
void KvArraysExecUnionRecursively(KvExecutionContext &context, KvValueRef left, KvValueRef right,
                                  KvValueRef &r_result);
void KvArraysExecIntersect(KvExecutionContext &context, KvValueRef left, KvValueRef right, KvValueRef &r_result);
void KvArraysExecIntersectRecursively(KvExecutionContext &context, KvValueRef left, KvValueRef right,
                                      KvValueRef &r_result);
void KvArraysExecDifference(KvExecutionContext &context, KvValueRef left, KvValueRef right, KvValueRef &r_result);
void KvArraysExecSymmetricDifference(KvExecutionContext &context, KvValueRef left, KvValueRef right,
                                     KvValueRef &r_result);

// A copy of the array keeping the entries whose key (keys) or element the
// test accepts, or with "without" those it rejects. The test is a filter
// matcher's entry question.
typedef std::function<bool(KvExecutionContext &context, KvNameRef key, bool isKey)> KvArraysEntryTest;
void KvArraysFilter(KvExecutionContext &context, KvArrayRef array, bool keys, bool without,
                    const KvArraysEntryTest &test, KvArrayRef &r_result);

// Matrices: dense two-dimensional index arrays of numbers.
void KvArraysEvalMatrixMultiply(KvExecutionContext &context, KvArrayRef left, KvArrayRef right,
                                KvArrayRef &r_result);
void KvArraysEvalTranspose(KvExecutionContext &context, KvArrayRef array, KvArrayRef &r_result);
void KvArraysEvalVectorDotProduct(KvExecutionContext &context, KvArrayRef left, KvArrayRef right,
                                  double &r_result);

// Stack-file bytes of an array: without a version, or one above 6999, the
// byte 6 and a typed value; from 2400 to 6999 the byte 5 and an object
// stream block. The version text is read as "major.minor[.patch]" (632 when
// refused); null means none.
void KvArraysEvalArrayEncode(KvExecutionContext &context, KvArrayRef array, KvStringRef version,
                             KvDataRef &r_data);
// The value such bytes hold (a typed value keeps its type); data that does
// not read fails with the error status.
void KvArraysEvalArrayDecode(KvExecutionContext &context, KvDataRef data, KvValueRef &r_value);
// The function's form, which gives arrays: a typed value of another kind
// counts as the empty array, as any value that is no array does.
void KvArraysEvalArrayDecodeAsArray(KvExecutionContext &context, KvDataRef data, KvArrayRef &r_array);
// The decoding alone, for readers without a context: only bounded reads.
bool KvArraysDecodeBytes(const uint8_t *bytes, uint32_t length, KvValueRef &r_value);
