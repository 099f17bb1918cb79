// The filter operations: the lines or items of a text, or the keys or
// elements of an array, kept (or with exclude dropped) by a wildcard
// pattern, a regular expression or a "where" condition. A pattern that does
// not compile throws 301; the output is a new reference.
#pragma once

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvExpressionNode;

void KvStringsExecFilterWildcard(KvExecutionContext &context, KvStringRef text, KvStringRef pattern, bool exclude,
                                 bool lines, KvStringRef &r_result);
void KvStringsExecFilterRegex(KvExecutionContext &context, KvStringRef text, KvStringRef pattern, bool exclude,
                              bool lines, KvStringRef &r_result);
void KvStringsExecFilterWhere(KvExecutionContext &context, KvStringRef text, KvExpressionNode *condition,
                              bool exclude, bool lines, KvStringRef &r_result);

void KvArraysExecFilterWildcard(KvExecutionContext &context, KvArrayRef array, KvStringRef pattern, bool exclude,
                                bool keys, KvArrayRef &r_result);
void KvArraysExecFilterRegex(KvExecutionContext &context, KvArrayRef array, KvStringRef pattern, bool exclude,
                             bool keys, KvArrayRef &r_result);
void KvArraysExecFilterWhere(KvExecutionContext &context, KvArrayRef array, KvExpressionNode *condition,
                             bool exclude, bool keys, KvArrayRef &r_result);
