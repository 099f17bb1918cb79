// Old-interface requests on variables of the running handler with counted
// buffers: an element under a key (or the whole value), and whole arrays
// read into or stored from the plug-in's own tables. What goes out is a
// temporary of the running handler.
#include <algorithm>
#include <string>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/external_string_pool.h"
#include "engine/script/core/script_variables.h"
#include "engine/services/externals/external_xtable.h"
#include "engine/services/externals/external_xtable_text.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_value.h"

namespace {

// The two encodings are kept apart because some requests take UTF-8 names but native contents.
struct Forms {
    KvXtableEncoding names; // variable names and keys
    KvXtableEncoding texts; // buffers and strings
};

// The variable the running handler sees, and the key when one is given.
bool Target(const void *name, const void *key, KvXtableEncoding encoding, KvExecutionContext *&r_context,
            KvVariableTarget &r_target) {
    r_context = KvXtableCurrentContext();
    KvAutoName interned;
    if (r_context == nullptr || !KvXtableNameFromText(KvXtableText(name), encoding, interned.OutRef()))
        return false;
    // A variable the handler does not see is a failure and is not created, so the store requests
    // cannot bring new variables into being.
    r_target.variable = r_context->findVariable(interned);
    if (r_target.variable == nullptr)
        return false;
    // A null or empty key leaves the target on the whole variable, so one request serves both
    // uses.
    const char *keyText = KvXtableText(key);
    if (keyText == nullptr || *keyText == '\0')
        return true;
    KvAutoName keyName;
    return KvXtableNameFromText(keyText, encoding, keyName.OutRef()) && r_target.appendKey(keyName);
}

// The value as a temporary buffer of the running handler.
bool HandOut(KvExecutionContext &context, KvValueRef value, KvXtableEncoding encoding, KvExternalString &r_out) {
    // r_out is written only on success, which lets ReadEntry put in its own substitute. The length
    // goes out beside the buffer, so the reader need not search for an end mark.
    KvAutoString string;
    if (!context.coerceToString(value != nullptr ? value : kKvEmptyString, string.OutRef())) {
        KvErrorReset();
        return false;
    }
    char *bytes = nullptr;
    uint32_t count = 0;
    if (!KvXtableBytesFromString(string, encoding, bytes, count))
        return false;
    r_out.buffer = KvExternalStringPoolHandOut(bytes);
    r_out.length = int(count);
    return true;
}

char *ReadElement(const void *name, const void *key, const void *r_string, Forms forms, int *r_retval) {
    KvExecutionContext *context = nullptr;
    KvVariableTarget target;
    KvAutoValue value;
    auto *out = static_cast<KvExternalString *>(const_cast<void *>(r_string));
    // The order of these tests matters: Target sets context, and the calls after it dereference
    // it.
    if (out == nullptr || !Target(name, key, forms.names, context, target) ||
        !target.copyValue(*context, value.OutRef()) || !HandOut(*context, value, forms.texts, *out)) {
        KvErrorReset();
        return KvXtableFail(r_retval);
    }
    *r_retval = 0;
    return nullptr;
}

// The buffer is read by its stated length. Every conversion comes before the store, so a failed
// one leaves the variable as it was.
char *StoreElement(const void *name, const void *key, const void *string, Forms forms, int *r_retval) {
    KvExecutionContext *context = nullptr;
    KvVariableTarget target;
    KvAutoString text;
    auto *in = static_cast<const KvExternalString *>(string);
    if (in == nullptr || !Target(name, key, forms.names, context, target) ||
        !KvXtableStringFromBytes(in->buffer, in->length, forms.texts, text.OutRef()) ||
        !target.store(*context, text, 0)) {
        KvErrorReset();
        return KvXtableFail(r_retval);
    }
    *r_retval = 0;
    return nullptr;
}

struct ArrayWalk {
    KvExecutionContext *context;
    KvExternalArray *table;
    Forms forms;
    // Both the next free slot and, after the walk, the number of entries written.
    int next;
};

bool ReadEntry(void *state, KvArrayRef, KvNameRef key, KvValueRef value) {
    auto *walk = static_cast<ArrayWalk *>(state);
    // Returning false ends the walk once the plug-in's table is full, which keeps the writes below
    // inside its arrays.
    if (walk->next >= walk->table->count)
        return false;
    int n = walk->next++;
    walk->table->keys[n] = KvExternalStringPoolHandOut(KvXtableTextFromString(KvNameGetString(key), walk->forms.names));
    // The strings array may be null when only keys are wanted. A value that cannot be turned into
    // text becomes an empty entry, so the other entries still go out and keys and strings stay in
    // step.
    if (walk->table->strings != nullptr && !HandOut(*walk->context, value, walk->forms.texts, walk->table->strings[n]))
        walk->table->strings[n] = {"", 0};
    return true;
}

char *ReadArray(const void *name, const void *, const void *r_table, Forms forms, int *r_retval) {
    KvExecutionContext *context = nullptr;
    KvVariableTarget target;
    KvAutoValue value;
    auto *table = static_cast<KvExternalArray *>(const_cast<void *>(r_table));
    if (table == nullptr || !Target(name, nullptr, forms.names, context, target) ||
        !target.copyValue(*context, value.OutRef())) {
        KvErrorReset();
        return KvXtableFail(r_retval);
    }
    *r_retval = 0;
    // A value that is not an array is a success with no entries, not a failure.
    if (KvValueGetTypeCode(value) != kKvValueTypeCodeArray) {
        table->count = 0;
        return nullptr;
    }
    auto array = static_cast<KvArrayRef>(value.Get());
    int elements = int(KvArrayGetCount(array));
    // A count of 0 asks for the size, so a plug-in can call once to learn it and again with room.
    // For an array of 5, a count of 0 is answered with 5, while a count of 3 without a keys array,
    // or a negative count, is answered with 0.
    if (table->count <= 0 || table->keys == nullptr) {
        table->count = table->count == 0 ? elements : 0;
        return nullptr;
    }
    // The smaller number wins: room for 10 with 4 elements gives 4, and room for 2 gives 2.
    table->count = std::min(table->count, elements);
    ArrayWalk walk = {context, table, forms, 0};
    KvArrayApply(array, ReadEntry, &walk);
    table->count = walk.next;
    return nullptr;
}

char *StoreArray(const void *name, const void *, const void *table, Forms forms, int *r_retval) {
    KvExecutionContext *context = nullptr;
    KvVariableTarget target;
    auto *in = static_cast<const KvExternalArray *>(table);
    KvAutoArray array;
    // A null strings array is accepted only with a count of 0, which stores an empty array.
    bool made = in != nullptr && in->count >= 0 && (in->count == 0 || in->strings != nullptr) &&
                Target(name, nullptr, forms.names, context, target) && KvArrayCreateMutable(array.OutRef());
    // made ends the loop at the first entry that fails, and the store is then skipped, so the
    // variable never receives a partly filled array.
    for (int i = 0; made && i < in->count; i++) {
        KvAutoName key;
        KvAutoString text;
        // An entry without a key is filed under its position counted from 1, so the third one gets
        // "3". The string is named because keyText may point into it for the rest of this pass.
        std::string ordinal = std::to_string(i + 1);
        const char *keyText = in->keys != nullptr && in->keys[i] != nullptr ? in->keys[i] : ordinal.c_str();
        // Only keys from the plug-in are in its encoding; the generated digits are read as native.
        made = KvXtableNameFromText(keyText, in->keys != nullptr && in->keys[i] != nullptr ? forms.names : kKvXtableNative,
                                    key.OutRef()) &&
               KvXtableStringFromBytes(in->strings[i].buffer, in->strings[i].length, forms.texts, text.OutRef()) &&
               KvArrayStoreValue(array, false, key, text);
    }
    if (!made || !target.store(*context, array, 0)) {
        KvErrorReset();
        return KvXtableFail(r_retval);
    }
    *r_retval = 0;
    return nullptr;
}

constexpr Forms kNative = {kKvXtableNative, kKvXtableNative};
constexpr Forms kUtf8 = {kKvXtableUtf8, kKvXtableUtf8};
constexpr Forms kUtf8Names = {kKvXtableUtf8, kKvXtableNative};

// Binds an operation to its encodings at compile time, since a table slot holds a plain function
// with no room for extra state. The forms are passed by reference, which needs constants with
// static storage like those above.
template <char *(*Operation)(const void *, const void *, const void *, Forms, int *), const Forms &forms>
char *Request(const void *first, const void *second, const void *third, int *r_retval) {
    return Operation(first, second, third, forms, r_retval);
}

} // namespace

void KvXtableInstallElementCallbacks(KvXtableCallback *table) {
    table[19] = Request<ReadElement, kNative>;
    table[20] = Request<StoreElement, kNative>;
    table[21] = Request<ReadArray, kNative>;
    table[22] = Request<StoreArray, kNative>;
    // From here odd codes are UTF-8 throughout, and even codes take UTF-8 names with native
    // contents: 43 and 44 both read an element, but differ in the text they give back.
    table[43] = Request<ReadElement, kUtf8>;
    table[44] = Request<ReadElement, kUtf8Names>;
    table[45] = Request<StoreElement, kUtf8>;
    table[46] = Request<StoreElement, kUtf8Names>;
    table[47] = Request<ReadArray, kUtf8>;
    table[48] = Request<ReadArray, kUtf8Names>;
    table[49] = Request<StoreArray, kUtf8>;
    table[50] = Request<StoreArray, kUtf8Names>;
}
