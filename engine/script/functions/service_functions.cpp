// getresource ... deleteresource, queryregistry, setregistry, mcisendstring,
// hostnametoaddress and httpproxyforurl.
#include <new>

#include "engine/script/functions/environment_functions.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/network_exec.h"
#include "engine/script/exec/registry_resource_exec.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Names how many arguments a function takes. The shape selects the parse helper in parse and the
// smallest acceptable count in eval, so a new shape needs a case both there and in MinimumCount.
enum ArgumentShape : uint32_t {
    kExactlyOne,
    kOneOrTwo,
    kTwoOrThree,
    kThree,
    kFourOrFive,
    kSix,
};

// Ties a function code to its argument shape and to the error recorded when its arguments do not
// parse.
struct ServiceRow {
    uint32_t code;
    ArgumentShape shape;
    uint16_t parseError;
};

// A code missing here fails both parse and eval. A code added here without a case of its own in
// eval falls through to evalResource, which sets the error status for anything but the five
// resource codes.
const ServiceRow kServiceRows[] = {
    {kKvFunctionCodeGetResource, kThree, kKvParseErrorResourceArguments},
    {kKvFunctionCodeGetResources, kOneOrTwo, kKvParseErrorResourceArguments},
    {kKvFunctionCodeSetResource, kSix, kKvParseErrorResourceArguments},
    {kKvFunctionCodeCopyResource, kFourOrFive, kKvParseErrorResourceArguments},
    {kKvFunctionCodeDeleteResource, kThree, kKvParseErrorResourceArguments},
    {kKvFunctionCodeQueryRegistry, kOneOrTwo, kKvParseErrorQueryRegistryArguments},
    {kKvFunctionCodeSetRegistry, kTwoOrThree, kKvParseErrorSetRegistryArguments},
    {kKvFunctionCodeMciSendString, kExactlyOne, kKvParseErrorMciArguments},
    {kKvFunctionCodeHostNameToAddress, kOneOrTwo, kKvParseErrorHostNameArguments},
    {kKvFunctionCodeHttpProxyForUrl, kTwoOrThree, kKvParseErrorHttpProxyArguments},
};

uint32_t MinimumCount(ArgumentShape shape) {
    switch (shape) {
    case kExactlyOne:
    case kOneOrTwo:
        return 1;
    case kTwoOrThree:
        return 2;
    case kThree:
        return 3;
    case kFourOrFive:
        return 4;
    case kSix:
        return 6;
    }
    // Reached only by a value outside the enumeration, since each shape returns above.
    return 0;
}

const ServiceRow *FindRow(uint32_t code) {
    for (const ServiceRow &row : kServiceRows)
        if (row.code == code)
            return &row;
    return nullptr;
}

// Counts up to the first null entry, so the arguments must be filled from the front. With two
// nodes parsed into slots 0 and 1 and null in slot 2, the result is 2.
uint32_t CountPresent(KvExpressionNode *const *arguments) {
    uint32_t count = 0;
    while (count < kKvMaximumArgumentCount && arguments[count] != nullptr)
        count += 1;
    return count;
}

// Evaluated string arguments, released together.
struct StringArguments {
    // All slots start as null, and the destructor passes each one to KvValueRelease, filled or
    // not. An evaluation that stops halfway therefore needs no cleanup of its own.
    KvStringRef values[kKvMaximumArgumentCount] = {};
    ~StringArguments() {
        for (KvStringRef value : values)
            KvValueRelease(value);
    }
};

// Hands the caller's reference over to r_value, so pass an owned one, such as the result of
// Take(). Null becomes the empty string, retained first because r_value will own a reference to it
// as well.
void StoreString(KvTaggedValue &r_value, KvStringRef text) {
    KvTaggedValueSetFromValueRef(r_value, text != nullptr ? static_cast<KvValueRef>(text)
                                                          : KvValueRetain(kKvEmptyString));
}

void StoreBool(KvTaggedValue &r_value, bool value) {
    r_value.kind = kKvTaggedValueKindBool;
    r_value.slot.boolValue = value;
}

} // namespace

// Zeroing the arguments matters: CountPresent, the optional-argument tests and the destructor all
// take null to mean absent.
KvServiceFunction::KvServiceFunction(uint32_t functionCode) : code(functionCode), arguments{}, count(0) {}

KvServiceFunction::~KvServiceFunction() {
    KvDeleteNodeArray(arguments, count);
}

