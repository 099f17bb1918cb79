// The button's property table, chained to the control table: styles and
// flag rows, hilite, labels, family, accelerators, icons, the default ring
// and the formatted size, and the menu fields.
#include <cstring>
#include <vector>

#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/controls/key_names.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// The cast is unchecked. It holds because KvButton::getPropertyTable is what hands out this table,
// so a row below may be used only with a button as its target.
KvButton *ButtonOf(const KvPropertyTarget &target) { return static_cast<KvButton *>(target.object); }

// These three reinterpret the untyped storage, so each must match the type named in the row:
// Boolean for kBool, Unsigned for enum and set values, Integer for kInt32. Changing a row's type
// means changing its getter and setter too.
bool &Boolean(void *storage) { return *static_cast<bool *>(storage); }
uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }
// The kInt16 row for the label width goes through here as well, so its value is also read and
// written as 32 bits.
int32_t &Integer(void *storage) { return *static_cast<int32_t *>(storage); }

// An error already raised stays in place; the plain error status is set only when nothing has
// failed yet.
void Fail(KvExecutionContext &context) {
    if (!context.isFailed())
        context.status = kKvEngineStatusError;
}

// Hands the caller a reference of its own, so the button's string can be replaced later without
// touching the result. A null text comes out as the empty string. When the copy fails, the storage
// is left as it was and the context is marked failed.
void StoreString(KvExecutionContext &context, void *storage, KvStringRef text) {
    KvStringRef copy = nullptr;
    if (!KvStringCopy(text != nullptr ? text : kKvEmptyString, copy))
        return Fail(context);
    *static_cast<KvStringRef *>(storage) = copy;
}

// Writes the UTF-16 units as raw bytes in the machine's own byte order, with no byte order mark
// and no terminator. Two units of two bytes each give four bytes of data. A null or empty text
// gives empty data, not a null reference.
void StoreUtf16(KvExecutionContext &context, void *storage, KvStringRef text) {
    uint32_t length = text != nullptr ? KvStringGetLength(text) : 0;
    std::vector<KvUnichar> units(length);
    if (length > 0)
        KvStringGetChars(text, KvIndexRange{0, length}, units.data());
    KvDataRef data = nullptr;
    if (!KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(units.data()), uint32_t(length * sizeof(KvUnichar)),
                               data))
        return Fail(context);
    *static_cast<KvDataRef *>(storage) = data;
}

// The inverse of StoreUtf16. The division drops an odd byte at the end, so five bytes decode as
// two units. Null data decodes to an empty string, and the caller owns the string that comes back.
bool DecodeUtf16(KvDataRef data, KvStringRef &r_text) {
    uint32_t count = data != nullptr ? KvDataGetLength(data) / uint32_t(sizeof(KvUnichar)) : 0;
    std::vector<KvUnichar> units(count);
    // With a count of zero the data may be null and the vector may have no buffer, and memcpy must
    // not be given null pointers even for zero bytes. The bytes are copied into units first
    // because a byte pointer promises no alignment for KvUnichar.
    if (count > 0)
        std::memcpy(units.data(), KvDataGetBytePtr(data), count * sizeof(KvUnichar));
    return KvStringCreateWithChars(units.data(), count, r_text);
}

// --- flags and state ---

template <uint32_t kBit> void GetFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The bit is a template argument, so each flag row gets its own function with the plain getter
    // signature and needs no per-flag code.
    Boolean(storage) = target.object->getFlag(kBit);
}

template <uint32_t kBit, bool kLayer>
void SetFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // kLayer is true in the rows for the arm border, the hilite border, the icon and the name.
    // Those also report a change of layer attributes; the other flags only redraw.
    KvButton *button = ButtonOf(target);
    // The first argument holds the new bit values and the second the mask of bits to touch, so
    // other flags keep their values. A false result ends the setter with no layer update and no
    // redraw.
    if (!button->changeFlags(Boolean(storage) ? kBit : 0u, kBit))
        return;
    if (kLayer)
        button->layerAttributesChanged();
    button->redrawAll();
}

void GetArmed(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = target.object->getStateFlag(kKvButtonStateArmed);
}

void SetArmed(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Armed is kept in the state bits, not in the property flags, so it goes through changeState.
    // The mask limits the change to that one bit.
    KvButton *button = ButtonOf(target);
    if (button->changeState(Boolean(storage) ? kKvButtonStateArmed : 0u, kKvButtonStateArmed))
        button->redrawAll();
}

