// halvex-mac's script environment: JavaScriptCore, looked up by name once,
// whatever language is asked for.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "platform/macos/engine/mac_cf_bridge.h"
#include "platform/macos/engine/mac_screen.h"
#include "platform/macos/standin/jsc_standin.h"

namespace {

// The JavaScriptCore functions used here, reached through pointers so that the program does not
// need the framework in order to start. Each signature must match the framework's exactly, since
// Resolve casts the address without any check.
struct JSCFunctions {
    JSGlobalContextRef (*globalContextCreate)(JSClassRef);
    void (*globalContextRelease)(JSGlobalContextRef);
    JSObjectRef (*contextGetGlobalObject)(JSContextRef);
    JSValueRef (*evaluateScript)(JSContextRef, JSStringRef, JSObjectRef, JSStringRef, int, JSValueRef *);
    bool (*checkScriptSyntax)(JSContextRef, JSStringRef, JSStringRef, int, JSValueRef *);
    JSStringRef (*stringCreateWithCFString)(CFStringRef);
    CFStringRef (*stringCopyCFString)(CFAllocatorRef, JSStringRef);
    JSValueRef (*valueMakeString)(JSContextRef, JSStringRef);
    JSStringRef (*valueToStringCopy)(JSContextRef, JSValueRef, JSValueRef *);
    JSObjectRef (*valueToObject)(JSContextRef, JSValueRef, JSValueRef *);
    void (*valueProtect)(JSContextRef, JSValueRef);
    void (*valueUnprotect)(JSContextRef, JSValueRef);
    void (*stringRelease)(JSStringRef);
    JSClassRef (*classCreate)(const JSClassDefinition *);
    void (*classRelease)(JSClassRef);
    JSObjectRef (*objectMake)(JSContextRef, JSClassRef, void *);
    void *(*objectGetPrivate)(JSObjectRef);
    JSValueRef (*objectGetProperty)(JSContextRef, JSObjectRef, JSStringRef, JSValueRef *);
    void (*objectSetProperty)(JSContextRef, JSObjectRef, JSStringRef, JSValueRef, JSPropertyAttributes,
                              JSValueRef *);
    JSValueRef (*objectCallAsFunction)(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                       JSValueRef *);
};

const char kFramework[] = "/System/Library/Frameworks/JavaScriptCore.framework/Versions/A/JavaScriptCore";

// The type comes from the field passed in, so the compiler cannot notice a symbol name paired with
// the wrong field.
template <typename Function>
bool Resolve(const void *image, const char *name, Function &r_function) {
    r_function = reinterpret_cast<Function>(NSAddressOfSymbol(NSLookupSymbolInImage(image, name, 0)));
    return r_function != nullptr;
}

// The functions, resolved once; null when any is missing.
const JSCFunctions *Load() {
    // The initialiser runs once, even with several threads, and its answer is kept. A failed load
    // is therefore not tried again.
    static const JSCFunctions *s_functions = [] () -> const JSCFunctions * {
        // Static, because the pointer handed out must stay valid after the lambda returns.
        static JSCFunctions f;
        const void *image = NSAddImage(kFramework, 10);
        if (image == nullptr)
            return nullptr;
        // The chain stops at the first missing symbol and leaves the later fields null, so a
        // partly filled table must not be handed out.
        bool all = Resolve(image, "_JSGlobalContextCreate", f.globalContextCreate) &&
                   Resolve(image, "_JSGlobalContextRelease", f.globalContextRelease) &&
                   Resolve(image, "_JSContextGetGlobalObject", f.contextGetGlobalObject) &&
                   Resolve(image, "_JSEvaluateScript", f.evaluateScript) &&
                   Resolve(image, "_JSCheckScriptSyntax", f.checkScriptSyntax) &&
                   Resolve(image, "_JSStringCreateWithCFString", f.stringCreateWithCFString) &&
                   Resolve(image, "_JSStringCopyCFString", f.stringCopyCFString) &&
                   Resolve(image, "_JSValueMakeString", f.valueMakeString) &&
                   Resolve(image, "_JSValueToStringCopy", f.valueToStringCopy) &&
                   Resolve(image, "_JSValueToObject", f.valueToObject) &&
                   Resolve(image, "_JSValueProtect", f.valueProtect) &&
                   Resolve(image, "_JSValueUnprotect", f.valueUnprotect) &&
                   Resolve(image, "_JSStringRelease", f.stringRelease) &&
                   Resolve(image, "_JSClassCreate", f.classCreate) &&
                   Resolve(image, "_JSClassRelease", f.classRelease) &&
                   Resolve(image, "_JSObjectMake", f.objectMake) &&
                   Resolve(image, "_JSObjectGetPrivate", f.objectGetPrivate) &&
                   Resolve(image, "_JSObjectGetProperty", f.objectGetProperty) &&
                   Resolve(image, "_JSObjectSetProperty", f.objectSetProperty) &&
                   Resolve(image, "_JSObjectCallAsFunction", f.objectCallAsFunction);
        return all ? &f : nullptr;
    }();
    return s_functions;
}

// A script string of UTF-8 text; null when it cannot be made.
JSStringRef MakeScriptString(const JSCFunctions &f, const char *text) {
    // This fails on text that is not valid UTF-8, and callers must expect null for that.
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    if (string == nullptr)
        return nullptr;
    JSStringRef script = f.stringCreateWithCFString(string);
    // The script string does not depend on our reference to the CFString. The caller owns the
    // script string and gives it back with stringRelease.
    CFRelease(string);
    return script;
}

// A value's text as a malloc'd UTF-8 string; null when it has none.
char *CopyText(const JSCFunctions &f, JSContextRef context, JSValueRef value) {
    // Converting an object may run script code of its own, and an exception there gives null.
    JSStringRef string = f.valueToStringCopy(context, value, nullptr);
    if (string == nullptr)
        return nullptr;
    CFStringRef cf = f.stringCopyCFString(nullptr, string);
    f.stringRelease(string);
    if (cf == nullptr)
        return nullptr;
    KvAutoString text;
    char *bytes = nullptr;
    // The bytes go to the caller, who frees them with KvMemoryDeallocate; the two strings in
    // between are released here.
    bool made = KvStringCreateWithCFStringRef(cf, text.OutRef()) && KvStringConvertToUTF8String(text, bytes);
    CFRelease(cf);
    return made ? bytes : nullptr;
}

// A defined function called by the script: its private data is the callback.
JSValueRef CallNative(JSContextRef context, JSObjectRef function, JSObjectRef, size_t count,
                      const JSValueRef arguments[], JSValueRef *) {
    // Load cannot give null here: only an environment built on the loaded table installs this
    // function.
    const JSCFunctions &f = *Load();
    auto callback = reinterpret_cast<KvScriptEnvironment::Callback>(f.objectGetPrivate(function));
    // The slots start as null so that the cleanup below finds no stray pointers when a conversion
    // stops the loop early.
    std::vector<char *> texts(count, nullptr);
    bool converted = callback != nullptr;
    // One argument without text is enough for the callback not to be called at all.
    for (size_t i = 0; i < count && converted; i++)
        converted = (texts[i] = CopyText(f, context, arguments[i])) != nullptr;
    // Stays null when the callback was not called, gave no answer, or its answer could not be made
    // into a script string.
    JSValueRef result = nullptr;
    if (converted) {
        char *answer = callback(texts.data(), uint32_t(count));
        if (answer != nullptr) {
            JSStringRef string = MakeScriptString(f, answer);
            if (string != nullptr) {
                result = f.valueMakeString(context, string);
                f.stringRelease(string);
            }
            // The callback hands over its answer, which is freed with free, unlike the argument
            // texts below.
            std::free(answer);
        }
    }
    for (char *text : texts)
        KvMemoryDeallocate(text);
    return result;
}

// The name is copied, so the string given to define need not outlive that call.
struct Handler {
    std::string name;
    KvScriptEnvironment::Callback callback;
};

// Keeps the defined callbacks and the context of the last script that was accepted. define only
// records, run builds a fresh context with all recorded functions in it, and call looks functions
// up in that context, so the order is define, run, call. The object deletes itself with its last
// reference.
class MacScriptEnvironment : public KvScriptEnvironment {
public:
    explicit MacScriptEnvironment(const JSCFunctions &functions) : m_f(functions) {}

