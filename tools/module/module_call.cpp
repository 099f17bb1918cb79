/*
 * Turns one step typed as text, a handler call or a property read or write, into runtime values,
 * runs it against a script instance and prints what came of it. KvModuleParseCallStep tokenizes
 * the text and makes runtime values of its literals by writing their bytes and reading them back
 * through a pickle schema. KvModuleRunCallStep then performs the step through RunOnce and prints
 * the last run. The step owns its values from parsing to destruction, so it can run repeatedly.
 * Failures travel as the runtime's pending error, which has to be reset or caught before the next
 * run.
 */
#include "tools/module/module_call.h"

#include <cstdio>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_pickle.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "tools/module/module_encoder.h"
#include "tools/module/module_line_parser.h"

namespace {

// The pickle reader fills records by schema, so a lone literal is wrapped in a record with a
// single value field.
struct ValueRecord {
    KvValueRef value;
};
const KvPickleField kValueFields[] = {
    {kKvPickleFieldKindValue, "value", 0, 0, nullptr},
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
const KvPickleSchema kValueSchema = {sizeof(ValueRecord), kValueFields};

// A value of the text form, through its bytes and the pickle reader.
bool MakeValue(const KvModuleTextValue &text, KvValueRef &r_value) {
    // Declared before the stream, so the bytes it reads from are destroyed after it.
    KvModuleByteWriter writer;
    writer.Value(text);
    KvAutoStream stream;
    ValueRecord record = {};
    if (!KvMemoryInputStreamCreate(writer.Get().data(), writer.Size(), stream.OutRef()) ||
        !KvPickleRead(stream, &kValueSchema, &record))
        return false;
    // The record is not released: its reference passes to the caller, which has to release it.
    r_value = record.value;
    return true;
}

std::string Describe(KvValueRef value) {
    if (value == nullptr)
        return "(empty)";
    KvAutoString description;
    if (!KvValueCopyDescription(value, description.OutRef())) {
        // A failed description must not leave its error pending, or a later PrintFailure could
        // report it in place of the step's own.
        KvErrorReset();
        return "?";
    }
    return KvStringToStdUtf8(description);
}

// Names and strings give their own characters; other types fall back to the runtime's description.
std::string TextOf(KvValueRef value) {
    KvTypeInfoRef type = KvValueGetTypeInfo(value);
    if (type == kKvNameTypeInfo)
        return KvStringToStdUtf8(KvNameGetString(static_cast<KvNameRef>(value)));
    if (type == kKvStringTypeInfo)
        return KvStringToStdUtf8(static_cast<KvStringRef>(value));
    return Describe(value);
}

bool MakeName(const std::string &text, KvNameRef &r_name) {
    KvStringRef string = nullptr;
    // The && stops before a name is made from a string that was never created.
    // KvNameCreateAndRelease takes over the string's reference, so nothing is released here.
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                                   kKvTextEncodingUTF8, false, string) &&
           KvNameCreateAndRelease(string, r_name);
}

void PrintFailure() {
    KvAutoError error;
    // Catching moves the pending error into this scope, so nothing may reset it between the failed
    // call and this one.
    if (!KvErrorCatch(error.OutRef())) {
        std::printf("error: no error pending\n");
        return;
    }
    std::printf("%s\n", KvModuleErrorLine(error).c_str());
    for (uint32_t level = 0; level < KvErrorGetDepth(error); ++level)
        std::printf("  at %s:%u:%u\n", TextOf(KvErrorGetTargetAtLevel(error, level)).c_str(),
                    KvErrorGetRowAtLevel(error, level), KvErrorGetColumnAtLevel(error, level));
}

// Which arguments come back: the exported handler's out and inout ones.
std::vector<bool> PassedBack(KvScriptInstanceRef instance, KvNameRef name, size_t count) {
    std::vector<bool> back(count, false);
    KvTypeInfoRef signature = nullptr;
    KvResolvedTypeInfo resolved = {};
    if (!KvScriptLookupHandlerInModule(KvScriptGetModuleOfInstance(instance), name, signature) ||
        !KvTypeInfoResolve(signature, resolved)) {
        // Without a signature no argument is marked, and the lookup's error is dropped because the
        // call itself has already succeeded.
        KvErrorReset();
        return back;
    }
    // Bounded by both counts: with three arguments and two parameters, the third entry stays
    // false.
    for (uint32_t i = 0; i < count && i < KvHandlerTypeInfoGetParameterCount(resolved.type); ++i)
        back[i] = KvHandlerTypeInfoGetParameterMode(resolved.type, i) != kKvHandlerTypeInfoParameterModeIn;
    return back;
}

// One run; prints only when asked to.
bool RunOnce(KvScriptInstanceRef instance, const KvModuleCallStep &step, KvNameRef name, bool print) {
    switch (step.kind) {
    case KvModuleCallStep::Kind::Get: {
        KvValueRef value = nullptr;
        if (!KvScriptGetPropertyOfInstance(instance, name, value))
            return false;
        if (print)
            std::printf("%s\n", Describe(value).c_str());
        KvValueRelease(value);
        return true;
    }
    case KvModuleCallStep::Kind::Set:
        // The parser stores exactly one value for a set step, so index 0 exists; a step built by
        // hand must supply it too.
        return KvScriptSetPropertyOfInstance(instance, name, step.values[0]);
    case KvModuleCallStep::Kind::Call:
        break;
    }
    // The call gets its own retained references, because it may replace entries with out values.
    // The step's values stay as parsed for the next repeat.
    std::vector<KvValueRef> arguments;
    for (KvValueRef value : step.values)
        arguments.push_back(KvValueRetain(value));
    KvValueRef result = nullptr;
    bool called = KvScriptCallHandlerOfInstance(instance, name, arguments.data(), uint32_t(arguments.size()), result);
    if (called && print) {
        std::printf("%s\n", Describe(result).c_str());
        std::vector<bool> back = PassedBack(instance, name, arguments.size());
        for (size_t i = 0; i < arguments.size(); ++i)
            if (back[i])
                std::printf("  arg %zu = %s\n", i + 1, Describe(arguments[i]).c_str());
    }
    KvValueRelease(result);
    // Releases what the array holds now, whether the retained original or a value the call put
    // there, so printing has to come first.
    for (KvValueRef argument : arguments)
        KvValueRelease(argument);
    return called;
}

} // namespace

