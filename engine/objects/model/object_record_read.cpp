// Reading the base record of an object and the base part of its extension
// block. A failure leaves the object partly filled but safe to destroy.
#include <cstring>

#include "engine/core/object_stream.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/objects/model/custom_property_sets.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_record.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/model/property_types.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Restores the shared base record of an object from a stack file, field by field in stored order.
// loadObjectRecord reads the id, name, flags and so on up to the pattern word, whose bits announce
// optional fields. For the extension bit it opens a stream bounded by the block length and calls
// loadExtended, which skips the class part and hands the remaining byte count to loadExtendedBase.
// The version selects the layout, and a field read in the wrong form shifts everything after it.
// Reading stops at the first failure, so name and pattern arrays are zeroed before they are
// filled.
uint16_t CountBits(uint32_t bits) {
    uint16_t count = 0;
    // Clearing the lowest set bit makes the loop run once per set bit: 0x0B goes to 0x0A, 0x08 and
    // 0, which counts 3.
    for (; bits != 0; bits &= bits - 1)
        count++;
    return count;
}

// The value of the element whose name the text is; 0 for none.
uint32_t EnumValue(const KvPropertyEnumInfo &info, KvStringRef text) {
    // The comparison ignores case, and a tag that cannot be turned into a string counts as no
    // match, not as an error.
    for (uint32_t i = 0; i < info.count; i++) {
        KvAutoString tag;
        if (KvStringCreateWithCString(info.elements[i].tag, tag.OutRef()) &&
            KvStringIsEqualTo(tag, text, kKvCompareCaseless))
            return info.elements[i].value;
    }
    return 0;
}

} // namespace

// Fails for an object whose class supplies no load of its own; the shared fields are read through
// loadObjectRecord.
KvIoStatus KvObject::load(KvIoHandle *, uint32_t, KvStackFileContext &) { return kKvIoStatusError; }

// remaining is the byte budget for the tagged parts, headers included. Zero means that no part was
// written, which is valid.
KvIoStatus KvObject::loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) {
    if (remaining == 0)
        return kKvIoStatusNormal;
    uint32_t tag, length, headerSize;
    KvIoStatus status = stream.readTag(tag, length, headerSize);
    if (status != kKvIoStatusNormal)
        return status;
    // No class here keeps data of its own in the block; its part is skipped.
    stream.mark();
    if ((status = stream.skipToEnd(length)) != kKvIoStatusNormal)
        return status;
    // The sum is 64 bits wide so that a huge length cannot wrap and pass the test, which also
    // keeps the subtraction below from going negative. With remaining 100, a header of 5 and a
    // length of 40, the base part gets 55.
    uint64_t used = uint64_t(headerSize) + length;
    if (used > remaining)
        return kKvIoStatusError;
    return loadExtendedBase(stream, version, uint32_t(remaining - used));
}

