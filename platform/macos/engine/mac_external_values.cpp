// The externals' Foundation objects (value types 17 to 27 of the new plug-in
// interface) over the CoreFoundation stand-in: objects into engine values
// and back. Get as 17 to 21 answers 8: those hand out autoreleased objects,
// and there is no autorelease pool here.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/services/externals/external_plugin_values.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "engine/core/number_text.h"
#include "platform/macos/engine/mac_cf_bridge.h"
#include "platform/macos/standin/cf_collections_standin.h"

namespace {

// Converts between CoreFoundation objects and engine values for plug-ins, in two recursive halves.
// ObjectToValue sends arrays and dictionaries to their own functions, which call it again for each
// element; ValueToObject does the same in the other direction. ValueFromObject and ObjectFromValue
// choose the conversion by type number and are exported through kConversions. Results are these
// status codes, with 0 for success, and the first element that fails ends the whole conversion
// with its own code. What a conversion hands out carries a reference that the receiver must
// release.
enum : uint32_t {
    kDone = 0,
    kFailed = 1,
    kBadType = 8,
    kNumberDoesNotFit = 10,
    kNoInteger = 11,
    kNoString = 12,
    kNotAnArray = 14,
    kNotASequence = 40,
    kKeyNotAString = 41,
};

// Failure travels as a status code, so the engine's own error is cleared and does not stay
// pending.
uint32_t Made(bool made) {
    if (made)
        return kDone;
    KvErrorReset();
    return kFailed;
}

// Declared early because containers and their elements convert through each other.
uint32_t ObjectToValue(CFTypeRef object, KvValueRef &r_value);

// The copy is a reference of its own; the mutable array stays with the caller's holder, which
// releases it on return.
uint32_t Frozen(KvArrayRef array, KvValueRef &r_value) {
    return Made(KvArrayCopy(array, reinterpret_cast<KvArrayRef &>(r_value)));
}

uint32_t ArrayToValue(CFArrayRef array, KvValueRef &r_value) {
    KvAutoArray made;
    if (!KvArrayCreateMutable(made.OutRef()))
        return Made(false);
    for (CFIndex i = 0; i < CFArrayGetCount(array); i++) {
        KvAutoValue element;
        uint32_t answer = ObjectToValue(CFArrayGetValueAtIndex(array, i), element.OutRef());
        if (answer != kDone)
            return answer;
        // CoreFoundation counts from 0 and engine sequences from 1, so element 0 is stored under
        // 1.
        if (!KvArrayStoreValueAtIndex(made, int32_t(i + 1), element))
            return Made(false);
    }
    return Frozen(made, r_value);
}

uint32_t DictionaryToValue(CFDictionaryRef dictionary, KvValueRef &r_value) {
    KvAutoArray made;
    if (!KvArrayCreateMutable(made.OutRef()))
        return Made(false);
    CFIndex count = CFDictionaryGetCount(dictionary);
    // Filled as parallel lists of borrowed pointers: nothing is retained, so they are good only
    // while the dictionary lives.
    std::vector<const void *> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (CFIndex i = 0; i < count; i++) {
        // Checked before the cast below, which does no checking itself.
        if (CFGetTypeID(keys[size_t(i)]) != CFStringGetTypeID())
            return kKeyNotAString;
        KvAutoString text;
        KvAutoName key;
        KvAutoValue element;
        if (!KvStringCreateWithCFStringRef(static_cast<CFStringRef>(keys[size_t(i)]), text.OutRef()) ||
            !KvNameCreate(text, key.OutRef()))
            return Made(false);
        uint32_t answer = ObjectToValue(values[size_t(i)], element.OutRef());
        if (answer != kDone)
            return answer;
        if (!KvArrayStoreValue(made, false, key, element))
            return Made(false);
    }
    return Frozen(made, r_value);
}

// Floating numbers become reals. Integers must fit 32 signed bits: 2147483647 converts, while
// 2147483648 answers kNumberDoesNotFit.
uint32_t NumberToValue(CFNumberRef number, KvValueRef &r_value) {
    if (CFNumberIsFloatType(number)) {
        double real = 0;
        if (!CFNumberGetValue(number, kCFNumberFloat64Type, &real) ||
            !KvNumberCreateWithReal(real, reinterpret_cast<KvNumberRef &>(r_value))) {
            KvErrorReset();
            return kNumberDoesNotFit;
        }
        return kDone;
    }
    int32_t integer = 0;
    if (!CFNumberGetValue(number, kCFNumberSInt32Type, &integer))
        return kNumberDoesNotFit;
    if (!KvNumberCreateWithInteger(integer, reinterpret_cast<KvNumberRef &>(r_value))) {
        KvErrorReset();
        return kNoInteger;
    }
    return kDone;
}

uint32_t ObjectToValue(CFTypeRef object, KvValueRef &r_value) {
    CFTypeID type = CFGetTypeID(object);
    if (object == nullptr || type == CFNullGetTypeID()) {
        r_value = KvValueRetain(kKvEmptyString);
        return kDone;
    }
    // The two booleans are single shared objects, so comparing pointers is enough.
    if (object == kCFBooleanTrue || object == kCFBooleanFalse) {
        r_value = KvValueRetain(object == kCFBooleanTrue ? kKvTrue : kKvFalse);
        return kDone;
    }
    if (type == CFNumberGetTypeID())
        return NumberToValue(static_cast<CFNumberRef>(object), r_value);
    if (type == CFStringGetTypeID()) {
        if (KvStringCreateWithCFStringRef(static_cast<CFStringRef>(object), reinterpret_cast<KvStringRef &>(r_value)))
            return kDone;
        KvErrorReset();
        return kNoString;
    }
    // The bytes become native characters one for one, with no text decoding, so binary data keeps
    // its length.
    if (type == CFDataGetTypeID()) {
        CFDataRef data = static_cast<CFDataRef>(object);
        return Made(KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(CFDataGetBytePtr(data)),
                                                  uint32_t(CFDataGetLength(data)),
                                                  reinterpret_cast<KvStringRef &>(r_value)));
    }
    if (type == CFArrayGetTypeID())
        return ArrayToValue(static_cast<CFArrayRef>(object), r_value);
    if (type == CFDictionaryGetTypeID())
        return DictionaryToValue(static_cast<CFDictionaryRef>(object), r_value);
    // An object of any other type is given as its description text. The description is a copy
    // owned here, so it is released whether or not the string could be made.
    CFStringRef description = CFCopyDescription(object);
    if (description == nullptr)
        return kFailed;
    bool made = KvStringCreateWithCFStringRef(description, reinterpret_cast<KvStringRef &>(r_value));
    CFRelease(description);
    return Made(made);
}