void GetVisited(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = target.object->getStateFlag(kKvButtonStateVisited);
}

void SetVisited(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvButton *button = ButtonOf(target);
    // The result is held in a variable because the icon has to be updated between the state change
    // and the redraw. The icon update runs even when the bit did not change; the redraw does not.
    bool changed = button->changeState(Boolean(storage) ? kKvButtonStateVisited : 0u, kKvButtonStateVisited);
    button->updateIcon();
    if (changed)
        button->redrawAll();
}

void GetStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = ButtonOf(target)->getStyle();
}

void SetStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ButtonOf(target)->setStyle(Unsigned(storage));
}

void GetHilite(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The row's type is tri-state, but reading gives only 0 or 1. The answer is for the card in
    // partId, so the same button may report different values on different cards.
    Unsigned(storage) = ButtonOf(target)->getHiliteForCard(target.partId) ? 1 : 0;
}

void SetHilite(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvButton *button = ButtonOf(target);
    // The raw tri-state value is passed on, not a boolean. Other buttons are touched only if the
    // store reports true and this button is hilited afterwards, so switching a button off leaves
    // its neighbours alone.
    if (button->storeHiliteForCard(target.partId, Unsigned(storage)) && button->isHilited()) {
        KvObject *owner = button->getOwner();
        // The type check is what makes the cast to KvGroup valid; a radio button owned directly by
        // a card skips this step. The family is then cleared for every style, radio or not.
        if (button->getStoredStyle() == kKvButtonStyleRadio && owner != nullptr &&
            owner->getType() == kKvObjectTypeGroup)
            static_cast<KvGroup *>(owner)->radioHilite(0, button);
        button->unhiliteFamily();
    }
    // These two run whatever the store returned, and the icon comes first so that the redraw shows
    // the one for the new hilite.
    button->updateIcon();
    button->redrawAll();
}

void GetDefault(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = target.object->getFlag(kKvButtonFlagDefault);
}

void SetDefault(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The default flag is read like the other flags but is not set through SetFlag; the button's
    // own method makes the change.
    ButtonOf(target)->changeDefaultFlag(Boolean(storage));
}

// --- labels ---

void GetLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvButton *button = ButtonOf(target);
    // Text typed in the entry field may not have reached the label yet, so it is pulled in first.
    // Each of the four label getters does this before reading.
    button->syncLabelFromEntryField();
    // The flag, not the pointer, decides whether the button has a label of its own. Without the
    // flag the plain property reads as empty, while the effective form returns whatever getLabel
    // supplies.
    StoreString(context, storage, button->getFlag(kKvButtonFlagHasLabel) ? button->label : kKvEmptyString);
}

void GetEffectiveLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    ButtonOf(target)->syncLabelFromEntryField();
    StoreString(context, storage, ButtonOf(target)->getLabel());
}

void SetLabel(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ButtonOf(target)->setLabel(*static_cast<KvStringRef *>(storage));
}

void GetUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvButton *button = ButtonOf(target);
    button->syncLabelFromEntryField();
    StoreUtf16(context, storage, button->getFlag(kKvButtonFlagHasLabel) ? button->label : kKvEmptyString);
}

void GetEffectiveUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    ButtonOf(target)->syncLabelFromEntryField();
    StoreUtf16(context, storage, ButtonOf(target)->getLabel());
}

void SetUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoString text;
    // Decoding comes before the button is touched, so a failure leaves the old label in place. The
    // auto string releases the decoded text on return.
    if (!DecodeUtf16(*static_cast<KvDataRef *>(storage), text.OutRef()))
        return Fail(context);
    ButtonOf(target)->setLabel(text);
}

void GetLabelWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ButtonOf(target)->labelWidth;
}

void SetLabelWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvButton *button = ButtonOf(target);
    button->labelWidth = int16_t(Integer(storage));
    // The flag mirrors whether the width is nonzero, so setting 0 removes the width. It is worked
    // out from the stored 16-bit field, not from the incoming value, so field and flag cannot
    // disagree.
    button->changeFlags(button->labelWidth != 0 ? kKvButtonFlagHasLabelWidth : 0u, kKvButtonFlagHasLabelWidth);
    button->redrawAll();
}

void GetFamily(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ButtonOf(target)->family;
}

