/*
 * Keeps an object's custom properties as a linked list of sets, each with a name and an array that
 * stays null until something needs it. The head of the list is the current set and the set with
 * the empty name is the default one, so changing the current set reorders the list. Functions that
 * may replace the head take it by reference, and KvObject's methods pass them m_customProperties.
 * From version 7000 a set is saved whole as one value; the older form splits the default set, the
 * named sets and the nested arrays, and loading joins them again by position in the list.
 */
#include "engine/objects/model/custom_property_sets.h"

#include <new>

#include "engine/core/stack_file_arrays.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/stack_file_values.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_value.h"

namespace {

// The highest set number LoadNested accepts; reaching it from the head takes 65534 steps, each of
// which may create a set.
constexpr uint32_t kMaxNestedSetIndex = 65535;

bool IsArray(KvValueRef value) { return value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeArray; }

// Callback for KvArrayApply. Returning false ends the walk, so the search stops at the first
// nested array.
bool HasArrayValue(void *context, KvArrayRef, KvNameRef, KvValueRef value) {
    if (IsArray(value)) {
        *static_cast<bool *>(context) = true;
        return false;
    }
    return true;
}

// A mutable array, made when missing.
bool EnsureArray(KvCustomPropertySet *set) {
    return set->array != nullptr || KvArrayCreateMutable(set->array);
}

// Returns null for an empty list, in which case the caller has to set the head itself.
KvCustomPropertySet *Last(KvCustomPropertySet *list) {
    while (list != nullptr && list->next != nullptr)
        list = list->next;
    return list;
}

// Carries the target into MergeEntry and the outcome back out. ok has to start as true, because
// applying an empty array calls MergeEntry not once.
struct MergeContext {
    KvArrayRef target;
    bool ok;
};

// Stores one entry under its key, caselessly, so an entry already there is replaced and the others
// stay. A failed store leaves ok false and ends the walk.
bool MergeEntry(void *context, KvArrayRef, KvNameRef key, KvValueRef value) {
    MergeContext *merge = static_cast<MergeContext *>(context);
    merge->ok = KvArrayStoreValue(merge->target, false, key, value);
    return merge->ok;
}

} // namespace

// A null name becomes the empty name, which makes the result a default set. The set takes its own
// reference to the name, and its array starts out null. Returns null when out of memory.
KvCustomPropertySet *KvCustomPropertySetCreate(KvNameRef name) {
    KvCustomPropertySet *set = new (std::nothrow) KvCustomPropertySet{nullptr, nullptr, nullptr};
    if (set != nullptr)
        set->name = static_cast<KvNameRef>(KvValueRetain(name != nullptr ? name : kKvEmptyName));
    return set;
}

// Frees this one set and does not follow next, so the caller must unlink it or save its successor
// first.
void KvCustomPropertySetDestroy(KvCustomPropertySet *set) {
    if (set == nullptr)
        return;
    KvValueRelease(set->name);
    KvValueRelease(set->array);
    delete set;
}

bool KvCustomPropertySet::copyKeys(KvStringRef &r_keys) {
    KvAutoString keys;
    if (!KvStringCreateMutable(0, keys.OutRef()))
        return false;
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    bool first = true;
    while (array != nullptr && KvArrayIterate(array, cursor, key, value)) {
        // The line feed goes in front of each key but the first, so there is none at the end: keys
        // a and b give "a\nb".
        if ((!first && !KvStringAppendChar(keys, '\n')) || !KvStringAppend(keys, KvNameGetString(key)))
            return false;
        first = false;
    }
    return KvStringCopyAndRelease(keys.Take(), r_keys);
}

