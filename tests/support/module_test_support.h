// What the module-runtime tests read back: the pending error's message, a
// value's description, and a handler of an instance called with arguments
// the call takes over.
#pragma once

#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"

// The pending error's message, caught; "(none)" without one.
inline std::string PendingErrorMessage() {
    KvAutoError error;
    if (!KvErrorCatch(error.OutRef()))
        return "(none)";
    return KvStringToStdUtf8(KvErrorGetMessage(error));
}

inline std::string ValueDescription(KvValueRef value) {
    KvAutoString text;
    if (!KvValueCopyDescription(value, text.OutRef()))
        return "(no description)";
    return KvStringToStdUtf8(text);
}

// The handler's result described, or "error: " and the message; the
// arguments are released.
inline std::string CallInstanceHandler(KvScriptInstanceRef instance, const char *name,
                                       std::vector<KvValueRef> arguments = {}) {
    KvValueRef result = nullptr;
    bool called = KvScriptCallHandlerOfInstance(instance, KvNAME(name), arguments.data(), uint32_t(arguments.size()),
                                                result);
    for (KvValueRef argument : arguments)
        KvValueRelease(argument);
    if (!called)
        return "error: " + PendingErrorMessage();
    std::string text = ValueDescription(result);
    KvValueRelease(result);
    return text;
}
