/*
 * Serves a small JavaScriptCore C interface from a script host, and lets a caller look the
 * functions up by image path and symbol name as dyld would. Script text, function names and
 * arguments cross to the host as strings; its results come back as a string value or undefined, so
 * even a numeric result has the type kJSTypeString. A context owns its host and every value made
 * through it, and value pointers are good until that context is released. A script calling a
 * player function comes back with an id that indexes the context's list of functions. Strings,
 * classes and name arrays lie outside the context and need their own release.
 */
#include "platform/macos/standin/jsc_standin.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unicode/ustring.h>
#include <utility>
#include <vector>

#include "platform/shared/script_host.h"

// All fields are zero, so a class made from an unchanged copy has no callback and its objects
// cannot be called.
const JSClassDefinition kJSClassDefinitionEmpty = {};

// Starts with one reference, the creator's. The text carries its own length and is already UTF-8,
// so the size and copy calls need no conversion.
struct KvJSString {
    int references;
    std::string text;
};

struct KvJSClass {
    int references;
    JSObjectCallAsFunctionCallback call;
};

// The type decides which of text, number and boolean counts. For a kHostGlobal object the text is
// the name of the host's global, which is also what it turns into as a string.
struct KvJSValue {
    JSType type;
    std::string text;
    double number = 0;
    bool boolean = false;
    // Objects: the global object, a host global by name, or one of the player.
    enum Kind { kPlain, kGlobal, kHostGlobal } kind = kPlain;
    // The class's callback for objects made of one.
    JSObjectCallAsFunctionCallback call = nullptr;
    void *data = nullptr;
    // Kept in the order first set, each name once. The values are borrowed pointers; the context
    // owns them.
    std::vector<std::pair<std::string, JSValueRef>> properties;
};

struct KvJSContext {
    int references;
    // Null in a context made without a host, so each use has to test it first.
    std::unique_ptr<KvScriptHost> host;
    // Owned values, their addresses stable.
    std::deque<KvJSValue> values;
    // The objects defined as host functions, by the id the host calls back.
    std::vector<JSObjectRef> functions;
    // Points into values, so it is never deleted by itself.
    KvJSValue *global;
};

// Holds the one reference to each name, given up when the array is released.
struct KvJSPropertyNameArray {
    std::vector<JSStringRef> names;
};

struct KvNSSymbol {
    const char *name;
    void *address;
};

