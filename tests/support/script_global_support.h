// Reading script globals from a suite: a global's text as UTF-8.
#pragma once

#include <string>

#include "engine/script/core/script_variables.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

// The global's text; "<none>" when it does not exist, empty when its value
// is no text.
inline std::string ScriptGlobalText(const char *name) {
    KvScriptVariable *variable = KvScriptVariableFindGlobalByCString(name);
    if (variable == nullptr)
        return "<none>";
    KvValueRef value = variable->getValueRef();
    if (value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeName)
        value = KvNameGetString(static_cast<KvNameRef>(value));
    if (value == nullptr || KvValueGetTypeCode(value) != kKvValueTypeCodeString)
        return "";
    char *bytes = nullptr;
    if (!KvStringConvertToUTF8String(static_cast<KvStringRef>(value), bytes))
        return "<not converted>";
    std::string text(bytes);
    KvMemoryDeallocate(bytes);
    return text;
}
