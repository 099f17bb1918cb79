// The JavaScriptCore calls halvex-mac makes, over the shared script host
// (platform/shared/script_host.h, duktape in a child process), and the
// dyld calls it finds them with: NSAddImage answers an image only for the
// framework's path, whose symbols are these functions.
//
// Each global context is a host of its own. Values are kept in the player,
// owned by their context until it goes; protecting them changes nothing.
// The global object's properties are the host's globals: one set to an
// object made of a class becomes a global function calling the class's
// callback; one read is a reference that calls the host's function of that
// name. Other objects keep their properties in the player. Strings are
// UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/macos/standin/cf_standin.h"

typedef struct KvJSContext *JSContextRef;
typedef struct KvJSContext *JSGlobalContextRef;
typedef struct KvJSString *JSStringRef;
typedef struct KvJSClass *JSClassRef;
typedef const struct KvJSValue *JSValueRef;
typedef struct KvJSValue *JSObjectRef;
typedef struct KvJSPropertyNameArray *JSPropertyNameArrayRef;
typedef unsigned JSPropertyAttributes;

enum JSType { kJSTypeUndefined, kJSTypeNull, kJSTypeBoolean, kJSTypeNumber, kJSTypeString, kJSTypeObject };

typedef JSValueRef (*JSObjectCallAsFunctionCallback)(JSContextRef context, JSObjectRef function,
                                                     JSObjectRef thisObject, size_t argumentCount,
                                                     const JSValueRef arguments[], JSValueRef *exception);

// Only the fields the player sets; the others are kept zero.
struct JSClassDefinition {
    int version;
    unsigned attributes;
    const char *className;
    JSClassRef parentClass;
    const void *staticValues;
    const void *staticFunctions;
    void *initialize;
    void *finalize;
    void *hasProperty;
    void *getProperty;
    void *setProperty;
    void *deleteProperty;
    void *getPropertyNames;
    JSObjectCallAsFunctionCallback callAsFunction;
    void *callAsConstructor;
    void *hasInstance;
    void *convertToType;
};
extern const JSClassDefinition kJSClassDefinitionEmpty;

// The framework's image; null for any other path.
const void *NSAddImage(const char *path, uint32_t options);
typedef const struct KvNSSymbol *NSSymbol;
// Names as dyld gives them, with a leading "_"; null when unknown.
NSSymbol NSLookupSymbolInImage(const void *image, const char *name, uint32_t options);
void *NSAddressOfSymbol(NSSymbol symbol);

// A new host; null when none can start.
JSGlobalContextRef JSGlobalContextCreate(JSClassRef globalClass);
void JSGlobalContextRelease(JSGlobalContextRef context);
// A context that only holds values the player makes (a web page's objects
// as the page engine hands them over): it runs no script and starts no host.
JSGlobalContextRef KvStandinJSGlobalContextCreateWithoutHost(void);
JSObjectRef JSContextGetGlobalObject(JSContextRef context);
// The value of the script's last statement; null when it throws or the
// host has been stopped.
JSValueRef JSEvaluateScript(JSContextRef context, JSStringRef script, JSObjectRef thisObject, JSStringRef sourceURL,
                            int startingLineNumber, JSValueRef *exception);
bool JSCheckScriptSyntax(JSContextRef context, JSStringRef script, JSStringRef sourceURL, int startingLineNumber,
                         JSValueRef *exception);
JSStringRef JSStringCreateWithCFString(CFStringRef string);
CFStringRef JSStringCopyCFString(CFAllocatorRef allocator, JSStringRef string);
void JSStringRelease(JSStringRef string);
size_t JSStringGetMaximumUTF8CStringSize(JSStringRef string);
// The UTF-8 bytes and a terminator, cut at a whole character to fit; the
// bytes written, the terminator counted.
size_t JSStringGetUTF8CString(JSStringRef string, char *buffer, size_t size);
JSValueRef JSValueMakeString(JSContextRef context, JSStringRef string);
JSValueRef JSValueMakeNumber(JSContextRef context, double number);
JSValueRef JSValueMakeBoolean(JSContextRef context, bool boolean);
JSValueRef JSValueMakeNull(JSContextRef context);
JSValueRef JSValueMakeUndefined(JSContextRef context);
JSStringRef JSValueToStringCopy(JSContextRef context, JSValueRef value, JSValueRef *exception);
JSObjectRef JSValueToObject(JSContextRef context, JSValueRef value, JSValueRef *exception);
JSType JSValueGetType(JSContextRef context, JSValueRef value);
bool JSValueToBoolean(JSContextRef context, JSValueRef value);
double JSValueToNumber(JSContextRef context, JSValueRef value, JSValueRef *exception);
void JSValueProtect(JSContextRef context, JSValueRef value);
void JSValueUnprotect(JSContextRef context, JSValueRef value);
JSClassRef JSClassCreate(const JSClassDefinition *definition);
void JSClassRelease(JSClassRef jsClass);
JSObjectRef JSObjectMake(JSContextRef context, JSClassRef jsClass, void *data);
void *JSObjectGetPrivate(JSObjectRef object);
JSValueRef JSObjectGetProperty(JSContextRef context, JSObjectRef object, JSStringRef name, JSValueRef *exception);
void JSObjectSetProperty(JSContextRef context, JSObjectRef object, JSStringRef name, JSValueRef value,
                         JSPropertyAttributes attributes, JSValueRef *exception);
// Null when the object is no function or the call throws.
JSValueRef JSObjectCallAsFunction(JSContextRef context, JSObjectRef object, JSObjectRef thisObject,
                                  size_t argumentCount, const JSValueRef arguments[], JSValueRef *exception);
JSPropertyNameArrayRef JSObjectCopyPropertyNames(JSContextRef context, JSObjectRef object);
size_t JSPropertyNameArrayGetCount(JSPropertyNameArrayRef names);
JSStringRef JSPropertyNameArrayGetNameAtIndex(JSPropertyNameArrayRef names, size_t index);
void JSPropertyNameArrayRelease(JSPropertyNameArrayRef names);