// Items follow the tag bits from low to high and carry no length of their own here. An item must
// therefore be read in full even if this object has no use for it, or the next one starts at the
// wrong byte.
KvIoStatus KvObject::loadExtendedBase(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) {
    if (remaining == 0)
        return kKvIoStatusNormal;
    bool utf8 = version >= kKvRecordVersionUnicode;
    uint32_t tag, length, headerSize;
    KvIoStatus status = stream.readTag(tag, length, headerSize);
    if (status != kKvIoStatusNormal)
        return status;
    stream.mark();
    if ((tag & kKvExtensionNestedProperties) != 0)
        status = KvCustomPropertiesLoadNested(m_customProperties, stream);
    if (status == kKvIoStatusNormal && (tag & kKvExtensionBehaviour) != 0) {
        // The two lead bytes and the trailing string are read just to keep the position; the id
        // and the stack name make up the reference. If setParentScriptByName refuses it, the whole
        // load fails.
        uint8_t lead[2];
        uint32_t id = 0;
        KvAutoName stackName;
        KvAutoString trailing;
        status = stream.read(lead, 2);
        if (status == kKvIoStatusNormal)
            status = stream.readUInt32(id);
        if (status == kKvIoStatusNormal)
            status = stream.readName(stackName.OutRef(), utf8);
        if (status == kKvIoStatusNormal)
            status = stream.readString(trailing.OutRef(), utf8);
        if (status == kKvIoStatusNormal) {
            if (!setParentScriptByName(id, stackName))
                status = kKvIoStatusError;
            else
                g_behavioursNeedResolving = true;
        }
    }
    if (status == kKvIoStatusNormal && (tag & kKvExtensionBitmapEffects) != 0) {
        // Only controls and groups keep effects; others read past them.
        KvBitmapEffects *effects = nullptr;
        status = KvBitmapEffects::read(effects, stream);
        // On success setBitmapEffects takes over the pointer. In the other cases, a failed read
        // included, it is destroyed here.
        if (status == kKvIoStatusNormal && getType() >= kKvObjectTypeGroup)
            setBitmapEffects(effects);
        else
            KvBitmapEffectsDestroy(effects);
    }
    if (status == kKvIoStatusNormal && (tag & kKvExtensionLayerMode) != 0) {
        // Only controls have a layer mode; others read past it.
        uint8_t mode;
        status = stream.readUInt8(mode);
        // The cast is valid only because of the type test, which relies on groups and controls
        // being numbered from kKvObjectTypeGroup upwards.
        if (status == kKvIoStatusNormal && getType() >= kKvObjectTypeGroup)
            static_cast<KvControl *>(this)->setRequestedLayerMode(mode);
    }
    // Replaces the whole byte, including the bits loadObjectRecord set earlier from the flags word
    // or took from the owner.
    if (status == kKvIoStatusNormal && (tag & kKvExtensionTextAttributeSet) != 0)
        status = stream.readUInt8(m_textAttributeFlags);
    if (status == kKvIoStatusNormal && (tag & kKvExtensionTheme) != 0) {
        KvAutoString themeText, classText;
        status = stream.readString(themeText.OutRef(), utf8);
        if (status == kKvIoStatusNormal)
            status = stream.readString(classText.OutRef(), utf8);
        if (status == kKvIoStatusNormal) {
            // Both values are stored as text, so a name missing from the tables gives 0 and the
            // object still loads.
            m_theme = EnumValue(kKvInterfaceThemeEnumInfo, themeText);
            m_themeClass = EnumValue(kKvInterfaceControlTypeEnumInfo, classText);
        }
    }
    // Passes over data of tag bits not tested above, such as 0x40, so a block with further items
    // can still be loaded.
    if (status == kKvIoStatusNormal)
        status = stream.skipToEnd(length);
    return status;
}

// Colours and their names; names not read stay null so the object can be
// destroyed.
static KvIoStatus ReadColors(KvIoHandle *handle, uint16_t count, bool unicode, const KvStackFileReadState &state,
                             KvColor *&r_colors, KvStringRef *&r_names, uint16_t &r_count) {
    if (count == 0)
        return kKvIoStatusNormal;
    // Rejects a false count before memory is allocated for it: 256 colours need at least 1536
    // bytes left in the file.
    if (!state.CanHold(handle, uint64_t(count) * 6))
        return kKvIoStatusError;
    if (!KvMemoryAllocate(count * sizeof(KvColor), reinterpret_cast<void **>(&r_colors)) ||
        !KvMemoryAllocate(count * sizeof(KvStringRef), reinterpret_cast<void **>(&r_names)))
        return kKvIoStatusError;
    memset(r_names, 0, count * sizeof(KvStringRef));
    // The count is set before the first read so that names already stored are covered by it if a
    // later entry fails.
    r_count = count;
    for (uint16_t i = 0; i < count; i++) {
        KvIoStatus status = KvIoReadColor(r_colors[i], handle);
        KvStringRef name = nullptr;
        if (status == kKvIoStatusNormal)
            status = KvIoReadString(name, handle, unicode, 2, state);
        if (status != kKvIoStatusNormal)
            return status;
        // An empty name is dropped and stored as null, which leaves one way to say that a colour
        // has no name.
        if (name != nullptr && KvStringIsEmpty(name)) {
            KvValueRelease(name);
            name = nullptr;
        }
        r_names[i] = name;
    }
    return kKvIoStatusNormal;
}

