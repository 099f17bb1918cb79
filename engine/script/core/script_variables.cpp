/*
 * Holds script variables as tagged values, so a real can stay unboxed until it is asked for as an
 * object, and carries out the reads, writes, appends and range edits made on them. A target hands
 * its key path to its variable: with no keys the whole value is meant, otherwise the value is made
 * a mutable array and the element is stored in it. Writers that allocate build the new value
 * first, then release the old one and call changed, which reaches the environment, the message box
 * and the watches. Globals sit in one linked list searched without regard to case; the message box
 * is kept outside it.
 */
#include "engine/script/core/script_variables.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/system_interface.h"
#include "engine/core/value_helpers.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"

KvScriptVariable *g_globalVariables = nullptr;
void (*g_messageBoxChanged)(KvValueRef value) = nullptr;

namespace {

KvScriptVariable *s_messageBox = nullptr;

// A context with the engine's defaults, for conversions outside a handler.
struct DefaultContext {
    KvExecutionContext context{};
    DefaultContext() { KvExecutionContextInit(context, nullptr, nullptr, nullptr); }
};

// Decides by the second character alone, so it is asked only about names already known to start
// with "$". "$1" and "$#" give true; "$HOME" gives false, and so does a lone "$", which is too
// short.
bool IsCommandLineGlobal(KvNameRef name) {
    KvStringRef text = KvNameGetString(name);
    if (KvStringGetLength(text) < 2)
        return false;
    KvUnichar second = KvStringGetCharAtIndex(text, 1);
    return (second >= '0' && second <= '9') || second == '#';
}

// The name without its leading "$".
bool EnvironmentName(KvNameRef name, KvStringRef &r_name) {
    KvStringRef text = KvNameGetString(name);
    // The range is an offset and a length: "$HOME" has 5 characters, so {1, 4} gives "HOME". An
    // empty name would make the length wrap round, so callers check for the "$" first.
    return KvStringCopySubstring(text, KvIndexRange{1, KvStringGetLength(text) - 1}, r_name);
}

// Decides whether data may be joined to this value byte by byte. Null counts as yes, so data added
// to an undefined variable stays data; text counts only while it is native.
bool IsDataOrNativeText(KvValueRef value) {
    if (value == nullptr)
        return true;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull:
    case kKvValueTypeCodeData:
        return true;
    case kKvValueTypeCodeString:
        return KvStringIsNative(static_cast<KvStringRef>(value));
    case kKvValueTypeCodeName:
        return KvStringIsNative(KvNameGetString(static_cast<KvNameRef>(value)));
    default:
        return false;
    }
}

bool IsData(KvValueRef value) {
    return value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeData;
}

// Appends (mode 1) or prepends (mode 2) one value to another; a new value.
bool Extend(KvExecutionContext &context, KvValueRef existing, KvValueRef addition, uint32_t mode,
            KvValueRef &r_result) {
    // The result is data only when the addition is data; text added to data turns the whole into
    // text. replaceAt differs here, since it stays with bytes whenever the old value is data.
    if (IsData(addition) && IsDataOrNativeText(existing)) {
        KvAutoData base;
        if (!context.coerceToData(existing != nullptr ? existing : kKvEmptyString, base.OutRef()))
            return false;
        KvDataRef data = static_cast<KvDataRef>(addition);
        // Mutable, so the next append to the variable can work in place.
        KvAutoData joined;
        if (!KvDataMutableCopy(base, joined.OutRef()) ||
            !(mode == 1 ? KvDataAppend(joined, data) : KvDataPrepend(joined, data)))
            return false;
        r_result = joined.Take();
        return true;
    }
    // The joined string is handed on still mutable, so that extend can grow it in place next time.
    // "ab" and "cd" give "abcd" in mode 1 and "cdab" in mode 2.
    KvAutoString base, text;
    if (!context.coerceToMutableString(existing != nullptr ? existing : kKvEmptyString, base.OutRef()) ||
        !context.coerceToString(addition, text.OutRef()))
        return false;
    if (!(mode == 1 ? KvStringAppend(base, text) : KvStringPrepend(base, text)))
        return false;
    r_result = base.Take();
    return true;
}

} // namespace

KvScriptVariable::KvScriptVariable()
    : name(nullptr), value(KvTaggedValueNone()), next(nullptr), isMessageBox(false), isEnvironment(false),
      isGlobal(false), m_holdsOwnName(false) {}

