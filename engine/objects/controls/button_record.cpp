// The button's stack-file record (icons, label, margins, menu fields,
// accelerator, per-card hilites) and its part of the extension block
// (hover icon, icon gravity).
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/object_stream.h"
#include "engine/core/stack_file_charset.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/model/object_record.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"

namespace {

// Up to this version a record holds the icon and hilited icon only.
constexpr uint32_t kVersionFiveIcons = 2300;
// Up to this version buttons were laid out with their focus and default
// outlines inside their rectangles.
constexpr uint32_t kVersionInsetOutlines = 2000;
// This value is both the tag that saveExtended writes and the bit that loadExtended tests. A
// button without gravity gets tag 0 with no payload.
constexpr uint8_t kExtensionGravity = 1;

bool IsEmpty(KvStringRef text) { return text == nullptr || KvStringIsEmpty(text); }

// Compares with the current value of g_defaultControlMargin, so the same four margins can count as
// default or not as that global changes.
bool DefaultMargins(const KvButton &button) {
    int16_t margin = int16_t(g_defaultControlMargin);
    return button.getLeftMargin() == margin && button.getTopMargin() == margin &&
           button.getRightMargin() == margin && button.getBottomMargin() == margin;
}

bool WindowsCharset() { return KvPlatformRecordGet().nativeEncoding == kKvTextEncodingWindows1252; }

// Keys below 256 are stored as Mac OS Roman characters.
uint32_t KeyFromStored(uint16_t key) {
    // The test below 256 also keeps the index inside the table. Larger keys, and keys where the
    // native set is not Windows-1252, pass through unchanged.
    if (key < 256 && WindowsCharset())
        return kKvTranslateMacToWindows[key];
    return key;
}

// The inverse of KeyFromStored, so save and load must keep using the two as a pair.
uint16_t KeyToStored(uint32_t key) {
    if (key < 256 && WindowsCharset())
        return kKvTranslateWindowsToMac[key];
    // Named keys above 16 bits keep their low 16 bits.
    return uint16_t(key);
}

// A null text is written as an empty string, because the reader expects a string in this place
// either way. From kKvRecordVersionUnicode on, utf16 plays no part.
KvIoStatus WriteText(KvStringRef text, KvIoHandle *handle, uint32_t version, bool utf16) {
    if (text == nullptr)
        text = kKvEmptyString;
    return version >= kKvRecordVersionUnicode ? KvIoWriteString(text, handle, true, 2)
                                              : KvIoWriteStringEncoded(text, handle, utf16, 2);
}

// Replaces x_text only once the read has succeeded, so a failure leaves the old text in place.
// After success x_text is the string read, or kKvEmptyString if the reader gave none.
KvIoStatus ReadText(KvStringRef &x_text, KvIoHandle *handle, uint32_t version, bool utf16,
                    const KvStackFileReadState &state) {
    KvAutoString text;
    KvIoStatus status = version >= kKvRecordVersionUnicode ? KvIoReadString(text.OutRef(), handle, true, 2, state)
                                                           : KvIoReadStringEncoded(text.OutRef(), handle, utf16, 2, state);
    if (status != kKvIoStatusNormal)
        return status;
    KvStringRef value = text.Get() != nullptr ? text.Get() : kKvEmptyString;
    if (x_text != nullptr)
        KvValueRelease(x_text);
    // KvAutoString drops its own reference at the end of the scope, so x_text needs one of its
    // own.
    x_text = static_cast<KvStringRef>(KvValueRetain(value));
    return kKvIoStatusNormal;
}

} // namespace

