// Writing the base record of an object and the base part of its extension
// block, in the form of the version being written.
#include "engine/core/object_stream.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/custom_property_sets.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_record.h"
#include "engine/objects/model/property_types.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// The enumeration's name of a value; null when it has none.
const char *EnumTag(const KvPropertyEnumInfo &info, uint32_t value) {
    for (uint32_t i = 0; i < info.count; i++)
        if (info.elements[i].value == value)
            return info.elements[i].tag;
    return nullptr;
}

bool MakeString(const char *text, KvAutoString &r_string) {
    return KvStringCreateWithCString(text, r_string.OutRef());
}

// Only ever clears the flag, so one failed write stays recorded through the rest of a save.
void Check(KvIoStatus status, bool &x_ok) {
    if (status != kKvIoStatusNormal)
        x_ok = false;
}

// The type test has to come first: the cast to KvControl is made only for types from
// kKvObjectTypeGroup on.
bool HasLayerMode(KvObject *object) {
    return object->getType() >= kKvObjectTypeGroup &&
           static_cast<KvControl *>(object)->getRequestedLayerMode() != kKvLayerModeStatic;
}

} // namespace

// Added to the x and y of every record as it is written. The object's own rectangle stays
// unchanged, and {0, 0} means no shift.
KvPoint g_saveOriginOffset = {0, 0};

// Mixes the id and flags into one 32-bit word, with unsigned arithmetic that wraps, then condenses
// it to eight bits. For id 0 and flags 0 the word goes from 0xFFFFFFFF to 0x61C8864F and then
// 0x61C845DE, and the result is 0x13.
uint8_t KvObjectRecordCheckByte(uint32_t id, uint32_t flags) {
    uint32_t word = (id << 16) ^ ~id;
    word = (word ^ flags) * 0x9E3779B1u;
    word ^= word >> 15;
    uint8_t byte = 0;
    // Takes bits 3 and 4 of each of the word's four bytes, lowest byte first. In 0x61C845DE those
    // pairs are 3, 0, 1 and 0, which pack to 0x13.
    for (uint32_t i = 0; i < 4; i++)
        byte = uint8_t(byte | (((word >> (8 * i + 3)) & 0x3) << (2 * i)));
    return byte;
}

// The base version writes nothing and reports an error, whatever its arguments are.
KvIoStatus KvObject::save(KvIoHandle *, uint32_t, bool, uint32_t, KvStackFileContext &) {
    return kKvIoStatusError;
}

// The base version has no class part of its own, so it writes an empty one, tag 0 with length 0,
// ahead of the base part.
KvIoStatus KvObject::saveExtended(KvObjectOutputStream &stream, uint32_t, uint32_t version) {
    KvIoStatus status = stream.writeTag(0, 0);
    if (status == kKvIoStatusNormal)
        status = saveExtendedBase(stream, version);
    return status;
}

