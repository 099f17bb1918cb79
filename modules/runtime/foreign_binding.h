// A foreign handler's binding string read into its fields: which language
// the native side is in, and where and how to find it.
#pragma once

#include <cstdint>
#include <ffi.h>
#include <string>

#include "foundation/kv_bridge.h"

enum class KvScriptForeignLanguage : uint32_t {
    Unknown,
    C,
    Builtin,
    Objc,
    Java,
};

enum class KvScriptThreadAffinity : uint32_t {
    None,
    UI,
};

// Every accepted convention means the platform's default libffi ABI.
constexpr int32_t kKvScriptDefaultCallingConvention = FFI_DEFAULT_ABI;

struct KvScriptForeignBinding {
    KvScriptForeignLanguage language = KvScriptForeignLanguage::Unknown;
    KvScriptThreadAffinity affinity = KvScriptThreadAffinity::None;
    // c and objc: the empty library is the engine itself.
    std::string library;
    // c
    int32_t convention = kKvScriptDefaultCallingConvention;
    std::string function;
    // objc and java
    std::string className;
    // objc
    bool classMethod = false;
    std::string selector;
    // java: the method or field, its signatures ("(...)" and the return)
    KvJavaCallKind callKind = kKvJavaCallInstanceMethod;
    std::string member;
    std::string arguments;
    std::string returnType;
};

// Reads a UTF-8 binding string. A malformed one raises the generic error
// whose reason names the fault; a language outside c, objc and java parses
// (binding it fails).
bool KvScriptParseForeignBinding(const std::string &binding, KvScriptForeignBinding &r_binding);
