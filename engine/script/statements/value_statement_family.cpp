#include <new>

#include "engine/script/core/message_box.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/statements/value_statements.h"

KvStatementNode *KvValueStatementCreate(uint32_t code) {
    // Any script that can change the message box makes a statement first.
    KvMessageBoxInstall();
    switch (code) {
    case kKvStatementCodeGet:
        return new (std::nothrow) KvGetStatement();
    case kKvStatementCodePut:
        return new (std::nothrow) KvPutStatement();
    case kKvStatementCodeSet:
        return new (std::nothrow) KvSetStatement();
    default:
        return nullptr;
    }
}
