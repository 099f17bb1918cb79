// Error values, message expansion and the single pending error.
#include <cstdlib>
#include <cstring>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/module_lifecycle.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

// Builds error values and keeps at most one of them pending. The creating functions end in
// CreateError, which fills the placeholders of a message template from the info array and stores
// the finished text. Throwing puts an error into the pending slot and returns false, so a failing
// function can return the throw call directly; a caller later catches, peeks at or resets it.
// KvErrorModuleInitialize must run first, since it makes the built-in error types and the
// out-of-memory error that is kept ready.
KvTypeInfoRef kKvOutOfMemoryErrorTypeInfo = nullptr;
KvTypeInfoRef kKvGenericErrorTypeInfo = nullptr;
KvTypeInfoRef kKvUnboundTypeErrorTypeInfo = nullptr;
KvTypeInfoRef kKvUnimplementedErrorTypeInfo = nullptr;

namespace {

// One step of an error's way up through its callers. The steps form a list in the order in which
// KvErrorUnwind was called.
struct UnwindLevel {
    UnwindLevel *next;
    // Retained, and null if the step was recorded without a target.
    KvValueRef target;
    uint32_t row;
    uint32_t column;
};

} // namespace

struct __KvError : __KvValue {
    KvTypeInfoRef typeinfo;
    // The text after expansion; the template is not kept.
    KvStringRef message;
    // May be null if the error was created without info.
    KvArrayRef info;
    // Owned by the error and freed with it in ErrorDestroy.
    UnwindLevel *levels;
};

