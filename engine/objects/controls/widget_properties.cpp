// The widget control's properties: the read-only kind, the engine
// properties the object base keeps, and everything else handed to the
// module by its script name (or kept as a custom property when the module
// has no such property).
#include <cstring>

#include "engine/objects/controls/widget.h"
#include "engine/objects/model/property_table.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/extensions/library_calls.h"
#include "modules/extensions/script_value_conversion.h"
#include "modules/widget/kv_widget_kernel.h"

namespace {

// Hands out a retained reference that the receiver must release. An unset kind reads as the empty
// name, never as a null pointer.
void GetKind(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvNameRef kind = static_cast<KvWidget *>(target.object)->getKindName();
    if (kind == nullptr)
        kind = kKvEmptyName;
    *static_cast<KvValueRef *>(storage) = KvValueRetain(kind);
}

// Identifier 734 is also listed in kObjectBaseIds; that entry sends it to KvControl and this table
// instead of offering it to the module.
const KvPropertyInfo kRows[] = {
    {734, false, kKvPropertyTypeName, nullptr, GetKind, nullptr, false, false, 0},
};

// The identifiers the object base answers for a widget; the rest reach
// the module. Ranges are inclusive. The bitmap effects (656-660) stay
// with the control, as for every other control: its drawing applies them.
struct IdRange {
    uint32_t first, last;
    // When false, only reads stay with the object base; a write goes on to the module lookup.
    bool settable;
};
// Gaps matter as much as entries: 227 lies between the first two ranges, so it is offered to the
// module. Adding an identifier here hides a module property of the same name from scripts that use
// the built-in word.
const IdRange kObjectBaseIds[] = {
    {217, 226, true}, {228, 262, true}, {264, 265, true}, {269, 274, true}, {276, 276, true},
    {278, 278, true}, {289, 289, true}, {292, 292, true}, {298, 298, true}, {300, 300, true},
    {316, 316, true}, {319, 319, true}, {357, 360, true}, {363, 367, true}, {459, 459, true},
    {461, 461, true}, {520, 520, true}, {615, 615, false}, {620, 620, true}, {624, 624, true},
    {651, 652, true}, {653, 653, false}, {656, 660, true}, {661, 661, true}, {734, 734, true}, {741, 741, true},
    {747, 747, true},
};

// The first range that contains the identifier decides. For 615 the answer is true when reading
// and false when setting; for 620 it is true both ways. Ranges must therefore not overlap with
// different settable values.
bool StaysWithObjectBase(uint32_t id, bool setting) {
    for (const IdRange &range : kObjectBaseIds)
        if (id >= range.first && id <= range.last)
            return !setting || range.settable;
    return false;
}

// The word a module sees for a property: the keyword table's first
// spelling, unless the property has a usual name of its own ("the url"
// is a chunk word, with no property row to name it).
const struct {
    uint32_t id;
    const char *name;
} kModulePropertyNames[] = {
    {470, "hilite"},
    {662, "url"},
};

// On success the caller owns the created name. False means that no word was found, and the callers
// then fall back on KvControl. The short table is searched first so that its spelling wins over
// the keyword table's.
bool ModuleNameForProperty(uint32_t id, KvNameRef &r_name) {
    for (const auto &entry : kModulePropertyNames)
        if (entry.id == id)
            return KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(entry.name),
                                               uint32_t(std::strlen(entry.name)), r_name);
    const KvKeywordTable &table = KvKeywordTableGet(kKvKeywordTableFactors);
    for (uint16_t index = 0; index < table.count; index++) {
        const KvKeywordRow &row = table.rows[index];
        // The kind is checked along with the code, because a row of another kind with the same
        // number would give the wrong word.
        if (row.kind == kKvKeywordKindProperty && row.code == id)
            return KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(row.name),
                                               uint32_t(std::strlen(row.name)), r_name);
    }
    return false;
}

// A null set and the empty name both mean the default set, the only one whose keys are offered to
// the module.
bool IsEmptySet(KvNameRef set) {
    return set == nullptr || KvNameIsEmpty(set);
}

// The execution error for a value that does not convert to the type.
uint16_t ConversionErrorFor(KvTypeInfoRef type) {
    // Returns 0 when no code fits, and the caller then throws nothing further. Failed lookups are
    // reset here so that they leave no pending error behind.
    KvResolvedTypeInfo resolved{};
    if (!KvTypeInfoResolve(type, resolved)) {
        KvErrorReset();
        return 0;
    }
    const struct {
        KvTypeInfoRef builtin;
        uint16_t code;
    } kCodes[] = {{kKvBooleanTypeInfo, 452}, {kKvNumberTypeInfo, 453},    {kKvStringTypeInfo, 849},
                  {kKvArrayTypeInfo, 857},   {kKvProperListTypeInfo, 857}, {kKvDataTypeInfo, 910}};
    // Both sides are resolved before comparing, so a type that merely resolves to a built-in one
    // matches as well. A number type gives 453; arrays and proper lists share 857.
    for (const auto &entry : kCodes) {
        KvResolvedTypeInfo builtin{};
        if (KvTypeInfoResolve(entry.builtin, builtin) && builtin.type == resolved.type)
            return entry.code;
    }
    KvErrorReset();
    return 0;
}

KvNameRef ElementChunk() { return KvNAME("Element"); }

} // namespace

// Chained to the control table, so the inherited properties remain reachable; the row count
// follows kRows by itself.
const KvPropertyTable kKvWidgetPropertyTable = {&kKvControlPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                                kRows};