// The tag bits of the base part and the bytes its items take; a theme value
// without a name fails the save.
static bool ChooseExtendedItems(KvObject *object, KvCustomPropertySet *properties, KvParentScriptUse *behaviour,
                                uint32_t version, uint32_t &r_tag, uint32_t &r_length) {
    // Measuring, saving and the decision to write a block at all share this function, so they
    // agree on what is present. Whatever is added to r_length here must match, byte for byte, what
    // saveExtendedBase writes for the same tag bit.
    bool utf8 = version >= kKvRecordVersionUnicode;
    r_tag = 0;
    r_length = 0;
    // Nested arrays get an item here only in versions before kKvRecordVersionUnicode.
    if (version < kKvRecordVersionUnicode && KvCustomPropertiesHaveNestedArrays(properties)) {
        r_tag |= kKvExtensionNestedProperties;
        r_length += KvCustomPropertiesMeasureNested(properties);
    }
    if (behaviour != nullptr) {
        r_tag |= kKvExtensionBehaviour;
        // The 6 is two single bytes plus the four bytes of the parent's object id; the stack name
        // and one further string follow them.
        r_length += 6 + KvObjectOutputStream::measureString(KvNameGetString(behaviour->getParent()->getStackName()),
                                                            utf8) +
                    KvObjectOutputStream::measureString(kKvEmptyString, utf8);
    }
    if (object->getType() >= kKvObjectTypeGroup && object->getBitmapEffects() != nullptr) {
        r_tag |= kKvExtensionBitmapEffects;
        r_length += object->getBitmapEffects()->measure();
    }
    if (HasLayerMode(object)) {
        r_tag |= kKvExtensionLayerMode;
        r_length += 1;
    }
    if (object->needsTextAttributeSet()) {
        r_tag |= kKvExtensionTextAttributeSet;
        r_length += 1;
    }
    // One nonzero value is enough to store both names, so the value 0 needs a name too when it
    // stands beside a nonzero one.
    if (object->getTheme() != 0 || object->getThemeClass() != 0) {
        const char *theme = EnumTag(kKvInterfaceThemeEnumInfo, object->getTheme());
        const char *themeClass = EnumTag(kKvInterfaceControlTypeEnumInfo, object->getThemeClass());
        KvAutoString themeText, classText;
        if (theme == nullptr || themeClass == nullptr || !MakeString(theme, themeText) ||
            !MakeString(themeClass, classText))
            return false;
        r_tag |= kKvExtensionTheme;
        r_length += KvObjectOutputStream::measureString(themeText, utf8) +
                    KvObjectOutputStream::measureString(classText, utf8);
    }
    return true;
}

// Gives the whole size of the base part, header included, and 0 when there is nothing to write. A
// choice that fails also measures 0; the error itself shows when saveExtendedBase makes the same
// choice.
uint32_t KvObject::measureExtendedBase(uint32_t version) {
    uint32_t tag, length;
    if (!ChooseExtendedItems(this, m_customProperties, m_parentScript, version, tag, length) || tag == 0)
        return 0;
    // The header takes four bytes up to a length of 0x7FFFFF and eight above it. An object with
    // just a layer mode measures 1 + 4 = 5.
    return length + (length > 0x7FFFFF ? 8 : 4);
}

// Writes the tag and length, then the chosen items in the fixed order of the tests below. A new
// item needs its size added in ChooseExtendedItems as well, because the length goes out before the
// items do.
KvIoStatus KvObject::saveExtendedBase(KvObjectOutputStream &stream, uint32_t version) {
    bool utf8 = version >= kKvRecordVersionUnicode;
    uint32_t tag, length;
    if (!ChooseExtendedItems(this, m_customProperties, m_parentScript, version, tag, length))
        return kKvIoStatusError;
    // With no items not even an empty tag is written, which agrees with the 0 from
    // measureExtendedBase.
    if (tag == 0)
        return kKvIoStatusNormal;
    KvIoStatus status = stream.writeTag(tag, length);
    if (status == kKvIoStatusNormal && (tag & kKvExtensionNestedProperties) != 0)
        status = KvCustomPropertiesSaveNested(m_customProperties, stream);
    if (status == kKvIoStatusNormal && (tag & kKvExtensionBehaviour) != 0) {
        KvParentScript *parent = m_parentScript->getParent();
        // These two bytes and the id after them are the 6 bytes counted in ChooseExtendedItems.
        status = stream.writeUInt8(1);
        if (status == kKvIoStatusNormal)
            status = stream.writeUInt8(0x80);
        if (status == kKvIoStatusNormal)
            status = stream.writeUInt32(parent->getObjectId());
        if (status == kKvIoStatusNormal)
            status = stream.writeName(parent->getStackName(), utf8);
        if (status == kKvIoStatusNormal)
            status = stream.writeString(kKvEmptyString, utf8);
    }
    if (status == kKvIoStatusNormal && (tag & kKvExtensionBitmapEffects) != 0)
        status = m_bitmapEffects->write(stream);
    if (status == kKvIoStatusNormal && (tag & kKvExtensionLayerMode) != 0)
        status = stream.writeUInt8(uint8_t(static_cast<KvControl *>(this)->getRequestedLayerMode()));
    if (status == kKvIoStatusNormal && (tag & kKvExtensionTextAttributeSet) != 0)
        status = stream.writeUInt8(uint8_t(m_textAttributeFlags & kKvTextAttributesAll));
    if (status == kKvIoStatusNormal && (tag & kKvExtensionTheme) != 0) {
        KvAutoString themeText, classText;
        // Both lookups find a name, since ChooseExtendedItems has already failed the save for a
        // value without one.
        if (!MakeString(EnumTag(kKvInterfaceThemeEnumInfo, m_theme), themeText) ||
            !MakeString(EnumTag(kKvInterfaceControlTypeEnumInfo, m_themeClass), classText))
            return kKvIoStatusError;
        status = stream.writeString(themeText, utf8);
        if (status == kKvIoStatusNormal)
            status = stream.writeString(classText, utf8);
    }
    return status;
}