// The record keeps four bits: a larger family would regroup on reload.
void SetFamily(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The check is made on the full 32-bit value, before the narrowing below: 65537 would
    // otherwise turn into family 1. A refused value leaves the family unchanged.
    if (Integer(storage) < 0 || Integer(storage) > kKvButtonMaxFamily) {
        context.throwError(kKvScriptErrorNumberOutOfRange);
        return;
    }
    ButtonOf(target)->setFamily(int16_t(Integer(storage)));
}

// --- menu fields (read as stored) ---

void GetMenuHistory(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ButtonOf(target)->menuHistory;
}
void SetMenuHistory(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ButtonOf(target)->setMenuHistory(Integer(storage));
}
// Optional: the getter fills the value its storage points at.
void GetMenuLines(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<uint32_t *>(*static_cast<void **>(storage)) = ButtonOf(target)->menuLines;
}
// Empty goes back to the default.
void SetMenuLines(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Null storage means the value is unset, and the conditional keeps it from being dereferenced.
    // The setter gets the address of the value itself, while the getter above has to go through
    // one more pointer.
    ButtonOf(target)->setMenuLines(storage != nullptr, storage != nullptr ? uint16_t(Unsigned(storage)) : 5);
}
void SetMenuName(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ButtonOf(target)->setMenuName(*static_cast<KvNameRef *>(storage));
}
void SetMenuText(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ButtonOf(target)->setMenuText(*static_cast<KvStringRef *>(storage));
}
void SetUnicodeMenuText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoString text;
    if (!DecodeUtf16(*static_cast<KvDataRef *>(storage), text.OutRef()))
        return Fail(context);
    // Both forms of the menu text go through setMenuText, and both getters read the same
    // menuString, so there is one text behind the two properties.
    ButtonOf(target)->setMenuText(text);
}
void SetMenuMode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ButtonOf(target)->setMenuMode(uint8_t(Unsigned(storage)));
}
void GetMenuMouseButton(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ButtonOf(target)->menuMouseButton;
}
void SetMenuMouseButton(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Accepts 0 to 15. The test precedes the cast to eight bits, since 256 would otherwise be
    // stored as 0.
    if (Integer(storage) < 0 || Integer(storage) > 15) {
        context.throwError(kKvScriptErrorNumberOutOfRange);
        return;
    }
    ButtonOf(target)->menuMouseButton = uint8_t(Integer(storage));
}
void GetMenuName(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The button keeps its own reference to the name, so the caller is given an extra one to
    // release. A button with no menu name returns the empty string instead of null.
    KvNameRef name = ButtonOf(target)->menuName;
    *static_cast<KvValueRef *>(storage) =
        KvValueRetain(name != nullptr ? static_cast<KvValueRef>(name) : static_cast<KvValueRef>(kKvEmptyString));
}
void GetMenuText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreString(context, storage, ButtonOf(target)->menuString);
}
void GetUnicodeMenuText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreUtf16(context, storage, ButtonOf(target)->menuString);
}
void GetMenuMode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = ButtonOf(target)->menuMode;
}

// --- accelerators and mnemonic ---

void GetAcceleratorText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreString(context, storage, ButtonOf(target)->acceleratorText);
}

void SetAcceleratorText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvButton *button = ButtonOf(target);
    KvStringRef text = *static_cast<KvStringRef *>(storage);
    if (text == nullptr)
        text = kKvEmptyString;
    // The exact comparison makes a change of case alone count as a change. A button with no text
    // yet skips the test, so setting empty on it still stores an empty string and redraws.
    if (button->acceleratorText != nullptr && KvStringIsEqualTo(button->acceleratorText, text, kKvCompareExact))
        return;
    // The copy is made before the old text is released. If it fails, the button still holds a
    // valid string.
    KvStringRef copy = nullptr;
    if (!KvStringCopy(text, copy))
        return Fail(context);
    if (button->acceleratorText != nullptr)
        KvValueRelease(button->acceleratorText);
    button->acceleratorText = copy;
    button->redrawAll();
}

void GetUnicodeAcceleratorText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreUtf16(context, storage, ButtonOf(target)->acceleratorText);
}