bool KvWidget::getProperty(KvExecutionContext &context, uint32_t partId, uint32_t propertyId, KvNameRef index,
                           bool effective, KvTaggedValue &r_value) {
    if (StaysWithObjectBase(propertyId, false))
        return KvControl::getProperty(context, partId, propertyId, index, effective, r_value);
    KvAutoName name;
    if (!ModuleNameForProperty(propertyId, name.OutRef()))
        return KvControl::getProperty(context, partId, propertyId, index, effective, r_value);
    // The empty set and path length 0 are what getCustomProperty() requires before it asks the
    // module. Identifier 470, for example, is read as "hilite"; if the module lacks it, the custom
    // property of that name answers. The index and effective arguments are not passed on.
    return getCustomProperty(context, kKvEmptyName, name.Get(), 0, r_value);
}

bool KvWidget::setProperty(KvExecutionContext &context, uint32_t partId, uint32_t propertyId, KvNameRef index,
                           bool effective, const KvTaggedValue &value) {
    if (StaysWithObjectBase(propertyId, true))
        return KvControl::setProperty(context, partId, propertyId, index, effective, value);
    KvAutoName name;
    if (!ModuleNameForProperty(propertyId, name.OutRef()))
        return KvControl::setProperty(context, partId, propertyId, index, effective, value);
    // Mirrors getProperty(), so a value the module does not know is stored under the same name
    // that a read will look for.
    return setCustomProperty(context, kKvEmptyName, name.Get(), 0, value);
}

bool KvWidget::getCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key, uint32_t pathLength,
                                 KvTaggedValue &r_value, KvValueRef elementKey) {
    KvWidgetKernel *kernel = KvWidgetGetKernel(m_widgetValue);
    // The kernel test must come first, since the later terms call through it. A named set, a
    // longer path or a property unknown to the module all go to the control's custom properties.
    bool handled = kernel != nullptr && IsEmptySet(setName) && pathLength == 0 &&
                   (elementKey == nullptr ? kernel->hasProperty(key)
                                          : kernel->hasPropertyOfChunk(key, ElementChunk(), true));
    if (!handled)
        return KvControl::getCustomProperty(context, setName, key, pathLength, r_value, elementKey);
    // The module's getter may run code that unbinds or deletes this control; the extra reference
    // keeps the widget value, and so the kernel, alive until the call returns.
    KvAutoValue keep(KvValueRetain(m_widgetValue));
    KvValueRef value = nullptr;
    bool read = elementKey == nullptr ? kernel->getProperty(key, value)
                                      : kernel->getPropertyOf(key, ElementChunk(), elementKey, value);
    // A value that was read but cannot be converted is still ours: it is released here and then
    // reported like a failed read.
    if (read && !KvExtensionConvertToScriptType(context, value)) {
        KvValueRelease(value);
        read = false;
    }
    if (!read) {
        KvExtensionCatchError(context);
        return false;
    }
    // The result is touched only after everything has succeeded, so a failure leaves the caller's
    // old value in place. The new value's reference passes to the result and is not released here.
    KvTaggedValueRelease(r_value);
    r_value = KvTaggedValueNone();
    KvTaggedValueSetFromValueRef(r_value, value);
    return true;
}

bool KvWidget::setCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key, uint32_t pathLength,
                                 const KvTaggedValue &value, KvValueRef elementKey) {
    KvWidgetKernel *kernel = KvWidgetGetKernel(m_widgetValue);
    // The chunk lookup passes false where getCustomProperty() passes true, so an element can be
    // readable without being writable.
    bool handled = kernel != nullptr && IsEmptySet(setName) && pathLength == 0 &&
                   (elementKey == nullptr ? kernel->hasProperty(key)
                                          : kernel->hasPropertyOfChunk(key, ElementChunk(), false));
    if (!handled)
        return KvControl::setCustomProperty(context, setName, key, pathLength, value, elementKey);
    // As in getCustomProperty(), the widget must outlive whatever the module's setter does to this
    // control.
    KvAutoValue keep(KvValueRetain(m_widgetValue));
    // The caller's value is const, so a copy is converted instead; it is released whether or not
    // the conversion works.
    KvTaggedValue copy;
    if (!value.copyAsValue(copy))
        return false;
    KvAutoValue converted;
    bool made = context.makeValueFromTaggedValue(copy.kind, copy.slot, converted.OutRef());
    KvTaggedValueRelease(copy);
    if (!made)
        return false;
    // Stays null if the kernel supplies no type, and the value then reaches the module
    // unconverted.
    KvTypeInfoRef expected = nullptr;
    if (elementKey == nullptr) {
        KvTypeInfoRef getter = nullptr;
        kernel->getPropertyTypes(key, getter, expected);
    } else {
        kernel->getPropertyOfChunkTypes(key, ElementChunk(), false, expected);
    }
    if (expected != nullptr) {
        // Ownership leaves the holder while the conversion replaces the reference in place;
        // Reset() returns it on success, and the failure path releases it by hand.
        KvValueRef slot = converted.Take();
        if (!KvExtensionConvertFromScriptType(context, expected, slot)) {
            KvValueRelease(slot);
            KvExtensionCatchError(context);
            // Thrown after the module error has been caught into the context: text that is no
            // number, given to a number property, adds 453. A code of 0 adds nothing.
            if (uint16_t code = ConversionErrorFor(expected))
                context.throwError(code);
            return false;
        }
        converted.Reset(slot);
    }
    // The holder still owns the converted value during the call and releases it on return, whether
    // or not the setter succeeds.
    bool written = elementKey == nullptr ? kernel->setProperty(key, converted.Get())
                                         : kernel->setPropertyOf(key, ElementChunk(), elementKey, converted.Get());
    if (!written) {
        KvExtensionCatchError(context);
        return false;
    }
    return true;
}