// The block after its placeholder length, which is patched once the block is
// complete.
static KvIoStatus WriteExtensionBlock(KvObject *object, KvIoHandle *handle, KvStringRef movedScript,
                                      uint32_t version) {
    // Taken before the placeholder goes out, because the real length is written back to this
    // position at the end.
    int64_t lengthAt = KvIoHandleTell(handle);
    KvIoStatus status = KvIoWriteUInt32(0, handle);
    if (status != kKvIoStatusNormal)
        return status;
    KvObjectOutputStream *stream = KvObjectOutputStreamCreate(handle);
    if (stream == nullptr)
        return kKvIoStatusError;
    bool legacy = version < kKvRecordVersionUnicode;
    // Older versions begin the block with a script string, an empty one when no script was moved
    // here, so the string is there in either case.
    if (legacy)
        status = stream->writeString(movedScript != nullptr ? movedScript : kKvEmptyString, false);
    if (status == kKvIoStatusNormal)
        status = object->saveExtended(*stream, 0, version);
    // Older versions also close the block with a single zero byte, which counts towards the
    // block's length.
    if (status == kKvIoStatusNormal && legacy)
        status = stream->writeUInt8(0);
    // Has to come before the end position is read, or bytes still held by the stream would be
    // missing from the length.
    if (status == kKvIoStatusNormal)
        status = stream->flush();
    // Failures above run on to this point instead of returning, so the stream is deleted on
    // success and failure alike.
    delete stream;
    if (status != kKvIoStatusNormal)
        return status;
    int64_t end = KvIoHandleTell(handle);
    // Rejects a negative position and a block too long for the 32-bit length field.
    if (lengthAt < 0 || end < lengthAt + 4 || end - lengthAt - 4 > int64_t(UINT32_MAX))
        return kKvIoStatusError;
    // The length leaves out its own four bytes: a block starting at 100 and ending at 130 stores
    // 26, as the bytes 0, 0, 0, 26.
    uint32_t length = uint32_t(end - lengthAt - 4);
    uint8_t bytes[4] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    return KvIoHandleWriteAt(bytes, 4, uint32_t(lengthAt), handle);
}