void GetAcceleratorKey(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Zero means no key and reads as empty. Codes below 256 are the character itself, so 65 reads
    // as "A". Larger codes are looked up by key name, and a code with no name also reads as empty.
    uint32_t key = ButtonOf(target)->acceleratorKey;
    KvStringRef text = nullptr;
    bool made;
    if (key == 0) {
        made = KvStringCopy(kKvEmptyString, text);
    } else if (key < 256) {
        KvUnichar one = KvUnichar(key);
        made = KvStringCreateWithChars(&one, 1, text);
    } else {
        const char *name = KvKeyNameFromCode(key);
        made = KvStringCreateWithCString(name != nullptr ? name : "", text);
    }
    if (!made)
        return Fail(context);
    *static_cast<KvStringRef *>(storage) = text;
}

// Both the key and the modifier setter come through here, so that the button's fields and the
// stack list change together. From no key to a key installs an entry, from a key to none removes
// it, and from one key to another only updates it.
void ChangeAccelerator(KvButton *button, uint32_t key, uint8_t modifiers) {
    // The stack list holds one entry per stack; a key set from nothing has
    // none yet.
    bool had = button->acceleratorKey != 0;
    // Removal happens while the button still holds the old key and modifiers; the fields are
    // overwritten right after.
    if (had && key == 0)
        button->removeAccelerator(button->getStack());
    button->acceleratorKey = key;
    button->acceleratorModifiers = modifiers;
    // The list may not exist yet, hence the test. This call is made in all cases, including a key
    // of 0 and a change of modifiers only.
    if (g_stackList != nullptr)
        g_stackList->changeAccelerator(button, key, modifiers);
    // Installing comes after the fields are stored, so it works from the new key. A button that is
    // not open is not installed here; its fields simply keep the key.
    if (!had && key != 0 && button->getOpenCount() > 0)
        button->installAccelerator(button->getStack());
}

void SetAcceleratorKey(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvButton *button = ButtonOf(target);
    KvStringRef text = *static_cast<KvStringRef *>(storage);
    // Null or empty text leaves the key at 0, which clears the accelerator. Otherwise the first
    // character is the starting value, so "x" gives 120.
    uint32_t key = 0;
    if (text != nullptr && !KvStringIsEmpty(text)) {
        key = KvStringGetCharAtIndex(text, 0);
        if (KvStringGetLength(text) > 1) {
            // Longer text is tried as a key name. A result of 0 means no such name, and then the
            // first character stands: an unknown word starting with "x" also gives 120.
            uint32_t named = KvKeyCodeFromName(text);
            if (named != 0)
                key = named;
        }
    }
    ChangeAccelerator(button, key, button->acceleratorModifiers);
}

void GetAcceleratorModifiers(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Only the low three bits are reported, the same three that the setter below can store.
    Unsigned(storage) = ButtonOf(target)->acceleratorModifiers & 0x7;
}

void SetAcceleratorModifiers(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Bit 0x10 folds into 0x2 and bit 0x20 into 0x4. An input of 0x11 is stored as 0x3, and 0x30
    // as 0x6, so reading the property back gives the folded set and not the one that was written.
    uint32_t bits = Unsigned(storage);
    // "command" is control and "option" is alt.
    uint8_t modifiers = uint8_t((bits & 0x7) | ((bits & 0x10) != 0 ? 0x2 : 0) | ((bits & 0x20) != 0 ? 0x4 : 0));
    KvButton *button = ButtonOf(target);
    // The key is passed unchanged, so an existing entry is updated in the stack list and none is
    // added or removed.
    ChangeAccelerator(button, button->acceleratorKey, modifiers);
}

void GetMnemonic(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ButtonOf(target)->mnemonic;
}

void SetMnemonic(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The range is that of the eight-bit field. The check comes first, so a refused value leaves
    // the installed mnemonic untouched.
    if (Integer(storage) < 0 || Integer(storage) > 255) {
        context.throwError(kKvScriptErrorNumberOutOfRange);
        return;
    }
    KvButton *button = ButtonOf(target);
    // The old mnemonic must be taken out before the field changes and the new one put in after,
    // because neither call is given the character and the field holds just one value at a time.
    button->removeMnemonic();
    button->mnemonic = uint8_t(Integer(storage));
    button->installMnemonic();
    button->redrawAll();
}

// --- sizes ---

void GetFormattedWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The formatted sizes are worked out by the button on each read. Their rows have no setter, so
    // they are read-only.
    Integer(storage) = ButtonOf(target)->formattedWidth();
}

void GetFormattedHeight(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = ButtonOf(target)->formattedHeight();
}