// Takes over the caller's reference to value, so the caller must not release it. Null is turned
// into a retained empty string, and the target is not null afterwards.
static void ReplaceString(KvStringRef &x_target, KvStringRef value) {
    KvValueRelease(x_target);
    x_target = value != nullptr ? value : static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
}

// Reads the extension block of bit 0x10; the handle then stands after it.
static KvIoStatus ReadExtensionBlock(KvObject *object, KvIoHandle *handle, uint32_t version,
                                     const KvStackFileReadState &state, KvStringRef &r_script) {
    uint32_t length;
    KvIoStatus status = KvIoReadUInt32(length, handle);
    if (status != kKvIoStatusNormal)
        return status;
    if (!state.CanHold(handle, length))
        return kKvIoStatusError;
    KvObjectInputStream *stream = KvObjectInputStreamCreate(handle, length, false, state);
    if (stream == nullptr)
        return kKvIoStatusError;
    bool legacy = version < kKvRecordVersionUnicode;
    uint64_t remaining = length;
    // Before 7000 the block starts with the script and ends with one closing byte, which is held
    // back from the parts. If a 40-byte block has 15 bytes unread after the script, the parts get
    // 14; with none unread there is no room for the closing byte and the block is rejected.
    if (legacy) {
        status = stream->readTranslatedString(r_script);
        remaining = stream->getUnreadCount();
        if (status == kKvIoStatusNormal && remaining == 0)
            status = kKvIoStatusError;
        else
            remaining -= 1;
    }
    if (status == kKvIoStatusNormal && remaining > 0)
        status = object->loadExtended(*stream, version, uint32_t(remaining));
    if (status == kKvIoStatusNormal && legacy) {
        // The final byte follows whatever the parts left unread.
        uint64_t unread = stream->getUnreadCount();
        uint8_t final = 1;
        if (unread == 0)
            status = kKvIoStatusError;
        // Discards all but the last unread byte. With 4 unread, 3 are dropped and the fourth must
        // be 0.
        if (status == kKvIoStatusNormal && unread > 1 && unread - 1 <= UINT32_MAX)
            status = stream->read(nullptr, uint32_t(unread - 1));
        if (status == kKvIoStatusNormal)
            status = stream->readUInt8(final);
        if (status == kKvIoStatusNormal && final != 0)
            status = kKvIoStatusError;
    }
    if (status == kKvIoStatusNormal)
        status = stream->flush();
    delete stream;
    return status;
}

