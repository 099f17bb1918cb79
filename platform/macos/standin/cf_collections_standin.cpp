/*
 * Holds numbers, booleans, null, data, arrays and dictionaries as CFObject kinds that callers see
 * only as opaque const pointers. A Create call checks its arguments, then makes an object with one
 * reference; arrays and dictionaries also retain what they are given through CFRetain, and their
 * destructors release it once CFRelease drops the last reference. The calls that read an object
 * accept null and answer 0, false or null for it, or write nothing. Objects they return are
 * borrowed and last as long as the container holds them.
 */
#include "platform/macos/standin/cf_collections_standin.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/macos/standin/cf_object_standin.h"

struct KvCFNumber : CFObject {
    bool isFloat = false;
    double real = 0;
    int64_t integer = 0;
    KvCFTypeId typeId() const override { return kKvCFTypeNumber; }
    // Both sides are compared as doubles, so the integer 1 equals the real 1.0. A NaN equals
    // nothing, itself included.
    bool equals(const CFObject &other) const override {
        const KvCFNumber *number = dynamic_cast<const KvCFNumber *>(&other);
        if (number == nullptr)
            return false;
        double left = isFloat ? real : double(integer), right = number->isFloat ? number->real : double(number->integer);
        return left == right;
    }
};

// Keeps the base's comparison by identity, which is enough because MakeBoolean runs just twice,
// once for each truth value.
struct KvCFBoolean : CFObject {
    bool truth = false;
    KvCFTypeId typeId() const override { return kKvCFTypeBoolean; }
};

struct KvCFNull : CFObject {
    KvCFTypeId typeId() const override { return kKvCFTypeNull; }
};

struct KvCFData : CFObject {
    std::vector<UInt8> bytes;
    KvCFTypeId typeId() const override { return kKvCFTypeData; }
    bool equals(const CFObject &other) const override {
        const KvCFData *data = dynamic_cast<const KvCFData *>(&other);
        return data != nullptr && data->bytes == bytes;
    }
};

struct KvCFArray : CFObject {
    std::vector<CFTypeRef> values;
    KvCFTypeId typeId() const override { return kKvCFTypeArray; }
    ~KvCFArray() override {
        for (CFTypeRef value : values)
            CFRelease(value);
    }
};

struct KvCFDictionary : CFObject {
    // keys[i] belongs to values[i]; both vectors must stay the same length and order.
    std::vector<CFTypeRef> keys;
    std::vector<CFTypeRef> values;
    KvCFTypeId typeId() const override { return kKvCFTypeDictionary; }
    ~KvCFDictionary() override {
        for (CFTypeRef key : keys)
            CFRelease(key);
        for (CFTypeRef value : values)
            CFRelease(value);
    }
};

namespace {

// The immortal flag makes CFRelease leave the object alone, so callers may release a constant like
// anything else.
template <typename T>
T *Constant() {
    T *object = new T();
    object->immortal = true;
    return object;
}

KvCFBoolean *MakeBoolean(bool truth) {
    KvCFBoolean *boolean = Constant<KvCFBoolean>();
    boolean->truth = truth;
    return boolean;
}

const CFObject *Object(CFTypeRef object) { return static_cast<const CFObject *>(object); }

// Tests the range alone; callers check for a fraction separately. NaN and the infinities are
// refused, which keeps them from the integer casts.
template <typename T>
bool Fits(double value) {
    return !std::isnan(value) && value >= double(std::numeric_limits<T>::min()) &&
           value <= double(std::numeric_limits<T>::max());
}

} // namespace

// Set during this file's dynamic initialization, so static initializers of other files can't count
// on them.
const CFBooleanRef kCFBooleanTrue = MakeBoolean(true);
const CFBooleanRef kCFBooleanFalse = MakeBoolean(false);
const CFNullRef kCFNull = Constant<KvCFNull>();
// The value is never read here: the Create calls ignore their callback arguments and retain in
// every case.
const char kCFTypeArrayCallBacks = 0;
const char kCFTypeDictionaryKeyCallBacks = 0;
const char kCFTypeDictionaryValueCallBacks = 0;

// Null answers 0, which no kind uses, as KvCFTypeId starts at 1.
CFTypeID CFGetTypeID(CFTypeRef object) { return object != nullptr ? Object(object)->typeId() : 0; }
CFTypeID CFStringGetTypeID(void) { return kKvCFTypeString; }
CFTypeID CFNumberGetTypeID(void) { return kKvCFTypeNumber; }
CFTypeID CFBooleanGetTypeID(void) { return kKvCFTypeBoolean; }
CFTypeID CFNullGetTypeID(void) { return kKvCFTypeNull; }
CFTypeID CFDataGetTypeID(void) { return kKvCFTypeData; }
CFTypeID CFArrayGetTypeID(void) { return kKvCFTypeArray; }
CFTypeID CFDictionaryGetTypeID(void) { return kKvCFTypeDictionary; }