// Works in two stages: first it settles the flags and the pattern word, then it writes the fields.
// Both words go out ahead of the optional fields they announce, so a field's condition must be
// decided in the first stage and stay the same in the second.
KvIoStatus KvObject::saveObjectRecord(KvIoHandle *handle, bool dropId, bool needsExtension, uint32_t version,
                                      KvStackFileContext &context) {
    bool unicode = version >= kKvRecordVersionUnicode;
    bool legacy = !unicode;
    bool textInRecord = hasTextAttributesInRecord();
    uint32_t extensionTag, extensionLength;
    // Done before the first write, so a theme value without a name fails the save with no part of
    // the record written.
    if (!ChooseExtendedItems(this, m_customProperties, m_parentScript, version, extensionTag, extensionLength))
        return kKvIoStatusError;
    // Items of the base part need the block whatever the class asks; a
    // theme would otherwise be lost.
    bool extension = (version >= kKvRecordVersionExtension && needsExtension) || extensionTag != 0;

    // Both bits are cleared and set again from what is really written, so a bit left over in
    // m_flags cannot announce a missing field.
    uint32_t flags = m_flags & ~uint32_t(kKvObjectFlagRecordTextAttributes | kKvObjectFlagRecordScript);
    if (textInRecord)
        flags |= kKvObjectFlagRecordTextAttributes;
    // The count shares this word with the presence bits set below, so it is masked to its own bits
    // first.
    uint16_t patternWord = uint16_t(m_patternCount & kKvRecordPatternCountMask);
    // A script ends up in one of three places: in the record itself, at the start of the extension
    // block, or after the other fields. In an older version a short script stays in the record
    // unless there is an extension; with one it moves into the block. A script of
    // kKvRecordShortScriptLimit or longer without an extension goes after the fields.
    bool hasScript = m_script != nullptr && !KvStringIsEmpty(m_script);
    bool scriptElsewhere = false;
    if (hasScript) {
        if (legacy && (extension || KvStringGetLength(m_script) >= kKvRecordShortScriptLimit)) {
            scriptElsewhere = true;
            patternWord |= kKvRecordScriptElsewhere;
        } else {
            flags |= kKvObjectFlagRecordScript;
        }
    }
    if (legacy && m_customProperties != nullptr)
        patternWord |= kKvRecordHasDefaultProperties;
    // A border width of 2 and a shadow offset of 4 take no bytes; the clear bit stands for them.
    if (m_borderWidth != 2)
        patternWord |= kKvRecordHasBorderWidth;
    if (m_shadowOffset != 4)
        patternWord |= kKvRecordHasShadowOffset;
    bool hasTooltip = m_tooltip != nullptr && !KvStringIsEmpty(m_tooltip);
    if (hasTooltip)
        patternWord |= kKvRecordHasTooltip;
    if (m_altId != 0)
        patternWord |= kKvRecordHasAltId;
    uint8_t ink = m_ink;
    // A byte with bit 7 set is an image's legacy blend (0x80 + level).
    if (version < kKvRecordVersionExtension && ink >= kKvRecordFirstNewInk && ink < 0x80)
        ink = kKvInkCopy;
    // Tests the object's own ink and not the replaced one. An ink too new for the version
    // therefore still sets the bit, and the byte written for it is kKvInkCopy.
    if (m_ink != kKvInkCopy)
        patternWord |= kKvRecordHasInk;
    if ((m_extraFlags & kKvObjectExtraCantSelect) != 0)
        patternWord |= kKvRecordCantSelect;
    if ((m_extraFlags & 0x2) != 0)
        patternWord |= kKvRecordExtraFlag1;
    if ((m_extraFlags & kKvObjectExtraHideFocusBorder) != 0)
        patternWord |= kKvRecordHideFocusBorder;
    if (version >= kKvRecordVersionExtension && m_opacity != 100)
        patternWord |= kKvRecordHasOpacity;
    if (extension)
        patternWord |= kKvRecordHasExtension;

    // The check byte at the end is computed from this value and not from m_id, so it matches the
    // id really written, even when that is 0.
    uint32_t id = dropId ? 0 : m_id;
    bool ok = true;
    Check(KvIoWriteUInt32(id, handle), ok);
    if (ok)
        Check(KvIoWriteName(m_name, handle, unicode, 2), ok);
    if (ok)
        Check(KvIoWriteUInt32(flags, handle), ok);
    if (ok && textInRecord) {
        Check(KvIoWriteUInt16(getFontTableIndex(context), handle), ok);
        if (ok)
            Check(KvIoWriteUInt16(m_textHeight, handle), ok);
    }
    if (ok && (flags & kKvObjectFlagRecordScript) != 0)
        Check(KvIoWriteString(m_script, handle, unicode, 2), ok);
    if (ok)
        Check(KvIoWriteUInt16(m_colorPatternMask, handle), ok);
    if (ok)
        Check(KvIoWriteUInt16(m_colorCount, handle), ok);
    // A colour is followed at once by its name. A null name is written as an empty string, so
    // there are as many names as colours.
    for (uint16_t i = 0; ok && i < m_colorCount; i++) {
        Check(KvIoWriteColor(m_colors[i], handle), ok);
        if (ok)
            Check(KvIoWriteString(m_colorNames[i] != nullptr ? m_colorNames[i] : kKvEmptyString, handle, unicode, 2),
                  ok);
    }
    if (ok)
        Check(KvIoWriteUInt16(patternWord, handle), ok);
    // Loops over the count as stored in the word, so the number of ids always equals the number
    // announced.
    for (uint16_t i = 0; ok && i < (patternWord & kKvRecordPatternCountMask); i++)
        Check(KvIoWriteUInt32(m_patterns[i].id, handle), ok);
    // Adding as unsigned 16-bit values makes the sum wrap instead of overflowing: x = -5 with an
    // offset of 10 is 65531 + 10, which wraps to 5.
    if (ok)
        Check(KvIoWriteInt16(int16_t(uint16_t(uint16_t(m_rect.x) + uint16_t(g_saveOriginOffset.x))), handle), ok);
    if (ok)
        Check(KvIoWriteInt16(int16_t(uint16_t(uint16_t(m_rect.y) + uint16_t(g_saveOriginOffset.y))), handle), ok);
    if (ok)
        Check(KvIoWriteUInt16(uint16_t(m_rect.width), handle), ok);
    if (ok)
        Check(KvIoWriteUInt16(uint16_t(m_rect.height), handle), ok);
    // The optional fields from here on have no markers of their own. Their order is part of the
    // format, and each test must agree with its bit in the pattern word.
    if (ok && (patternWord & kKvRecordHasDefaultProperties) != 0)
        Check(KvCustomPropertiesSaveDefaultLegacy(m_customProperties, handle), ok);
    if (ok && (patternWord & kKvRecordHasBorderWidth) != 0)
        Check(KvIoWriteUInt8(m_borderWidth, handle), ok);
    if (ok && (patternWord & kKvRecordHasShadowOffset) != 0)
        Check(KvIoWriteInt8(m_shadowOffset, handle), ok);
    // The tooltip has three forms: the plain string before kKvRecordVersionUtf8Text, UTF-8 from
    // there up to kKvRecordVersionUnicode, and the Unicode form from then on.
    if (ok && hasTooltip) {
        if (version < kKvRecordVersionUtf8Text)
            Check(KvIoWriteString(m_tooltip, handle, false, 2), ok);
        else if (legacy)
            Check(KvIoWriteStringAsUtf8(m_tooltip, handle, 2), ok);
        else
            Check(KvIoWriteString(m_tooltip, handle, true, 2), ok);
    }
    if (ok && m_altId != 0)
        Check(KvIoWriteUInt16(m_altId, handle), ok);
    if (ok && (patternWord & kKvRecordHasInk) != 0)
        Check(KvIoWriteUInt8(ink, handle), ok);
    if (ok && extension)
        Check(WriteExtensionBlock(this, handle, scriptElsewhere ? m_script : nullptr, version), ok);
    // Reached only when there is no block to hold the script. It passes 4 where the script in the
    // record passes 2, as the text may be beyond the short limit.
    if (ok && scriptElsewhere && !extension)
        Check(KvIoWriteString(m_script, handle, false, 4), ok);
    if (ok && (patternWord & kKvRecordHasOpacity) != 0)
        Check(KvIoWriteUInt8(m_opacity, handle), ok);
    // Comes last and covers the id and flags exactly as written above, not the values held by the
    // object.
    if (ok && version >= kKvRecordVersionExtension)
        Check(KvIoWriteUInt8(KvObjectRecordCheckByte(id, flags), handle), ok);
    // The particular status of a failed write is not kept. Bytes written before the failure are
    // not taken back here.
    return ok ? kKvIoStatusNormal : kKvIoStatusError;
}
