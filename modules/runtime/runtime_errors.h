// The module runtime's errors in one table: the sixteen named error types
// (made by KvScriptInitialize, domain "runtime") and the texts of the generic
// errors the reader, linker and binder raise.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

// The named error types, in the order they are made.
enum class KvScriptNamedError : uint32_t {
    VariableUsedBeforeAssigned,
    ReturnValueType,
    VariableValueType,
    ArgumentValueType,
    NotABooleanValue,
    NotAStringValue,
    WrongNumberOfArguments,
    ForeignHandlerBinding,
    PolymorphicHandlerBinding,
    NoMatchingHandler,
    CannotSetReadOnlyProperty,
    PropertyUsedBeforeAssigned,
    PropertyValueType,
    NotAHandlerValue,
    HandlerNotFound,
    PropertyNotFound,
};
constexpr uint32_t kKvScriptNamedErrorCount = 16;

// Generic errors: a fixed reason, or a message template over info keys.
enum class KvScriptGenericError : uint32_t {
    NotAModule,
    FormatNotSupported,
    ErrorReadingModule,
    AlreadyLoaded,
    CyclicDependency,
    UnknownLanguage,
    UnknownCallingConvention,
    NoFunctionInBinding,
    UnknownThreadAffinity,
    UnableToLoadForeignLibrary,
    ObjcBindingNotSupported,
    UnexpectedLibffiFailure,
    OutOfFrameForeignCall,
    PropagatedWithoutError,
    DependencyNotFound,
    DependsOnWidget,
    ImportNotFound,
    ImportKindMismatch,
    UnresolvedForeignType,
    UnresolvedForeignTypeConstructor,
    MalformedBytecode,
    WriteOnlyProperty,
    UnusableAccessor,
    InstanceGone,
};

struct KvScriptErrorRow {
    const char *typeName; // null for a generic error
    const char *text;     // message template, or the reason
    bool isTemplate;      // generic only: a template filled from info keys
};

const KvScriptErrorRow &KvScriptNamedErrorRow(KvScriptNamedError error);
const KvScriptErrorRow &KvScriptGenericErrorRow(KvScriptGenericError error);

// The named type (valid between start and stop of the runtime).
KvTypeInfoRef KvScriptNamedErrorType(KvScriptNamedError error);

// Raises the error with the info pairs (key, value, ..., null); false.
bool KvScriptThrowNamedError(KvScriptNamedError error, ...);
// A fixed reason, or a template filled from the pairs; false.
bool KvScriptThrowGenericError(KvScriptGenericError error, ...);

// Start step 3 and its undoing.
bool KvScriptNamedErrorTypesCreate();
void KvScriptNamedErrorTypesRelease();