// --- icons ---

void GetIconGravity(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = ButtonOf(target)->iconGravity;
}

void SetIconGravity(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvButton *button = ButtonOf(target);
    // Only the low five bits are kept; 0x25 would be stored as 0x05.
    button->iconGravity = uint8_t(Unsigned(storage) & 0x1F);
    button->redrawAll();
}

// Returns an id and never a name, even if the icon was set by name. A button without an icon
// record reads as id 0 for every index.
template <uint32_t kIndex> void GetIcon(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvButton *button = ButtonOf(target);
    *static_cast<KvInterfaceButtonIcon *>(storage) =
        KvInterfaceButtonIcon{button->icons != nullptr ? button->icons->ids[kIndex] : 0u, nullptr};
}

// A name takes precedence over the id that comes with it. It is resolved to an image at once and
// only the id is kept, so renaming the image later does not affect the button.
template <uint32_t kIndex> void SetIcon(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvButton *button = ButtonOf(target);
    const KvInterfaceButtonIcon &icon = *static_cast<const KvInterfaceButtonIcon *>(storage);
    uint32_t id = icon.id;
    if (icon.name != nullptr) {
        KvAutoName name;
        // Failure to create the name and failure to find the image are treated alike: the icon
        // becomes 0 and no error is raised.
        KvObject *image = KvNameCreate(icon.name, name.OutRef()) ? button->resolveImageByName(name) : nullptr;
        id = image != nullptr ? image->getId() : 0;
    }
    button->setIcon(kIndex, id);
}

// The second field marks the effective form of a property. KV_ROW_EFFECTIVE expands to two rows
// with the same id, where the second has that mark, its own getter and no setter.
#define KV_ROW(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}
#define KV_ROW_EFFECTIVE(id, type, getter, setter, effectiveGetter)                                                \
    {id, false, type, nullptr, getter, setter, true, false, 0},                                                   \
        {id, true, type, nullptr, effectiveGetter, nullptr, true, false, 0}
// A set of these on lines of a button edits its menu items before any row
// is looked up (chunk evaluation); the rows only claim the chunk form.
#define KV_CHUNK_ROW(id) {id, false, kKvPropertyTypeBool, nullptr, nullptr, nullptr, false, false, 2}

constexpr KvPropertyType kBool = kKvPropertyTypeBool;
constexpr KvPropertyType kInt32 = kKvPropertyTypeInt32;
constexpr KvPropertyType kInt16 = kKvPropertyTypeInt16;
constexpr KvPropertyType kString = kKvPropertyTypeString;
constexpr KvPropertyType kData = kKvPropertyTypeData;
constexpr KvPropertyType kEnum = kKvPropertyTypeEnum;
constexpr KvPropertyType kCustom = kKvPropertyTypeCustom;

