// One line per query of the module runtime, so that a case shows what each
// answers: the untyped ones always, the typed ones per exported name.
#include "tools/module/module_info.h"

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"

namespace {

// Builds a text report about one script module by asking the runtime's query functions.
// KvModuleInfoText prints the name and kind, then fetches the name lists, prints one line for each
// list, and hands the constants, properties, events and handlers to TypedLines, which looks up
// each name and prints its value or type. TypeText writes types out by recursion and leaves the
// rest to Described. A failed query becomes "?" or "not found" in the text, so the report goes on,
// and the helpers that fetch descriptions and lists reset the error first.
std::string Described(KvValueRef value) {
    if (value == nullptr)
        return "none";
    KvAutoString description;
    if (!KvValueCopyDescription(value, description.OutRef())) {
        KvErrorReset();
        return "?";
    }
    return KvStringToStdUtf8(description);
}

// The cast is unchecked, so the caller must pass a value that is a name. The elements of the name
// lists come through here.
std::string NameText(KvValueRef name) {
    return KvStringToStdUtf8(KvNameGetString(static_cast<KvNameRef>(name)));
}

const char *ModeText(KvHandlerTypeInfoParameterMode mode) {
    switch (mode) {
    case kKvHandlerTypeInfoParameterModeOut:
        return "out";
    case kKvHandlerTypeInfoParameterModeInOut:
        return "inout";
    case kKvHandlerTypeInfoParameterModeVariadic:
        return "variadic";
    // Mode in, and also a mode not listed above.
    default:
        return "in";
    }
}

// A typeinfo by its structure; addresses never show, so that cases compare.
std::string TypeText(KvTypeInfoRef type) {
    // Also reached from within a larger text: a property whose setter comes back null prints "set
    // none".
    if (type == nullptr)
        return "none";
    // Prints the name alone and does not follow it to another type.
    if (KvTypeInfoIsNamed(type))
        return NameText(KvNamedTypeInfoGetName(type));
    // The target follows in full, so an alias Id of an optional type T reads: alias "Id" of
    // optional T.
    if (KvTypeInfoIsAlias(type))
        return "alias \"" + NameText(KvAliasTypeInfoGetName(type)) + "\" of " + TypeText(KvAliasTypeInfoGetTarget(type));
    if (KvTypeInfoIsOptional(type))
        return "optional " + TypeText(KvOptionalTypeInfoGetBaseTypeInfo(type));
    if (KvTypeInfoIsHandler(type)) {
        // Parameters are printed as mode and type, so a handler may read "handler (in A, out B)
        // returns C". With no parameters the parentheses stay empty.
        std::string text = KvHandlerTypeInfoIsForeign(type) ? "foreign handler (" : "handler (";
        for (uint32_t i = 0; i < KvHandlerTypeInfoGetParameterCount(type); ++i)
            text += std::string(i > 0 ? ", " : "") + ModeText(KvHandlerTypeInfoGetParameterMode(type, i)) + " " +
                    TypeText(KvHandlerTypeInfoGetParameterType(type, i));
        return text + ") returns " + TypeText(KvHandlerTypeInfoGetReturnType(type));
    }
    if (KvTypeInfoIsRecord(type)) {
        std::string text = "record (";
        for (uint32_t i = 0; i < KvRecordTypeInfoGetFieldCount(type); ++i)
            text += (i > 0 ? ", " : "") + NameText(KvRecordTypeInfoGetFieldName(type, i)) + " as " +
                    TypeText(KvRecordTypeInfoGetFieldType(type, i));
        return text + ")";
    }
    // Comes after the handler test, which has its own "foreign handler" wording.
    if (KvTypeInfoIsForeign(type))
        return "foreign";
    // What has no structure handled above is shown by the runtime's own description.
    return Described(type);
}

// An empty list gives an empty string. The callers here pass a list they have checked or one from
// a successful query.
std::string Joined(KvProperListRef list) {
    std::string text;
    for (uint32_t i = 0; i < KvProperListGetLength(list); ++i)
        text += (i > 0 ? ", " : "") + NameText(KvProperListFetchElementAtIndex(list, i));
    return text;
}

// The common signature of the list queries, which lets Listed run whichever it is given.
typedef bool (*ListQuery)(KvScriptModuleRef, KvProperListRef &);

KvAutoProperList Listed(KvScriptModuleRef module, ListQuery query) {
    KvAutoProperList list;
    // Clears the error of a failed query, so that it is not still pending when the next query
    // runs.
    if (!query(module, list.OutRef()))
        KvErrorReset();
    return list;
}

void ListLine(std::string &x_text, const char *label, KvProperListRef list) {
    // An empty list and a null one look different: "events: " against "events: ?".
    x_text += std::string(label) + ": " + (list != nullptr ? Joined(list) : "?") + "\n";
}

// The kind is both the first word of each line and the choice of lookup; what is not a constant,
// property or event is looked up as a handler. A null list prints nothing, as its "?" is already
// in the list section.
void TypedLines(std::string &x_text, KvScriptModuleRef module, const char *kind, KvProperListRef names) {
    for (uint32_t i = 0; names != nullptr && i < KvProperListGetLength(names); ++i) {
        auto name = static_cast<KvNameRef>(KvProperListFetchElementAtIndex(names, i));
        std::string line = std::string(kind) + " " + NameText(name) + ": ";
        // A std::string, so that == below compares the text and not two pointers.
        std::string what = kind;
        if (what == "constant") {
            KvValueRef value = nullptr;
            line += KvScriptLookupConstantValueInModule(module, name, value) ? Described(value) : "not found";
        } else if (what == "property") {
            KvTypeInfoRef getter = nullptr, setter = nullptr;
            line += KvScriptLookupPropertyInModule(module, name, getter, setter)
                        ? "get " + TypeText(getter) + ", set " + TypeText(setter)
                        : "not found";
        } else if (what == "event") {
            KvTypeInfoRef signature = nullptr;
            line += KvScriptLookupEventInModule(module, name, signature) ? TypeText(signature) : "not found";
        } else {
            KvTypeInfoRef signature = nullptr;
            // A handler's line needs both its signature and its parameter names. If the first
            // lookup fails the second is not made, and a failure of either prints "not found".
            KvAutoProperList parameters;
            if (KvScriptLookupHandlerInModule(module, name, signature) &&
                KvScriptListHandlerParameterNamesOfModule(module, name, parameters.OutRef()))
                line += TypeText(signature) + ", parameters (" + Joined(parameters) + ")";
            else
                line += "not found";
        }
        x_text += line + "\n";
    }
}

} // namespace

