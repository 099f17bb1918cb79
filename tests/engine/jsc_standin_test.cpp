// The JavaScriptCore stand-in's values as the web view reads them: types,
// conversions, an object's property names, and UTF-8 C strings; and the
// framework's functions found by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/macos/standin/jsc_standin.h"
#include "platform/shared/script_host.h"

namespace {

JSStringRef Name(const char *text) {
    CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    JSStringRef name = JSStringCreateWithCFString(string);
    CFRelease(string);
    return name;
}

std::string Utf8(JSStringRef string) {
    // The size asked for includes the terminating zero, and so does the count of bytes written.
    // One is taken off for the text's length, and a count of 0 gives an empty text instead of
    // wrapping around.
    std::string text(JSStringGetMaximumUTF8CStringSize(string), '\0');
    size_t written = JSStringGetUTF8CString(string, &text[0], text.size());
    text.resize(written > 0 ? written - 1 : 0);
    return text;
}

TEST(JscStandin, FrameworkFunctionsAreFoundByNameInItsImageOnly) {
    const char *path = "/System/Library/Frameworks/JavaScriptCore.framework/Versions/A/JavaScriptCore";
    const void *image = NSAddImage(path, 10);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(NSAddImage("/System/Library/Frameworks/WebKit.framework/WebKit", 10), nullptr);
    EXPECT_EQ(NSAddressOfSymbol(NSLookupSymbolInImage(image, "_JSEvaluateScript", 0)),
              reinterpret_cast<void *>(&JSEvaluateScript));
    for (const char *name : {"_JSValueGetType", "_JSObjectCopyPropertyNames", "_JSStringGetUTF8CString"})
        EXPECT_NE(NSLookupSymbolInImage(image, name, 0), nullptr) << name;
    // C functions carry a leading underscore in the image's symbol table, so the bare name is not
    // found.
    EXPECT_EQ(NSLookupSymbolInImage(image, "JSEvaluateScript", 0), nullptr);
    EXPECT_EQ(NSLookupSymbolInImage(image, "_JSNoSuchFunction", 0), nullptr);
}

TEST(JscStandin, ObjectsKeepTheirPropertiesInOrder) {
    KvScriptHost::SetProgram(HALVEX_MAC_PLAYER_PATH);
    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    ASSERT_NE(context, nullptr);
    JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
    JSStringRef first = Name("first"), second = Name("second"), text = Name("caf\xC3\xA9");
    JSObjectSetProperty(context, object, first, JSValueMakeString(context, text), 0, nullptr);
    JSObjectSetProperty(context, object, second, JSValueMakeString(context, first), 0, nullptr);
    // Setting an existing property replaces its value but keeps its place: there are still two
    // names, "first" leads, and its value is now "second".
    JSObjectSetProperty(context, object, first, JSValueMakeString(context, second), 0, nullptr);
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context, object);
    ASSERT_EQ(JSPropertyNameArrayGetCount(names), 2u);
    EXPECT_EQ(Utf8(JSPropertyNameArrayGetNameAtIndex(names, 0)), "first");
    EXPECT_EQ(Utf8(JSPropertyNameArrayGetNameAtIndex(names, 1)), "second");
    // An index equal to the count answers null.
    EXPECT_EQ(JSPropertyNameArrayGetNameAtIndex(names, 2), nullptr);
    JSPropertyNameArrayRelease(names);
    JSValueRef value = JSObjectGetProperty(context, object, first, nullptr);
    EXPECT_EQ(JSValueGetType(context, value), kJSTypeString);
    JSStringRef copy = JSValueToStringCopy(context, value, nullptr);
    EXPECT_EQ(Utf8(copy), "second");
    // Functions with Create or Copy in their name hand over a reference that the caller has to
    // release.
    JSStringRelease(copy);
    // A property that was not set reads as the undefined value, which still has a type to ask for.
    EXPECT_EQ(JSValueGetType(context, JSObjectGetProperty(context, object, text, nullptr)), kJSTypeUndefined);
    EXPECT_EQ(JSValueGetType(context, object), kJSTypeObject);
    EXPECT_TRUE(JSValueToBoolean(context, object));
    JSStringRef empty = Name("");
    EXPECT_FALSE(JSValueToBoolean(context, JSValueMakeString(context, empty)));
    // Text that is no number converts to NaN, while the spaces around 42.5 below are ignored.
    EXPECT_TRUE(std::isnan(JSValueToNumber(context, JSValueMakeString(context, first), nullptr)));
    JSStringRef number = Name(" 42.5 ");
    EXPECT_EQ(JSValueToNumber(context, JSValueMakeString(context, number), nullptr), 42.5);
    for (JSStringRef string : {first, second, text, number, empty})
        JSStringRelease(string);
    JSGlobalContextRelease(context);
}

TEST(JscStandin, Utf8CStringsAreCutAtWholeCharacters) {
    JSStringRef string = Name("a\xC3\xA9z");
    // One byte for 'a', two for the accented letter, one for 'z' and one for the terminating zero
    // make 5.
    EXPECT_EQ(JSStringGetMaximumUTF8CStringSize(string), 5u);
    char buffer[8];
    // With 3 bytes the accented letter would leave no room for the terminating zero, so the copy
    // stops before it and writes 'a' and the zero, 2 bytes in all.
    EXPECT_EQ(JSStringGetUTF8CString(string, buffer, 3), 2u);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(JSStringGetUTF8CString(string, buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "a\xC3\xA9z");
    EXPECT_EQ(JSStringGetUTF8CString(string, buffer, 0), 0u);
    JSStringRelease(string);
}

} // namespace