// Builds a new array from the listed keys, keeping the values of those already present and giving
// new ones an empty string. With a=1 and c=3 stored, the list "a\n\nb" leaves a=1 and b empty; c
// is gone and the blank line is skipped.
bool KvCustomPropertySet::setKeys(KvStringRef keys) {
    KvAutoProperList lines;
    KvAutoString lineFeed;
    KvAutoArray fresh;
    if (!KvStringCreateWithCString("\n", lineFeed.OutRef()) ||
        !KvStringSplitByDelimiter(keys, lineFeed, kKvCompareExact, lines.OutRef()) ||
        !KvArrayCreateMutable(fresh.OutRef()))
        return false;
    for (uint32_t i = 0; i < KvProperListGetLength(lines); i++) {
        KvStringRef line = static_cast<KvStringRef>(KvProperListFetchElementAtIndex(lines, i));
        if (KvStringIsEmpty(line))
            continue;
        KvAutoName key;
        if (!KvNameCreate(line, key.OutRef()))
            return false;
        KvValueRef value = nullptr;
        // Values are looked up in the old array, which is why it must stay in place until the loop
        // is done. The lookup ignores case, so "A" picks up the value stored under "a".
        if (array == nullptr || !KvArrayFetchValue(array, false, key, value))
            value = kKvEmptyString;
        if (!KvArrayStoreValue(fresh, false, key, value))
            return false;
    }
    // The swap comes after the last step that can fail, so a false return leaves the set as it
    // was.
    KvValueRelease(array);
    array = fresh.Take();
    return true;
}

bool KvCustomPropertySet::copyArray(KvArrayRef &r_array) {
    if (array == nullptr) {
        // The shared empty array is retained so that the caller owns a reference here too, and
        // must release the result in both cases.
        r_array = static_cast<KvArrayRef>(KvValueRetain(kKvEmptyArray));
        return true;
    }
    return KvArrayCopy(array, r_array);
}

bool KvCustomPropertySet::setArray(KvArrayRef value) {
    // Copying before releasing keeps the old array when the copy fails, and allows value to be the
    // set's own array. The copy is mutable because store writes into it later.
    KvArrayRef copy;
    if (!KvArrayMutableCopy(value, copy))
        return false;
    KvValueRelease(array);
    array = copy;
    return true;
}

// A set without an array has no keys, so this returns false and leaves r_value untouched. Case
// matters here according to the context, unlike in setKeys.
bool KvCustomPropertySet::fetch(KvExecutionContext &context, KvNameRef key, KvValueRef &r_value) {
    return array != nullptr && KvArrayFetchValue(array, context.isCaseSensitive(), key, r_value);
}

bool KvCustomPropertySet::store(KvExecutionContext &context, KvNameRef key, KvValueRef value) {
    return EnsureArray(this) && KvArrayStoreValue(array, context.isCaseSensitive(), key, value);
}

// Goes back to the null array of a new set; the name and the place in the list stay, and store
// makes a new array when needed.
void KvCustomPropertySet::clear() {
    KvValueRelease(array);
    array = nullptr;
}

bool KvCustomPropertySet::hasNestedArrays() const {
    bool found = false;
    if (array != nullptr)
        KvArrayApply(array, HasArrayValue, &found);
    return found;
}

// --- lists ----------------------------------------------------------------------

KvNameRef KvCustomPropertiesGetCurrentName(KvCustomPropertySet *list) {
    return list != nullptr ? list->name : kKvEmptyName;
}

// With emptyMeansCurrent, a null or empty name gives the head, whatever it is called. Without it,
// the same name is searched for as the empty name and finds the default set, or null if the list
// has none.
KvCustomPropertySet *KvCustomPropertiesFind(KvCustomPropertySet *list, KvNameRef name, bool emptyMeansCurrent) {
    if (emptyMeansCurrent && (name == nullptr || KvNameIsEmpty(name)))
        return list;
    for (KvCustomPropertySet *set = list; set != nullptr; set = set->next)
        if (KvNameIsEqualToCaseless(set->name, name != nullptr ? name : kKvEmptyName))
            return set;
    return nullptr;
}

KvCustomPropertySet *KvCustomPropertiesFindOrCreate(KvCustomPropertySet *&x_list, KvNameRef name,
                                                     bool emptyMeansCurrent) {
    // An empty list first gets a default set, so a list started here by a named set also has a
    // default one.
    if (x_list == nullptr && (x_list = KvCustomPropertySetCreate(kKvEmptyName)) == nullptr)
        return nullptr;
    KvCustomPropertySet *set = KvCustomPropertiesFind(x_list, name, emptyMeansCurrent);
    if (set != nullptr)
        return set;
    if ((set = KvCustomPropertySetCreate(name)) == nullptr)
        return nullptr;
    // The new set goes in right behind the head, because placing it in front would make it the
    // current set. Adding c to a, b gives a, c, b.
    set->next = x_list->next;
    x_list->next = set;
    return set;
}

