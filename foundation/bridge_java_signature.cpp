// Checking a Java binding's signature strings against a foreign handler's
// type: each parameter and the return type must have the Java type code of
// the matching signature token.
#include "foundation/bridge_internal.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"

// Only a token's first letter is classified, so '[' and 'L' say nothing of the element type or
// class. kKvJavaTypeNone doubles as the sign of an unreadable token, which ReadToken relies on.
KvJavaTypeCode KvJavaTypeCodeOfLetter(KvUnichar letter) {
    switch (letter) {
    case u'V':
        return kKvJavaTypeVoid;
    case u'Z':
        return kKvJavaTypeBoolean;
    case u'B':
        return kKvJavaTypeByte;
    case u'C':
        return kKvJavaTypeChar;
    case u'S':
        return kKvJavaTypeShort;
    case u'I':
        return kKvJavaTypeInt;
    case u'J':
        return kKvJavaTypeLong;
    case u'F':
        return kKvJavaTypeFloat;
    case u'D':
        return kKvJavaTypeDouble;
    case u'[':
        return kKvJavaTypeArray;
    case u'L':
        return kKvJavaTypeObject;
    default:
        return kKvJavaTypeNone;
    }
}

// Builtin types are recognised by pointer identity, which is why aliases are followed to their
// target first. Array is not among the results; CodesMatch makes up for that by pairing an array
// token with an object type.
KvJavaTypeCode KvJavaTypeCodeOfTypeInfo(KvTypeInfoRef type) {
    // Modules name the builtin types through aliases of their own.
    while (type != nullptr && KvTypeInfoIsAlias(type))
        type = KvAliasTypeInfoGetTarget(type);
    if (type == kKvNullTypeInfo)
        return kKvJavaTypeVoid;
    if (type == kKvBoolTypeInfo)
        return kKvJavaTypeBoolean;
    if (type == kKvSInt8TypeInfo)
        return kKvJavaTypeByte;
    if (type == kKvSInt16TypeInfo)
        return kKvJavaTypeShort;
    if (type == kKvSInt32TypeInfo)
        return kKvJavaTypeInt;
    if (type == kKvSInt64TypeInfo)
        return kKvJavaTypeLong;
    if (type == kKvFloatTypeInfo)
        return kKvJavaTypeFloat;
    if (type == kKvDoubleTypeInfo)
        return kKvJavaTypeDouble;
    // While kKvJavaObjectTypeInfo is null there is nothing to conform to, so the type falls
    // through to kKvJavaTypeNone, which CodesMatch refuses.
    if (kKvJavaObjectTypeInfo != nullptr && KvTypeInfoConforms(type, kKvJavaObjectTypeInfo))
        return kKvJavaTypeObject;
    return kKvJavaTypeNone;
}

namespace {

// The argument list without its enclosing parentheses.
struct ParameterSignature {
    KvStringRef text;
    uint32_t start;
    uint32_t end;