namespace {

// Holds its own reference to the pending error, or null if there is none.
KvErrorRef g_KvPendingError = nullptr;
// Made ahead of time so that reporting a lack of memory does not need to create an error.
KvErrorRef g_KvOutOfMemoryError = nullptr;

bool AppendPlaceholderValue(KvStringRef message, KvArrayRef info, KvStringRef key) {
    // Without info, or without the key in it, the placeholder simply vanishes; neither case is an
    // error.
    if (info == nullptr)
        return true;
    KvAutoName name;
    if (!KvNameCreate(key, name.OutRef()))
        return false;
    KvValueRef value;
    if (!KvArrayFetchValue(info, false, name, value))
        return true;
    // The value is written in its formatted form and is not searched for further placeholders.
    return KvStringAppendFormat(message, "%@", value);
}

// Fills "%{key}" placeholders from the info array (caseless keys); "%%"
// gives one "%"; anything else is copied.
bool ExpandMessage(KvStringRef message_template, KvArrayRef info, KvStringRef &r_message) {
    KvAutoString message;
    if (!KvStringCreateMutable(0, message.OutRef()))
        return false;
    uint32_t length = KvStringGetLength(message_template);
    uint32_t i = 0;
    while (i < length) {
        KvUnichar unit = KvStringGetCharAtIndex(message_template, i);
        // Asks for at least one character after "%{", so a template ending in "%{" has both
        // characters copied as they are.
        if (unit == '%' && i + 2 < length && KvStringGetCharAtIndex(message_template, i + 1) == '{') {
            uint32_t key_start = i + 2;
            uint32_t key_end = key_start;
            while (key_end < length && KvStringGetCharAtIndex(message_template, key_end) != '}')
                key_end++;
            KvAutoString key;
            if (!KvStringCopySubstring(message_template, KvIndexRange{key_start, key_end - key_start}, key.OutRef()))
                return false;
            // Without a closing brace the "%{" is dropped and the rest is copied as text: "a %{b"
            // gives "a b".
            if (key_end == length) {
                if (!KvStringAppend(message, key))
                    return false;
                break;
            }
            if (!AppendPlaceholderValue(message, info, key))
                return false;
            // Continues just after the closing brace.
            i = key_end + 1;
            continue;
        }
        // Both signs are consumed together, so "%%{a}" comes out as the literal text "%{a}".
        if (unit == '%' && i + 1 < length && KvStringGetCharAtIndex(message_template, i + 1) == '%') {
            if (!KvStringAppendChar(message, '%'))
                return false;
            i += 2;
            continue;
        }
        if (!KvStringAppendChar(message, unit))
            return false;
        i++;
    }
    return KvStringCopyAndRelease(message.Take(), r_message);
}

// Reads a C string key and then a value, over and over, until a null key. The list must end with
// that null, or reading would run on past the arguments.
bool MakeInfoFromPairs(va_list pairs, KvArrayRef &r_info) {
    KvAutoArray info;
    if (!KvArrayCreateMutable(info.OutRef()))
        return false;
    for (;;) {
        const char *key = va_arg(pairs, const char *);
        if (key == nullptr)
            break;
        KvValueRef value = va_arg(pairs, KvValueRef);
        // The value has already been read, so skipping a null one keeps the following pairs in
        // step. A null value does not end the list.
        if (value == nullptr)
            continue;
        KvAutoName name;
        if (!KvNameCreateWithNativeChars(key, uint32_t(strlen(key)), name.OutRef()))
            return false;
        if (!KvArrayStoreValue(info, true, name, value))
            return false;
    }
    r_info = info.Take();
    return true;
}

bool CreateError(KvTypeInfoRef error_type, KvStringRef message_template, KvArrayRef info, KvErrorRef &r_error) {
    KvStringRef message;
    // Expanding first means that a failure here leaves no half-built cell behind.
    if (!ExpandMessage(message_template, info, message))
        return false;
    __KvError *error;
    if (!KvValueAllocateCell(kKvValueTypeCodeError, error)) {
        // The message is not yet owned by an error, so it has to be released here.
        KvValueRelease(message);
        return false;
    }
    error->typeinfo = KvRetain(error_type);
    // Takes over the reference from ExpandMessage, while the type and info belong to the caller
    // and are retained.
    error->message = message;
    error->info = info != nullptr ? KvRetain(info) : nullptr;
    r_error = error;
    return true;
}

bool CreateWithPairs(KvErrorRef &r_error, KvTypeInfoRef error_type, KvStringRef message_template, va_list pairs) {
    KvAutoArray info;
    if (!MakeInfoFromPairs(pairs, info.OutRef()))
        return false;
    // A null template stands for the error type's own message.
    KvStringRef chosen = message_template != nullptr ? message_template
                                                     : KvErrorTypeInfoGetMessage(error_type);
    return CreateError(error_type, chosen, info, r_error);
}

// Finishes the throwing functions and returns false in every case. Their error variable is unset
// if creation failed, so created must be tested before it is touched.
bool ThrowCreated(bool created, KvErrorRef error) {
    if (!created)
        return false;
    KvErrorThrow(error);
    // KvErrorThrow has retained the error, so the creator's reference is no longer needed.
    KvValueRelease(error);
    return false;
}

UnwindLevel *LevelAt(KvErrorRef error, uint32_t level) {
    UnwindLevel *current = error->levels;
    // Level 0 is the step recorded first. For level 2 the loop advances twice; a level past the
    // end gives null.
    while (current != nullptr && level-- > 0)
        current = current->next;
    return current;
}

bool MakeBuiltinErrorType(const char *type_name, const char *message, KvTypeInfoRef &r_typeinfo) {
    return KvNamedErrorTypeInfoCreate(KvNAME(type_name), KvNAME("runtime"), KvSTR(message), r_typeinfo);
}

} // namespace

bool KvErrorCreate(KvTypeInfoRef error_type, KvArrayRef info, KvErrorRef &r_error) {
    return CreateError(error_type, KvErrorTypeInfoGetMessage(error_type), info, r_error);
}

bool KvErrorCreateWithMessage(KvTypeInfoRef error_type, KvStringRef message_template, KvArrayRef info,
                              KvErrorRef &r_error) {
    // Uses the template as given; the fallback to the type's message happens only in the functions
    // that take pairs.
    return CreateError(error_type, message_template, info, r_error);
}

bool KvErrorCreateV(KvErrorRef &r_error, KvTypeInfoRef error_type, va_list pairs) {
    // The pairs are consumed by this call, so the caller must not read on from the same list, only
    // end it.
    return CreateWithPairs(r_error, error_type, nullptr, pairs);
}

bool KvErrorCreateS(KvErrorRef &r_error, KvTypeInfoRef error_type, ...) {
    va_list pairs;
    va_start(pairs, error_type);
    bool created = CreateWithPairs(r_error, error_type, nullptr, pairs);
    va_end(pairs);
    return created;
}

bool KvErrorCreateWithMessageV(KvErrorRef &r_error, KvTypeInfoRef error_type, KvStringRef message_template,
                               va_list pairs) {
    return CreateWithPairs(r_error, error_type, message_template, pairs);
}