CFStringRef CFCopyDescription(CFTypeRef object) {
    // A string is its own description: the same object comes back with one more reference, which
    // the caller must release.
    if (CFGetTypeID(object) == kKvCFTypeString)
        return static_cast<CFStringRef>(CFRetain(object));
    return nullptr;
}

// The pointed-to value must have exactly the width the type names. A 32-bit integer is widened to
// 64 bits, so the number remembers only whether it is integer or real.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void *value) {
    if (value == nullptr)
        return nullptr;
    KvCFNumber *number = new KvCFNumber();
    switch (type) {
    case kCFNumberSInt32Type:
        number->integer = *static_cast<const int32_t *>(value);
        break;
    case kCFNumberSInt64Type:
        number->integer = *static_cast<const int64_t *>(value);
        break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        number->isFloat = true;
        number->real = *static_cast<const double *>(value);
        break;
    default:
        delete number;
        return nullptr;
    }
    return number;
}

Boolean CFNumberIsFloatType(CFNumberRef number) { return number != nullptr && number->isFloat; }

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void *r_value) {
    if (number == nullptr || r_value == nullptr)
        return false;
    double real = number->isFloat ? number->real : double(number->integer);
    switch (type) {
    case kCFNumberSInt32Type: {
        // A real fits if it is in range and has no fraction: 3.0 reads as 3, while 3.5, or the
        // integer 3000000000, writes 0 and returns false.
        bool fits = number->isFloat ? Fits<int32_t>(real) && real == std::trunc(real)
                                    : number->integer >= INT32_MIN && number->integer <= INT32_MAX;
        *static_cast<int32_t *>(r_value) = fits ? int32_t(number->isFloat ? int64_t(real) : number->integer) : 0;
        return fits;
    }
    case kCFNumberSInt64Type: {
        bool fits = !number->isFloat || (Fits<int64_t>(real) && real == std::trunc(real));
        *static_cast<int64_t *>(r_value) = fits ? (number->isFloat ? int64_t(real) : number->integer) : 0;
        return fits;
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        *static_cast<double *>(r_value) = real;
        return true;
    // An unlisted type leaves r_value unwritten, unlike a value that does not fit.
    default:
        return false;
    }
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8 *bytes, CFIndex length) {
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    KvCFData *data = new KvCFData();
    data->bytes.assign(bytes, bytes + length);
    return data;
}

CFIndex CFDataGetLength(CFDataRef data) { return data != nullptr ? CFIndex(data->bytes.size()) : 0; }
const UInt8 *CFDataGetBytePtr(CFDataRef data) { return data != nullptr ? data->bytes.data() : nullptr; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex count, const void *) {
    if (count < 0 || (values == nullptr && count > 0))
        return nullptr;
    KvCFArray *array = new KvCFArray();
    for (CFIndex i = 0; i < count; i++)
        array->values.push_back(CFRetain(values[i]));
    return array;
}

CFIndex CFArrayGetCount(CFArrayRef array) { return array != nullptr ? CFIndex(array->values.size()) : 0; }

// The reference stays with the array; null means a bad index or a stored null.
const void *CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    if (array == nullptr || index < 0 || size_t(index) >= array->values.size())
        return nullptr;
    return array->values[size_t(index)];
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void **keys, const void **values, CFIndex count, const void *,
                                   const void *) {
    if (count < 0 || ((keys == nullptr || values == nullptr) && count > 0))
        return nullptr;
    KvCFDictionary *dictionary = new KvCFDictionary();
    // Duplicate keys are not merged: keys {a, a} give a count of 2, and a lookup finds the first.
    for (CFIndex i = 0; i < count; i++) {
        dictionary->keys.push_back(CFRetain(keys[i]));
        dictionary->values.push_back(CFRetain(values[i]));
    }
    return dictionary;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
    return dictionary != nullptr ? CFIndex(dictionary->keys.size()) : 0;
}

const void *CFDictionaryGetValue(CFDictionaryRef dictionary, const void *key) {
    if (dictionary == nullptr)
        return nullptr;
    for (size_t i = 0; i < dictionary->keys.size(); i++)
        if (CFEqual(dictionary->keys[i], key))
            return dictionary->values[i];
    return nullptr;
}

// Each array passed needs room for CFDictionaryGetCount entries; either may be null when only the
// other is wanted. Entries come in creation order and are borrowed.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void **keys, const void **values) {
    if (dictionary == nullptr)
        return;
    for (size_t i = 0; i < dictionary->keys.size(); i++) {
        if (keys != nullptr)
            keys[i] = dictionary->keys[i];
        if (values != nullptr)
            values[i] = dictionary->values[i];
    }
}