// Brings the flags into line with the fields first, then writes the object record and after it the
// button's fields. load decides from those flags which optional fields to read, so a field added
// or moved here needs the same change there. The first failed write stops the rest and its status
// is returned.
KvIoStatus KvButton::save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                          KvStackFileContext &context) {
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagButton, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // Comes before the label is tested for its encoding and written, so both steps see the same
    // text.
    syncLabelFromEntryField();
    // The flag is only cleared here, not set. A button whose flag is off but whose margins equal
    // the default still writes all four, and load then turns the flag on.
    if (!DefaultMargins(*this))
        m_flags &= ~kKvButtonFlagDefaultMargins;
    // The flag follows the pointer and not the ids: an icon record made just for a hover icon
    // still counts, and its five other ids are written as zeros.
    m_flags = icons != nullptr ? m_flags | kKvButtonFlagHasIcons : m_flags & ~kKvButtonFlagHasIcons;
    bool hasMenuString = !IsEmpty(menuString);
    m_flags = hasMenuString ? m_flags | kKvButtonFlagHasMenuString : m_flags & ~kKvButtonFlagHasMenuString;
    m_flags = labelWidth != 0 ? m_flags | kKvButtonFlagHasLabelWidth : m_flags & ~kKvButtonFlagHasLabelWidth;
    // Texts that the native set cannot hold make the record's strings UTF-16
    // (before the UTF-8 versions).
    bool needsUnicode = (getFlag(kKvButtonFlagHasLabel) && !IsEmpty(label) && !KvStringCanBeNative(label)) ||
                        (hasMenuString && !KvStringCanBeNative(menuString)) ||
                        (!IsEmpty(acceleratorText) && !KvStringCanBeNative(acceleratorText));
    // Must be set before saveObjectRecord, since load takes the encoding of the strings from this
    // attribute once it has read the object record. Nothing here clears it, so a button once
    // marked keeps writing UTF-16 in the older versions.
    if (needsUnicode)
        m_textAttributeFlags |= kKvTextAttributeUnicode;
    bool utf16 = (m_textAttributeFlags & kKvTextAttributeUnicode) != 0;
    // The sixth id has no place in the main record. saveExtended writes it, which is why a nonzero
    // hover id asks for the extension block below.
    uint32_t hover = icons != nullptr ? icons->ids[5] : 0;
    status = saveObjectRecord(handle, false, iconGravity != 0 || hover != 0 || forceExtended, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    // Writes ids 0 to 4 only, and load reads the same five when the icon flag is set.
    if (icons != nullptr)
        for (uint32_t i = 0; i < 5 && status == kKvIoStatusNormal; i++)
            status = KvIoWriteUInt32(icons->ids[i], handle);
    if (status == kKvIoStatusNormal && getFlag(kKvButtonFlagHasLabel))
        status = WriteText(label, handle, version, utf16);
    if (status == kKvIoStatusNormal && labelWidth != 0)
        status = KvIoWriteUInt16(uint16_t(labelWidth), handle);
    // The stored order is left, right, top, bottom, which is not the order that setMargins takes.
    if (status == kKvIoStatusNormal && !getFlag(kKvButtonFlagDefaultMargins))
        for (int16_t margin : {m_leftMargin, m_rightMargin, m_topMargin, m_bottomMargin})
            if (status == kKvIoStatusNormal)
                status = KvIoWriteUInt16(uint16_t(margin), handle);
    // No flag guards the menu name, so an empty string has to be written when there is none.
    if (status == kKvIoStatusNormal)
        status = WriteText(menuName != nullptr ? KvNameGetString(menuName) : kKvEmptyString, handle, version, utf16);
    if (status == kKvIoStatusNormal && hasMenuString)
        status = WriteText(menuString, handle, version, utf16);
    // Two values share one byte, the family in the high four bits: family 3 with mouse button 1
    // gives 0x31. Both must lie in 0 to 15, as higher bits are cut off.
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt8(uint8_t(((family & 0xF) << 4) | (menuMouseButton & 0xF)), handle);
    // Modes above 5 are stored one lower and raised again by load: mode 9 is written as 8 and
    // comes back as 9.
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt8(menuMode > 5 ? uint8_t(menuMode - 1) : menuMode, handle);
    bool named = menuName != nullptr && !KvStringIsEmpty(KvNameGetString(menuName));
    // load works out this same condition from the fields it has read so far. If the two ever
    // differ, every later field is read two bytes off.
    if (status == kKvIoStatusNormal && (menuMode == kKvButtonMenuModeTabbed || menuMode == 9) &&
        (named || hasMenuString))
        status = KvIoWriteUInt16(menuHistory, handle);
    if (status == kKvIoStatusNormal && getFlag(kKvButtonFlagHasMenuLines))
        status = KvIoWriteUInt16(menuLines, handle);
    if (status == kKvIoStatusNormal)
        status = WriteText(acceleratorText, handle, version, utf16);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt16(KeyToStored(acceleratorKey), handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt8(acceleratorModifiers, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt8(mnemonic, handle);
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    if (status != kKvIoStatusNormal || m_cardHilites == nullptr)
        return status;
    // One card's save carries only that card's hilite, under id 0.
    if (part != 0 && getFlag(kKvButtonFlagSharedHilite))
        return status;
    // The hilite records form a ring, so the loop starts at the head and ends when it comes round
    // to it again, or at the first failed write.
    KvCardData *record = m_cardHilites;
    do {
        status = record->save(handle, kKvCardDataTagHilite, part);
        record = record->next();
    } while (status == kKvIoStatusNormal && record != m_cardHilites);
    return status;
}

// Reads the fields in the order in which save writes them. An error returns at once and leaves the
// fields read until then in place, so a button that failed to load is only partly filled.
KvIoStatus KvButton::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    const KvStackFileReadState &state = context.read;
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    // The entry attribute implies UTF-16 strings as well. Folding it into the one flag lets the
    // reads below and a later save test a single bit.
    if ((m_textAttributeFlags & kKvTextAttributeUnicodeEntry) != 0)
        m_textAttributeFlags |= kKvTextAttributeUnicode;
    bool utf16 = (m_textAttributeFlags & kKvTextAttributeUnicode) != 0;

    // The extension block, read with the object record, may have made the
    // icon record for the hover icon already.
    if (version <= kVersionFiveIcons) {
        // In these versions the first icon id is there even without the flag, and only the hilited
        // id depends on it.
        uint32_t icon = 0, hilited = 0;
        if ((status = KvIoReadUInt32(icon, handle)) != kKvIoStatusNormal)
            return status;
        if (getFlag(kKvButtonFlagHasIcons) && (status = KvIoReadUInt32(hilited, handle)) != kKvIoStatusNormal)
            return status;
        // Two zero ids make no icon record. The flag is then dropped as well, unless the extension
        // block has already made a record that still needs it.
        if (icon != 0 || hilited != 0) {
            if (icons == nullptr && (icons = new (std::nothrow) KvButtonIcons()) == nullptr)
                return kKvIoStatusError;
            // The old pair goes into slots 3 and 2 of the record, the places that newer versions
            // fill from their fourth and third stored ids.
            icons->ids[3] = icon;
            icons->ids[2] = hilited;
            m_flags |= kKvButtonFlagHasIcons;
        } else if (icons == nullptr) {
            m_flags &= ~kKvButtonFlagHasIcons;
        }
    } else if (getFlag(kKvButtonFlagHasIcons)) {
        // An existing record is reused, since a fresh one would lose the hover id that
        // loadExtended put into slot 5.
        if (icons == nullptr && (icons = new (std::nothrow) KvButtonIcons()) == nullptr)
            return kKvIoStatusError;
        for (uint32_t i = 0; i < 5; i++)
            if ((status = KvIoReadUInt32(icons->ids[i], handle)) != kKvIoStatusNormal)
                return status;
    }
    if (getFlag(kKvButtonFlagHasLabel) && (status = ReadText(label, handle, version, utf16, state)) != kKvIoStatusNormal)
        return status;
    if (getFlag(kKvButtonFlagHasLabelWidth)) {
        uint16_t width = 0;
        if ((status = KvIoReadUInt16(width, handle)) != kKvIoStatusNormal)
            return status;
        // The number is stored as unsigned 16 bits and gets its sign back here: 0xFFFF becomes -1.
        labelWidth = int16_t(width);
    }
    if (!getFlag(kKvButtonFlagDefaultMargins)) {
        int16_t margins[4];
        for (int16_t &margin : margins)
            if ((status = KvIoReadInt16(margin, handle)) != kKvIoStatusNormal)
                return status;
        m_leftMargin = margins[0];
        m_rightMargin = margins[1];
        m_topMargin = margins[2];
        m_bottomMargin = margins[3];
        // Stored margins that match the current default turn the flag on again, so the next save
        // can leave out the four numbers.
        if (DefaultMargins(*this))
            m_flags |= kKvButtonFlagDefaultMargins;
    } else {
        // The record holds no margins in this case, so the button takes the default of the running
        // engine and not the one in force when it was saved.
        m_leftMargin = m_rightMargin = m_topMargin = m_bottomMargin = int16_t(g_defaultControlMargin);
    }
    {
        KvAutoName name;
        status = version >= kKvRecordVersionUnicode ? KvIoReadName(name.OutRef(), handle, true, 2, state)
                                                    : KvIoReadNameEncoded(name.OutRef(), handle, utf16, 2, state);
        if (status != kKvIoStatusNormal)
            return status;
        if (menuName != nullptr)
            KvValueRelease(menuName);
        // An empty name is written for no menu stack and read back as none.
        bool named = name.Get() != nullptr && !KvStringIsEmpty(KvNameGetString(name.Get()));
        // The button keeps its own reference, because the one held by KvAutoName ends with this
        // block.
        menuName = named ? static_cast<KvNameRef>(KvValueRetain(name.Get())) : nullptr;
    }
    if (getFlag(kKvButtonFlagHasMenuString) &&
        (status = ReadText(menuString, handle, version, utf16, state)) != kKvIoStatusNormal)
        return status;
    uint8_t familyByte = 0, mode = 0;
    if ((status = KvIoReadUInt8(familyByte, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt8(mode, handle)) != kKvIoStatusNormal)
        return status;
    // Undoes the packing in save: 0x31 gives family 3 and mouse button 1.
    family = int16_t(familyByte >> 4);
    menuMouseButton = uint8_t(familyByte & 0xF);
    menuMode = mode > 5 ? uint8_t(mode + 1) : mode;
    bool named = menuName != nullptr && !KvStringIsEmpty(KvNameGetString(menuName));
    bool hasMenuString = getFlag(kKvButtonFlagHasMenuString) && !IsEmpty(menuString);
    // When the condition fails the record has no such number, and menuHistory keeps the value it
    // had.
    if ((menuMode == kKvButtonMenuModeTabbed || menuMode == 9) && (named || hasMenuString) &&
        (status = KvIoReadUInt16(menuHistory, handle)) != kKvIoStatusNormal)
        return status;
    if (getFlag(kKvButtonFlagHasMenuLines) && (status = KvIoReadUInt16(menuLines, handle)) != kKvIoStatusNormal)
        return status;
    if ((status = ReadText(acceleratorText, handle, version, utf16, state)) != kKvIoStatusNormal)
        return status;
    uint16_t key = 0;
    if ((status = KvIoReadUInt16(key, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt8(acceleratorModifiers, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt8(mnemonic, handle)) != kKvIoStatusNormal)
        return status;
    acceleratorKey = KeyFromStored(key);
    if (version <= kVersionInsetOutlines) {
        // Takes 4 pixels off each side: x 10 and width 100 become 14 and 92. Widths and heights of
        // 8 or less become 0, as a negative result would wrap to a huge unsigned size.
        if (getFlag(kKvButtonFlagDefault))
            m_rect = KvRectangle{int16_t(m_rect.x + 4), int16_t(m_rect.y + 4),
                                 uint16_t(m_rect.width > 8 ? m_rect.width - 8 : 0),
                                 uint16_t(m_rect.height > 8 ? m_rect.height - 8 : 0)};
        // Works on the rectangle left by the step above, so a default button that also takes the
        // focus is inset twice.
        if (getFlag(kKvObjectFlagTraversalOn) && !getFlag(kKvButtonFlagAutoArm)) {
            int32_t inset = g_focusBorderWidth;
            m_rect = KvRectangle{int16_t(m_rect.x + inset), int16_t(m_rect.y + inset),
                                 uint16_t(m_rect.width > 2 * inset ? m_rect.width - 2 * inset : 0),
                                 uint16_t(m_rect.height > 2 * inset ? m_rect.height - 2 * inset : 0)};
        }
        // In these versions a menu name alone makes the button a menu button, whatever style was
        // stored. Modes other than cascade also lose auto-arm.
        if (named) {
            m_flags = (m_flags & ~kKvButtonFlagStyleMask) | kKvButtonStyleMenu | kKvObjectFlagOpaque;
            if (menuMode != kKvButtonMenuModeCascade)
                m_flags &= ~kKvButtonFlagAutoArm;
        }
        // Has to follow both steps above: setting the traversal flag earlier would inset the
        // rectangle of an auto-arm button, and a menu button that has just lost auto-arm must not
        // match here.
        if (getFlag(kKvButtonFlagAutoArm))
            m_flags |= kKvObjectFlagTraversalOn | kKvObjectFlagOpaque;
    }
    if ((status = loadCustomProperties(handle, version, context)) != kKvIoStatusNormal)
        return status;
    // Any number of hilite records may follow, each behind its own tag byte. The first other tag
    // belongs to whatever comes next in the file, so the handle steps back one byte and leaves it
    // to the caller.
    for (;;) {
        uint8_t tag = 0;
        status = KvIoReadUInt8(tag, handle);
        // A record that ends the file ends the button too.
        if (status == kKvIoStatusEndOfFile)
            return kKvIoStatusNormal;
        if (status != kKvIoStatusNormal)
            return status;
        if (tag != kKvCardDataTagHilite)
            return KvIoHandleSeekCur(handle, -1);
        KvCardData *record = new (std::nothrow) KvCardData(0);
        if (record == nullptr)
            return kKvIoStatusError;
        // Until it is appended the record belongs to this loop, which has to delete it when the
        // read fails.
        if ((status = record->loadHilite(handle)) != kKvIoStatusNormal) {
            delete record;
            return status;
        }
        KvDLListAppend(record, m_cardHilites);
    }
}

// Writes the hover id, then one tag with its payload, then the base part. The hover id and the tag
// are written even when they are 0, since loadExtended finds the parts by position. Gravity 5
// gives tag 1, length 4 and the value 5.
KvIoStatus KvButton::saveExtended(KvObjectOutputStream &stream, uint32_t, uint32_t version) {
    KvIoStatus status = stream.writeUInt32(icons != nullptr ? icons->ids[5] : 0);
    if (status == kKvIoStatusNormal)
        status = iconGravity != 0 ? stream.writeTag(kExtensionGravity, 4) : stream.writeTag(0, 0);
    if (status == kKvIoStatusNormal && iconGravity != 0)
        status = stream.writeUInt32(iconGravity);
    if (status == kKvIoStatusNormal)
        status = saveExtendedBase(stream, version);
    return status;
}

// Takes the block apart in the order of saveExtended, with left counting the bytes not yet used. A
// block may end right after the hover id, and gravity then keeps its value.
KvIoStatus KvButton::loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) {
    uint64_t left = remaining;
    KvIoStatus status = kKvIoStatusNormal;
    if (left >= 4) {
        uint32_t hover = 0;
        if ((status = stream.readUInt32(hover)) != kKvIoStatusNormal)
            return status;
        left -= 4;
        // A hover id of 0 makes no icon record, so that the save that
        // follows writes the same bytes.
        if (hover != 0) {
            if (icons == nullptr && (icons = new (std::nothrow) KvButtonIcons()) == nullptr)
                return kKvIoStatusError;
            icons->ids[5] = hover;
            // load runs its icon branch by this flag. In newer versions the five ids do follow,
            // because save sets the flag for any icon record.
            m_flags |= kKvButtonFlagHasIcons;
        }
    }
    if (left == 0)
        return kKvIoStatusNormal;
    uint32_t tag, length, headerSize;
    if ((status = stream.readTag(tag, length, headerSize)) != kKvIoStatusNormal)
        return status;
    // Marks the start of the payload, so that skipToEnd can pass over all of it by length,
    // including data that this code does not know.
    stream.mark();
    if ((tag & kExtensionGravity) != 0 && length >= 4) {
        uint32_t gravity = 0;
        if ((status = stream.readUInt32(gravity)) != kKvIoStatusNormal)
            return status;
        // Only the low five bits are kept, so a stored 0x25 becomes 0x05.
        iconGravity = uint8_t(gravity & 0x1F);
    }
    if ((status = stream.skipToEnd(length)) != kKvIoStatusNormal)
        return status;
    // The sum is made in 64 bits because a length near the 32-bit limit would wrap and pass the
    // test. The test in turn keeps the subtraction below from going under zero.
    uint64_t used = uint64_t(length) + headerSize;
    if (used > left)
        return kKvIoStatusError;
    return loadExtendedBase(stream, version, uint32_t(left - used));
}