// The SetFlag setters stand in parentheses because the preprocessor would otherwise split the
// macro arguments at the comma between their template arguments. The icon index is the id less
// 471, so 474 uses index 3. The rows are not sorted by id, so a search must not assume order.
const KvPropertyInfo kRows[] = {
    KV_ROW(460, kEnum, &kKvInterfaceButtonStyleEnumInfo, GetStyle, SetStyle),
    KV_ROW(463, kBool, nullptr, GetFlag<kKvButtonFlagAutoArm>, (SetFlag<kKvButtonFlagAutoArm, false>)),
    KV_ROW(464, kBool, nullptr, GetFlag<kKvButtonFlagAutoHilite>, (SetFlag<kKvButtonFlagAutoHilite, false>)),
    KV_ROW(465, kBool, nullptr, GetFlag<kKvButtonFlagArmBorder>, (SetFlag<kKvButtonFlagArmBorder, true>)),
    KV_ROW(466, kBool, nullptr, GetFlag<kKvButtonFlagArmFill>, (SetFlag<kKvButtonFlagArmFill, false>)),
    KV_ROW(467, kBool, nullptr, GetFlag<kKvButtonFlagHiliteBorder>, (SetFlag<kKvButtonFlagHiliteBorder, true>)),
    KV_ROW(468, kBool, nullptr, GetFlag<kKvButtonFlagHiliteFill>, (SetFlag<kKvButtonFlagHiliteFill, false>)),
    KV_ROW(478, kBool, nullptr, GetFlag<kKvButtonFlagShowHilite>, (SetFlag<kKvButtonFlagShowHilite, false>)),
    KV_ROW(469, kBool, nullptr, GetArmed, SetArmed),
    KV_ROW(477, kBool, nullptr, GetFlag<kKvButtonFlagSharedHilite>, (SetFlag<kKvButtonFlagSharedHilite, false>)),
    KV_ROW(479, kBool, nullptr, GetFlag<kKvButtonFlagShowIcon>, (SetFlag<kKvButtonFlagShowIcon, true>)),
    KV_ROW(480, kBool, nullptr, GetFlag<kKvButtonFlagShowName>, (SetFlag<kKvButtonFlagShowName, true>)),
    KV_ROW_EFFECTIVE(497, kString, GetLabel, SetLabel, GetEffectiveLabel),
    KV_ROW_EFFECTIVE(399, kData, GetUnicodeLabel, SetUnicodeLabel, GetEffectiveUnicodeLabel),
    KV_ROW(498, kInt16, nullptr, GetLabelWidth, SetLabelWidth),
    KV_ROW(499, kInt32, nullptr, GetFamily, SetFamily),
    KV_ROW(500, kBool, nullptr, GetVisited, SetVisited),
    KV_ROW(482, kInt32, nullptr, GetMenuHistory, SetMenuHistory),
    KV_ROW(483, kKvPropertyTypeOptionalUInt16, nullptr, GetMenuLines, SetMenuLines),
    KV_ROW(481, kInt32, nullptr, GetMenuMouseButton, SetMenuMouseButton),
    KV_ROW(485, kKvPropertyTypeName, nullptr, GetMenuName, SetMenuName),
    KV_ROW(486, kString, nullptr, GetAcceleratorText, SetAcceleratorText),
    KV_ROW(487, kData, nullptr, GetUnicodeAcceleratorText, nullptr),
    KV_ROW(488, kString, nullptr, GetAcceleratorKey, SetAcceleratorKey),
    KV_ROW(489, kKvPropertyTypeSet, &kKvInterfaceAcceleratorModifiersSetInfo, GetAcceleratorModifiers,
           SetAcceleratorModifiers),
    KV_ROW(490, kInt32, nullptr, GetMnemonic, SetMnemonic),
    KV_ROW(561, kInt32, nullptr, GetFormattedWidth, nullptr),
    KV_ROW(562, kInt32, nullptr, GetFormattedHeight, nullptr),
    KV_ROW(496, kBool, nullptr, GetDefault, SetDefault),
    KV_ROW(572, kString, nullptr, GetMenuText, SetMenuText),
    KV_ROW(573, kData, nullptr, GetUnicodeMenuText, SetUnicodeMenuText),
    KV_ROW(647, kEnum, &kKvInterfaceButtonGravityEnumInfo, GetIconGravity, SetIconGravity),
    KV_ROW(474, kCustom, &kKvInterfaceButtonIconCustomInfo, GetIcon<3>, SetIcon<3>),
    KV_ROW(471, kCustom, &kKvInterfaceButtonIconCustomInfo, GetIcon<0>, SetIcon<0>),
    KV_ROW(472, kCustom, &kKvInterfaceButtonIconCustomInfo, GetIcon<1>, SetIcon<1>),
    KV_ROW(473, kCustom, &kKvInterfaceButtonIconCustomInfo, GetIcon<2>, SetIcon<2>),
    KV_ROW(475, kCustom, &kKvInterfaceButtonIconCustomInfo, GetIcon<4>, SetIcon<4>),
    KV_ROW(476, kCustom, &kKvInterfaceButtonIconCustomInfo, GetIcon<5>, SetIcon<5>),
    KV_ROW(470, kCustom, &kKvInterfaceTriStateCustomInfo, GetHilite, SetHilite),
    KV_ROW(484, kEnum, &kKvInterfaceButtonMenuModeEnumInfo, GetMenuMode, SetMenuMode),
    KV_CHUNK_ROW(470),
    KV_CHUNK_ROW(261),
    KV_CHUNK_ROW(262),
};

} // namespace

// The first member links to the control table, which carries the properties that buttons share
// with other controls. The count is taken from the array, so a new row needs no other change here.
const KvPropertyTable kKvButtonPropertyTable = {&kKvControlPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                                kRows};

// All buttons share this one static table, so callers must not free it.
const KvPropertyTable *KvButton::getPropertyTable() { return &kKvButtonPropertyTable; }
