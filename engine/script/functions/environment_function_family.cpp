/*
 * Turns a function code into a newly allocated node for that function. Related functions share a
 * node type and are told apart by the code or flag given to the constructor. An unknown code and a
 * failed allocation both answer null, so the caller cannot distinguish them.
 */
#include <new>

#include "engine/script/functions/environment_functions.h"
#include "engine/script/statements/statement_families.h"

KvExpressionNode *KvEnvironmentFunctionCreate(uint32_t code) {
    switch (code) {
    case kKvFunctionCodeValue:
        return new (std::nothrow) KvValueFunction();
    case kKvFunctionCodeKeys:
        return new (std::nothrow) KvKeysFunction();
    case kKvFunctionCodeCommandArguments:
    case kKvFunctionCodeCommandName:
    case kKvFunctionCodeFrontScripts:
    case kKvFunctionCodeBackScripts:
        return new (std::nothrow) KvEngineListFunction(code);
    case kKvFunctionCodeFiles:
        // The flag is the only difference between the two: true lists files, false folders.
        return new (std::nothrow) KvFilesFunction(true);
    case kKvFunctionCodeFolders:
        return new (std::nothrow) KvFilesFunction(false);
    case kKvFunctionCodeGetResource:
    case kKvFunctionCodeGetResources:
    case kKvFunctionCodeSetResource:
    case kKvFunctionCodeCopyResource:
    case kKvFunctionCodeDeleteResource:
    case kKvFunctionCodeQueryRegistry:
    case kKvFunctionCodeSetRegistry:
    case kKvFunctionCodeMciSendString:
    case kKvFunctionCodeHostNameToAddress:
    case kKvFunctionCodeHttpProxyForUrl:
        return new (std::nothrow) KvServiceFunction(code);
    default:
        return nullptr;
    }
}
