// The vocabulary of the script language: 34 keyword tables of rows {name,
// kind, code}, the built-in constants, and the factories that turn a
// statement, function or operator code into a syntax node.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExpressionNode;
class KvStatementNode;

struct KvKeywordRow {
    const char *name; // lower-case native text
    uint32_t kind;
    uint32_t code;
};

struct KvKeywordTable {
    const KvKeywordRow *rows;
    uint16_t count;
};

constexpr uint32_t kKvKeywordTableCount = 34;

// Table numbers used by name.
enum : uint32_t {
    kKvKeywordTableStatements = 3,
    kKvKeywordTableFactors = 8,
    kKvKeywordTableHandlers = 12,
};

// Row kinds of the statement, factor and handler tables.
enum : uint32_t {
    kKvKeywordKindNone = 0,
    kKvKeywordKindHandler = 3,
    kKvKeywordKindStatement = 4,
    kKvKeywordKindCase = 5,
    kKvKeywordKindCatch = 6,
    kKvKeywordKindDefault = 7,
    kKvKeywordKindThen = 8,
    kKvKeywordKindElse = 9,
    kKvKeywordKindEnd = 10,
    kKvKeywordKindThe = 12,
    kKvKeywordKindChunk = 13,
    kKvKeywordKindFinally = 14,
    kKvKeywordKindFunction = 15,
    kKvKeywordKindPrefixOperator = 17,
    kKvKeywordKindBinaryOperator = 18,
    kKvKeywordKindPlusMinus = 19,
    kKvKeywordKindLeftParen = 20,
    kKvKeywordKindRightParen = 21,
    kKvKeywordKindProperty = 22,
    kKvKeywordKindPreposition = 23,
    kKvKeywordKindOf = 24,
    kKvKeywordKindIn = 25,
    kKvKeywordKindTo = 26,
    kKvKeywordKindFrom = 27,
    kKvKeywordKindPluralChunk = 28,
    kKvKeywordKindDeclaration = 29,
};

// Table 0..33; a table the language has no rows for is empty.
const KvKeywordTable &KvKeywordTableGet(uint32_t table);

// Caseless binary search of native text in a table (the whole name).
const KvKeywordRow *KvKeywordTableFind(uint32_t table, const KvNativeChar *chars, uint32_t length);

// Built-in constants: kinds of their values.
enum KvScriptConstantKind : uint32_t {
    kKvScriptConstantReal = 0,
    kKvScriptConstantInteger = 1,
    kKvScriptConstantString = 2,
    kKvScriptConstantNul = 3,
    kKvScriptConstantEmpty = 4,
    kKvScriptConstantTrue = 5,
    kKvScriptConstantFalse = 6,
    kKvScriptConstantInfinity = 7,
};

struct KvScriptConstant {
    const char *name; // lower case
    KvScriptConstantKind kind;
    double number;      // kinds 0 and 1
    const char *string; // kind 2
};

uint32_t KvScriptConstantTableCount(void);
const KvScriptConstant &KvScriptConstantTableGet(uint32_t index);
// Caseless binary search of native text; false when absent.
bool KvScriptConstantTableFind(const KvNativeChar *chars, uint32_t length, uint32_t &r_index);
// The interned value of a constant (numbers as number values, strings as
// names, true, false and empty as the shared constants); borrowed.
KvValueRef KvScriptConstantGetValue(uint32_t index);

// Made on first use, released at shut-down.
void KvScriptConstantsFinalize(void);

// New nodes for codes. A statement code without a class of its own makes a
// plain statement node; function and operator codes without one give null.
KvStatementNode *KvStatementFactoryCreate(uint32_t code);
KvExpressionNode *KvFunctionFactoryCreate(uint32_t code);
KvExpressionNode *KvOperatorFactoryCreate(uint32_t code);

