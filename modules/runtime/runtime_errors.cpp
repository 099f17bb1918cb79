// The runtime's error texts, each typed once.
#include "modules/runtime/runtime_errors.h"

#include <cstdarg>

#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"

namespace {

// "before begin used" is the template as modules and their tests know it.
const KvScriptErrorRow kNamedRows[kKvScriptNamedErrorCount] = {
    {"ombrelix.lang.VariableUsedBeforeAssignedError",
     "Variables must be assigned before being used - variable %{variable} in %{module}.%{handler}", true},
    {"ombrelix.lang.ReturnValueTypeError",
     "Value is not of correct type for return - expected type %{type} when returning from %{module}.%{handler}",
     true},
    {"ombrelix.lang.VariableValueTypeError",
     "Value is not of correct type for assignment to variable - expected type %{type} for assigning to variable "
     "%{variable} in %{module}.%{handler}",
     true},
    {"ombrelix.lang.ArgumentValueTypeError",
     "Value is not of correct type for passing as argument - expected type %{type} for passing to parameter "
     "%{parameter} of %{module}.%{handler}",
     true},
    {"ombrelix.lang.NotABooleanValueError", "Value is not a boolean", true},
    {"ombrelix.lang.NotAStringValueError", "Value is not a string", true},
    {"ombrelix.lang.WrongNumberOfArgumentsError", "Wrong number of arguments passed to handler %{module}.%{handler}",
     true},
    {"ombrelix.lang.ForeignHandlerBindingError", "Unable to bind foreign handler %{module}.%{handler}", true},
    {"ombrelix.lang.PolymorphicHandlerBindingError", "Unable to bind appropriate handler", true},
    {"ombrelix.lang.NoMatchingHandlerError",
     "No matching handler for arguments with types (%{types}) - possible handlers (%{handlers})", true},
    {"ombrelix.lang.CannotSetReadOnlyPropertyError", "Cannot set read-only property %{module}.%{property}", true},
    {"ombrelix.lang.PropertyUsedBeforeAssignedError",
     "Properties must be set before begin used - property %{module}.%{property}", true},
    {"ombrelix.lang.PropertyValueTypeError",
     "Value is not of correct type for setting property - expected type %{type} for setting property "
     "%{module}.%{property}",
     true},
    {"ombrelix.lang.NotAHandlerValueError", "Value is not a handler", true},
    {"ombrelix.lang.HandlerNotFoundError", "No handler %{handler} in module %{module}", true},
    {"ombrelix.lang.PropertyNotFoundError", "No property %{property} in module %{module}", true},
};

// The rows stand in the order of KvScriptGenericError because the enum value is the index:
// ImportNotFound is 16 and must find the seventeenth row, the one ending in "not found" after
// %{definition}. A new error therefore needs its row and its enumerator at the same position. The
// last field decides how the row is raised: true means the %{...} keys are filled from the
// caller's info pairs, false means the text is thrown as it is.
const KvScriptErrorRow kGenericRows[] = {
    {nullptr, "not a module", false},
    {nullptr, "module format not supported", false},
    {nullptr, "error reading module", false},
    {nullptr, "module already loaded", false},
    {nullptr, "cyclic module dependency", false},
    {nullptr, "unknown language", false},
    {nullptr, "unknown calling convention", false},
    {nullptr, "no function specified in binding string", false},
    {nullptr, "unknown thread affinity specified in binding string", false},
    {nullptr, "unable to load foreign library", false},
    {nullptr, "objc binding not supported on this platform", false},
    {nullptr, "unexpected libffi failure", false},
    {nullptr, "out-of-frame indirect foreign handler calls not yet supported", false},
    {nullptr, "error propagated without error object", false},
    {nullptr, "%{name} not usable - dependent module not found %{dependency}", true},
    {nullptr, "%{name} not usable - depends on widget module %{dependency}", true},
    {nullptr, "%{name} not usable - %{dependency}.%{definition} not found", true},
    {nullptr, "%{name} not usable - %{dependency}.%{definition} expected to be %{expected}, but is %{actual}", true},
    {nullptr, "%{name} not usable - unable to resolve foreign type '%{type}'", true},
    {nullptr, "%{name} not usable - unable to resolve foreign type constructor '%{type}'", true},
    {nullptr, "%{name} is not valid - malformed bytecode", true},
    // A property stored without a getter, or whose getter or setter is
    // neither a variable nor a handler taking the value.
    {nullptr, "Cannot get write-only property %{module}.%{property}", true},
    {nullptr, "Property %{module}.%{property} has no usable getter or setter", true},
    // A handler value invoked after its module instance died.
    {nullptr, "the module instance of the handler no longer exists", false},
};

// Indexed like kNamedRows. A slot is null before its type has been created and again after the
// release, and while it is filled it holds one reference that the release gives back.
KvTypeInfoRef s_namedTypes[kKvScriptNamedErrorCount] = {};

// The answer is false on both paths, so a throwing function can return it directly as its own
// failure. When creation failed there is no error object to throw or release, and both steps are
// skipped.
bool ThrowCreated(bool created, KvErrorRef error) {
    if (!created)
        return false;
    KvErrorThrow(error);
    // The reference obtained from creation belongs to this file, so it is dropped once the error
    // has been thrown.
    KvValueRelease(error);
    return false;
}

} // namespace

