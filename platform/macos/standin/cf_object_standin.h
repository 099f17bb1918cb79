// The base of every CoreFoundation stand-in object: a reference count and
// an equality its kind may refine. Internal to the stand-in's files.
#pragma once

#include <cstdint>

// The kinds CFGetTypeID tells apart; the others answer kKvCFTypeOther.
enum KvCFTypeId : unsigned long {
    kKvCFTypeOther = 1,
    kKvCFTypeString,
    kKvCFTypeNumber,
    kKvCFTypeBoolean,
    kKvCFTypeNull,
    kKvCFTypeData,
    kKvCFTypeArray,
    kKvCFTypeDictionary,
};

struct CFObject {
    virtual ~CFObject() = default;
    virtual bool equals(const CFObject &other) const { return this == &other; }
    virtual KvCFTypeId typeId() const { return kKvCFTypeOther; }
    mutable int32_t references = 1;
    // Constants are never freed.
    bool immortal = false;
};
