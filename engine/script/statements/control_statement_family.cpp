/*
 * Turns the numeric code of a control statement into a new, still unparsed node of the class that
 * handles it. A single switch links the private codes to the constructors, so a new statement
 * needs both a code and a case. The caller receives a raw pointer and takes over the node.
 */
#include <new>

#include "engine/script/statements/control_structures.h"
#include "engine/script/statements/declaration_statements.h"
#include "engine/script/statements/handler_call_statement.h"
#include "engine/script/statements/statement_families.h"

namespace {

// Statement codes of the control family.
enum : uint32_t {
    kCodeHandlerCall = 0,
    kCodeBreak = 7,
    kCodeConstant = 17,
    kCodeExit = 39,
    kCodeGlobal = 46,
    kCodeIf = 52,
    kCodeLocal = 61,
    kCodeNext = 70,
    kCodePass = 74,
    kCodeRepeat = 94,
    kCodeReturn = 101,
    kCodeHandlerKeyword = 106,
    kCodeSwitch = 120,
    kCodeThrow = 121,
    kCodeTry = 124,
};

} // namespace

KvStatementNode *KvControlStatementCreate(uint32_t code) {
    switch (code) {
    case kCodeHandlerCall:
        return new (std::nothrow) KvHandlerCallStatement();
    case kCodeBreak:
        return new (std::nothrow) KvBreakStatement();
    // Constant and local share one class. The flag makes parse demand an initial value and store
    // the name through addConstant.
    case kCodeConstant:
        return new (std::nothrow) KvLocalStatement(true);
    case kCodeExit:
        return new (std::nothrow) KvExitStatement();
    case kCodeGlobal:
        return new (std::nothrow) KvGlobalStatement();
    case kCodeIf:
        return new (std::nothrow) KvIfStatement();
    case kCodeLocal:
        return new (std::nothrow) KvLocalStatement(false);
    case kCodeNext:
        return new (std::nothrow) KvNextRepeatStatement();
    case kCodePass:
        return new (std::nothrow) KvPassStatement();
    case kCodeRepeat:
        return new (std::nothrow) KvRepeat();
    case kCodeReturn:
        return new (std::nothrow) KvReturnStatement();
    case kCodeHandlerKeyword:
        return new (std::nothrow) KvHandlerKeywordStatement();
    case kCodeSwitch:
        return new (std::nothrow) KvSwitchStatement();
    case kCodeThrow:
        return new (std::nothrow) KvThrowStatement();
    case kCodeTry:
        return new (std::nothrow) KvTryStatement();
    default:
        // A code outside the family gives null, and so does a failed nothrow allocation, so the
        // result alone does not tell the two apart.
        return nullptr;
    }
}