KvScriptVariable::~KvScriptVariable() {
    dispose();
}

// The name pointer is cleared because the destructor runs this again after an explicit call, and
// the name must not be released twice.
void KvScriptVariable::dispose() {
    KvTaggedValueRelease(value);
    KvValueRelease(name);
    name = nullptr;
    m_holdsOwnName = false;
}

KvValueRef KvScriptVariable::getValueRef() {
    if (m_holdsOwnName)
        return name;
    if (value.kind == kKvTaggedValueKindNone)
        return kKvEmptyString;
    if (!KvTaggedValueHoldsValueRef(value.kind)) {
        // Boxing replaces the scalar in the slot, so this read changes the kind. The next read
        // finds the object and makes nothing, but code that wants the unboxed form has to test the
        // kind before calling here.
        DefaultContext defaults;
        KvValueRef boxed;
        if (!defaults.context.makeValueFromTaggedValue(value.kind, value.slot, boxed))
            return kKvEmptyString;
        KvTaggedValueSetFromValueRef(value, boxed);
    }
    return value.slot.valueRef != nullptr ? value.slot.valueRef : kKvEmptyString;
}

bool KvScriptVariable::copyValue(KvValueRef &r_value) {
    return KvValueCopy(getValueRef(), r_value);
}

bool KvScriptVariable::evalCopy(KvExecutionContext &, KvValueRef &r_value) {
    return copyValue(r_value);
}

// Leaves a scalar in the variable unboxed, unlike copyValue, which goes through getValueRef. The
// literal state is tested first, as its value must come from the name.
bool KvScriptVariable::copyTaggedValue(KvTaggedValue &r_value) {
    if (m_holdsOwnName) {
        KvTaggedValueSetFromValueRef(r_value, KvValueRetain(name));
        return true;
    }
    if (value.kind == kKvTaggedValueKindNone) {
        KvTaggedValueSetFromValueRef(r_value, KvValueRetain(kKvEmptyString));
        return true;
    }
    return value.copyAsValue(r_value);
}

// A value that is no array, or an array without the element, gives empty and true. False means
// only that a copy could not be made.
bool KvScriptVariable::fetchOnPath(KvExecutionContext &context, KvNameSpan path, KvValueRef &r_value) {
    if (path.count == 0)
        return copyValue(r_value);
    KvValueRef whole = getValueRef();
    KvValueRef element = nullptr;
    if (KvValueIsArray(whole) &&
        KvArrayFetchValueOnPath(static_cast<KvArrayRef>(whole), context.isCaseSensitive(), path.keys, path.count,
                                element))
        return KvValueCopy(element, r_value);
    r_value = KvRetain(kKvEmptyString);
    return true;
}

// Undefined is empty, and so is a name or string without characters. Numbers, data and arrays are
// not, not even an array without elements.
bool KvScriptVariable::isEmpty() {
    if (value.kind == kKvTaggedValueKindNone && !m_holdsOwnName)
        return true;
    KvValueRef held = getValueRef();
    uint32_t type = KvValueGetTypeCode(held);
    return (type == kKvValueTypeCodeName || type == kKvValueTypeCodeString) && KvValueIsEmpty(held);
}

bool KvScriptVariable::isArray() const {
    return !m_holdsOwnName && value.kind == kKvTaggedValueKindArray;
}

// The copy is made before adopt releases the old value, so newValue may be a borrowed reference to
// what the variable already holds. If copying fails, the old value stays.
bool KvScriptVariable::setValue(KvValueRef newValue, KvExecutionContext *context) {
    KvValueRef copy;
    return KvValueCopy(newValue != nullptr ? newValue : kKvEmptyString, copy) && adopt(copy, context);
}