// Moves the named set to the front, or creates it there. Making c current in a, b, c gives c, a,
// b; the other sets keep their order.
bool KvCustomPropertiesMakeCurrent(KvCustomPropertySet *&x_list, KvNameRef name) {
    if (x_list == nullptr && (x_list = KvCustomPropertySetCreate(kKvEmptyName)) == nullptr)
        return false;
    KvCustomPropertySet *previous = nullptr;
    for (KvCustomPropertySet *set = x_list; set != nullptr; previous = set, set = set->next) {
        if (!KvNameIsEqualToCaseless(set->name, name))
            continue;
        // Without a previous set the match is already the head, and relinking it would point it at
        // itself.
        if (previous != nullptr) {
            previous->next = set->next;
            set->next = x_list;
            x_list = set;
        }
        return true;
    }
    KvCustomPropertySet *set = KvCustomPropertySetCreate(name);
    if (set == nullptr)
        return false;
    set->next = x_list;
    x_list = set;
    return true;
}

// Makes the named sets match the given names, in that order, reusing sets that exist along with
// their contents. With a default set, a and b in the list, the names b, c, B give default, b, c: b
// is moved, c is new, B repeats b and is skipped, and a is destroyed.
bool KvCustomPropertiesSetNames(KvCustomPropertySet *&x_list, const KvNameRef *names, uint32_t count) {
    KvCustomPropertySet *named = nullptr;
    KvCustomPropertySet **tail = &named;
    for (uint32_t i = 0; i < count; i++) {
        // Checking against the sets gathered so far drops repeated names, ignoring case. Empty
        // names are skipped because the default set is handled apart, below.
        if (KvNameIsEmpty(names[i]) || KvCustomPropertiesFind(named, names[i], false) != nullptr)
            continue;
        KvCustomPropertySet *previous = nullptr;
        KvCustomPropertySet *set = x_list;
        while (set != nullptr && (KvNameIsEmpty(set->name) || !KvNameIsEqualToCaseless(set->name, names[i]))) {
            previous = set;
            set = set->next;
        }
        // Unlinking the reused set from the old list keeps the clean-up loop below from destroying
        // it.
        if (set != nullptr) {
            (previous != nullptr ? previous->next : x_list) = set->next;
            set->next = nullptr;
        } else if ((set = KvCustomPropertySetCreate(names[i])) == nullptr) {
            KvCustomPropertiesFree(named);
            return false;
        }
        *tail = set;
        tail = &set->next;
    }
    // Of the old sets only the default one stays.
    KvCustomPropertySet *defaultSet = nullptr;
    while (x_list != nullptr) {
        KvCustomPropertySet *set = x_list;
        x_list = set->next;
        if (defaultSet == nullptr && KvNameIsEmpty(set->name)) {
            set->next = nullptr;
            defaultSet = set;
        } else {
            KvCustomPropertySetDestroy(set);
        }
    }
    // A default set is made just when there are named sets to follow it. With no names and no old
    // default set, the list ends up null.
    if (defaultSet == nullptr && named != nullptr && (defaultSet = KvCustomPropertySetCreate(kKvEmptyName)) == nullptr) {
        KvCustomPropertiesFree(named);
        return false;
    }
    // The default set becomes the head, and so the current set, whichever set was current before.
    if (defaultSet != nullptr)
        defaultSet->next = named;
    x_list = defaultSet != nullptr ? defaultSet : named;
    return true;
}

bool KvCustomPropertiesCopyNames(KvCustomPropertySet *list, KvStringRef &r_names) {
    KvAutoString names;
    if (!KvStringCreateMutable(0, names.OutRef()))
        return false;
    bool first = true;
    for (KvCustomPropertySet *set = list; set != nullptr; set = set->next) {
        if (KvNameIsEmpty(set->name))
            continue;
        if ((!first && !KvStringAppendChar(names, '\n')) || !KvStringAppend(names, KvNameGetString(set->name)))
            return false;
        first = false;
    }
    return KvStringCopyAndRelease(names.Take(), r_names);
}

