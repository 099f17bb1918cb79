// Statement, function and operator codes to node classes. A class registers
// by filling its code's slot; empty slots are codes whose class is not part
// of the engine yet.
#include <new>

#include "engine/script/core/keyword_tables.h"
#include "engine/script/functions/operators.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/core/syntax_nodes.h"

namespace {

typedef KvStatementNode *(*StatementFamily)(uint32_t code);
typedef KvExpressionNode *(*FunctionFamily)(uint32_t code);
typedef KvExpressionNode *(*ExpressionConstructor)();

// Operator codes run from 0 to 29; a new operator needs both a higher limit and a constructor at
// the matching place in the table.
constexpr uint32_t kOperatorCodeLimit = 30;

// Asked from top to bottom until one returns a node, so if two families claimed the same code the
// earlier would win.
const StatementFamily kStatementFamilies[] = {
    KvControlStatementCreate,
    KvValueStatementCreate,
    KvMessageStatementCreate,
    KvContainerStatementCreate,
    KvEnvironmentStatementCreate,
    KvStreamStatementCreate,
    KvNavigationStatementCreate,
    KvObjectStatementCreate,
    KvDebuggingStatementCreate,
    KvImportExportStatementCreate,
    KvDialogStatementCreate,
    KvNetworkStatementCreate,
};
const FunctionFamily kFunctionFamilies[] = {
    KvChunkFunctionCreate,
    KvPropertyFunctionCreate,
    KvBuiltInFunctionCreate,
    KvEnvironmentFunctionCreate,
    KvEncodingFunctionCreate,
    KvTextFunctionCreate,
    KvInterfaceFunctionCreate,
    KvFontFunctionCreate,
};

// Gives each operator class a plain function whose address fits the table; null when memory runs
// out.
template <typename T>
KvExpressionNode *Make() {
    return new (std::nothrow) T();
}

// The position is the operator code, so the order must not change: entry 10 makes plus and entry
// 29 makes ends-with. Entry 0 has no operator.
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

KvStatementNode *KvStatementFactoryCreate(uint32_t code) {
    for (StatementFamily family : kStatementFamilies)
        if (KvStatementNode *node = family(code))
            return node;
    // A code no family claims still gets a plain base node, so null from here means that memory
    // ran out.
    return new (std::nothrow) KvStatementNode();
}

KvExpressionNode *KvFunctionFactoryCreate(uint32_t code) {
    for (FunctionFamily family : kFunctionFamilies)
        if (KvExpressionNode *node = family(code))
            return node;
    return nullptr;
}

KvExpressionNode *KvOperatorFactoryCreate(uint32_t code) {
    // The range test comes before the table is read: code 30 is past the end and gives null, as
    // does code 0 through its empty slot.
    if (code < kOperatorCodeLimit && kOperatorConstructors[code] != nullptr)
        return kOperatorConstructors[code]();
    return nullptr;
}