namespace {

// Compared byte for byte, so another spelling of the path, such as one without Versions/A, finds
// no image.
const char kFrameworkPath[] = "/System/Library/Frameworks/JavaScriptCore.framework/Versions/A/JavaScriptCore";
// Only the address matters: it is the handle NSAddImage gives out and NSLookupSymbolInImage checks
// for.
const int kFramework = 0;

// Pairs a function's address with its name behind an underscore: JSStringRelease becomes
// "_JSStringRelease".
#define KV_JSC_SYMBOL(name) {"_" #name, reinterpret_cast<void *>(&name)}
// A function must be listed here to be found by name. JSValueMakeNumber, JSValueMakeBoolean,
// JSValueMakeNull and JSValueMakeUndefined are not, so looking them up answers null and they can
// only be called directly.
const KvNSSymbol kSymbols[] = {
    KV_JSC_SYMBOL(JSGlobalContextCreate),    KV_JSC_SYMBOL(JSGlobalContextRelease),
    KV_JSC_SYMBOL(JSContextGetGlobalObject), KV_JSC_SYMBOL(JSEvaluateScript),
    KV_JSC_SYMBOL(JSCheckScriptSyntax),      KV_JSC_SYMBOL(JSStringCreateWithCFString),
    KV_JSC_SYMBOL(JSStringCopyCFString),     KV_JSC_SYMBOL(JSValueMakeString),
    KV_JSC_SYMBOL(JSValueToStringCopy),      KV_JSC_SYMBOL(JSValueToObject),
    KV_JSC_SYMBOL(JSValueProtect),           KV_JSC_SYMBOL(JSValueUnprotect),
    KV_JSC_SYMBOL(JSStringRelease),          KV_JSC_SYMBOL(JSClassCreate),
    KV_JSC_SYMBOL(JSClassRelease),           KV_JSC_SYMBOL(JSObjectMake),
    KV_JSC_SYMBOL(JSObjectGetPrivate),       KV_JSC_SYMBOL(JSObjectGetProperty),
    KV_JSC_SYMBOL(JSObjectSetProperty),      KV_JSC_SYMBOL(JSObjectCallAsFunction),
    KV_JSC_SYMBOL(JSValueGetType),           KV_JSC_SYMBOL(JSValueToBoolean),
    KV_JSC_SYMBOL(JSValueToNumber),          KV_JSC_SYMBOL(JSObjectCopyPropertyNames),
    KV_JSC_SYMBOL(JSPropertyNameArrayGetCount), KV_JSC_SYMBOL(JSPropertyNameArrayGetNameAtIndex),
    KV_JSC_SYMBOL(JSPropertyNameArrayRelease), KV_JSC_SYMBOL(JSStringGetMaximumUTF8CStringSize),
    KV_JSC_SYMBOL(JSStringGetUTF8CString),
};
#undef KV_JSC_SYMBOL

JSStringRef NewString(std::string text) {
    return new KvJSString{1, std::move(text)};
}

// Adding at the end of a deque leaves earlier elements where they are, so pointers already handed
// out stay good. Nothing removes a value before its context is deleted. The context must not be
// null.
KvJSValue *NewValue(JSContextRef context, JSType type) {
    context->values.emplace_back();
    KvJSValue *value = &context->values.back();
    value->type = type;
    return value;
}

// The value as the script's String() would give it.
std::string TextOf(JSValueRef value) {
    switch (value->type) {
    case kJSTypeUndefined:
        return "undefined";
    case kJSTypeNull:
        return "null";
    case kJSTypeBoolean:
        return value->boolean ? "true" : "false";
    case kJSTypeNumber: {
        double number = value->number;
        if (std::isnan(number))
            return "NaN";
        // Whole numbers below 1e21 print without a point or exponent: 3.0 gives "3", and 1e20
        // gives a 1 and twenty zeros. That is at most 21 digits and a sign, well within the
        // buffer.
        if (number == std::floor(number) && std::fabs(number) < 1e21) {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", number);
            return text;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", number);
        return text;
    }
    case kJSTypeString:
        return value->text;
    case kJSTypeObject:
        return value->kind == KvJSValue::kHostGlobal ? value->text : "[object Object]";
    }
    return std::string();
}

// A call from the host into one of the player's function objects.
KvScriptHostCallbacks CallbacksOf(JSContextRef context) {
    // The function number is the id JSObjectSetProperty gave the host. The lambda keeps a bare
    // context pointer, so it must not be called after the context is deleted.
    return [context](uint32_t function, const std::vector<std::string> &arguments, std::string &r_answer) {
        // With two functions stored, ids 0 and 1 pass and 2 is refused.
        if (function >= context->functions.size())
            return false;
        JSObjectRef object = context->functions[function];
        if (object->call == nullptr)
            return false;
        // The callback sees each argument as a string value, whatever it was in the script.
        std::vector<JSValueRef> values;
        for (const std::string &argument : arguments) {
            KvJSValue *value = NewValue(context, kJSTypeString);
            value->text = argument;
            values.push_back(value);
        }
        // Both the this object and the exception slot are null, so a callback must test the slot
        // before writing to it.
        JSValueRef answer = object->call(context, object, nullptr, values.size(), values.data(), nullptr);
        // A null or undefined answer is reported as false, just like an unknown id, and leaves
        // r_answer as it was.
        if (answer == nullptr || answer->type == kJSTypeUndefined)
            return false;
        r_answer = TextOf(answer);
        return true;
    };
}

// When nothing is defined the text is stored all the same, but the undefined type keeps TextOf
// from reading it.
JSValueRef HostValue(JSContextRef context, bool defined, const std::string &text) {
    KvJSValue *value = NewValue(context, defined ? kJSTypeString : kJSTypeUndefined);
    value->text = text;
    return value;
}

} // namespace

const void *NSAddImage(const char *path, uint32_t) {
    return path != nullptr && std::strcmp(path, kFrameworkPath) == 0 ? &kFramework : nullptr;
}

// The name must include the underscore: "JSEvaluateScript" alone finds nothing. The answer points
// into the static table, so there is nothing to free.
NSSymbol NSLookupSymbolInImage(const void *image, const char *name, uint32_t) {
    if (image != &kFramework || name == nullptr)
        return nullptr;
    for (const KvNSSymbol &symbol : kSymbols)
        if (std::strcmp(symbol.name, name) == 0)
            return &symbol;
    return nullptr;
}

// Takes null, so the result of a failed lookup can be passed straight in.
void *NSAddressOfSymbol(NSSymbol symbol) {
    return symbol != nullptr ? symbol->address : nullptr;
}

// The class is ignored. The context takes ownership of the host, and the global object is the
// first value it makes.
JSGlobalContextRef JSGlobalContextCreate(JSClassRef) {
    KvScriptHost *host = KvScriptHost::Start();
    if (host == nullptr)
        return nullptr;
    auto *context = new KvJSContext{1, std::unique_ptr<KvScriptHost>(host), {}, {}, nullptr};
    context->global = NewValue(context, kJSTypeObject);
    context->global->kind = KvJSValue::kGlobal;
    return context;
}

JSGlobalContextRef KvStandinJSGlobalContextCreateWithoutHost(void) {
    auto *context = new KvJSContext{1, nullptr, {}, {}, nullptr};
    context->global = NewValue(context, kJSTypeObject);
    context->global->kind = KvJSValue::kGlobal;
    return context;
}

// The count starts at one and nothing here raises it, so the first release deletes the context
// together with its host and values.
void JSGlobalContextRelease(JSGlobalContextRef context) {
    if (context != nullptr && --context->references == 0)
        delete context;
}

// Gives the same object each time, still owned by the context.
JSObjectRef JSContextGetGlobalObject(JSContextRef context) {
    return context != nullptr ? context->global : nullptr;
}

// The exception slot is never written, so a null result is the only sign of failure. A script that
// ran but gave no value answers an undefined value instead, which is not null.
JSValueRef JSEvaluateScript(JSContextRef context, JSStringRef script, JSObjectRef, JSStringRef, int, JSValueRef *) {
    if (context == nullptr || script == nullptr)
        return nullptr;
    std::string value;
    bool defined = false;
    // The script may call player functions while it runs, and these may add values to the same
    // context.
    if (context->host == nullptr || !context->host->run(script->text, CallbacksOf(context), &value, &defined))
        return nullptr;
    return HostValue(context, defined, value);
}

// False can also mean a null argument or a context without a host, not just bad syntax.
bool JSCheckScriptSyntax(JSContextRef context, JSStringRef script, JSStringRef, int, JSValueRef *) {
    return context != nullptr && script != nullptr && context->host != nullptr && context->host->check(script->text);
}

JSStringRef JSStringCreateWithCFString(CFStringRef string) {
    if (string == nullptr)
        return nullptr;
    CFIndex length = CFStringGetLength(string);
    // The spare unit keeps the buffer from being empty when the string is.
    std::vector<UniChar> units(size_t(length) + 1);
    CFIndex used = 0;
    CFStringGetBytes(string, CFRange{0, length}, kCFStringEncodingUnicode, '?', false,
                     reinterpret_cast<UInt8 *>(units.data()), length * 2, &used);
    // One UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units, so five units reserve 15 bytes and cannot overflow.
    std::string text(size_t(length) * 3, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    // An unpaired surrogate becomes U+FFFD instead of failing the whole conversion.
    u_strToUTF8WithSub(&text[0], int32_t(text.size()), &written, reinterpret_cast<const UChar *>(units.data()),
                       int32_t(length), 0xFFFD, nullptr, &status);
    // Output that fills the buffer exactly, such as five three-byte characters in 15 bytes, leaves
    // no room for a terminator. ICU reports that as a warning, which does not count as a failure
    // here.
    if (U_FAILURE(status))
        return nullptr;
    text.resize(size_t(written));
    return NewString(std::move(text));
}

CFStringRef JSStringCopyCFString(CFAllocatorRef allocator, JSStringRef string) {
    return string != nullptr ? CFStringCreateWithCString(allocator, string->text.c_str(), kCFStringEncodingUTF8)
                             : nullptr;
}

void JSStringRelease(JSStringRef string) {
    if (string != nullptr && --string->references == 0)
        delete string;
}

// The exact size with its terminator, not just an upper bound. Null answers 1, room for the
// terminator alone.
size_t JSStringGetMaximumUTF8CStringSize(JSStringRef string) {
    return string != nullptr ? string->text.size() + 1 : 1;
}

size_t JSStringGetUTF8CString(JSStringRef string, char *buffer, size_t size) {
    if (string == nullptr || buffer == nullptr || size == 0)
        return 0;
    // One byte is kept for the terminator. For "aé", the bytes 61 C3 A9, and a size of 3, count
    // starts at 2; byte 2 is A9, a continuation, so count drops to 1. The buffer gets "a" and the
    // terminator, and the answer is 2.
    size_t count = std::min(string->text.size(), size - 1);
    // Never half a character.
    while (count > 0 && count < string->text.size() && (uint8_t(string->text[count]) & 0xC0) == 0x80)
        count--;
    std::memcpy(buffer, string->text.data(), count);
    buffer[count] = '\0';
    return count + 1;
}

// The text is copied, so the string may be released straight afterwards.
JSValueRef JSValueMakeString(JSContextRef context, JSStringRef string) {
    if (context == nullptr || string == nullptr)
        return nullptr;
    return HostValue(context, true, string->text);
}

JSValueRef JSValueMakeNumber(JSContextRef context, double number) {
    if (context == nullptr)
        return nullptr;
    KvJSValue *value = NewValue(context, kJSTypeNumber);
    value->number = number;
    return value;
}

JSValueRef JSValueMakeBoolean(JSContextRef context, bool boolean) {
    if (context == nullptr)
        return nullptr;
    KvJSValue *value = NewValue(context, kJSTypeBoolean);
    value->boolean = boolean;
    return value;
}

// Each call makes a new value, so compare types, not pointers, to recognise null.
JSValueRef JSValueMakeNull(JSContextRef context) {
    return context != nullptr ? NewValue(context, kJSTypeNull) : nullptr;
}

JSValueRef JSValueMakeUndefined(JSContextRef context) {
    return context != nullptr ? NewValue(context, kJSTypeUndefined) : nullptr;
}

// The caller owns the new string and must release it.
JSStringRef JSValueToStringCopy(JSContextRef context, JSValueRef value, JSValueRef *) {
    return context != nullptr && value != nullptr ? NewString(TextOf(value)) : nullptr;
}

// Strings, numbers and booleans are not wrapped in objects; they answer null. An object comes back
// as the same pointer.
JSObjectRef JSValueToObject(JSContextRef context, JSValueRef value, JSValueRef *) {
    if (context == nullptr || value == nullptr || value->type != kJSTypeObject)
        return nullptr;
    return const_cast<JSObjectRef>(value);
}

// A null pointer counts as undefined, so a failed evaluation cannot be told from an undefined
// result by type alone.
JSType JSValueGetType(JSContextRef, JSValueRef value) {
    return value != nullptr ? value->type : kJSTypeUndefined;
}

bool JSValueToBoolean(JSContextRef, JSValueRef value) {
    if (value == nullptr)
        return false;
    switch (value->type) {
    case kJSTypeBoolean:
        return value->boolean;
    case kJSTypeNumber:
        return value->number != 0 && !std::isnan(value->number);
    // Any non-empty string is true, even "0" or "false".
    case kJSTypeString:
        return !value->text.empty();
    case kJSTypeObject:
        return true;
    default:
        return false;
    }
}

double JSValueToNumber(JSContextRef, JSValueRef value, JSValueRef *) {
    if (value == nullptr)
        return NAN;
    switch (value->type) {
    case kJSTypeNumber:
        return value->number;
    case kJSTypeBoolean:
        return value->boolean ? 1 : 0;
    case kJSTypeNull:
        return 0;
    case kJSTypeString: {
        const char *text = value->text.c_str();
        char *end = nullptr;
        double number = std::strtod(text, &end);
        // strtod skips leading blanks itself; this skips trailing ones, so " 12 " still reaches
        // the end of the text.
        while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\n'))
            end++;
        // The whole text has to be used up: "12px" stops at the p and gives NaN. Empty text leaves
        // end at the start and gives 0.
        return end != text && end != nullptr && *end == '\0' ? number : value->text.empty() ? 0 : NAN;
    }
    default:
        return NAN;
    }
}

void JSValueProtect(JSContextRef, JSValueRef) {}
void JSValueUnprotect(JSContextRef, JSValueRef) {}

// Only the callback is copied, so the definition may be a temporary. A finalize function in it is
// never called.
JSClassRef JSClassCreate(const JSClassDefinition *definition) {
    return definition != nullptr ? new KvJSClass{1, definition->callAsFunction} : nullptr;
}

void JSClassRelease(JSClassRef jsClass) {
    if (jsClass != nullptr && --jsClass->references == 0)
        delete jsClass;
}

JSObjectRef JSObjectMake(JSContextRef context, JSClassRef jsClass, void *data) {
    if (context == nullptr)
        return nullptr;
    KvJSValue *object = NewValue(context, kJSTypeObject);
    // The object may outlive the class reference it was made with.
    object->call = jsClass != nullptr ? jsClass->call : nullptr;
    // The pointer is only stored; whoever passed it still has to free what it points to.
    object->data = data;
    return object;
}

void *JSObjectGetPrivate(JSObjectRef object) {
    return object != nullptr ? object->data : nullptr;
}

JSValueRef JSObjectGetProperty(JSContextRef context, JSObjectRef object, JSStringRef name, JSValueRef *) {
    if (context == nullptr || object == nullptr || name == nullptr)
        return nullptr;
    // The host is not asked whether the name exists. Even an unknown name gives a reference, and a
    // failure can only show once it is called.
    if (object->kind == KvJSValue::kGlobal) {
        KvJSValue *reference = NewValue(context, kJSTypeObject);
        reference->kind = KvJSValue::kHostGlobal;
        reference->text = name->text;
        return reference;
    }
    for (const auto &property : object->properties)
        if (property.first == name->text)
            return property.second;
    // A missing property is an undefined value, so null is left to mean a null argument.
    return NewValue(context, kJSTypeUndefined);
}

void JSObjectSetProperty(JSContextRef context, JSObjectRef object, JSStringRef name, JSValueRef value,
                         JSPropertyAttributes, JSValueRef *) {
    if (context == nullptr || object == nullptr || name == nullptr || value == nullptr)
        return;
    // The id given to the host is the slot the function is about to take: with two stored, the
    // third is defined as 2 and pushed into slot 2. Pushing only after define succeeds keeps ids
    // and slots in step.
    if (object->kind == KvJSValue::kGlobal) {
        // Only functions reach the host's globals.
        if (value->type == kJSTypeObject && value->call != nullptr && context->host != nullptr &&
            context->host->define(name->text, uint32_t(context->functions.size())))
            context->functions.push_back(const_cast<JSObjectRef>(value));
        // Anything else set on the global object is dropped without a report.
        return;
    }
    for (auto &property : object->properties)
        if (property.first == name->text) {
            // Replacing in place keeps the property's position in the list of names.
            property.second = value;
            return;
        }
    object->properties.emplace_back(name->text, value);
}

JSValueRef JSObjectCallAsFunction(JSContextRef context, JSObjectRef object, JSObjectRef, size_t argumentCount,
                                  const JSValueRef arguments[], JSValueRef *) {
    if (context == nullptr || object == nullptr)
        return nullptr;
    std::vector<std::string> texts;
    // Arguments for the host go as text: a plain object arrives as "[object Object]" and a null
    // pointer as "undefined".
    for (size_t i = 0; i < argumentCount; i++)
        texts.push_back(arguments[i] != nullptr ? TextOf(arguments[i]) : "undefined");
    if (object->kind == KvJSValue::kHostGlobal) {
        std::string value;
        bool defined = false;
        if (context->host == nullptr || !context->host->call(object->text, texts, CallbacksOf(context), value, defined))
            return nullptr;
        return HostValue(context, defined, value);
    }
    if (object->call == nullptr)
        return nullptr;
    // A player function gets the original values, not their texts, so their types survive.
    return object->call(context, object, nullptr, argumentCount, arguments, nullptr);
}

// Lists only properties kept in the player. The global object stores none there, so it gives an
// empty array.
JSPropertyNameArrayRef JSObjectCopyPropertyNames(JSContextRef context, JSObjectRef object) {
    if (context == nullptr || object == nullptr)
        return nullptr;
    auto *names = new KvJSPropertyNameArray();
    for (const auto &property : object->properties)
        names->names.push_back(NewString(property.first));
    return names;
}

size_t JSPropertyNameArrayGetCount(JSPropertyNameArrayRef names) {
    return names != nullptr ? names->names.size() : 0;
}

// The string is lent: the array holds its only reference, so the caller must not release it or use
// it after releasing the array.
JSStringRef JSPropertyNameArrayGetNameAtIndex(JSPropertyNameArrayRef names, size_t index) {
    return names != nullptr && index < names->names.size() ? names->names[index] : nullptr;
}

void JSPropertyNameArrayRelease(JSPropertyNameArrayRef names) {
    if (names == nullptr)
        return;
    for (JSStringRef name : names->names)
        JSStringRelease(name);
    delete names;
}