// --- engine values into objects -------------------------------------------------

CFStringRef CFStringFromString(KvStringRef string) {
    // Goes through a temporary UTF-16 buffer. CFStringCreateWithCharacters copies the characters,
    // so the buffer can be freed straight away. Null means failure, with the engine's error
    // already cleared.
    KvUnichar *chars = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToUnicode(string, chars, count)) {
        KvErrorReset();
        return nullptr;
    }
    CFStringRef made = CFStringCreateWithCharacters(kCFAllocatorDefault, reinterpret_cast<const UniChar *>(chars),
                                                    CFIndex(count));
    KvMemoryDeallocate(chars);
    return made;
}

uint32_t ValueToObject(KvValueRef value, CFTypeRef &r_object);

// Objects held until a container has taken its own references.
struct HeldObjects {
    std::vector<CFTypeRef> objects;
    ~HeldObjects() {
        for (CFTypeRef object : objects)
            CFRelease(object);
    }
};

// An empty array does not count as a sequence, so type 26 answers kNotASequence for it, while type
// 27 goes on to make a dictionary without entries.
bool IsSequence(KvArrayRef array) { return KvArrayGetCount(array) > 0 && KvPluginArrayIsSequence(array); }

uint32_t SequenceToArray(KvArrayRef array, CFTypeRef &r_object) {
    if (!IsSequence(array))
        return kNotASequence;
    uint32_t count = KvArrayGetCount(array);
    HeldObjects elements;
    // Sized in advance so that each element can be placed by its key, whatever order the iteration
    // gives: key "3" goes to position 2.
    elements.objects.assign(count, nullptr);
    uintptr_t cursor = 0;
    KvNameRef key = nullptr;
    KvValueRef element = nullptr;
    while (KvArrayIterate(array, cursor, key, element)) {
        int32_t index = 0;
        // The bounds test guards the write below, since the index comes from the key's text.
        if (!KvStringToInt32(KvNameGetString(key), index) || index < 1 || uint32_t(index) > count)
            return kNotASequence;
        uint32_t answer = ValueToObject(element, elements.objects[size_t(index - 1)]);
        if (answer != kDone)
            return answer;
    }
    // The callbacks make the new array retain its elements. It must be created before elements
    // goes out of scope and releases the references held here.
    r_object = CFArrayCreate(kCFAllocatorDefault, elements.objects.data(), CFIndex(count), &kCFTypeArrayCallBacks);
    return r_object != nullptr ? kDone : kFailed;
}

