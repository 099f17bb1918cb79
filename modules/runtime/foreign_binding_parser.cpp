// The binding grammar: each field is the part before its separator, taken
// from the left; a missing separator takes nothing and leaves the text.
#include <cstring>
#include <strings.h>

#include "modules/runtime/foreign_binding.h"
#include "modules/runtime/runtime_errors.h"

namespace {

// An empty return has two causes: the separator is missing and the text stays as it was, or the
// separator came first and is gone. With '>', "a>b" gives "a" and leaves "b", ">b" gives nothing
// and leaves "b", and "b" gives nothing and stays "b".
std::string TakeBefore(std::string &x_text, char separator) {
    size_t at = x_text.find(separator);
    if (at == std::string::npos)
        return std::string();
    std::string head = x_text.substr(0, at);
    x_text.erase(0, at + 1);
    return head;
}

// Splits at the first separator into the text before and after it; without
// one the whole is before.
void SplitAt(const std::string &text, char separator, std::string &r_before, std::string &r_after) {
    size_t at = text.find(separator);
    r_before = text.substr(0, at);
    // The missing separator is handled apart because npos + 1 wraps to 0, and substr(0) would copy
    // the whole text into the second half too.
    r_after = at == std::string::npos ? std::string() : text.substr(at + 1);
}

bool IsCaseless(const std::string &text, const char *word) {
    // strcasecmp stops at the first null byte, so the size is compared as well: a text with a null
    // and more after the word does not match.
    return strcasecmp(text.c_str(), word) == 0 && text.size() == strlen(word);
}

// These names are only checked for; ParseC stores the same default convention whichever one is
// given.
const char *const kConventions[] = {"default", "sysv",    "stdcall", "thiscall",
                                    "fastcall", "cdecl", "pascal",  "register"};

bool IsConvention(const std::string &text) {
    for (const char *convention : kConventions)
        if (IsCaseless(text, convention))
            return true;
    return false;
}

// The empty text, which SplitAt also gives when there is no '?', means no affinity; the one word
// accepted is "ui", in any case.
bool ReadAffinity(const std::string &text, KvScriptThreadAffinity &r_affinity) {
    if (text.empty()) {
        r_affinity = KvScriptThreadAffinity::None;
        return true;
    }
    if (!IsCaseless(text, "ui"))
        return KvScriptThrowGenericError(KvScriptGenericError::UnknownThreadAffinity);
    r_affinity = KvScriptThreadAffinity::UI;
    return true;
}

// Reads library>function!convention?affinity. "lib>fn!cdecl?ui" gives library "lib" and function
// "fn", then splits "cdecl?ui" into convention and affinity. Without a '!', as in "fn?ui", the
// part before the '?' is the function and the convention stays empty.
bool ParseC(std::string rest, KvScriptForeignBinding &r_binding) {
    r_binding.library = TakeBefore(rest, '>');
    std::string function = TakeBefore(rest, '!');
    std::string beforeAffinity, affinity;
    SplitAt(rest, '?', beforeAffinity, affinity);
    std::string convention;
    if (function.empty())
        function = beforeAffinity;
    else
        convention = beforeAffinity;
    if (!convention.empty() && !IsConvention(convention))
        return KvScriptThrowGenericError(KvScriptGenericError::UnknownCallingConvention);
    if (function.empty())
        return KvScriptThrowGenericError(KvScriptGenericError::NoFunctionInBinding);
    r_binding.function = function;
    r_binding.convention = kKvScriptDefaultCallingConvention;
    return ReadAffinity(affinity, r_binding.affinity);
}

// Reads library>class.selector?affinity, where a leading '+' on the selector marks a class method
// and a leading '-' or no sign an instance method.
bool ParseObjc(std::string rest, KvScriptForeignBinding &r_binding) {
    r_binding.library = TakeBefore(rest, '>');
    r_binding.className = TakeBefore(rest, '.');
    std::string selector = TakeBefore(rest, '?');
    std::string affinity = rest;
    if (selector.empty()) {
        // Without a '?' the selector is still whole in rest. The affinity copied from rest must
        // then be cleared, or ReadAffinity would take the selector for an unknown affinity word.
        selector = rest;
        affinity.clear();
    }
    if (selector.empty())
        return KvScriptThrowGenericError(KvScriptGenericError::NoFunctionInBinding);
    r_binding.classMethod = selector[0] == '+';
    if (selector[0] == '+' || selector[0] == '-')
        selector.erase(0, 1);
    r_binding.selector = selector;
    return ReadAffinity(affinity, r_binding.affinity);
}

bool ChooseJavaCall(const std::string &prefix, const std::string &name, const std::string &callType,
                    KvJavaCallKind &r_kind) {
    // The first match below wins: a member named new or interface decides the kind whatever the
    // prefix or call type, and get or set comes before the method kinds. For a plain method an
    // empty call type means an instance method.
    bool isStatic = IsCaseless(callType, "static");
    if (name == "new")
        r_kind = kKvJavaCallConstructor;
    else if (name == "interface")
        r_kind = kKvJavaCallInterfaceProxy;
    else if (prefix == "get")
        r_kind = isStatic ? kKvJavaCallGetStaticField : kKvJavaCallGetField;
    else if (prefix == "set")
        r_kind = isStatic ? kKvJavaCallSetStaticField : kKvJavaCallSetField;
    else if (isStatic)
        r_kind = kKvJavaCallStaticMethod;
    else if (IsCaseless(callType, "nonvirtual"))
        r_kind = kKvJavaCallNonVirtualMethod;
    else if (callType.empty() || IsCaseless(callType, "instance"))
        r_kind = kKvJavaCallInstanceMethod;
    else
        return KvScriptThrowGenericError(KvScriptGenericError::UnknownCallingConvention);
    return true;
}

// Reads class>prefix.member(arguments)return!calltype?affinity. "pkg.Cls>get.count()I!static?ui"
// gives class "pkg.Cls", prefix "get", then "count()I", "static" and "ui". The class is taken
// first so that its own dots are gone before the prefix is looked for.
bool ParseJava(std::string rest, KvScriptForeignBinding &r_binding) {
    r_binding.className = TakeBefore(rest, '>');
    std::string prefix = TakeBefore(rest, '.');
    std::string withSignature = TakeBefore(rest, '!');
    std::string callType, affinity;
    if (withSignature.empty())
        SplitAt(rest, '?', withSignature, affinity);
    else
        SplitAt(rest, '?', callType, affinity);
    size_t open = withSignature.find('('), close = withSignature.find(')');
    // "f(II)V" has its parentheses at 1 and 4, giving member "f", arguments "(II)" and return type
    // "V". Without a pair in that order the whole text is the member, and both signatures stay
    // empty.
    if (open != std::string::npos && close != std::string::npos && open < close) {
        r_binding.member = withSignature.substr(0, open);
        r_binding.arguments = withSignature.substr(open, close - open + 1);
        r_binding.returnType = withSignature.substr(close + 1);
    } else {
        r_binding.member = withSignature;
    }
    if (!ReadAffinity(affinity, r_binding.affinity))
        return false;
    return ChooseJavaCall(prefix, r_binding.member, callType, r_binding.callKind);
}

} // namespace

bool KvScriptParseForeignBinding(const std::string &binding, KvScriptForeignBinding &r_binding) {
    // The language parsers set only the fields they use, so the rest must start from their
    // defaults and not from an earlier binding.
    r_binding = KvScriptForeignBinding();
    // Tested before the split: the text has no ':' and would go to ParseC, which would take
    // "<builtin" as the library and find no function.
    if (binding == "<builtin>") {
        r_binding.language = KvScriptForeignLanguage::Builtin;
        return true;
    }
    std::string rest = binding;
    std::string language = TakeBefore(rest, ':');
    // A binding without a ':' leaves the language empty and the text whole, so "lib>fn" reads as
    // C. Language names match in lower case only.
    if (language.empty() || language == "c") {
        r_binding.language = KvScriptForeignLanguage::C;
        return ParseC(rest, r_binding);
    }
    if (language == "objc") {
        r_binding.language = KvScriptForeignLanguage::Objc;
        return ParseObjc(rest, r_binding);
    }
    if (language == "java") {
        r_binding.language = KvScriptForeignLanguage::Java;
        return ParseJava(rest, r_binding);
    }
    r_binding.language = KvScriptForeignLanguage::Unknown;
    return true;
}