bool KvScriptVariable::takeValue(KvTaggedValue &x_value, KvExecutionContext *context) {
    // A number and an immutable string are their own copies, and a copy of
    // a string is a string: the kind stays as it is.
    KvValueRef copy = x_value.slot.valueRef;
    // Only a string or a number may come in: whatever is not a number is treated as a string here.
    // A mutable string has to be copied, or a later edit through another reference would change
    // the variable.
    bool own = x_value.kind == kKvTaggedValueKindNumber || !KvStringIsMutable(static_cast<KvStringRef>(copy));
    if (!own && !KvValueCopyAndRelease(x_value.slot.valueRef, copy))
        return false;
    KvTaggedValueKind kind = x_value.kind;
    // The reference now lives in copy, so the source is emptied to keep its holder from releasing
    // it as well.
    x_value = KvTaggedValueNone();
    // Relies on the order of the kinds: those up to kKvTaggedValueKindNumber have their reference
    // released, and those after it are simply overwritten.
    if (value.kind <= kKvTaggedValueKindNumber)
        KvValueRelease(value.slot.valueRef);
    value.slot.bits = 0;
    value.slot.valueRef = copy;
    value.kind = kind;
    m_holdsOwnName = false;
    changed(context);
    return true;
}

// Cannot fail; it returns true so that setValue can chain it after the copy. The caller's
// reference passes to the variable, so the caller must not release it.
bool KvScriptVariable::adopt(KvValueRef copy, KvExecutionContext *context) {
    KvTaggedValueRelease(value);
    KvTaggedValueSetFromValueRef(value, copy);
    m_holdsOwnName = false;
    changed(context);
    return true;
}

// Whatever is not an array is thrown away, so callers take what they need from the old value
// before calling. The empty array is made before that value is released, so failing to make it
// loses nothing.
bool KvScriptVariable::makeMutableArray(KvArrayRef &r_array) {
    if (m_holdsOwnName || value.kind != kKvTaggedValueKindArray) {
        KvArrayRef fresh;
        if (!KvArrayCreateMutable(fresh))
            return false;
        KvTaggedValueRelease(value);
        KvTaggedValueSetFromValueRef(value, fresh);
        m_holdsOwnName = false;
    } else if (!KvArrayIsMutable(static_cast<KvArrayRef>(value.slot.valueRef))) {
        // An immutable array is swapped for a mutable copy once; later element writes find it
        // mutable and go straight in.
        KvArrayRef mutableCopy;
        if (!KvArrayMutableCopyAndRelease(static_cast<KvArrayRef>(value.slot.valueRef), mutableCopy))
            return false;
        value.slot.valueRef = mutableCopy;
    }
    r_array = static_cast<KvArrayRef>(value.slot.valueRef);
    return true;
}

bool KvScriptVariable::storeOnPath(KvNameSpan path, bool caseless, KvValueRef newValue,
                                   KvExecutionContext *context) {
    if (path.count == 0)
        return setValue(newValue, context);
    // Copied first because newValue may be borrowed from the value that makeMutableArray is about
    // to release, as when a variable is put into an element of itself.
    KvAutoValue copy;
    if (!KvValueCopy(newValue != nullptr ? newValue : kKvEmptyString, copy.OutRef()))
        return false;
    KvArrayRef array;
    // The array call takes a case-sensitive flag, the opposite of caseless.
    if (!makeMutableArray(array) || !KvArrayStoreValueOnPath(array, !caseless, path.keys, path.count, copy))
        return false;
    changed(context);
    return true;
}