KvCustomPropertySet *KvCustomPropertiesCopy(KvCustomPropertySet *list) {
    KvCustomPropertySet *copy = nullptr;
    // tail points at the link to fill next, first the head and then the last set's next, so the
    // copy keeps the order and with it the current set.
    KvCustomPropertySet **tail = &copy;
    for (KvCustomPropertySet *set = list; set != nullptr; set = set->next) {
        KvCustomPropertySet *fresh = KvCustomPropertySetCreate(set->name);
        if (fresh == nullptr)
            continue;
        if (set->array != nullptr && !KvArrayMutableCopy(set->array, fresh->array)) {
            KvCustomPropertySetDestroy(fresh);
            continue;
        }
        *tail = fresh;
        tail = &fresh->next;
    }
    return copy;
}

// The head moves on before its set is destroyed, since next is gone afterwards. The caller's
// pointer ends up null, so a second call does nothing.
void KvCustomPropertiesFree(KvCustomPropertySet *&x_list) {
    while (x_list != nullptr) {
        KvCustomPropertySet *set = x_list;
        x_list = set->next;
        KvCustomPropertySetDestroy(set);
    }
}

uint32_t KvCustomPropertiesCount(KvCustomPropertySet *list) {
    uint32_t count = 0;
    for (; list != nullptr; list = list->next)
        count++;
    return count;
}

KvCustomPropertySet *KvCustomPropertiesGetDefault(KvCustomPropertySet *list) {
    for (; list != nullptr; list = list->next)
        if (KvNameIsEmpty(list->name))
            return list;
    return nullptr;
}

bool KvCustomPropertiesHaveNestedArrays(KvCustomPropertySet *list) {
    for (; list != nullptr; list = list->next)
        if (list->hasNestedArrays())
            return true;
    return false;
}

// --- stack files ----------------------------------------------------------------

KvIoStatus KvCustomPropertiesSave(KvCustomPropertySet *list, KvIoHandle *handle, uint32_t version) {
    bool modern = version >= 7000;
    for (KvCustomPropertySet *set = list; set != nullptr; set = set->next) {
        // The older form leaves the default set out here; KvCustomPropertiesSaveDefaultLegacy
        // writes that one.
        if (!modern && KvNameIsEmpty(set->name))
            continue;
        KvIoStatus status = KvIoWriteUInt8(kKvCustomPropertySetTag, handle);
        if (status == kKvIoStatusNormal)
            status = KvIoWriteName(set->name, handle, modern, 2);
        // A set without an array is written as an empty array, so each tag and name is followed by
        // contents for the loader to read.
        if (status == kKvIoStatusNormal)
            status = modern ? KvIoWriteValue(set->array != nullptr ? set->array : kKvEmptyArray, handle)
                            : KvArraySaveLegacy(set->array != nullptr ? set->array : kKvEmptyArray, handle);
        if (status != kKvIoStatusNormal)
            return status;
    }
    return kKvIoStatusNormal;
}

// Reads one byte to see whether another set follows. Any other byte belongs to whatever comes next
// in the file, so it is given back by seeking one back. The end of the file counts as a normal end
// of the sets.
static KvIoStatus StepBackUnlessSetTag(KvIoHandle *handle, bool &r_more) {
    uint8_t tag;
    KvIoStatus status = KvIoReadUInt8(tag, handle);
    r_more = false;
    if (status == kKvIoStatusEndOfFile)
        return kKvIoStatusNormal;
    if (status != kKvIoStatusNormal)
        return status;
    if (tag == kKvCustomPropertySetTag) {
        r_more = true;
        return kKvIoStatusNormal;
    }
    return KvIoHandleSeekCur(handle, -1);
}