    // The count is a plain integer, so references must not be taken and dropped on several threads
    // at once.
    void retain() override { m_references++; }
    void release() override {
        if (--m_references == 0)
            delete this;
    }

    // Takes effect at the next run; a context already made does not get the function. When a name
    // is defined twice, the later callback replaces the earlier one as run sets the properties in
    // order.
    bool define(const char *name, Callback callback) override {
        if (name == nullptr || callback == nullptr)
            return false;
        m_handlers.push_back({name, callback});
        return true;
    }

    // True means that the script parsed, its functions were installed and it was started. The
    // outcome of the evaluation is not looked at, and r_result gets kKvEmptyString rather than the
    // script's value. On failure r_result is left alone.
    bool run(KvStringRef script, KvStringRef &r_result) override {
        char *text = nullptr;
        if (!KvStringConvertToUTF8String(script, text))
            return false;
        JSStringRef source = MakeScriptString(m_f, text);
        KvMemoryDeallocate(text);
        if (source == nullptr)
            return false;
        // Each run starts with a new global object, so variables of an earlier script do not carry
        // over.
        JSGlobalContextRef context = m_f.globalContextCreate(nullptr);
        // Checking the syntax first turns away a script that does not parse before anything is
        // installed or run.
        bool ok = context != nullptr && m_f.checkScriptSyntax(context, source, nullptr, 0, nullptr);
        if (ok) {
            JSObjectRef global = m_f.contextGetGlobalObject(context);
            JSClassDefinition definition = kJSClassDefinitionEmpty;
            definition.className = "__ombrelix_script_environment_function__";
            // All defined functions share this one class and entry point; only the private data of
            // each object tells them apart.
            definition.callAsFunction = CallNative;
            JSClassRef functions = m_f.classCreate(&definition);
            ok = functions != nullptr;
            // Once ok is false the remaining rounds create nothing, so a single failure keeps the
            // script from running.
            for (const Handler &handler : m_handlers) {
                JSStringRef name = ok ? MakeScriptString(m_f, handler.name.c_str()) : nullptr;
                // CallNative casts this pointer back to the callback type, so the two casts must
                // change together.
                JSObjectRef object =
                    name != nullptr ? m_f.objectMake(context, functions, reinterpret_cast<void *>(handler.callback))
                                    : nullptr;
                if (object != nullptr)
                    m_f.objectSetProperty(context, global, name, object, 0, nullptr);
                if (name != nullptr)
                    m_f.stringRelease(name);
                ok = ok && object != nullptr;
            }
            // The objects made from the class hold it themselves, so our reference can go before
            // the script runs.
            if (functions != nullptr)
                m_f.classRelease(functions);
            if (ok)
                m_f.evaluateScript(context, source, nullptr, nullptr, 0, nullptr);
        }
        m_f.stringRelease(source);
        // Only the new context is dropped. m_context is untouched, so call still reaches the
        // functions of the previous script.
        if (!ok) {
            if (context != nullptr)
                m_f.globalContextRelease(context);
            return false;
        }
        // The old context goes only now, when its replacement is known to be good.
        if (m_context != nullptr)
            m_f.globalContextRelease(m_context);
        m_context = context;
        r_result = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
        return true;
    }