    // The index counts from start and is not checked here; callers compare it with length() first.
    KvUnichar at(uint32_t index) const { return KvStringGetCharAtIndex(text, start + index); }
    uint32_t length() const { return end - start; }
};

// Reads the token at x_position; false when there is none.
bool ReadToken(const ParameterSignature &signature, uint32_t &x_position, KvJavaTypeCode &r_code) {
    // x_position and r_code are written only on success. For "[I" at 0, index moves to 1, next
    // becomes 2 and the code is the array's, not the int's.
    uint32_t start = x_position;
    uint32_t length = signature.length();
    if (start >= length || KvJavaTypeCodeOfLetter(signature.at(start)) == kKvJavaTypeNone)
        return false;
    uint32_t index = start;
    // Each '[' needs a readable letter after it, so a lone "[" fails, and the bounds check keeps
    // the loop's next read inside the list.
    while (signature.at(index) == u'[') {
        index++;
        if (index >= length || KvJavaTypeCodeOfLetter(signature.at(index)) == kKvJavaTypeNone)
            return false;
    }
    uint32_t next;
    if (signature.at(index) == u'L') {
        // A class name runs to its semicolon. In "Ljava/lang/String;I" the semicolon is at 17, so
        // the next token starts at 18; without one the token is rejected.
        uint32_t semicolon = start;
        while (semicolon < length && signature.at(semicolon) != u';')
            semicolon++;
        if (semicolon >= length)
            return false;
        next = semicolon + 1;
    } else {
        next = index + 1;
    }
    r_code = KvJavaTypeCodeOfLetter(signature.at(start));
    x_position = next;
    return true;
}

// An unsupported handler type is refused before the comparison, since otherwise it would equal the
// kKvJavaTypeNone of an empty return type. The array allowance goes one way: an array token
// accepts an object handler type.
bool CodesMatch(KvJavaTypeCode signature, KvJavaTypeCode handler) {
    if (handler == kKvJavaTypeNone)
        return false;
    return signature == handler || (signature == kKvJavaTypeArray && handler == kKvJavaTypeObject);
}

// For these kinds the handler's parameter 0 is the object acted on, which has no token in the
// signature.
bool TakesObjectFirst(KvJavaCallKind kind) {
    return kind == kKvJavaCallInstanceMethod || kind == kKvJavaCallNonVirtualMethod || kind == kKvJavaCallGetField ||
           kind == kKvJavaCallSetField;
}

bool ReturnMatches(KvTypeInfoRef handlerType, KvStringRef returnType, KvJavaCallKind kind) {
    KvJavaTypeCode handlerCode = KvJavaTypeCodeOfTypeInfo(KvHandlerTypeInfoGetReturnType(handlerType));
    switch (kind) {
    case kKvJavaCallConstructor:
        return handlerCode == kKvJavaTypeObject;
    case kKvJavaCallSetField:
    case kKvJavaCallSetStaticField:
        return handlerCode == kKvJavaTypeVoid;
    default: {
        // An empty string has no character 0 to read. It becomes kKvJavaTypeNone, which CodesMatch
        // never accepts.
        KvJavaTypeCode code = KvStringGetLength(returnType) == 0
                                  ? kKvJavaTypeNone
                                  : KvJavaTypeCodeOfLetter(KvStringGetCharAtIndex(returnType, 0));
        return CodesMatch(code, handlerCode);
    }
    }
}

bool SignatureMatches(KvTypeInfoRef handlerType, KvStringRef arguments, KvStringRef returnType,
                      KvJavaCallKind kind) {
    if (KvHandlerTypeInfoIsVariadic(handlerType))
        return false;
    // A proxy's strings are not read at all; being non-variadic is the only demand on its handler.
    if (kind == kKvJavaCallInterfaceProxy)
        return true;

    uint32_t count = KvHandlerTypeInfoGetParameterCount(handlerType);
    uint32_t first = TakesObjectFirst(kind) ? 1 : 0;
    uint32_t length = KvStringGetLength(arguments);
    // "(IZ)" has length 4, giving start 1 and end 3, two letters. Lengths 0 and 1 give an empty
    // range, where length - 1 could wrap or fall below start.
    ParameterSignature parameters = {arguments, 1, length > 1 ? length - 1 : 1};

    uint32_t position = 0;
    for (uint32_t i = first; i < count; i++) {
        KvJavaTypeCode code;
        if (!ReadToken(parameters, position, code))
            return false;
        if (!CodesMatch(code, KvJavaTypeCodeOfTypeInfo(KvHandlerTypeInfoGetParameterType(handlerType, i))))
            return false;
    }
    return ReturnMatches(handlerType, returnType, kind);
}

} // namespace

KV_API bool KvJavaCheckSignature(KvTypeInfoRef handlerType, KvStringRef arguments, KvStringRef returnType,
                                 KvJavaCallKind kind) {
    if (SignatureMatches(handlerType, arguments, returnType, kind))
        return true;
    return KvJavaThrow(kKvJavaErrorBindingStringSignature);
}