bool KvErrorCreateWithMessageS(KvErrorRef &r_error, KvTypeInfoRef error_type, KvStringRef message_template, ...) {
    va_list pairs;
    va_start(pairs, message_template);
    bool created = CreateWithPairs(r_error, error_type, message_template, pairs);
    va_end(pairs);
    return created;
}

KvNameRef KvErrorGetDomain(KvErrorRef error) {
    return KvErrorTypeInfoGetDomain(error->typeinfo);
}

KvStringRef KvErrorGetMessage(KvErrorRef error) {
    // Handed out without being retained: a caller that keeps the message longer than the error
    // must retain it. The domain, info and target getters retain nothing either.
    return error->message;
}

KvArrayRef KvErrorGetInfo(KvErrorRef error) {
    return error->info;
}

uint32_t KvErrorGetDepth(KvErrorRef error) {
    uint32_t depth = 0;
    for (UnwindLevel *level = error->levels; level != nullptr; level = level->next)
        depth++;
    return depth;
}

KvValueRef KvErrorGetTargetAtLevel(KvErrorRef error, uint32_t level) {
    UnwindLevel *found = LevelAt(error, level);
    // Null can mean a missing level or a level without a target; KvErrorGetDepth tells them apart.
    return found != nullptr ? found->target : nullptr;
}

uint32_t KvErrorGetRowAtLevel(KvErrorRef error, uint32_t level) {
    UnwindLevel *found = LevelAt(error, level);
    // A missing level also reads as 0, as does its column.
    return found != nullptr ? found->row : 0;
}

uint32_t KvErrorGetColumnAtLevel(KvErrorRef error, uint32_t level) {
    UnwindLevel *found = LevelAt(error, level);
    return found != nullptr ? found->column : 0;
}

bool KvErrorUnwind(KvErrorRef error, KvValueRef target, uint32_t row, uint32_t column) {
    void *block;
    if (!KvMemoryNew(sizeof(UnwindLevel), &block))
        return false;
    UnwindLevel *level = static_cast<UnwindLevel *>(block);
    // Retained because the error may outlive the caller's own reference; ErrorDestroy releases it.
    level->target = target != nullptr ? KvValueRetain(target) : nullptr;
    level->row = row;
    level->column = column;
    // Pointing at the link instead of the node lets an empty list and a longer one be handled
    // alike. The walk relies on next being null in a block from KvMemoryNew, as it is not set
    // here.
    UnwindLevel **tail = &error->levels;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = level;
    return true;
}

bool KvErrorThrow(KvErrorRef error) {
    // Retain first: the new error may be the one pending.
    KvRetain(error);
    // Whatever was pending before is dropped, so the latest error wins. If the same error is
    // thrown again, the retain above keeps it alive through this release.
    KvValueRelease(g_KvPendingError);
    g_KvPendingError = error;
    return false;
}

bool KvErrorCreateAndThrow(KvTypeInfoRef error_type, ...) {
    va_list pairs;
    va_start(pairs, error_type);
    KvErrorRef error;
    bool created = CreateWithPairs(error, error_type, nullptr, pairs);
    // The list is ended before throwing, on success and failure alike.
    va_end(pairs);
    return ThrowCreated(created, error);
}

bool KvErrorCreateAndThrowWithMessage(KvTypeInfoRef error_type, KvStringRef message_template, ...) {
    va_list pairs;
    va_start(pairs, message_template);
    KvErrorRef error;
    bool created = CreateWithPairs(error, error_type, message_template, pairs);
    va_end(pairs);
    return ThrowCreated(created, error);
}

bool KvErrorCatch(KvErrorRef &r_error) {
    if (g_KvPendingError == nullptr)
        return false;
    // The slot's reference passes to the caller, who must release it; no retain is needed because
    // the slot is cleared next.
    r_error = g_KvPendingError;
    g_KvPendingError = nullptr;
    return true;
}

void KvErrorReset(void) {
    KvValueRelease(g_KvPendingError);
    g_KvPendingError = nullptr;
}

bool KvErrorIsPending(void) {
    return g_KvPendingError != nullptr;
}

KvErrorRef KvErrorPeek(void) {
    // The reference still belongs to the slot, so it is good only until the error is caught, reset
    // or replaced, unless the caller retains it.
    return g_KvPendingError;
}

