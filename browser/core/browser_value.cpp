/*
 * Moves values in and out of tagged elements, one pair of functions per kind, and frees what an
 * element owns. KvBrowserValueStore calls make() and then drops the old element, while
 * KvBrowserValueFetch compares the type before it calls read(). The read() functions therefore do
 * not check the tag themselves and must not be called on an element of another kind.
 */
#include "browser/core/browser_value.h"

#include "browser/core/browser_containers.h"
#include "foundation/c_strings.h"

void KvBrowserValueDrop(KvBrowserValue &x_value) {
    switch (x_value.type) {
    case kKvBrowserValueTypeUTF8String:
        KvCStringDelete(x_value.string);
        break;
    case kKvBrowserValueTypeList:
        x_value.list->release();
        break;
    case kKvBrowserValueTypeDictionary:
        x_value.dictionary->release();
        break;
    default:
        break;
    }
    // Zeroing sets the type to none, so a second drop finds nothing to free.
    x_value = KvBrowserValue{};
}

bool KvBrowserValueKind<bool>::make(bool value, KvBrowserValue &r_value) {
    r_value = {kType, {}};
    r_value.boolean = value;
    return true;
}

bool KvBrowserValueKind<bool>::read(const KvBrowserValue &value, bool &r_value) {
    r_value = value.boolean;
    return true;
}

bool KvBrowserValueKind<int32_t>::make(int32_t value, KvBrowserValue &r_value) {
    r_value = {kType, {}};
    r_value.integer = value;
    return true;
}

bool KvBrowserValueKind<int32_t>::read(const KvBrowserValue &value, int32_t &r_value) {
    r_value = value.integer;
    return true;
}

bool KvBrowserValueKind<double>::make(double value, KvBrowserValue &r_value) {
    r_value = {kType, {}};
    r_value.number = value;
    return true;
}

bool KvBrowserValueKind<double>::read(const KvBrowserValue &value, double &r_value) {
    r_value = value.number;
    return true;
}

bool KvBrowserValueKind<const char *>::make(const char *value, KvBrowserValue &r_value) {
    char *copy;
    // Copies before touching r_value, which is left as it was when the copy fails.
    if (!KvCStringClone(value, copy))
        return false;
    r_value = {kType, {}};
    r_value.string = copy;
    return true;
}

bool KvBrowserValueKind<const char *>::read(const KvBrowserValue &value, char *&r_value) {
    return KvCStringClone(value.string, r_value);
}

bool KvBrowserValueKind<KvBrowserList *>::make(KvBrowserList *value, KvBrowserValue &r_value) {
    if (value == nullptr)
        return false;
    // The element's own reference. When a list held only by this element is stored into it again,
    // the count goes from 1 to 2 here and back to 1 in the drop.
    value->retain();
    r_value = {kType, {}};
    r_value.list = value;
    return true;
}

bool KvBrowserValueKind<KvBrowserList *>::read(const KvBrowserValue &value, KvBrowserList *&r_value) {
    r_value = value.list;
    return true;
}

bool KvBrowserValueKind<KvBrowserDictionary *>::make(KvBrowserDictionary *value, KvBrowserValue &r_value) {
    if (value == nullptr)
        return false;
    value->retain();
    r_value = {kType, {}};
    r_value.dictionary = value;
    return true;
}

bool KvBrowserValueKind<KvBrowserDictionary *>::read(const KvBrowserValue &value, KvBrowserDictionary *&r_value) {
    // Borrowed from the element: a caller that keeps it beyond the element's life must retain it.
    r_value = value.dictionary;
    return true;
}
