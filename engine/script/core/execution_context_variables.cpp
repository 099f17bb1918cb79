// The context operations that need the running handler: "it" and the
// lookup of a variable by name.
#include "engine/script/core/execution_context.h"

#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_string.h"

KvVariableReferenceNode *KvExecutionContext::itReferenceNode() {
    return handler != nullptr ? handler->getItReference() : nullptr;
}

// Free text has no handler and so no "it"; writes to it go nowhere.
void KvExecutionContext::clearIt() {
    KvVariableReferenceNode *it = itReferenceNode();
    if (it != nullptr)
        it->set(*this, kKvEmptyString, 0);
}

void KvExecutionContext::storeInIt(KvValueRef value) {
    KvVariableReferenceNode *it = itReferenceNode();
    if (it != nullptr)
        it->set(*this, value, 0);
}

void KvExecutionContext::storeTaggedValueInIt(const KvTaggedValue &value) {
    KvVariableReferenceNode *it = itReferenceNode();
    if (it != nullptr)
        it->setTaggedValue(*this, value, 0);
}

KvScriptVariable *KvExecutionContext::findVariable(KvNameRef name) {
    KvVariableReferenceNode *node = nullptr;
    bool found = handler != nullptr      ? handler->findVariable(name, node)
                 : handlerList != nullptr ? handlerList->findVariable(name, false, node)
                                          : false;
    if (!found)
        return KvScriptVariableFindGlobal(name);
    KvScriptVariable *variable = node->resolveVariable(*this, nullptr);
    delete node;
    return variable;
}