// Looks up the shape for the code and lets the matching helper fill arguments from slot 0. Only
// the shapes that allow a single argument pass afterThe on to their helper.
uint32_t KvServiceFunction::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    const ServiceRow *row = FindRow(code);
    bool parsed = false;
    if (row != nullptr) {
        switch (row->shape) {
        case kExactlyOne:
            parsed = parseExactlyOneArgument(lexer, afterThe, arguments[0]);
            break;
        case kOneOrTwo:
            parsed = parseOneOrTwoArguments(lexer, afterThe, arguments[0], arguments[1]);
            break;
        case kTwoOrThree:
            parsed = parseTwoOrThreeArguments(lexer, arguments[0], arguments[1], arguments[2]);
            break;
        case kThree:
            parsed = parseThreeArguments(lexer, arguments[0], arguments[1], arguments[2]);
            break;
        case kFourOrFive:
            parsed = parseFourOrFiveArguments(lexer, arguments, count);
            break;
        case kSix:
            parsed = parseSixArguments(lexer, arguments);
            break;
        }
    }
    // Recounted even after a failed parse, so that the destructor frees whatever nodes were
    // already made. This also replaces the count written by parseFourOrFiveArguments.
    count = CountPresent(arguments);
    if (parsed)
        return 1;
    // A code without a row has no error of its own and borrows the resource one.
    g_parseErrors->addAtToken(row != nullptr ? row->parseError : uint16_t(kKvParseErrorResourceArguments), lexer);
    return 0;
}

// Fills r_strings at the same indexes as arguments and stops at the first failure. Strings already
// stored stay in the caller's array, whose destructor releases them.
bool KvServiceFunction::evaluateStrings(KvExecutionContext &context, uint16_t error, uint32_t first,
                                        KvStringRef *r_strings) {
    for (uint32_t i = first; i < count; i++)
        if (!context.evaluateNodeAsString(arguments[i], error, r_strings[i]))
            return false;
    return true;
}

void KvServiceFunction::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    // Only a node that never parsed lacks its arguments.
    const ServiceRow *row = FindRow(code);
    // Guards the unchecked indexing below. copyresource has a minimum of 4, so a count of 3 sets
    // the error status here, while 4 or 5 goes on.
    if (row == nullptr || count < MinimumCount(row->shape)) {
        context.status = kKvEngineStatusError;
        return;
    }
    switch (code) {
    case kKvFunctionCodeQueryRegistry:
        evalQueryRegistry(context, r_value);
        return;
    case kKvFunctionCodeSetRegistry:
        evalSetRegistry(context, r_value);
        return;
    case kKvFunctionCodeMciSendString: {
        KvAutoString command;
        KvAutoString answer;
        if (!context.evaluateNodeAsString(arguments[0], kKvExecErrorMciCommand, command.OutRef()))
            return;
        // The answer is stored only if the command left the context unfailed. A null answer still
        // gives a result, the empty string, through StoreString.
        KvMultimediaEvalMciSendString(context, command, answer.OutRef());
        if (!context.isFailed())
            StoreString(r_value, answer.Take());
        return;
    }
    case kKvFunctionCodeHostNameToAddress: {
        // The callback is optional: with one argument, arguments[1] is null and goes through the
        // evaluation that accepts a missing node.
        KvAutoString host;
        KvAutoName callback;
        if (!context.evaluateNodeAsString(arguments[0], kKvExecErrorHostName, host.OutRef()) ||
            !context.evaluateOptionalNodeAsNullableName(arguments[1], kKvExecErrorHostNameCallback,
                                                        callback.OutRef()))
            return;
        KvAutoString list;
        KvNetworkEvalHostNameToAddress(context, host, callback, list.OutRef());
        // Unlike the other string results, a null list is not turned into the empty string;
        // r_value is then left as the caller passed it.
        if (!context.isFailed() && list.Get() != nullptr)
            StoreString(r_value, list.Take());
        return;
    }
    case kKvFunctionCodeHttpProxyForUrl: {
        StringArguments strings;
        if (!evaluateStrings(context, 0, 0, strings.values))
            return;
        KvAutoString proxy;
        // The minimum of 2 was checked above, so only the third string is in question: its
        // presence selects the variant that takes it.
        if (count > 2)
            KvNetworkEvalHttpProxyForUrlWithPac(context, strings.values[0], strings.values[1], strings.values[2],
                                                proxy.OutRef());
        else
            KvNetworkEvalHttpProxyForUrl(context, strings.values[0], strings.values[1], proxy.OutRef());
        StoreString(r_value, proxy.Take());
        return;
    }
    default:
        evalResource(context, r_value);
        return;
    }
}