uint32_t ArrayToDictionary(KvArrayRef array, CFTypeRef &r_object) {
    HeldObjects keys, values;
    uintptr_t cursor = 0;
    KvNameRef key = nullptr;
    KvValueRef element = nullptr;
    while (KvArrayIterate(array, cursor, key, element)) {
        CFStringRef text = CFStringFromString(KvNameGetString(key));
        if (text == nullptr)
            return kFailed;
        keys.objects.push_back(text);
        // Added with its key so that both lists stay in step, then filled in place, so the vector
        // owns the object from the moment it is made. Nested conversions use vectors of their own
        // and cannot move this one.
        values.objects.push_back(nullptr);
        uint32_t answer = ValueToObject(element, values.objects.back());
        if (answer != kDone)
            return answer;
    }
    r_object = CFDictionaryCreate(kCFAllocatorDefault, keys.objects.data(), values.objects.data(),
                                  CFIndex(keys.objects.size()), &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
    return r_object != nullptr ? kDone : kFailed;
}

uint32_t TextObject(KvValueRef value, uint32_t options, CFTypeRef &r_object) {
    KvAutoString text;
    uint32_t answer = KvPluginTextOf(value, options, text.OutRef());
    if (answer != kDone)
        return answer;
    r_object = CFStringFromString(text);
    return r_object != nullptr ? kDone : kFailed;
}

uint32_t ValueToObject(KvValueRef value, CFTypeRef &r_object) {
    // Tested before the array type, so any value that counts as empty becomes an empty string
    // object.
    if (KvPluginValueIsEmpty(value))
        return TextObject(kKvEmptyString, 0, r_object);
    if (KvValueGetTypeCode(value) == kKvValueTypeCodeArray) {
        KvArrayRef array = static_cast<KvArrayRef>(value);
        // A sequence becomes a CFArray and any other array a CFDictionary keyed by the element
        // names.
        return IsSequence(array) ? SequenceToArray(array, r_object) : ArrayToDictionary(array, r_object);
    }
    // Numbers and booleans become strings.
    return TextObject(value, 0, r_object);
}

// --- the plug-in interface's value types ------------------------------------------

uint32_t ValueFromObject(uint32_t type, const void *pointer, KvValueRef &r_value) {
    // The pointer leads to a variable holding the object reference, not to the object itself.
    CFTypeRef object = *static_cast<const CFTypeRef *>(pointer);
    switch (type) {
    // A real is reached in two steps, object to value and value to number, so whatever
    // KvPluginRealOf can read as a number is accepted. The 32-bit limit on integer objects applies
    // here as well.
    case 17: {
        KvAutoValue converted;
        double real = 0;
        uint32_t answer = ObjectToValue(object, converted.OutRef());
        if (answer == kDone)
            answer = KvPluginRealOf(converted, 0, real);
        return answer != kDone ? answer : Made(KvNumberCreateWithReal(real, reinterpret_cast<KvNumberRef &>(r_value)));
    }
    case 18:
    case 19:
        return ObjectToValue(object, r_value);
    // The type is checked before the cast; types 20 and 21 share one answer for an object of the
    // wrong kind.
    case 20:
        return CFGetTypeID(object) == CFArrayGetTypeID() ? ArrayToValue(static_cast<CFArrayRef>(object), r_value)
                                                         : kNotAnArray;
    case 21:
        return CFGetTypeID(object) == CFDictionaryGetTypeID()
                   ? DictionaryToValue(static_cast<CFDictionaryRef>(object), r_value)
                   : kNotAnArray;
    default:
        return kBadType;
    }
}

uint32_t ObjectFromValue(KvValueRef value, uint32_t type, uint32_t options, void *pointer) {
    if (type < 23)
        return kBadType;
    CFTypeRef made = nullptr;
    uint32_t answer = kDone;
    switch (type) {
    case 23: {
        double real = 0;
        answer = KvPluginRealOf(value, options, real);
        if (answer == kDone) {
            made = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &real);
            answer = made != nullptr ? kDone : kFailed;
        }
        break;
    }
    case 24:
        answer = TextObject(value, options, made);
        break;
    // Text as native bytes. CFDataCreate copies them, so the buffer is freed whether or not the
    // object was made.
    case 25: {
        KvAutoString text;
        answer = KvPluginTextOf(value, options, text.OutRef());
        KvNativeChar *bytes = nullptr;
        uint32_t count = 0;
        if (answer == kDone && !KvStringConvertToNative(text, bytes, count))
            answer = Made(false);
        if (answer == kDone) {
            made = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes), CFIndex(count));
            KvMemoryDeallocate(bytes);
            answer = made != nullptr ? kDone : kFailed;
        }
        break;
    }
    // Type 26 insists on a sequence, while 27 takes any array: a sequence then gives a dictionary
    // with the keys "1", "2" and so on.
    case 26:
    case 27: {
        if (KvValueGetTypeCode(value) != kKvValueTypeCodeArray)
            return kNotAnArray;
        KvArrayRef array = static_cast<KvArrayRef>(value);
        answer = type == 26 ? SequenceToArray(array, made) : ArrayToDictionary(array, made);
        break;
    }
    default:
        return kBadType;
    }
    // The plug-in's variable is written on success alone and then owns the new reference.
    if (answer == kDone)
        *static_cast<CFTypeRef *>(pointer) = made;
    return answer;
}

// Static storage, so the pointer given out below stays valid while the program runs.
const KvPluginObjectConversions kConversions = {ValueFromObject, ObjectFromValue};

} // namespace

const KvPluginObjectConversions *KvPluginValueConversions(void) {
    return &kConversions;
}
