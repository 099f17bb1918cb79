/*
 * Turns a statement code into a new, still unparsed node of the matching class, which the caller
 * then owns. Two codes share KvStartStatement and differ only in the constructor flag. Adding a
 * statement to the family needs a case here as well as its code.
 */
#include <new>

#include "engine/script/statements/environment_statements.h"
#include "engine/script/statements/statement_families.h"

KvStatementNode *KvEnvironmentStatementCreate(uint32_t code) {
    switch (code) {
    case kKvStatementCodeChoose:
        return new (std::nothrow) KvChooseStatement();
    case kKvStatementCodeReset:
        return new (std::nothrow) KvResetStatement();
    case kKvStatementCodeWait:
        return new (std::nothrow) KvWaitStatement();
    case kKvStatementCodeDoMenu:
        return new (std::nothrow) KvDoMenuStatement();
    case kKvStatementCodeEdit:
        return new (std::nothrow) KvEditStatement();
    case kKvStatementCodeResolve:
        return new (std::nothrow) KvResolveStatement();
    case kKvStatementCodeInsert:
        return new (std::nothrow) KvInsertScriptStatement();
    case kKvStatementCodeRemove:
        return new (std::nothrow) KvRemoveStatement();
    case kKvStatementCodeStart:
        return new (std::nothrow) KvStartStatement(false);
    case kKvStatementCodeLibrary:
        return new (std::nothrow) KvStartStatement(true);
    case kKvStatementCodeStop:
        return new (std::nothrow) KvStopStatement();
    case kKvStatementCodeInternal:
        return new (std::nothrow) KvInternalStatement();
    // Null is also what a failed nothrow allocation gives, so the caller cannot tell an unknown
    // code from lack of memory.
    default:
        return nullptr;
    }
}
