// What the module-runtime tests read back: the pending error's message, a
// value's description, and a handler of an instance called with arguments
// the call takes over; and module texts read as the runtime reads files.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "tools/module/module_text.h"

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

// The module text assembled and read as a module file: r_modules holds its
// modules in order (released with KvScriptReleaseModuleArray).
inline ::testing::AssertionResult ReadModuleText(const std::string &text, const char *file,
                                                 KvScriptModuleRef *&r_modules, uint32_t &r_count) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!KvModuleAssemble(text, file, bytes, error))
        return ::testing::AssertionFailure() << "assembling " << file << ": " << error;
    KvAutoData data;
    if (!KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()))
        return ::testing::AssertionFailure() << "no memory for " << file;
    if (!KvScriptCreateModulesFromData(data, r_modules, r_count))
        return ::testing::AssertionFailure() << "reading " << file << ": " << PendingErrorMessage();
    return ::testing::AssertionSuccess();
}