// Evaluates every argument to a string before dispatching, so no resource operation starts unless
// all of them succeeded. The indexes used below rely on the count check in eval.
void KvServiceFunction::evalResource(KvExecutionContext &context, KvTaggedValue &r_value) {
    StringArguments strings;
    if (!evaluateStrings(context, kKvExecErrorResourceArgument, 0, strings.values))
        return;
    KvStringRef *s = strings.values;
    KvAutoString result;
    switch (code) {
    case kKvFunctionCodeGetResource:
        KvFilesEvalGetResource(context, s[0], s[1], s[2], result.OutRef());
        break;
    case kKvFunctionCodeGetResources:
        // One argument lists through KvFilesEvalGetResources; a second one narrows the call to
        // that type.
        if (count > 1)
            KvFilesEvalGetResourcesOfType(context, s[0], s[1], result.OutRef());
        else
            KvFilesEvalGetResources(context, s[0], result.OutRef());
        break;
    case kKvFunctionCodeSetResource:
        // The third and fourth arguments may not be empty, and this is tested before the operation
        // runs. The other four are passed on as they are, empty or not.
        if (KvStringIsEmpty(s[2]) || KvStringIsEmpty(s[3])) {
            context.throwError(kKvExecErrorResourceArgument);
            return;
        }
        KvFilesEvalSetResource(context, s[0], s[1], s[2], s[3], s[4], s[5], result.OutRef());
        break;
    case kKvFunctionCodeCopyResource:
        // The count is 4 or 5 here, so this asks whether the fifth argument was given.
        if (count > 4)
            KvFilesEvalCopyResourceExtended(context, s[0], s[1], s[2], s[3], s[4], result.OutRef());
        else
            KvFilesEvalCopyResource(context, s[0], s[1], s[2], s[3], result.OutRef());
        break;
    case kKvFunctionCodeDeleteResource:
        KvFilesEvalDeleteResource(context, s[0], s[1], s[2], result.OutRef());
        break;
    default:
        // Only the resource codes come here.
        context.status = kKvEngineStatusError;
        return;
    }
    if (!context.isFailed())
        StoreString(r_value, result.Take());
}

// Returns the value read for the key. With a second argument, it also writes the value's type into
// the container that argument names.
void KvServiceFunction::evalQueryRegistry(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoString key;
    if (!context.evaluateNodeAsString(arguments[0], kKvExecErrorQueryRegistryKey, key.OutRef()))
        return;
    KvAutoValue value;
    if (arguments[1] == nullptr) {
        KvFilesEvalQueryRegistry(context, key, value.OutRef());
    } else {
        // The container is resolved before the registry is read, so an argument that cannot hold
        // the type stops the call without a query.
        KvVariableTarget target;
        if (!arguments[1]->evalContainer(context, target)) {
            // The status left by the failed resolution is reset first, so that the error thrown
            // next is the one about the type container.
            context.status = kKvEngineStatusNormal;
            context.throwError(kKvExecErrorRegistryTypeContainer);
            return;
        }
        KvAutoString type;
        KvFilesEvalQueryRegistryWithType(context, key, value.OutRef(), type.OutRef());
        // type keeps its own reference during setValue, so nothing is taken or retained here; a
        // missing type is written as the empty string.
        if (!context.isFailed() && !target.setValue(context, type.Get() != nullptr ? static_cast<KvValueRef>(type.Get())
                                                                                    : kKvEmptyString))
            context.status = kKvEngineStatusError;
    }
    if (!context.isFailed())
        KvTaggedValueSetFromValueRef(r_value, value.Get() != nullptr ? value.Take() : KvValueRetain(kKvEmptyString));
}

// Evaluates key, value and optional type in that order, and evaluates to a boolean taken from
// done.
void KvServiceFunction::evalSetRegistry(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoString key;
    KvAutoString value;
    KvAutoString type;
    if (!context.evaluateNodeAsString(arguments[0], kKvExecErrorSetRegistryArgument, key.OutRef()) ||
        !context.evaluateNodeAsString(arguments[1], kKvExecErrorSetRegistryArgument, value.OutRef()) ||
        !context.evaluateOptionalNodeAsNullableString(arguments[2], kKvExecErrorSetRegistryArgument, type.OutRef()))
        return;
    bool done = false;
    // A null type means the third argument was not given. An empty string is not null and still
    // selects the typed call.
    if (type.Get() != nullptr)
        KvFilesEvalSetRegistryWithType(context, key, value, type, done);
    else
        KvFilesEvalSetRegistry(context, key, value, done);
    if (!context.isFailed())
        StoreBool(r_value, done);
}