bool KvScriptVariable::extend(KvExecutionContext &context, KvValueRef newValue, KvNameSpan path, uint32_t mode) {
    if (path.count == 0) {
        // getValueRef boxes a scalar, so the kind tests below see an object. The retain count of 2
        // they look for is the slot's reference plus this one; a third would belong to another
        // holder, who would see the value change.
        KvAutoValue existing(KvValueRetain(getValueRef()));
        // From here on null stands for an undefined variable; Extend puts in the empty string
        // where it has to convert.
        if (value.kind == kKvTaggedValueKindNone && !m_holdsOwnName)
            existing.Reset();
        // Appending to a mutable string or data this variable alone holds
        // works in place, so repeated appends stay linear.
        if (!m_holdsOwnName && value.kind == kKvTaggedValueKindString && !IsData(newValue) &&
            KvStringIsMutable(static_cast<KvStringRef>(value.slot.valueRef)) &&
            KvValueGetRetainCount(value.slot.valueRef) == 2) {
            KvAutoString text;
            if (!context.coerceToString(newValue, text.OutRef()))
                return false;
            KvStringRef target = static_cast<KvStringRef>(value.slot.valueRef);
            if (!(mode == 1 ? KvStringAppend(target, text) : KvStringPrepend(target, text)))
                return false;
            changed(&context);
            return true;
        }
        // The same in-place rule for bytes. Data added to itself is kept out, since the source
        // would be growing while it is read; Extend joins that case on a separate copy.
        if (!m_holdsOwnName && value.kind == kKvTaggedValueKindData && IsData(newValue) &&
            newValue != value.slot.valueRef && KvDataIsMutable(static_cast<KvDataRef>(value.slot.valueRef)) &&
            KvValueGetRetainCount(value.slot.valueRef) == 2) {
            KvDataRef target = static_cast<KvDataRef>(value.slot.valueRef);
            KvDataRef data = static_cast<KvDataRef>(newValue);
            if (!(mode == 1 ? KvDataAppend(target, data) : KvDataPrepend(target, data)))
                return false;
            changed(&context);
            return true;
        }
        // Stored as it is, without the copy setValue would make, because that keeps it mutable.
        // The first append thus copies the whole text, while the following ones can add only the
        // new part.
        KvValueRef joined;
        if (!Extend(context, existing, newValue, mode, joined))
            return false;
        KvTaggedValueRelease(value);
        KvTaggedValueSetFromValueRef(value, joined);
        m_holdsOwnName = false;
        changed(&context);
        return true;
    }
    // The element is read and joined before makeMutableArray, which would discard a value that is
    // not an array. A missing element stays null and is extended as if empty.
    KvAutoValue element;
    KvValueRef whole = getValueRef();
    KvValueRef found = nullptr;
    if (KvValueIsArray(whole) && KvArrayFetchValueOnPath(static_cast<KvArrayRef>(whole), context.isCaseSensitive(),
                                                         path.keys, path.count, found))
        element.Retain(found);
    KvAutoValue joined;
    if (!Extend(context, element, newValue, mode, joined.OutRef()))
        return false;
    KvArrayRef array;
    if (!makeMutableArray(array) ||
        !KvArrayStoreValueOnPath(array, context.isCaseSensitive(), path.keys, path.count, joined))
        return false;
    changed(&context);
    return true;
}

// Modes 1 and 2 extend; any other mode replaces, as 0 does.
bool KvScriptVariable::store(KvExecutionContext &context, KvValueRef newValue, KvNameSpan path, uint32_t mode) {
    if (mode == 1 || mode == 2)
        return extend(context, newValue, path, mode);
    if (path.count == 0)
        return setValue(newValue, &context);
    return storeOnPath(path, !context.isCaseSensitive(), newValue, &context);
}

namespace {

// A tagged value as a value of its own, for a store that keeps it.
bool BoxedCopy(KvExecutionContext &context, const KvTaggedValue &value, KvAutoValue &r_boxed) {
    KvTaggedValue copy;
    if (!value.copyAsValue(copy))
        return false;
    return context.makeValueFromTaggedValue(copy.kind, copy.slot, r_boxed.OutRef());
}

// The immutable value an element keeps of a tagged value: a real's number
// is made as it is, with neither the box nor the copy of it.
bool StoredCopy(KvExecutionContext &context, const KvTaggedValue &value, KvAutoValue &r_stored) {
    if (value.kind == kKvTaggedValueKindDouble) {
        KvNumberRef number;
        if (!KvNumberCreateWithReal(value.slot.doubleValue, number))
            return false;
        r_stored.Reset(number);
        return true;
    }
    KvAutoValue held;
    return BoxedCopy(context, value, held) && KvValueCopy(held, r_stored.OutRef());
}

} // namespace

bool KvScriptVariable::setTaggedValue(KvExecutionContext &context, const KvTaggedValue &newValue, KvNameSpan path,
                                      uint32_t mode) {
    // A scalar holds no reference, so its bits are simply assigned and no object is made. An
    // undefined value is not assigned this way.
    if (mode == 0 && path.count == 0 && !KvTaggedValueHoldsValueRef(newValue.kind) &&
        newValue.kind != kKvTaggedValueKindNone) {
        KvTaggedValueRelease(value);
        value = newValue;
        m_holdsOwnName = false;
        changed(&context);
        return true;
    }
    // A value put into the whole variable is copied once, as setValue does,
    // not copied first for the store and then again by it.
    if (mode == 0 && path.count == 0 && KvTaggedValueHoldsValueRef(newValue.kind))
        return setValue(newValue.slot.valueRef, &context);
    // Element writes and appends come here, and both need an object to store or join.
    KvAutoValue held;
    if (!BoxedCopy(context, newValue, held))
        return false;
    return store(context, held, path, mode);
}