// The index is not range checked here, so the argument must be one of the enumerators and not a
// cast number.
const KvScriptErrorRow &KvScriptNamedErrorRow(KvScriptNamedError error) {
    return kNamedRows[uint32_t(error)];
}

const KvScriptErrorRow &KvScriptGenericErrorRow(KvScriptGenericError error) {
    return kGenericRows[uint32_t(error)];
}

// Gives null outside the span between creation and release, since the slots are null then. The
// reference stays with the table, and the caller gets none of its own.
KvTypeInfoRef KvScriptNamedErrorType(KvScriptNamedError error) {
    return s_namedTypes[uint32_t(error)];
}

// No text is passed on here: the template was given to the named type when it was made, and
// creation is handed only the type and the pairs. The types must therefore exist before the first
// throw.
bool KvScriptThrowNamedError(KvScriptNamedError error, ...) {
    va_list pairs;
    va_start(pairs, error);
    KvErrorRef made = nullptr;
    bool created = KvErrorCreateV(made, KvScriptNamedErrorType(error), pairs);
    va_end(pairs);
    return ThrowCreated(created, made);
}

bool KvScriptThrowGenericError(KvScriptGenericError error, ...) {
    const KvScriptErrorRow &row = KvScriptGenericErrorRow(error);
    // A fixed reason returns before the argument list is opened, so pairs passed along with such
    // an error are never read.
    if (!row.isTemplate)
        return KvErrorThrowGeneric(KvSTR(row.text));
    va_list pairs;
    va_start(pairs, error);
    KvErrorRef made = nullptr;
    // Generic errors share one type, so the template has to travel with each call, unlike the
    // named errors whose type carries it.
    bool created = KvErrorCreateWithMessageV(made, kKvGenericErrorTypeInfo, KvSTR(row.text), pairs);
    va_end(pairs);
    return ThrowCreated(created, made);
}

// Makes the types in table order and stops at the first failure. Either all sixteen slots are
// filled on return or none is.
bool KvScriptNamedErrorTypesCreate() {
    for (uint32_t index = 0; index < kKvScriptNamedErrorCount; ++index) {
        if (!KvNamedErrorTypeInfoCreate(KvNAME(kNamedRows[index].typeName), KvNAME("runtime"),
                                        KvSTR(kNamedRows[index].text), s_namedTypes[index])) {
            // The slots after the failing one are still null, which the release allows for, so a
            // half-filled table can be undone by the same function as a full one.
            KvScriptNamedErrorTypesRelease();
            return false;
        }
    }
    return true;
}

// Unbound first: the name outlives this reference while anything else holds
// the named typeinfo, and a bound name would refuse the next start.
void KvScriptNamedErrorTypesRelease() {
    // Taken by reference so that the null below lands in the table itself. That matters after a
    // failed creation, where KvScriptFinalize runs this loop a second time and must not release
    // the same type twice.
    for (KvTypeInfoRef &type : s_namedTypes) {
        // The bound test covers a type that exists but no longer has a binding, and the null test
        // covers a slot that creation never reached.
        if (type != nullptr && KvNamedTypeInfoIsBound(type))
            KvNamedTypeInfoUnbind(type);
        KvValueRelease(type);
        type = nullptr;
    }
}
