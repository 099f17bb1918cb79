/*
 * Maps a statement code to a new, unparsed node of the message family. Paired statements share a
 * class, and a constructor flag tells them apart: send passes true to KvSendStatement and call
 * passes false.
 */
#include <new>

#include "engine/script/statements/message_statements.h"
#include "engine/script/statements/statement_families.h"

KvStatementNode *KvMessageStatementCreate(uint32_t code) {
    switch (code) {
    case kKvStatementCodeSend:
        return new (std::nothrow) KvSendStatement(true);
    case kKvStatementCodeCall:
        return new (std::nothrow) KvSendStatement(false);
    case kKvStatementCodeDispatch:
        return new (std::nothrow) KvDispatchStatement();
    case kKvStatementCodeLog:
        return new (std::nothrow) KvLogStatement();
    case kKvStatementCodeDo:
        return new (std::nothrow) KvDoStatement(false);
    case kKvStatementCodeDebugDo:
        return new (std::nothrow) KvDoStatement(true);
    case kKvStatementCodeInclude:
        return new (std::nothrow) KvIncludeStatement(false);
    case kKvStatementCodeRequire:
        return new (std::nothrow) KvIncludeStatement(true);
    case kKvStatementCodeAssert:
        return new (std::nothrow) KvAssertStatement();
    case kKvStatementCodeQuit:
        return new (std::nothrow) KvQuitStatement();
    // A failed allocation gives null as well, because of std::nothrow, so null alone does not mean
    // the code is unknown.
    default:
        return nullptr;
    }
}