bool KvScriptVariable::setTaggedValueAtKey(KvExecutionContext &context, const KvTaggedValue &newValue,
                                           const KvNativeChar *key, uint32_t count, uint32_t hash) {
    // The key's slot, a cache miss in a large array, is fetched while the
    // value's cell is made.
    if (!m_holdsOwnName && value.kind == kKvTaggedValueKindArray)
        KvArrayPrefetchKey(static_cast<KvArrayRef>(value.slot.valueRef), hash);
    // Made before makeMutableArray, so a failure here leaves the variable as it was, even when its
    // value is not an array.
    KvAutoValue stored;
    if (!StoredCopy(context, newValue, stored))
        return false;
    KvArrayRef array;
    if (!makeMutableArray(array) ||
        !KvArrayStoreValueWithHashedChars(array, context.isCaseSensitive(), key, count, hash, stored))
        return false;
    changed(&context);
    return true;
}

bool KvScriptVariable::replaceAt(KvExecutionContext &context, KvValueRef newValue, KvIndexRange range,
                                 KvNameSpan path) {
    // The edit works on a copy, so a failure in it leaves the variable alone. A missing element
    // comes back as empty and is created by the store at the end.
    KvAutoValue existing;
    if (!fetchOnPath(context, path, existing.OutRef()))
        return false;
    KvAutoValue result;
    // Decides what the range counts: bytes when the old value is data, or when new data goes into
    // native text, and code units otherwise.
    if (IsData(existing) || (IsData(newValue) && IsDataOrNativeText(existing))) {
        KvAutoData base, bytes;
        if (!context.coerceToData(existing, base.OutRef()) ||
            !context.coerceToData(newValue != nullptr ? newValue : kKvEmptyString, bytes.OutRef()))
            return false;
        KvAutoData editable;
        if (!KvDataMutableCopy(base, editable.OutRef()) || !KvDataReplace(editable, range, bytes))
            return false;
        result.Reset(editable.Take());
    } else {
        KvAutoString base, text;
        if (!context.coerceToMutableString(existing, base.OutRef()) ||
            !context.coerceToString(newValue != nullptr ? newValue : kKvEmptyString, text.OutRef()))
            return false;
        // With "hello", offset 1 and length 3, the text "a" gives "hao". deleteRange passes the
        // empty string and gets "ho".
        if (!KvStringReplace(base, range, text))
            return false;
        result.Reset(base.Take());
    }
    // The result is already a value of its own, so it goes into the slot without another copy and
    // stays mutable for later appends.
    if (path.count == 0) {
        KvTaggedValueRelease(value);
        KvTaggedValueSetFromValueRef(value, result.Take());
        m_holdsOwnName = false;
        changed(&context);
        return true;
    }
    KvArrayRef array;
    if (!makeMutableArray(array) ||
        !KvArrayStoreValueOnPath(array, context.isCaseSensitive(), path.keys, path.count, result))
        return false;
    changed(&context);
    return true;
}

bool KvScriptVariable::replaceRange(KvExecutionContext &context, KvValueRef newValue, KvIndexRange range,
                                    KvNameSpan path) {
    return replaceAt(context, newValue, range, path);
}

bool KvScriptVariable::deleteRange(KvExecutionContext &context, KvIndexRange range, KvNameSpan path) {
    return replaceAt(context, kKvEmptyString, range, path);
}

bool KvScriptVariable::remove(KvExecutionContext &context, KvNameSpan path) {
    if (path.count == 0) {
        // clear does not call changed, so the process environment has to be told here; a null
        // value unsets the name. The message box callback and the watches hear nothing of it.
        clear();
        if (isEnvironment && !IsCommandLineGlobal(name) && g_systemInterface != nullptr) {
            KvAutoString environmentName;
            if (EnvironmentName(name, environmentName.OutRef()))
                g_systemInterface->setEnv(environmentName, nullptr);
        }
        return true;
    }
    // Without this test makeMutableArray would replace a plain value by an empty array just
    // because a key was removed from it. There is nothing to remove, so it counts as success.
    if (!isArray())
        return true;
    KvArrayRef array;
    if (!makeMutableArray(array))
        return false;
    KvArrayRemoveValueOnPath(array, context.isCaseSensitive(), path.keys, path.count);
    changed(&context);
    return true;
}