// With an index pending and r_deferredFontIndex given, the index is handed to the caller, who has
// to apply it. Otherwise the output is left untouched, so the caller should initialise it.
KvIoStatus KvObject::loadObjectRecord(KvIoHandle *handle, uint32_t version, KvStackFileContext &context,
                                      uint16_t *r_deferredFontIndex) {
    const KvStackFileReadState &state = context.read;
    bool unicode = version >= kKvRecordVersionUnicode;
    bool legacy = !unicode;

    KvIoStatus status = KvIoReadUInt32(m_id, handle);
    if (status != kKvIoStatusNormal)
        return status;
    {
        KvAutoName name;
        status = KvIoReadName(name.OutRef(), handle, unicode, 2, state);
        if (status != kKvIoStatusNormal)
            return status;
        setName(name.Get() != nullptr ? name.Get() : kKvEmptyName);
    }
    if ((status = KvIoReadUInt32(m_flags, handle)) != kKvIoStatusNormal)
        return status;
    KvObject *owner = getOwner();
    // When the record has no text attributes of its own, the Unicode entry bit is inherited, so
    // the owner must be set and its flags loaded before its children are read.
    if ((m_flags & kKvObjectFlagRecordTextAttributes) != 0)
        m_textAttributeFlags |= kKvTextAttributesAll;
    else if (owner != nullptr && (owner->m_textAttributeFlags & kKvTextAttributeUnicodeEntry) != 0)
        m_textAttributeFlags |= kKvTextAttributeUnicodeEntry;

    bool fontIndexPending = false;
    uint16_t fontIndex = 0;
    if ((m_flags & kKvObjectFlagRecordTextAttributes) != 0) {
        // Later versions store an index and the height; older ones store name, height, size and
        // style in full, which can be applied at once.
        if (version > kKvRecordVersionFontIndex) {
            status = KvIoReadUInt16(fontIndex, handle);
            if (status == kKvIoStatusNormal)
                status = KvIoReadUInt16(m_textHeight, handle);
            fontIndexPending = true;
        } else {
            KvAutoString fontName;
            uint16_t size = 0, style = 0;
            status = KvIoReadString(fontName.OutRef(), handle, false, 2, state);
            if (status == kKvIoStatusNormal)
                status = KvIoReadUInt16(m_textHeight, handle);
            if (status == kKvIoStatusNormal)
                status = KvIoReadUInt16(size, handle);
            if (status == kKvIoStatusNormal)
                status = KvIoReadUInt16(style, handle);
            if (status == kKvIoStatusNormal)
                setFontAttributes(fontName, size, style);
        }
        if (status != kKvIoStatusNormal)
            return status;
    }

    if ((m_flags & kKvObjectFlagRecordScript) != 0) {
        KvStringRef script = nullptr;
        if ((status = KvIoReadString(script, handle, unicode, 2, state)) != kKvIoStatusNormal)
            return status;
        // The bit is cleared for an empty script so that the flag agrees with m_script.
        if (script == nullptr || KvStringIsEmpty(script))
            m_flags &= ~uint32_t(kKvObjectFlagRecordScript);
        ReplaceString(m_script, script);
    }

    // The low byte names colour slots and the high byte pattern slots. A mask of 0x0305 calls for
    // 2 colours and 2 patterns.
    uint16_t mask, colorCount;
    if ((status = KvIoReadUInt16(mask, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt16(colorCount, handle)) != kKvIoStatusNormal)
        return status;
    // The stored colours are exactly the slots the mask names, except an
    // image's, whose table is its picture's palette (of up to 256 colours).
    if (colorCount != CountBits(mask & 0xFF) && (getType() != kKvObjectTypeImage || colorCount > 256))
        return kKvIoStatusError;
    m_colorPatternMask = mask;
    status = ReadColors(handle, colorCount, unicode, state, m_colors, m_colorNames, m_colorCount);
    if (status != kKvIoStatusNormal)
        return status;

    uint16_t patternWord;
    if ((status = KvIoReadUInt16(patternWord, handle)) != kKvIoStatusNormal)
        return status;
    // A word of 0x4012 means 2 patterns, an extension block and a border width.
    uint16_t patternCount = uint16_t(patternWord & kKvRecordPatternCountMask);
    if (patternCount != CountBits(uint32_t(mask) >> 8))
        return kKvIoStatusError;
    if (patternCount > 0) {
        if (!KvMemoryAllocate(patternCount * sizeof(KvObjectPattern), reinterpret_cast<void **>(&m_patterns)))
            return kKvIoStatusError;
        // Just the ids come from the file; the other members of each pattern stay zero.
        memset(m_patterns, 0, patternCount * sizeof(KvObjectPattern));
        m_patternCount = patternCount;
        for (uint16_t i = 0; i < patternCount; i++)
            if ((status = KvIoReadUInt32(m_patterns[i].id, handle)) != kKvIoStatusNormal)
                return status;
    }

    int16_t left, top;
    uint16_t width, height;
    if ((status = KvIoReadInt16(left, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadInt16(top, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt16(width, handle)) != kKvIoStatusNormal ||
        (status = KvIoReadUInt16(height, handle)) != kKvIoStatusNormal)
        return status;
    m_rect = KvRectangle{left, top, width, height};

    // The optional fields have no markers between them, so these tests must keep the stored order.
    if (legacy && (patternWord & kKvRecordHasDefaultProperties) != 0 &&
        (status = KvCustomPropertiesLoadDefaultLegacy(m_customProperties, handle, state)) != kKvIoStatusNormal)
        return status;
    if ((patternWord & kKvRecordHasBorderWidth) != 0 &&
        (status = KvIoReadUInt8(m_borderWidth, handle)) != kKvIoStatusNormal)
        return status;
    if ((patternWord & kKvRecordHasShadowOffset) != 0 &&
        (status = KvIoReadInt8(m_shadowOffset, handle)) != kKvIoStatusNormal)
        return status;
    if ((patternWord & kKvRecordHasTooltip) != 0) {
        KvStringRef tooltip = nullptr;
        // Version 5000 takes the first form, 6000 the UTF-8 C string and 7000 the last.
        if (version < kKvRecordVersionUtf8Text)
            status = KvIoReadString(tooltip, handle, false, 2, state);
        else if (legacy)
            status = KvIoReadCStringAsString(tooltip, handle, 2, state);
        else
            status = KvIoReadString(tooltip, handle, true, 2, state);
        if (status != kKvIoStatusNormal)
            return status;
        ReplaceString(m_tooltip, tooltip);
    }
    if ((patternWord & kKvRecordHasAltId) != 0 && (status = KvIoReadUInt16(m_altId, handle)) != kKvIoStatusNormal)
        return status;
    if ((patternWord & kKvRecordHasInk) != 0 && (status = KvIoReadUInt8(m_ink, handle)) != kKvIoStatusNormal)
        return status;
    // Both bits are cleared first because a missing bit in the record means false, whatever the
    // object held before.
    m_extraFlags = uint8_t(m_extraFlags & ~(kKvObjectExtraCantSelect | kKvObjectExtraHideFocusBorder));
    if ((patternWord & kKvRecordCantSelect) != 0)
        m_extraFlags |= kKvObjectExtraCantSelect;
    if ((patternWord & kKvRecordHideFocusBorder) != 0)
        m_extraFlags |= kKvObjectExtraHideFocusBorder;

    if ((patternWord & kKvRecordHasExtension) != 0) {
        KvStringRef script = nullptr;
        status = ReadExtensionBlock(this, handle, version, state, script);
        // A script from the block replaces the one read earlier; an empty one is released and the
        // earlier script stays.
        if (status == kKvIoStatusNormal && legacy && script != nullptr && !KvStringIsEmpty(script))
            ReplaceString(m_script, script);
        else
            KvValueRelease(script);
        if (status != kKvIoStatusNormal)
            return status;
    } else if (legacy && (patternWord & kKvRecordScriptElsewhere) != 0) {
        // Holds a script too long for the earlier field, hence the size of 4 in place of 2. With
        // an extension block, the script is at its head instead.
        KvStringRef script = nullptr;
        if ((status = KvIoReadString(script, handle, false, 4, state)) != kKvIoStatusNormal)
            return status;
        ReplaceString(m_script, script);
    }

    if (version >= kKvRecordVersionExtension) {
        if ((patternWord & kKvRecordHasOpacity) != 0 &&
            (status = KvIoReadUInt8(m_opacity, handle)) != kKvIoStatusNormal)
            return status;
        // The value is not compared, but the byte must be consumed or the data after this record
        // would be read one byte early.
        uint8_t check;
        if ((status = KvIoReadUInt8(check, handle)) != kKvIoStatusNormal)
            return status;
    }

    // Returns with the text attributes flag still set, as the font has not been applied yet.
    if (fontIndexPending && r_deferredFontIndex != nullptr) {
        *r_deferredFontIndex = fontIndex;
        return kKvIoStatusNormal;
    }
    if (fontIndexPending)
        applyFontTableEntry(context, fontIndex);
    // The flag describes the stored record, so it is dropped once the attributes are on the
    // object.
    m_flags &= ~uint32_t(kKvObjectFlagRecordTextAttributes);
    return kKvIoStatusNormal;
}