// Reads sets until the next byte is not a set tag. On failure, the sets read so far stay in x_list
// for the caller to free.
KvIoStatus KvCustomPropertiesLoad(KvCustomPropertySet *&x_list, KvIoHandle *handle, uint32_t version,
                                  const KvStackFileReadState &state) {
    bool modern = version >= 7000;
    KvCustomPropertySet *previous = nullptr;
    for (;;) {
        bool more;
        KvIoStatus status = StepBackUnlessSetTag(handle, more);
        if (status != kKvIoStatusNormal || !more)
            return status;
        KvAutoName name;
        if ((status = KvIoReadName(name.OutRef(), handle, modern, 2, state)) != kKvIoStatusNormal)
            return status;
        KvNameRef setName = name.Get() != nullptr ? name.Get() : kKvEmptyName;
        KvCustomPropertySet *set;
        if (modern) {
            KvAutoValue value;
            if ((status = KvIoReadValue(value.OutRef(), handle, state)) != kKvIoStatusNormal)
                return status;
            if (!IsArray(value))
                return kKvIoStatusError;
            // The set needs a mutable array of its own, as value releases its reference at the end
            // of this pass. From here until it is stored in the set, the copy must be released by
            // hand.
            KvArrayRef array;
            if (!KvArrayMutableCopy(static_cast<KvArrayRef>(value.Get()), array))
                return kKvIoStatusError;
            if ((set = KvCustomPropertySetCreate(setName)) == nullptr) {
                KvValueRelease(array);
                return kKvIoStatusError;
            }
            set->array = array;
            // Appending at the end keeps the file's order, so the set that was current when saving
            // is the head again when x_list starts out empty.
            KvCustomPropertySet *last = Last(x_list);
            (last != nullptr ? last->next : x_list) = set;
            continue;
        }
        // Named sets follow the default set, in order.
        if (x_list == nullptr && (x_list = KvCustomPropertySetCreate(kKvEmptyName)) == nullptr)
            return kKvIoStatusError;
        KvCustomPropertySet *after = previous != nullptr ? previous : x_list;
        // Sets already behind the head are unnamed ones made by KvCustomPropertiesLoadNested,
        // which the names now reach in order. If it made sets 1 to 3, the first name goes to set
        // 2, the second to set 3, and a third gets a new set.
        if (after->next != nullptr) {
            set = after->next;
            KvValueRelease(set->name);
            set->name = static_cast<KvNameRef>(KvValueRetain(setName));
        } else {
            if ((set = KvCustomPropertySetCreate(setName)) == nullptr)
                return kKvIoStatusError;
            after->next = set;
        }
        // The next name goes to the set after this one; starting from the head each time would
        // rename the same set again.
        previous = set;
        if (!EnsureArray(set))
            return kKvIoStatusError;
        if ((status = KvArrayLoadLegacy(set->array, handle, state)) != kKvIoStatusNormal)
            return status;
    }
}

// Finds the default set wherever it stands in the list, and writes an empty array if there is none
// or it holds nothing.
KvIoStatus KvCustomPropertiesSaveDefaultLegacy(KvCustomPropertySet *list, KvIoHandle *handle) {
    KvCustomPropertySet *set = KvCustomPropertiesGetDefault(list);
    return KvArraySaveLegacy(set != nullptr && set->array != nullptr ? set->array : kKvEmptyArray, handle);
}

KvIoStatus KvCustomPropertiesLoadDefaultLegacy(KvCustomPropertySet *&x_list, KvIoHandle *handle,
                                               const KvStackFileReadState &state) {
    if (x_list == nullptr && (x_list = KvCustomPropertySetCreate(kKvEmptyName)) == nullptr)
        return kKvIoStatusError;
    // The entries go into the head of the list, which is the default set when the list was empty
    // before.
    if (!EnsureArray(x_list))
        return kKvIoStatusError;
    return KvArrayLoadLegacy(x_list->array, handle, state);
}

// The sets in the numbering of the nested form: the default set 1, the named
// sets from 2 in list order.
template <typename Visit>
static bool EachNumberedSet(KvCustomPropertySet *list, Visit visit) {
    // For the list b, default, c, the default set is visited as 1, b as 2 and c as 3. Without a
    // default set the named ones still start at 2, since the loader takes 1 for the head.
    KvCustomPropertySet *defaultSet = KvCustomPropertiesGetDefault(list);
    if (defaultSet != nullptr && !visit(1u, defaultSet))
        return false;
    uint32_t index = 2;
    for (KvCustomPropertySet *set = list; set != nullptr; set = set->next)
        if (set != defaultSet && !visit(index++, set))
            return false;
    return true;
}

uint32_t KvCustomPropertiesMeasureNested(KvCustomPropertySet *list) {
    // The first 4 bytes are the closing zero that SaveNested writes. Each set written adds 4 for
    // its number: sizes of 20 and 0 give 4 + 4 + 20 = 28.
    uint32_t length = 4;
    EachNumberedSet(list, [&length](uint32_t, KvCustomPropertySet *set) {
        uint32_t size = set->array != nullptr ? KvArrayMeasureExtended(set->array, true) : 0;
        if (size != 0)
            length += 4 + size;
        return true;
    });
    return length;
}