void KvScriptVariable::clear() {
    KvTaggedValueRelease(value);
    m_holdsOwnName = false;
}

// Only a real is unboxed; an integer or any other value goes through setValue. Neither way passes
// a context, so watches do not see a parameter being filled in.
bool KvScriptVariable::setParameterValue(KvValueRef newValue) {
    if (newValue != nullptr && KvValueGetTypeCode(newValue) == kKvValueTypeCodeNumber &&
        KvNumberIsReal(static_cast<KvNumberRef>(newValue))) {
        setReal(KvNumberFetchAsReal(static_cast<KvNumberRef>(newValue)));
        return true;
    }
    return setValue(newValue);
}

// The old value is released before the new one is retained, so initialValue must have an owner
// besides this variable, as a literal in the script has.
void KvScriptVariable::resetLocal(KvValueRef initialValue) {
    KvTaggedValueRelease(value);
    KvTaggedValueSetFromValueRef(value, KvValueRetain(initialValue));
    m_holdsOwnName = false;
}

bool KvScriptVariable::setNativeChars(const KvNativeChar *chars, uint32_t count) {
    // The string is made before the old value is released, so the variable keeps its value when
    // this fails.
    KvStringRef text;
    if (!KvStringCreateWithNativeChars(chars, count, text))
        return false;
    KvTaggedValueRelease(value);
    KvTaggedValueSetFromValueRef(value, text);
    m_holdsOwnName = false;
    // With no context the environment and the message box are still told, but not the watches.
    changed(nullptr);
    return true;
}

bool KvScriptVariable::setNativeBuffer(KvNativeChar *buffer, uint32_t count) {
    KvStringRef text;
    if (!KvStringCreateWithNativeCharsAndRelease(buffer, count, text))
        return false;
    KvTaggedValueRelease(value);
    KvTaggedValueSetFromValueRef(value, text);
    m_holdsOwnName = false;
    changed(nullptr);
    return true;
}

// The name is now held twice, once by name and once by value, so each can be released on its own.
// Since value has a kind, isUndefined gives false in this state.
void KvScriptVariable::makeUnquotedLiteral() {
    KvTaggedValueRelease(value);
    KvTaggedValueSetFromValueRef(value, KvValueRetain(name));
    m_holdsOwnName = true;
}

void KvScriptVariable::endLiteralState() {
    if (!m_holdsOwnName)
        return;
    // Drops only what makeUnquotedLiteral put there, which leaves the variable undefined.
    if (value.kind == kKvTaggedValueKindName && value.slot.valueRef == name)
        KvTaggedValueRelease(value);
    m_holdsOwnName = false;
}

KvVariableReferenceNode *KvScriptVariable::newReference() {
    return new (std::nothrow) KvVariableReferenceNode(this);
}

void KvScriptVariable::tellChange(KvExecutionContext *context) {
    // Command-line globals such as "$1" carry the environment flag too, but a write to them must
    // not reach the process environment.
    if (isEnvironment && !IsCommandLineGlobal(name) && g_systemInterface != nullptr) {
        // The text is made with the engine's defaults, not the settings of the handler that wrote,
        // so a number takes the same form whichever handler stores it.
        DefaultContext defaults;
        KvAutoString environmentName, text;
        if (EnvironmentName(name, environmentName.OutRef()) &&
            defaults.context.coerceToString(getValueRef(), text.OutRef()))
            g_systemInterface->setEnv(environmentName, text);
    }
    // The callback gets a borrowed value and has to retain it to keep it beyond the call.
    if (isMessageBox && g_messageBoxChanged != nullptr)
        g_messageBoxChanged(getValueRef());
    // Watches only look at writes a handler makes.
    if (g_watchCount != 0 && context != nullptr)
        KvDebuggerCheckWatches(*context, *this);
}

// The variable has no name yet. Whoever sets one must give it a reference, since dispose releases
// it. Null when memory runs out.
KvScriptVariable *KvScriptVariableCreate(void) {
    return new (std::nothrow) KvScriptVariable();
}

KvScriptVariable *KvScriptVariableCreateWithName(KvNameRef name) {
    KvScriptVariable *variable = KvScriptVariableCreate();
    if (variable != nullptr)
        variable->name = KvRetain(name);
    return variable;
}

