/*
 * Recognises the arithmetic rows that the interpreter can work out itself. The module is checked
 * first, then the definition's name is looked up in a fixed table that gives the operation.
 * PlanIntegerOperation in the interpreter asks for this while it plans a call, so the string
 * comparisons are not repeated each time the planned call runs.
 */
#include "modules/runtime/integer_operations.h"

#include <string>

#include "modules/runtime/builtin_registry.h"
#include "modules/runtime/module_definitions.h"

namespace {

struct IntegerRow {
    const char *name;
    KvScriptIntegerOperation operation;
};

// A row left out of this table yields None, and its calls keep the plan they had.
constexpr IntegerRow kIntegerRows[] = {
    {"KvArithmeticEvalIntegerPlusInteger", KvScriptIntegerOperation::Plus},
    {"KvArithmeticEvalIntegerMinusInteger", KvScriptIntegerOperation::Minus},
    {"KvArithmeticEvalIntegerTimesInteger", KvScriptIntegerOperation::Times},
    {"KvArithmeticEvalIntegerOverInteger", KvScriptIntegerOperation::Over},
    {"KvArithmeticEvalIntegerModInteger", KvScriptIntegerOperation::Mod},
    {"KvArithmeticEvalIntegerIsGreaterThanInteger", KvScriptIntegerOperation::IsGreaterThan},
    {"KvArithmeticEvalIntegerIsGreaterThanOrEqualToInteger", KvScriptIntegerOperation::IsGreaterThanOrEqualTo},
    {"KvArithmeticEvalIntegerIsLessThanInteger", KvScriptIntegerOperation::IsLessThan},
    {"KvArithmeticEvalIntegerIsLessThanOrEqualToInteger", KvScriptIntegerOperation::IsLessThanOrEqualTo},
    {"KvArithmeticEvalEqualToInteger", KvScriptIntegerOperation::EqualTo},
    {"KvArithmeticEvalNotEqualToInteger", KvScriptIntegerOperation::NotEqualTo},
};

constexpr const char *kArithmeticModuleName = "com.ombrelix.arithmetic";

} // namespace

KvScriptIntegerOperation KvScriptIntegerOperationOf(const KvScriptModule *module,
                                                    const KvScriptForeignHandlerDefinition *definition) {
    // Both tests are needed: the name picks the arithmetic module among the builtin ones, and the
    // builtin test rejects another module that carries the name.
    if (KvScriptUtf8Of(module->stored.name) != kArithmeticModuleName || !KvScriptIsBuiltinModule(module))
        return KvScriptIntegerOperation::None;
    std::string name = KvScriptUtf8Of(
        KvScriptNameOfDefinition(module->stored, reinterpret_cast<const KvScriptDefinition *>(definition)));
    for (const IntegerRow &row : kIntegerRows)
        if (name == row.name)
            return row.operation;
    return KvScriptIntegerOperation::None;
}
