// Script-defined properties of an object: named sets of keyed values. The
// first set of an object's list is the current one; the set with the empty
// name is the default set. Names are unique without regard to case.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "engine/core/object_stream.h"
#include "engine/core/stack_file_read_state.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

struct KvCustomPropertySet {
    KvCustomPropertySet *next;
    KvNameRef name;   // owned; may be the empty name
    KvArrayRef array; // owned and mutable; null means empty

    // The keys joined with line feeds (a new reference).
    bool copyKeys(KvStringRef &r_keys);
    // The new array holds exactly those keys, each keeping its old value or
    // getting the empty string.
    bool setKeys(KvStringRef keys);
    // The empty array when the set has none (a new reference).
    bool copyArray(KvArrayRef &r_array);
    // Takes a mutable copy.
    bool setArray(KvArrayRef array);
    // Absent when the key is missing (r_value borrowed).
    bool fetch(KvExecutionContext &context, KvNameRef key, KvValueRef &r_value);
    bool store(KvExecutionContext &context, KvNameRef key, KvValueRef value);
    void clear();
    // Whether some value of the array is itself an array.
    bool hasNestedArrays() const;
};

// A new set with the name retained, or null.
KvCustomPropertySet *KvCustomPropertySetCreate(KvNameRef name);
void KvCustomPropertySetDestroy(KvCustomPropertySet *set);

// Operations on an object's list, its head passed by reference.
KvNameRef KvCustomPropertiesGetCurrentName(KvCustomPropertySet *list);
KvCustomPropertySet *KvCustomPropertiesFind(KvCustomPropertySet *list, KvNameRef name, bool emptyMeansCurrent);
KvCustomPropertySet *KvCustomPropertiesFindOrCreate(KvCustomPropertySet *&x_list, KvNameRef name,
                                                     bool emptyMeansCurrent);
// Moves (or creates) the named set to the front; an empty list gains a
// default set first.
bool KvCustomPropertiesMakeCurrent(KvCustomPropertySet *&x_list, KvNameRef name);
// The named sets in the order given; the default set stays first.
bool KvCustomPropertiesSetNames(KvCustomPropertySet *&x_list, const KvNameRef *names, uint32_t count);
// The non-empty names in list order, one a line (a new reference).
bool KvCustomPropertiesCopyNames(KvCustomPropertySet *list, KvStringRef &r_names);
// Sets whose array cannot be copied are left out.
KvCustomPropertySet *KvCustomPropertiesCopy(KvCustomPropertySet *list);
void KvCustomPropertiesFree(KvCustomPropertySet *&x_list);
uint32_t KvCustomPropertiesCount(KvCustomPropertySet *list);
KvCustomPropertySet *KvCustomPropertiesGetDefault(KvCustomPropertySet *list);
bool KvCustomPropertiesHaveNestedArrays(KvCustomPropertySet *list);

// --- stack files --------------------------------------------------------------

// After a class's own fields: from 7000 every set (tag 24, name, typed
// value); before, the named sets in the legacy array form (the default set
// travels in the object record).
KvIoStatus KvCustomPropertiesSave(KvCustomPropertySet *list, KvIoHandle *handle, uint32_t version);
KvIoStatus KvCustomPropertiesLoad(KvCustomPropertySet *&x_list, KvIoHandle *handle, uint32_t version,
                                  const KvStackFileReadState &state);

// The default set's flat values inside the record of versions before 7000.
KvIoStatus KvCustomPropertiesSaveDefaultLegacy(KvCustomPropertySet *list, KvIoHandle *handle);
KvIoStatus KvCustomPropertiesLoadDefaultLegacy(KvCustomPropertySet *&x_list, KvIoHandle *handle,
                                               const KvStackFileReadState &state);

// The nested arrays of versions before 7000, in an object's extension block.
uint32_t KvCustomPropertiesMeasureNested(KvCustomPropertySet *list);
KvIoStatus KvCustomPropertiesSaveNested(KvCustomPropertySet *list, KvObjectOutputStream &stream);
KvIoStatus KvCustomPropertiesLoadNested(KvCustomPropertySet *&x_list, KvObjectInputStream &stream);

// The tag byte before each set.
constexpr uint8_t kKvCustomPropertySetTag = 24;