std::string KvModuleErrorLine(KvErrorRef error) {
    KvTypeInfoRef type = KvValueGetTypeInfo(error);
    // An error whose type is missing or unnamed prints as "error: error: MESSAGE".
    std::string typeName = type != nullptr && KvTypeInfoIsNamed(type)
                               ? KvStringToStdUtf8(KvNameGetString(KvNamedTypeInfoGetName(type)))
                               : std::string("error");
    return "error: " + typeName + ": " + KvStringToStdUtf8(KvErrorGetMessage(error));
}

// Values are appended to r_step, so it should come in fresh. After a false return it may already
// hold a kind, a name and some values, which its destructor releases.
bool KvModuleParseCallStep(const std::string &text, KvModuleCallStep &r_step, std::string &r_error) {
    std::vector<KvModuleToken> tokens;
    if (!KvModuleTokenizeLine(text, tokens, r_error))
        return false;
    KvModuleLineParser line(tokens);
    try {
        // The token after the word decides: `get p` reads a property, while `get(1)` calls a
        // handler named get. A lone `get` is also taken down the call path.
        bool property = (line.PeekWord("get") || line.PeekWord("set")) && tokens.size() > 1 &&
                        !(tokens[1].kind == KvModuleTokenKind::Punct && tokens[1].text == "(");
        std::vector<KvModuleTextValue> values;
        if (property) {
            r_step.kind = line.TakeWord("get") ? KvModuleCallStep::Kind::Get : KvModuleCallStep::Kind::Set;
            if (r_step.kind == KvModuleCallStep::Kind::Set)
                line.Word("set");
            r_step.name = line.Name();
            if (r_step.kind == KvModuleCallStep::Kind::Set)
                values.push_back(line.Value());
        } else {
            r_step.kind = KvModuleCallStep::Kind::Call;
            r_step.name = line.Name();
            line.List([&] { values.push_back(line.Value()); });
        }
        line.ExpectEnd();
        // Runtime values are made only once the whole line has parsed, so malformed text creates
        // none.
        for (const KvModuleTextValue &value : values) {
            KvValueRef made = nullptr;
            if (!MakeValue(value, made)) {
                KvErrorReset();
                r_error = "a value the runtime cannot read";
                return false;
            }
            r_step.values.push_back(made);
        }
    } catch (const KvModuleTextFailure &failure) {
        // The line parser reports bad syntax by throwing; here that becomes the false return and
        // message callers expect.
        r_error = failure.message;
        return false;
    }
    return true;
}

KvModuleCallStep::~KvModuleCallStep() {
    for (KvValueRef value : values)
        KvValueRelease(value);
}

bool KvModuleRunCallStep(KvScriptInstanceRef instance, const KvModuleCallStep &step, uint32_t repeat) {
    KvAutoName name;
    if (!MakeName(step.name, name.OutRef())) {
        PrintFailure();
        return false;
    }
    // Starts at 1 because the printed run below is the last one: a repeat of 3 gives two silent
    // runs and one printed. A repeat of 0 or 1 still runs once.
    for (uint32_t run = 1; run < repeat; ++run)
        if (!RunOnce(instance, step, name, false))
            KvErrorReset();
    if (RunOnce(instance, step, name, true))
        return true;
    PrintFailure();
    return false;
}