std::string KvModuleInfoText(KvScriptModuleRef module) {
    std::string text = "module " + NameText(KvScriptGetNameOfModule(module)) + "\n";
    // Widget is tested before library, and what is neither is called a plain module.
    text += std::string("kind: ") +
            (KvScriptIsModuleAWidget(module) ? "widget" : KvScriptIsModuleALibrary(module) ? "library" : "module") + "\n";
    // Fetched once and held to the end, because four of the lists are used twice: for their own
    // line and for the typed lines. Dependencies have names only.
    KvAutoProperList dependencies = Listed(module, KvScriptListDependencyNamesOfModule);
    KvAutoProperList constants = Listed(module, KvScriptListConstantNamesOfModule);
    KvAutoProperList properties = Listed(module, KvScriptListPropertyNamesOfModule);
    KvAutoProperList events = Listed(module, KvScriptListEventNamesOfModule);
    KvAutoProperList handlers = Listed(module, KvScriptListHandlerNamesOfModule);
    ListLine(text, "dependencies", dependencies);
    ListLine(text, "constants", constants);
    ListLine(text, "properties", properties);
    ListLine(text, "events", events);
    ListLine(text, "handlers", handlers);
    // The typed lines come after the complete list section, in the order of the lists above.
    TypedLines(text, module, "constant", constants);
    TypedLines(text, module, "property", properties);
    TypedLines(text, module, "event", events);
    TypedLines(text, module, "handler", handlers);
    return text;
}