void KvScriptVariableDelete(KvScriptVariable *variable) {
    delete variable;
}

// Never enters the list of globals, so KvScriptVariableFindGlobal does not return this variable
// and the finalizer deletes it separately. A failed creation gives null and is tried again at the
// next call.
KvScriptVariable *KvScriptVariableGetMessageBox(void) {
    if (s_messageBox == nullptr) {
        s_messageBox = KvScriptVariableCreateWithName(KvNAME("msg"));
        if (s_messageBox != nullptr) {
            s_messageBox->isMessageBox = true;
            s_messageBox->isGlobal = true;
        }
    }
    return s_messageBox;
}

KvScriptVariable *KvScriptVariableFindGlobal(KvNameRef name) {
    for (KvScriptVariable *variable = g_globalVariables; variable != nullptr; variable = variable->next)
        if (KvNameIsEqualToCaseless(variable->name, name))
            return variable;
    return nullptr;
}

KvScriptVariable *KvScriptVariableFindGlobalByCString(const char *name) {
    KvStringRef text = KvSTR(name);
    // Each global holds a reference to its name, so a text for which no name exists cannot belong
    // to a global, and the list need not be searched.
    KvNameRef existing = KvNameLookupCaseless(text);
    return existing != nullptr ? KvScriptVariableFindGlobal(existing) : nullptr;
}

// Since the search ignores case, "$Path" and "$PATH" are one global; the spelling used first
// becomes its name and is the one passed to the environment.
KvScriptVariable *KvScriptVariableFindOrCreateGlobal(KvNameRef name) {
    KvScriptVariable *variable = KvScriptVariableFindGlobal(name);
    if (variable != nullptr)
        return variable;
    variable = KvScriptVariableCreateWithName(name);
    if (variable == nullptr)
        return nullptr;
    variable->isGlobal = true;
    variable->next = g_globalVariables;
    g_globalVariables = variable;
    KvStringRef text = KvNameGetString(name);
    if (KvStringGetLength(text) > 0 && KvStringGetCharAtIndex(text, 0) == '$') {
        // The value is put in directly, without changed, so what was just read is not written
        // back. If the environment has no such name, the variable stays undefined.
        variable->isEnvironment = true;
        KvAutoString environmentName, environmentValue;
        if (g_systemInterface != nullptr && EnvironmentName(name, environmentName.OutRef()) &&
            g_systemInterface->getEnv(environmentName, environmentValue.OutRef()))
            KvTaggedValueSetFromValueRef(variable->value, environmentValue.Take());
    }
    return variable;
}

void KvScriptVariablesFinalize(void) {
    while (g_globalVariables != nullptr) {
        // Read before the delete, which frees the node holding it. The list head moves along with
        // it, so it is null at the end.
        KvScriptVariable *next = g_globalVariables->next;
        delete g_globalVariables;
        g_globalVariables = next;
    }
    delete s_messageBox;
    s_messageBox = nullptr;
}

KvVariableTarget::KvVariableTarget() : keyCount(0), inlineKeys{}, heapKeys(nullptr), heapCapacity(0),
                                       variable(nullptr) {}

KvVariableTarget::~KvVariableTarget() {
    release();
}

// The first six keys stay inline. Once heapKeys exists all keys live there, so a path never lies
// half in one place and half in the other.
bool KvVariableTarget::appendKey(KvNameRef key) {
    if (keyCount < 6 && heapKeys == nullptr) {
        inlineKeys[keyCount++] = KvRetain(key);
        return true;
    }
    if (heapKeys == nullptr || keyCount == heapCapacity) {
        // The seventh key comes with keyCount 6: 7 & ~7 is 0, so the first block has room for 8.
        // The ninth key finds it full, and it grows to 16.
        uint32_t capacity = heapCapacity == 0 ? 8 + ((keyCount + 1) & ~7u) : heapCapacity + 8;
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // valid, and release still has to free it.
        KvNameRef *grown = static_cast<KvNameRef *>(realloc(heapKeys, capacity * sizeof(KvNameRef)));
        if (grown == nullptr)
            return false;
        // The references move with the pointers: the inline copies are left behind but not read
        // again before release, so each key is still released once.
        if (heapKeys == nullptr)
            memcpy(grown, inlineKeys, keyCount * sizeof(KvNameRef));
        heapKeys = grown;
        heapCapacity = capacity;
    }
    heapKeys[keyCount++] = KvRetain(key);
    return true;
}