    // Null stands for each kind of failure: no script run yet, no such function, an argument that
    // could not be converted, an exception, or a result without text.
    char *call(const char *name, const char *const *arguments, uint32_t count) override {
        if (m_context == nullptr || name == nullptr)
            return nullptr;
        JSStringRef function_name = MakeScriptString(m_f, name);
        if (function_name == nullptr)
            return nullptr;
        // A name the script never set reads as undefined, which cannot become an object, so the
        // check after the conversion catches it.
        JSValueRef property =
            m_f.objectGetProperty(m_context, m_f.contextGetGlobalObject(m_context), function_name, nullptr);
        m_f.stringRelease(function_name);
        JSObjectRef function = property != nullptr ? m_f.valueToObject(m_context, property, nullptr) : nullptr;
        if (function == nullptr)
            return nullptr;
        std::vector<JSValueRef> values;
        bool made = true;
        // Stops at the first failure, so the vector holds just the values that were protected and
        // the loop at the end matches them one for one.
        for (uint32_t i = 0; i < count && made; i++) {
            JSStringRef string = MakeScriptString(m_f, arguments[i]);
            JSValueRef value = string != nullptr ? m_f.valueMakeString(m_context, string) : nullptr;
            if (string != nullptr)
                m_f.stringRelease(string);
            made = value != nullptr;
            if (made) {
                // The garbage collector does not look into the vector's heap memory. Without
                // protection a value could be collected while the later ones are being made.
                m_f.valueProtect(m_context, value);
                values.push_back(value);
            }
        }
        char *answer = nullptr;
        if (made) {
            // With a null object the function sees the global object as its this. A function that
            // throws gives a null result.
            JSValueRef result =
                m_f.objectCallAsFunction(m_context, function, nullptr, values.size(), values.data(), nullptr);
            if (result != nullptr) {
                char *text = CopyText(m_f, m_context, result);
                // The caller frees with free().
                answer = text != nullptr ? strdup(text) : nullptr;
                KvMemoryDeallocate(text);
            }
        }
        // Runs after a failed conversion too, as a value left protected would stay alive as long
        // as the context.
        for (JSValueRef value : values)
            m_f.valueUnprotect(m_context, value);
        return answer;
    }

private:
    // Private, so the object can only go through release and must live on the heap.
    ~MacScriptEnvironment() override {
        if (m_context != nullptr)
            m_f.globalContextRelease(m_context);
    }

    // Refers to the static table inside Load, which outlives each environment.
    const JSCFunctions &m_f;
    // The creator holds the first reference and gives it back with release.
    uint32_t m_references = 1;
    JSGlobalContextRef m_context = nullptr;
    std::vector<Handler> m_handlers;
};

} // namespace

// Null when the framework or one of its functions cannot be found, or when memory runs out.
KvScriptEnvironment *KvMacCreateScriptEnvironment(void) {
    const JSCFunctions *functions = Load();
    if (functions == nullptr)
        return nullptr;
    return new (std::nothrow) MacScriptEnvironment(*functions);
}

KvScriptEnvironment *KvMacScreen::createScriptEnvironment(KvStringRef) {
    return KvMacCreateScriptEnvironment();
}
