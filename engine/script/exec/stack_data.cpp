#include "engine/script/exec/stack_data.h"

#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/memory_io_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/lexer.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

bool ContainsCString(KvStringRef text, const char *needle) {
    KvAutoString pattern;
    return KvStringCreateWithCString(needle, pattern.OutRef()) &&
           KvStringContains(text, pattern, kKvCompareExact);
}

bool BeginsWithScriptAndName(KvStringRef text) {
    KvScriptLexer lexer(text);
    uint32_t type = 0;
    if (lexer.nextToken(type) != kKvLexerToken || !lexer.tokenIs("script") || lexer.isQuotedLiteral())
        return false;
    if (lexer.nextToken(type) != kKvLexerToken || !lexer.isQuotedLiteral())
        return false;
    KvLexerResult after = lexer.nextToken(type);
    return after == kKvLexerEndOfLine || after == kKvLexerEndOfScript;
}

} // namespace

bool KvInterfaceStringIsStackData(KvStringRef text) {
    if (text == nullptr)
        return false;
    uint32_t length = KvStringGetLength(text);
    if (ContainsCString(text, "# Talvorin "))
        return true;
    if (length > 8 && KvStringBeginsWithCString(text, "ZORA", kKvCompareExact))
        return true;
    if (length > 12 && uint8_t(KvStringGetNativeCharAtIndex(text, 0)) == 0xEF &&
        uint8_t(KvStringGetNativeCharAtIndex(text, 1)) == 0xBB && uint8_t(KvStringGetNativeCharAtIndex(text, 2)) == 0xBF) {
        KvAutoString rest;
        if (KvStringCopySubstring(text, KvIndexRange{3, length - 3}, rest.OutRef()) &&
            KvStringBeginsWithCString(rest, "script \"", kKvCompareExact))
            return true;
    }
    return BeginsWithScriptAndName(text);
}

KvStack *KvInterfaceLoadStackFromData(KvStringRef text) {
    // Other text would be run as a script by the dispatcher's reader.
    if (g_dispatcher == nullptr || !KvInterfaceStringIsStackData(text))
        return nullptr;
    uint32_t length = KvStringGetLength(text);
    std::vector<KvNativeChar> bytes(length > 0 ? length : 1);
    KvStringGetNativeChars(text, KvIndexRange{0, length}, bytes.data());
    KvMemoryIoHandle handle(bytes.data(), length);
    KvObject *stack = nullptr;
    if (g_dispatcher->loadStackFromHandle(kKvEmptyString, kKvEmptyString, &handle, stack) != kKvIoStatusNormal)
        return nullptr;
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}