// The other target must not be this one, whose keys are dropped before the copying starts. On
// false the target holds the variable and only the keys copied so far.
bool KvVariableTarget::copyFrom(const KvVariableTarget &other) {
    release();
    variable = other.variable;
    KvNameSpan path = other.getKeyPath();
    for (uint32_t i = 0; i < path.count; i++)
        if (!appendKey(path.keys[i]))
            return false;
    return true;
}

KvNameSpan KvVariableTarget::getKeyPath() const {
    return KvNameSpan{heapKeys != nullptr ? heapKeys : inlineKeys, keyCount};
}

// The variable is only pointed to, not owned: it is neither retained nor deleted, and must outlive
// its use through the target. The keys are owned and are released from wherever the path lies.
void KvVariableTarget::release() {
    KvNameSpan path = getKeyPath();
    for (uint32_t i = 0; i < path.count; i++)
        KvValueRelease(path.keys[i]);
    free(heapKeys);
    heapKeys = nullptr;
    heapCapacity = 0;
    keyCount = 0;
    variable = nullptr;
}

// The variable must be set before this and the methods below, which use it without testing it.
bool KvVariableTarget::copyValue(KvExecutionContext &context, KvValueRef &r_value) {
    return variable->fetchOnPath(context, getKeyPath(), r_value);
}

bool KvVariableTarget::fetchTaggedValue(KvExecutionContext &context, KvTaggedValue &r_value) {
    if (keyCount == 0)
        return variable->copyTaggedValue(r_value);
    KvValueRef element;
    if (!variable->fetchOnPath(context, getKeyPath(), element))
        return false;
    // fetchOnPath gave a new reference, which r_value now takes over.
    KvTaggedValueSetFromValueRef(r_value, element);
    return true;
}

// The result belongs to the variable or to its array, so it lasts only until the next write. Keys
// match caselessly here because there is no context to ask.
KvValueRef KvVariableTarget::peekValue() {
    KvValueRef whole = variable->getValueRef();
    if (keyCount == 0)
        return whole;
    KvNameSpan path = getKeyPath();
    KvValueRef element = nullptr;
    if (KvValueIsArray(whole) &&
        KvArrayFetchValueOnPath(static_cast<KvArrayRef>(whole), false, path.keys, path.count, element))
        return element;
    return kKvEmptyString;
}

bool KvVariableTarget::store(KvExecutionContext &context, KvValueRef newValue, uint32_t mode) {
    return variable->store(context, newValue, getKeyPath(), mode);
}

bool KvVariableTarget::storeTaggedValue(KvExecutionContext &context, const KvTaggedValue &newValue, uint32_t mode) {
    return variable->setTaggedValue(context, newValue, getKeyPath(), mode);
}

bool KvVariableTarget::setValue(KvExecutionContext &context, KvValueRef newValue) {
    variable->endLiteralState();
    return variable->store(context, newValue, getKeyPath(), 0);
}

// Without keys the real goes into the variable unboxed, which is the fast way for arithmetic. An
// array element needs an object, so with keys it is boxed on the way through setTaggedValue.
bool KvVariableTarget::setReal(KvExecutionContext &context, double number) {
    if (keyCount == 0) {
        variable->setReal(number, &context);
        return true;
    }
    KvTaggedValue real;
    real.slot.bits = 0;
    real.slot.doubleValue = number;
    real.kind = kKvTaggedValueKindDouble;
    return storeTaggedValue(context, real, 0);
}

// Stores the empty string, so the variable stays defined; remove with no keys is what makes it
// undefined.
bool KvVariableTarget::setEmpty(KvExecutionContext &context) {
    return setValue(context, kKvEmptyString);
}

bool KvVariableTarget::remove(KvExecutionContext &context) {
    return variable->remove(context, getKeyPath());
}

bool KvVariableTarget::replaceRange(KvExecutionContext &context, KvValueRef newValue, KvIndexRange range) {
    return variable->replaceRange(context, newValue, range, getKeyPath());
}

bool KvVariableTarget::deleteRange(KvExecutionContext &context, KvIndexRange range) {
    return variable->deleteRange(context, range, getKeyPath());
}