bool KvErrorThrowOutOfMemory(void) {
    // Without the preallocated error there is no way to report the failure.
    if (g_KvOutOfMemoryError == nullptr)
        abort();
    // Throwing retains the error, so the prepared one stays available for the next time.
    return KvErrorThrow(g_KvOutOfMemoryError);
}

bool KvErrorThrowGeneric(KvStringRef reason) {
    // The closing nullptr ends the pairs. A null reason is skipped like any null value, which
    // leaves the "%{reason}" message empty.
    return KvErrorCreateAndThrow(kKvGenericErrorTypeInfo, "reason", reason, nullptr);
}

bool KvErrorThrowGenericWithMessage(KvStringRef message_template, ...) {
    va_list pairs;
    va_start(pairs, message_template);
    KvErrorRef error;
    bool created = CreateWithPairs(error, kKvGenericErrorTypeInfo, message_template, pairs);
    va_end(pairs);
    return ThrowCreated(created, error);
}

bool KvErrorThrowUnimplemented(KvStringRef reason) {
    return KvErrorCreateAndThrow(kKvUnimplementedErrorTypeInfo, "reason", reason, nullptr);
}

bool KvErrorThrowUnboundType(KvTypeInfoRef named_type) {
    // The name fills the "%{type}" placeholder in the message set up by KvErrorModuleInitialize.
    return KvErrorCreateAndThrow(kKvUnboundTypeErrorTypeInfo, "type", KvNamedTypeInfoGetName(named_type), nullptr);
}

namespace kv_kind {

void ErrorDestroy(KvErrorRef error) {
    KvValueRelease(error->typeinfo);
    KvValueRelease(error->message);
    KvValueRelease(error->info);
    UnwindLevel *level = error->levels;
    while (level != nullptr) {
        // Read before the level is deleted, as the link goes with it.
        UnwindLevel *next = level->next;
        KvValueRelease(level->target);
        KvMemoryDelete(level);
        level = next;
    }
}

bool ErrorIsEqualTo(KvErrorRef left, KvErrorRef right) {
    // Errors are equal if their types are, whatever their messages, info or levels.
    return KvValueIsEqualTo(left->typeinfo, right->typeinfo);
}

uint32_t ErrorHash(KvErrorRef) {
    // Equal errors must hash alike, and a constant ensures that, at the price of putting all
    // errors into the same bucket of a hash table.
    return 0;
}

bool ErrorCopyDescription(KvErrorRef error, KvStringRef &r_description) {
    // The caller gets a reference of its own to the stored message.
    r_description = KvRetain(error->message);
    return true;
}

} // namespace kv_kind

bool KvErrorModuleInitialize() {
    // Stops at the first type that cannot be made; the types made before it stay in their globals
    // for KvErrorModuleFinalize to release.
    if (!MakeBuiltinErrorType("ombrelix.lang.OutOfMemoryError", "out of memory", kKvOutOfMemoryErrorTypeInfo) ||
        !MakeBuiltinErrorType("ombrelix.lang.GenericError", "%{reason}", kKvGenericErrorTypeInfo) ||
        !MakeBuiltinErrorType("ombrelix.lang.UnboundTypeError", "attempt to use unbound named type %{type}",
                              kKvUnboundTypeErrorTypeInfo) ||
        !MakeBuiltinErrorType("ombrelix.lang.UnimplementedError", "%{reason}", kKvUnimplementedErrorTypeInfo))
        return false;
    // Comes last because it needs its error type. Until it has succeeded, KvErrorThrowOutOfMemory
    // aborts.
    return CreateError(kKvOutOfMemoryErrorTypeInfo, KvSTR("out of memory"), nullptr, g_KvOutOfMemoryError);
}

void KvErrorModuleFinalize() {
    // The pending error is dropped before the types, which it may still refer to.
    KvErrorReset();
    KvValueRelease(g_KvOutOfMemoryError);
    g_KvOutOfMemoryError = nullptr;
    KvValueRelease(kKvUnimplementedErrorTypeInfo);
    KvValueRelease(kKvUnboundTypeErrorTypeInfo);
    KvValueRelease(kKvGenericErrorTypeInfo);
    KvValueRelease(kKvOutOfMemoryErrorTypeInfo);
    // Clearing the globals leaves no pointers to released types behind.
    kKvUnimplementedErrorTypeInfo = kKvUnboundTypeErrorTypeInfo = nullptr;
    kKvGenericErrorTypeInfo = kKvOutOfMemoryErrorTypeInfo = nullptr;
}
