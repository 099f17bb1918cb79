// Statement, function and operator codes to node classes. A class registers
// by filling its code's slot; empty slots are codes whose class is not part
// of the engine yet.
#include <new>

#include "engine/script/keyword_tables.h"
#include "engine/script/operators.h"
#include "engine/script/syntax_nodes.h"

namespace {

typedef KvStatementNode *(*StatementConstructor)();
typedef KvExpressionNode *(*ExpressionConstructor)();

// Table sizes: valid codes run from 0 to one below the limit, and the factories check that before
// indexing.
constexpr uint32_t kStatementCodeLimit = 137;
constexpr uint32_t kFunctionCodeLimit = 281;
constexpr uint32_t kOperatorCodeLimit = 30;

// Every slot of these two tables is null, so a statement code gets the plain KvStatementNode and a
// function code gets null.
const StatementConstructor kStatementConstructors[kStatementCodeLimit] = {};
const ExpressionConstructor kFunctionConstructors[kFunctionCodeLimit] = {};
// Gives each class a plain function for its table slot; when memory runs out the result is null,
// not an exception.
template <typename T>
KvExpressionNode *Make() {
    return new (std::nothrow) T();
}

// The position is the operator code: 1 makes KvGroupingOperator, 29 makes KvEndsWithOperator.
// Inserting or moving an entry shifts the codes of the entries after it.
const ExpressionConstructor kOperatorConstructors[kOperatorCodeLimit] = {
    nullptr,
    Make<KvGroupingOperator>,
    Make<KvNotOperator>,
    Make<KvBitNotOperator>,
    Make<KvPowerOperator>,
    Make<KvThereOperator>,
    Make<KvTimesOperator>,
    Make<KvOverOperator>,
    Make<KvDivOperator>,
    Make<KvModOperator>,
    Make<KvPlusOperator>,
    Make<KvMinusOperator>,
    Make<KvConcatOperator>,
    Make<KvConcatSpaceOperator>,
    Make<KvLessThanOperator>,
    Make<KvLessThanEqualOperator>,
    Make<KvGreaterThanEqualOperator>,
    Make<KvGreaterThanOperator>,
    Make<KvContainsOperator>,
    Make<KvNotEqualOperator>,
    Make<KvEqualOperator>,
    Make<KvIsOperator>,
    Make<KvBitAndOperator>,
    Make<KvBitXorOperator>,
    Make<KvBitOrOperator>,
    Make<KvAndOperator>,
    Make<KvOrOperator>,
    Make<KvWrapOperator>,
    Make<KvBeginsWithOperator>,
    Make<KvEndsWithOperator>,
};

} // namespace

// An unknown code still gives a base node, so null here means memory ran out.
KvStatementNode *KvStatementFactoryCreate(uint32_t code) {
    if (code < kStatementCodeLimit && kStatementConstructors[code] != nullptr)
        return kStatementConstructors[code]();
    return new (std::nothrow) KvStatementNode();
}

// Null also stands for a code out of range or without a class, so callers must check the result.
KvExpressionNode *KvFunctionFactoryCreate(uint32_t code) {
    if (code < kFunctionCodeLimit && kFunctionConstructors[code] != nullptr)
        return kFunctionConstructors[code]();
    return nullptr;
}

KvExpressionNode *KvOperatorFactoryCreate(uint32_t code) {
    if (code < kOperatorCodeLimit && kOperatorConstructors[code] != nullptr)
        return kOperatorConstructors[code]();
    return nullptr;
}