KvIoStatus KvCustomPropertiesSaveNested(KvCustomPropertySet *list, KvObjectOutputStream &stream) {
    KvIoStatus status = kKvIoStatusNormal;
    EachNumberedSet(list, [&](uint32_t index, KvCustomPropertySet *set) {
        // Sets with nothing to write are skipped but still use up their number. The test must
        // match the one in MeasureNested, or the measured length would differ from what is
        // written.
        if (set->array == nullptr || KvArrayMeasureExtended(set->array, true) == 0)
            return true;
        status = stream.writeUInt32(index);
        if (status == kKvIoStatusNormal)
            status = KvArraySaveToObjectStream(set->array, true, stream);
        return status == kKvIoStatusNormal;
    });
    // The zero ends the list for the loader. The visitor leaves the first failure in status, so
    // the result of EachNumberedSet is not needed.
    if (status == kKvIoStatusNormal)
        status = stream.writeUInt32(0);
    return status;
}

KvIoStatus KvCustomPropertiesLoadNested(KvCustomPropertySet *&x_list, KvObjectInputStream &stream) {
    for (;;) {
        uint32_t index;
        KvIoStatus status = stream.readUInt32(index);
        if (status != kKvIoStatusNormal || index == 0)
            return status;
        // The named sets are read later, so missing ones are made here; an
        // index beyond any list a file holds is damage, not a request for
        // millions of sets.
        if (index > kMaxNestedSetIndex)
            return kKvIoStatusError;
        // Sets are counted in list order, made with empty names when missing.
        if (x_list == nullptr && (x_list = KvCustomPropertySetCreate(kKvEmptyName)) == nullptr)
            return kKvIoStatusError;
        KvCustomPropertySet *set = x_list;
        // Set 1 is the head and takes no steps. Number 3 on a list of one set takes two steps and
        // creates a set at each.
        for (uint32_t n = 1; n < index; n++) {
            if (set->next == nullptr && (set->next = KvCustomPropertySetCreate(kKvEmptyName)) == nullptr)
                return kKvIoStatusError;
            set = set->next;
        }
        // The entries are read into an array of their own and then merged, so those the set
        // already holds under other keys are kept.
        KvAutoArray nested;
        if (!KvArrayCreateMutable(nested.OutRef()))
            return kKvIoStatusError;
        if ((status = KvArrayLoadFromObjectStream(nested, stream)) != kKvIoStatusNormal)
            return status;
        if (!EnsureArray(set))
            return kKvIoStatusError;
        MergeContext merge{set->array, true};
        KvArrayApply(nested, MergeEntry, &merge);
        if (!merge.ok)
            return kKvIoStatusError;
    }
}

// --- the object's side ------------------------------------------------------------

KvNameRef KvObject::getCustomPropertySetName() { return KvCustomPropertiesGetCurrentName(m_customProperties); }

KvCustomPropertySet *KvObject::findCustomPropertySet(KvNameRef name, bool emptyMeansCurrent) {
    return KvCustomPropertiesFind(m_customProperties, name, emptyMeansCurrent);
}

KvCustomPropertySet *KvObject::findOrCreateCustomPropertySet(KvNameRef name, bool emptyMeansCurrent) {
    return KvCustomPropertiesFindOrCreate(m_customProperties, name, emptyMeansCurrent);
}

void KvObject::copyCustomPropertySets(const KvObject &source) {
    // The old sets are freed first, as assigning the copy would otherwise lose the pointer to
    // them.
    KvCustomPropertiesFree(m_customProperties);
    m_customProperties = KvCustomPropertiesCopy(source.m_customProperties);
}

void KvObject::freeCustomPropertySets() { KvCustomPropertiesFree(m_customProperties); }

KvIoStatus KvObject::saveCustomProperties(KvIoHandle *handle, uint32_t version) {
    return KvCustomPropertiesSave(m_customProperties, handle, version);
}

KvIoStatus KvObject::loadCustomProperties(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    return KvCustomPropertiesLoad(m_customProperties, handle, version, context.read);
}
