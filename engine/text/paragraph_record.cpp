// The stored form of paragraphs and runs: the paragraph record (its text,
// attribute record and runs) and the run record, in every stack-file
// version. Text is UTF-8 from 7000; before, native bytes when the whole
// text is native, else UTF-16 big-endian, with run ranges as byte offsets.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/font_table.h"
#include "engine/core/stack_file_charset.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/model/object.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "engine/text/text_line.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

namespace {

// Both tags open a run record. The extended one adds a byte count ahead of the flags word, so a
// reader can step over attribute data it does not know.
constexpr uint8_t kTagRun = 13;
constexpr uint8_t kTagRunExtended = 27;
// Compared inclusively in KvBlock::load: runs up to and including this version hold the font
// written out, later ones an index into the font table.
constexpr uint32_t kVersionFontInRun = 1300;
// Compared exclusively: below this version a name follows every background colour, from it on only
// when the run's flag says so.
constexpr uint32_t kVersionOldBackName = 2000;
// A 16-bit length field holds the byte count plus the terminator.
constexpr uint32_t kMaxOldTextBytes = 65534;

// The three parts of a font that a run may set for itself. In the stored flags word these bits are
// inverted, so a set bit means the run does not set that part.
constexpr uint32_t kFontBits = kKvBlockFlagTextFont | kKvBlockFlagTextSize | kKvBlockFlagTextStyle;
// Any one of these bits brings in the single packed 16-bit word that holds the alignment, the list
// style and the yes/no settings together. getAttributesSize, saveAttributes and loadAttributes
// must all test the same mask.
constexpr uint32_t kPackedPresence = kKvParagraphAttrTextAlign | kKvParagraphAttrListStyle | kKvParagraphAttrHGrid |
                                     kKvParagraphAttrVGrid | kKvParagraphAttrDontWrap;
// Bits 16 to 19 of the presence mask. The first stored presence word holds only the low 16 bits,
// so these travel in a second word, shifted down by 16.
constexpr uint32_t kMorePresence = 0xF0000;

bool Unicode(uint32_t version) { return version >= kKvStackFileVersion7000; }

// The size of the length prefix in front of UTF-8 text: a length of 16383 still takes 2 bytes,
// 16384 takes 4. It has to agree with the prefix actually written, since record sizes are summed
// before anything goes out.
uint32_t CompactSize(uint32_t length) { return length < 0x4000 ? 2 : 4; }

// The bytes a string takes in the record.
uint32_t StoredStringSize(KvStringRef text, uint32_t version) {
    // Null counts as the empty string, as it does in WriteText, so the size and the bytes written
    // stay in step.
    if (text == nullptr)
        text = kKvEmptyString;
    // The UTF-8 length is known only after converting, so the text is converted once just to be
    // measured. A text of 5 ASCII characters takes 2 + 5 = 7 bytes.
    if (Unicode(version)) {
        char *bytes = nullptr;
        uint32_t count = 0;
        if (!KvStringConvertToUTF8(text, bytes, count))
            return 2;
        KvMemoryDeallocate(bytes);
        return CompactSize(count) + count;
    }
    // Older text has a 16-bit length, its bytes and a terminator, so 5 characters take 2 + 5 + 1 =
    // 8 bytes. An empty string is the bare length field with no terminator, hence 2 and not 3. The
    // cap leaves room for the terminator within the 16-bit length.
    uint32_t length = KvStringGetLength(text);
    return length == 0 ? 2 : 2 + std::min<uint32_t>(length, 65534) + 1;
}

// Metadata is kept as a general value but stored as text. Strings and names give their text; null
// and all other types are stored as empty, both when sized and when written.
KvStringRef TextOfValue(KvValueRef value) {
    if (value == nullptr)
        return kKvEmptyString;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeString: return KvStringRef(value);
    case kKvValueTypeCodeName: return KvNameGetString(KvNameRef(value));
    default: return kKvEmptyString;
    }
}

KvIoStatus WriteText(KvStringRef text, KvIoHandle *handle, uint32_t version) {
    return KvIoWriteString(text != nullptr ? text : kKvEmptyString, handle, Unicode(version), 2);
}

KvIoStatus ReadText(KvAutoString &r_text, KvIoHandle *handle, uint32_t version, const KvStackFileReadState &state) {
    return KvIoReadString(r_text.OutRef(), handle, Unicode(version), 2, state);
}

// Run starts and lengths are 32-bit from version 8100 and 16-bit before. The result is in the
// units of the file, not in characters; KvParagraph::load converts it.
KvIoStatus ReadRange(uint32_t &r_value, KvIoHandle *handle, uint32_t version) {
    if (version >= kKvStackFileVersion8100)
        return KvIoReadUInt32(r_value, handle);
    uint16_t value = 0;
    KvIoStatus status = KvIoReadUInt16(value, handle);
    r_value = value;
    return status;
}

// Takes 64 bits so that doubling an int32_t character offset cannot wrap before the check. In a
// 16-bit file offset 32767 doubles to 65534 and is written, while 32768 doubles to 65536 and fails
// the save.
KvIoStatus WriteRange(uint64_t value, KvIoHandle *handle, uint32_t version) {
    if (version >= kKvStackFileVersion8100)
        return value > UINT32_MAX ? kKvIoStatusError : KvIoWriteUInt32(uint32_t(value), handle);
    // A range the 16-bit field cannot hold is never written cut.
    return value > 0xFFFF ? kKvIoStatusError : KvIoWriteUInt16(uint16_t(value), handle);
}

// Asked before a count from the file is used to allocate or to work out an end position, so a
// damaged count ends in an error and not in a huge allocation.
bool InputHolds(KvIoHandle *handle, const KvStackFileContext &context, uint64_t count) {
    return context.read.CanHold(handle, count);
}

void DeleteRuns(KvBlock *&x_head) {
    // Runs form a ring with no null at the end. The next head is picked before the delete, and the
    // loop relies on a deleted run leaving the ring, so that the last one finds itself alone and
    // the head becomes null.
    while (x_head != nullptr) {
        KvBlock *block = x_head;
        x_head = block->IsLone() ? nullptr : block->next();
        delete block;
    }
}

// Appends stored bytes to the text as the run's characters.
bool AppendStored(KvStringRef text, const uint8_t *bytes, uint32_t count, bool utf16, bool translate) {
    if (count == 0)
        return true;
    // Native bytes are appended as they are unless the file's character set differs. Translation
    // works in place, so it is done on a copy: the source buffer is const and other runs still
    // read from it.
    if (!utf16) {
        if (!translate)
            return KvStringAppendNativeChars(text, reinterpret_cast<const KvNativeChar *>(bytes), count);
        std::vector<uint8_t> copy(bytes, bytes + count);
        KvStackFileTranslateNativeText(copy.data(), count);
        return KvStringAppendNativeChars(text, reinterpret_cast<const KvNativeChar *>(copy.data()), count);
    }
    // Rounds up to leave room for an odd last byte. With 5 bytes there are 3 units: two big-endian
    // pairs, where 0x00 0x41 gives 0x0041, and the fifth byte alone.
    std::vector<KvUnichar> units((count + 1) / 2);
    for (uint32_t i = 0; i < count / 2; i++)
        units[i] = KvUnichar((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    // A final odd byte is a code unit of its own.
    if ((count & 1) != 0)
        units[count / 2] = bytes[count - 1];
    return KvStringAppendChars(text, units.data(), uint32_t(units.size()));
}

} // namespace

// --- runs -------------------------------------------------------------------------

uint32_t KvBlock::getMinimumFileVersion() const {
    // Tests the two numbers that are stored, start and length, at two bytes per character, the
    // larger of the scales save uses. A run starting at 32768 needs 65536, which no longer fits 16
    // bits, so the file must be at least 8100.
    if (uint64_t(m_index) * 2 > 0xFFFF || uint64_t(m_length) * 2 > 0xFFFF)
        return kKvStackFileVersion8100;
    return kKvStackFileVersion2400;
}

// The byte count written ahead of an extended run. It covers the flags word, the font index and
// the attributes, but not the tag, the count itself or the start and length that follow. It must
// match what save writes: load rejects a count that is too small, and after one that is too large
// it would read the range from the wrong place.
uint32_t KvBlock::getAttributesSize(uint32_t version, bool fontReference) const {
    uint32_t size = 4 + (fontReference ? 2 : 0);
    if (getFlag(kKvBlockFlagForeColor))
        size += 6;
    if (getFlag(kKvBlockFlagBackColor))
        size += 6;
    if (getFlag(kKvBlockFlagTextShift))
        size += 2;
    if (getFlag(kKvBlockFlagLinkText))
        size += StoredStringSize(getLinkText(), version);
    if (getFlag(kKvBlockFlagImageSource))
        size += StoredStringSize(getImageSource(), version);
    // Counted without a version test because save asks for this size only for an extended run,
    // which is exactly when the metadata is written.
    if (getFlag(kKvBlockFlagMetadata))
        size += StoredStringSize(TextOfValue(getMetadata()), version);
    return size;
}

// Writes tag, optional size, flags, font index, attributes and range, in the order load reads
// them. The start and length are in code units and come from KvParagraph::save, already clipped to
// the stored text, so the run's own index and length are not used here. The first failing write
// stops all later ones.
KvIoStatus KvBlock::save(KvIoHandle *handle, KvObject *owner, uint32_t version, bool unicode, int32_t start,
                         int32_t length, KvStackFileContext &context) {
    // Metadata has a place only in the extended form, which exists from 5500. For older files its
    // flag is cleared below so that a reader does not look for a field that is not there.
    bool extended = version >= kKvStackFileVersion5500 && getFlag(kKvBlockFlagMetadata);
    // These bits describe the run in memory and are not carried over. The font reference bit is
    // worked out afresh below.
    uint32_t flags = m_flags & ~(kKvBlockFlagFlagged | kKvBlockFlagLinkVisited | kKvBlockFlagFontReference);
    if (!extended)
        flags &= ~kKvBlockFlagMetadata;
    // The stored bit follows the encoding of the whole paragraph, not the run's own flag. It is
    // set for every run from 7000 on, and before that only when the paragraph's text is written as
    // UTF-16.
    if (!Unicode(version) && !unicode)
        flags &= ~kKvBlockFlagUnicode;
    else
        flags |= kKvBlockFlagUnicode;
    if (!Unicode(version) && m_segment != nullptr && m_segment->line != nullptr &&
        m_segment->line->firstSegment != m_segment->line->lastSegment)
        flags |= kKvBlockFlagMultipleSegments;
    // A unicode run gets a font index even when it sets no font of its own. In that case the
    // exclusive or leaves all three font bits set, and load applies nothing from the entry.
    bool fontReference = (flags & (kFontBits | kKvBlockFlagUnicode)) != 0;
    // None of the three bits has changed yet, so the exclusive or turns each one over. A run that
    // sets only its size goes out with the font and style bits set and the size bit clear.
    if (fontReference)
        flags = (flags | kKvBlockFlagFontReference) ^ kFontBits;

    KvIoStatus status = KvIoWriteUInt8(extended ? kTagRunExtended : kTagRun, handle);
    if (status == kKvIoStatusNormal && extended)
        status = KvIoWriteCompactLength(getAttributesSize(version, fontReference), handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(flags, handle);
    if (status == kKvIoStatusNormal && fontReference) {
        KvNameRef name = nullptr;
        uint16_t size = 0, style = 0;
        // The table entry is always a complete font: the owner's values come first and the run's
        // own replace them part by part. The inverted bits in the flags tell load which parts came
        // from the run.
        if (owner != nullptr)
            owner->getFontAttributes(name, size, style);
        KvNameRef own = nullptr;
        uint16_t value = 0;
        if (getTextFont(own))
            name = own;
        if (getTextSize(value))
            size = value;
        if (getTextStyle(value))
            style = value;
        // Runs are collected with the unicode flag set, and looked up alike.
        uint16_t index = KvFontTableFindEntry(context.fontTable, name, style, size, true);
        status = KvIoWriteUInt16(index, handle);
    }
    KvColor colour;
    if (status == kKvIoStatusNormal && getForeColor(colour))
        status = KvIoWriteColor(colour, handle);
    if (status == kKvIoStatusNormal && getBackColor(colour))
        status = KvIoWriteColor(colour, handle);
    int16_t shift = 0;
    if (status == kKvIoStatusNormal && getTextShift(shift))
        status = KvIoWriteInt16(shift, handle);
    if (status == kKvIoStatusNormal && getFlag(kKvBlockFlagLinkText))
        status = WriteText(getLinkText(), handle, version);
    if (status == kKvIoStatusNormal && getFlag(kKvBlockFlagImageSource))
        status = WriteText(getImageSource(), handle, version);
    if (status == kKvIoStatusNormal && extended)
        status = WriteText(TextOfValue(getMetadata()), handle, version);
    // Offsets count bytes of the two-byte form when the text is unicode. From 7000 on they are
    // doubled as well, although the text itself is stored as UTF-8, so characters 3 to 5 go out as
    // start 6 and length 4.
    uint32_t scale = unicode || Unicode(version) ? 2 : 1;
    if (status == kKvIoStatusNormal)
        status = WriteRange(uint64_t(std::max(start, 0)) * scale, handle, version);
    if (status == kKvIoStatusNormal)
        status = WriteRange(uint64_t(std::max(length, 0)) * scale, handle, version);
    return status;
}

// Reads everything into locals first and changes the run only once the whole record has been read,
// so a failed read leaves the run as it was. On return the index and length are still in the
// file's byte units; KvParagraph::load turns them into characters with setRange.
KvIoStatus KvBlock::load(KvIoHandle *handle, uint32_t version, bool extended, KvStackFileContext &context) {
    const KvStackFileReadState &state = context.read;
    // Stays -1 for a plain run, which has no stated size, and so switches off the end check
    // further down.
    int64_t end = -1;
    KvIoStatus status = kKvIoStatusNormal;
    if (extended) {
        uint32_t size = 0;
        if ((status = KvIoReadCompactLength(size, handle)) != kKvIoStatusNormal)
            return status;
        if (!InputHolds(handle, context, size))
            return kKvIoStatusError;
        // Marks the end of the sized section only. The start and length lie behind it and are read
        // after seeking here.
        end = KvIoHandleTell(handle) + int64_t(size);
    }
    uint32_t flags = 0;
    if ((status = KvIoReadUInt32(flags, handle)) != kKvIoStatusNormal)
        return status;
    // A plain run holds no metadata field. Were the bit left on, the read below would take the
    // range bytes for text.
    if (!extended)
        flags &= ~kKvBlockFlagMetadata;
    flags &= ~kKvBlockFlagFlagged;

    KvNameRef fontName = nullptr;
    uint16_t fontSize = 0, fontStyle = 0;
    if ((flags & kKvBlockFlagFontReference) != 0) {
        if (version <= kVersionFontInRun) {
            // The first releases stored the font in full; it is not applied.
            uint16_t ignored;
            if ((status = KvIoSkipCString(handle, 2, state)) != kKvIoStatusNormal ||
                (status = KvIoReadUInt16(ignored, handle)) != kKvIoStatusNormal ||
                (status = KvIoReadUInt16(ignored, handle)) != kKvIoStatusNormal)
                return status;
            // With the inverted meaning, setting all three bits says that the run sets no part of
            // the font, which is how the skipped values stay unused.
            flags |= kFontBits;
        } else {
            uint16_t index = 0;
            if ((status = KvIoReadUInt16(index, handle)) != kKvIoStatusNormal)
                return status;
            bool unicodeFont = false;
            KvFontTableGetEntry(context.fontTable, index, fontName, fontStyle, fontSize, unicodeFont);
        }
    }
    KvColor fore{}, back{};
    if ((flags & kKvBlockFlagForeColor) != 0) {
        // Some old records carry a colour name behind the colour value. The name is stepped over
        // to reach the next field, and its flag is then cleared so that it does not stay in the
        // run's flags.
        if ((status = KvIoReadColor(fore, handle)) != kKvIoStatusNormal)
            return status;
        if ((flags & kKvBlockFlagOldForeColorName) != 0 &&
            (status = KvIoSkipCString(handle, 2, state)) != kKvIoStatusNormal)
            return status;
    }
    flags &= ~kKvBlockFlagOldForeColorName;
    if ((flags & kKvBlockFlagBackColor) != 0) {
        if ((status = KvIoReadColor(back, handle)) != kKvIoStatusNormal)
            return status;
        // Before 2000 the name is there whether or not the flag is set, unlike for the foreground
        // colour, where the flag alone decides.
        if ((version < kVersionOldBackName || (flags & kKvBlockFlagOldBackColorName) != 0) &&
            (status = KvIoSkipCString(handle, 2, state)) != kKvIoStatusNormal)
            return status;
    }
    flags &= ~kKvBlockFlagOldBackColorName;
    int16_t shift = 0;
    if ((flags & kKvBlockFlagTextShift) != 0 && (status = KvIoReadInt16(shift, handle)) != kKvIoStatusNormal)
        return status;
    KvAutoString link, image, metadata;
    if ((flags & kKvBlockFlagLinkText) != 0 && (status = ReadText(link, handle, version, state)) != kKvIoStatusNormal)
        return status;
    if ((flags & kKvBlockFlagImageSource) != 0 &&
        (status = ReadText(image, handle, version, state)) != kKvIoStatusNormal)
        return status;
    if ((flags & kKvBlockFlagMetadata) != 0 &&
        (status = ReadText(metadata, handle, version, state)) != kKvIoStatusNormal)
        return status;
    if (end >= 0) {
        // Unknown trailing bytes are skipped; a section shorter than what it
        // holds is damaged.
        if (KvIoHandleTell(handle) > end)
            return kKvIoStatusError;
        if ((status = KvIoHandleSeekSet(handle, end)) != kKvIoStatusNormal)
            return status;
    }
    uint32_t start = 0, length = 0;
    if ((status = ReadRange(start, handle, version)) != kKvIoStatusNormal ||
        (status = ReadRange(length, handle, version)) != kKvIoStatusNormal)
        return status;
    m_index = int32_t(std::min<uint32_t>(start, uint32_t(kKvParagraphMaxLength)));
    m_length = int32_t(std::min<uint32_t>(length, uint32_t(kKvParagraphMaxLength)));

    // The old attributes go before the flags are replaced. The new flags leave out the attribute
    // bits, and each attribute is then applied through its setter, so no bit claims a value that
    // has not been set.
    freeAttributes();
    uint32_t storedFonts = flags & kFontBits;
    // The unicode bit stays as stored: before 7000 it says how the run's
    // bytes are read; the paragraph sets it once they are.
    m_flags = flags & ~(kKvBlockFlagAttributeMask | kKvBlockFlagFontReference);
    bool ok = true;
    // Stored inverted: a clear bit means the run sets that part of the font.
    if ((flags & kKvBlockFlagFontReference) != 0) {
        // The table entry may yield no name, and then the font is left unset while size and style
        // are still applied.
        if ((storedFonts & kKvBlockFlagTextFont) == 0 && fontName != nullptr)
            ok = setTextFont(fontName) && ok;
        if ((storedFonts & kKvBlockFlagTextSize) == 0)
            ok = setTextSize(fontSize) && ok;
        if ((storedFonts & kKvBlockFlagTextStyle) == 0)
            ok = setTextStyle(fontStyle) && ok;
    }
    if ((flags & kKvBlockFlagForeColor) != 0)
        ok = setForeColor(&fore) && ok;
    if ((flags & kKvBlockFlagBackColor) != 0)
        ok = setBackColor(&back) && ok;
    if ((flags & kKvBlockFlagTextShift) != 0)
        setTextShift(shift);
    if (link.Get() != nullptr)
        ok = setLinkText(link.Get()) && ok;
    if (image.Get() != nullptr)
        ok = setImageSource(image.Get()) && ok;
    // Metadata that was read but is empty is not set on the run. Each setter result is folded into
    // ok, so one failure does not keep the later attributes from being applied but still fails the
    // load.
    if (metadata.Get() != nullptr && KvStringGetLength(metadata.Get()) > 0)
        ok = setMetadata(KvValueRef(metadata.Get())) && ok;
    return ok ? kKvIoStatusNormal : kKvIoStatusError;
}

// --- paragraph attributes ---------------------------------------------------------

uint32_t KvParagraph::getAttributesSize(uint32_t version) const {
    // Must mirror saveAttributes field by field, since load uses this number to find the end of
    // the record. The length prefix itself is not counted. A border width and two tab stops give 2
    // + 1 + 2 + 4 = 9 bytes. Without attributes only the presence word remains, which is 2.
    const KvParagraphAttrs *a = m_attributes;
    if (a == nullptr)
        return 2;
    uint32_t p = a->flags & kKvParagraphAttrPresenceMask;
    uint32_t size = 2;
    if ((p & kPackedPresence) != 0)
        size += 2;
    if ((p & kKvParagraphAttrBorderWidth) != 0)
        size += 1;
    // First indent and list indent share one stored field, so either bit, or both, costs 2 bytes
    // once.
    if ((p & (kKvParagraphAttrFirstIndent | kKvParagraphAttrListIndent)) != 0)
        size += 2;
    for (uint32_t bit : {kKvParagraphAttrLeftIndent, kKvParagraphAttrRightIndent, kKvParagraphAttrSpaceAbove,
                         kKvParagraphAttrSpaceBelow})
        if ((p & bit) != 0)
            size += 2;
    if ((p & kKvParagraphAttrTabStops) != 0)
        size += 2 + 2 * uint32_t(a->tabStopCount);
    if ((p & kKvParagraphAttrBackColor) != 0)
        size += 4;
    if ((p & kKvParagraphAttrBorderColor) != 0)
        size += 4;
    if ((p & kKvParagraphAttrPadding) != 0)
        size += 1;
    if ((p & kMorePresence) != 0)
        size += 2;
    if ((p & kKvParagraphAttrMetadata) != 0)
        size += StoredStringSize(a->metadata, version);
    if ((p & kKvParagraphAttrListIndex) != 0)
        size += 2;
    if ((p & kKvParagraphAttrTabAlign) != 0)
        size += 2 + uint32_t(a->tabAlignCount);
    return size;
}

// Needs a non-null attribute record, which KvParagraph::save checks before choosing the tag with
// attributes. The order of the fields is fixed by loadAttributes, as nothing but the presence bits
// tells them apart.
KvIoStatus KvParagraph::saveAttributes(KvIoHandle *handle, uint32_t version) const {
    const KvParagraphAttrs *a = m_attributes;
    uint32_t p = a->flags & kKvParagraphAttrPresenceMask;
    KvIoStatus status = KvIoWriteCompactLength(getAttributesSize(version), handle);
    // Keeps the first failure and ignores later results. The write is an argument, so it runs
    // before step is entered: after a failure the remaining writes are still attempted, but the
    // error is what gets returned.
    auto step = [&status](KvIoStatus next) {
        if (status == kKvIoStatusNormal)
            status = next;
    };
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt16(uint16_t(p & 0xFFFF), handle);
    if (status == kKvIoStatusNormal && (p & kPackedPresence) != 0) {
        // Alignment takes bits 0 and 1, the list style bits 2 to 5, and bits 26 to 29 of the flags
        // go to bits 6 to 9. Alignment 2 with list style 3 and no wrapping gives 2 + 12 + 4096 =
        // 4110. Alignment and style must fit their widths or they would spill into their
        // neighbours.
        uint32_t packed = a->getAlignment() | (a->getListStyle() << 2) | (((a->flags >> 26) & 0xF) << 6);
        if ((a->booleans & kKvParagraphVGrid) != 0)
            packed |= 1u << 10;
        if ((a->booleans & kKvParagraphHGrid) != 0)
            packed |= 1u << 11;
        if ((a->booleans & kKvParagraphDontWrap) != 0)
            packed |= 1u << 12;
        step(KvIoWriteUInt16(uint16_t(packed), handle));
    }
    if ((p & kKvParagraphAttrBorderWidth) != 0)
        step(KvIoWriteUInt8(a->borderWidth, handle));
    if ((p & (kKvParagraphAttrFirstIndent | kKvParagraphAttrListIndent)) != 0)
        step(KvIoWriteInt16(a->firstIndent, handle));
    if ((p & kKvParagraphAttrLeftIndent) != 0)
        step(KvIoWriteInt16(a->leftIndent, handle));
    if ((p & kKvParagraphAttrRightIndent) != 0)
        step(KvIoWriteInt16(a->rightIndent, handle));
    if ((p & kKvParagraphAttrSpaceAbove) != 0)
        step(KvIoWriteInt16(a->spaceAbove, handle));
    if ((p & kKvParagraphAttrSpaceBelow) != 0)
        step(KvIoWriteInt16(a->spaceBelow, handle));
    if ((p & kKvParagraphAttrTabStops) != 0) {
        step(KvIoWriteUInt16(a->tabStopCount, handle));
        for (uint16_t i = 0; i < a->tabStopCount; i++)
            step(KvIoWriteUInt16(a->tabStops[i], handle));
    }
    if ((p & kKvParagraphAttrBackColor) != 0)
        step(KvIoWriteUInt32(a->backColor, handle));
    if ((p & kKvParagraphAttrBorderColor) != 0)
        step(KvIoWriteUInt32(a->borderColor, handle));
    if ((p & kKvParagraphAttrPadding) != 0)
        step(KvIoWriteUInt8(a->padding, handle));
    // Written when any of bits 16 to 19 is set, ahead of the fields that load reads only after
    // this word.
    if ((p & kMorePresence) != 0)
        step(KvIoWriteUInt16(uint16_t((p >> 16) & 0xF), handle));
    if ((p & kKvParagraphAttrMetadata) != 0)
        step(WriteText(a->metadata, handle, version));
    if ((p & kKvParagraphAttrListIndex) != 0)
        step(KvIoWriteUInt16(a->listIndex, handle));
    // Alignments are held as 32-bit integers in memory but take one byte each in the record, which
    // is why the size adds the count once.
    if ((p & kKvParagraphAttrTabAlign) != 0) {
        step(KvIoWriteUInt16(a->tabAlignCount, handle));
        for (uint16_t i = 0; i < a->tabAlignCount; i++)
            step(KvIoWriteUInt8(uint8_t(a->tabAligns[i]), handle));
    }
    return status;
}

KvIoStatus KvParagraph::loadAttributes(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    // Starts from an empty record, so fields the file leaves out cannot keep values from an
    // earlier load.
    clearAttributes();
    uint32_t size = 0;
    KvIoStatus status = KvIoReadCompactLength(size, handle);
    if (status != kKvIoStatusNormal)
        return status;
    if (!InputHolds(handle, context, size))
        return kKvIoStatusError;
    int64_t start = KvIoHandleTell(handle);
    int64_t end = start + int64_t(size);
    KvParagraphAttrs *a = ensureAttributes();
    if (a == nullptr)
        return kKvIoStatusError;
    // Bytes of the stated size not yet read. It is signed, so reading past the end shows up as a
    // negative number.
    auto left = [&]() { return end - KvIoHandleTell(handle); };
    uint16_t presence = 0;
    if ((status = KvIoReadUInt16(presence, handle)) != kKvIoStatusNormal)
        return status;
    uint32_t p = presence;
    if ((p & kPackedPresence) != 0) {
        uint16_t packed = 0;
        if ((status = KvIoReadUInt16(packed, handle)) != kKvIoStatusNormal)
            return status;
        a->setAlignment(packed & 3);
        a->setListStyle((packed >> 2) & 0xF);
        // Puts bits 6 to 9 of the packed word back at bits 26 to 29. The old bits are cleared
        // first because an or alone could not turn any of them off.
        a->flags = (a->flags & ~(0xFu << 26)) | (uint32_t((packed >> 6) & 0xF) << 26);
        if ((packed & (1u << 10)) != 0)
            a->booleans |= kKvParagraphVGrid;
        if ((packed & (1u << 11)) != 0)
            a->booleans |= kKvParagraphHGrid;
        if ((packed & (1u << 12)) != 0)
            a->booleans |= kKvParagraphDontWrap;
    }
    if ((p & kKvParagraphAttrBorderWidth) != 0 && (status = KvIoReadUInt8(a->borderWidth, handle)) != kKvIoStatusNormal)
        return status;
    if ((p & (kKvParagraphAttrFirstIndent | kKvParagraphAttrListIndent)) != 0 &&
        (status = KvIoReadInt16(a->firstIndent, handle)) != kKvIoStatusNormal)
        return status;
    if ((p & kKvParagraphAttrLeftIndent) != 0 && (status = KvIoReadInt16(a->leftIndent, handle)) != kKvIoStatusNormal)
        return status;
    if ((p & kKvParagraphAttrRightIndent) != 0 &&
        (status = KvIoReadInt16(a->rightIndent, handle)) != kKvIoStatusNormal)
        return status;
    if ((p & kKvParagraphAttrSpaceAbove) != 0 && (status = KvIoReadInt16(a->spaceAbove, handle)) != kKvIoStatusNormal)
        return status;
    if ((p & kKvParagraphAttrSpaceBelow) != 0 && (status = KvIoReadInt16(a->spaceBelow, handle)) != kKvIoStatusNormal)
        return status;
    if ((p & kKvParagraphAttrTabStops) != 0) {
        uint16_t count = 0;
        if ((status = KvIoReadUInt16(count, handle)) != kKvIoStatusNormal)
            return status;
        // Tab stops take two bytes each, so the check is made on twice the count, in 64 bits,
        // before the array is allocated.
        if (!InputHolds(handle, context, 2 * uint64_t(count)))
            return kKvIoStatusError;
        if (count > 0) {
            a->tabStops = new (std::nothrow) uint16_t[count];
            if (a->tabStops == nullptr)
                return kKvIoStatusError;
            // The count is set only once the array exists, so it never speaks for a null array. A
            // stored count of zero allocates nothing.
            a->tabStopCount = count;
            for (uint16_t i = 0; i < count; i++)
                if ((status = KvIoReadUInt16(a->tabStops[i], handle)) != kKvIoStatusNormal)
                    return status;
        }
    }
    if ((p & kKvParagraphAttrBackColor) != 0 && (status = KvIoReadUInt32(a->backColor, handle)) != kKvIoStatusNormal)
        return status;
    if ((p & kKvParagraphAttrBorderColor) != 0 &&
        (status = KvIoReadUInt32(a->borderColor, handle)) != kKvIoStatusNormal)
        return status;
    if ((p & kKvParagraphAttrPadding) != 0 && (status = KvIoReadUInt8(a->padding, handle)) != kKvIoStatusNormal)
        return status;
    // The second presence word has no flag of its own in the first one; it is there when at least
    // two bytes are left. A record with only a border width has size 3, is used up at this point
    // and skips the whole block.
    if (left() >= 2) {
        uint16_t more = 0;
        if ((status = KvIoReadUInt16(more, handle)) != kKvIoStatusNormal)
            return status;
        p |= uint32_t(more & 0xF) << 16;
        // Hidden has no stored value: the presence bit alone turns the setting on.
        if ((p & kKvParagraphAttrHidden) != 0)
            a->booleans |= kKvParagraphHidden;
        if ((p & kKvParagraphAttrMetadata) != 0) {
            KvAutoString metadata;
            if ((status = ReadText(metadata, handle, version, context.read)) != kKvIoStatusNormal)
                return status;
            // The auto string gives up its own reference on leaving this block, so the record
            // retains one for itself. A null result becomes the empty string, so the field is
            // non-null whenever its presence bit was stored.
            a->metadata = metadata.Get() != nullptr ? KvStringRef(KvValueRetain(KvValueRef(metadata.Get())))
                                                    : KvStringRef(KvValueRetain(KvValueRef(kKvEmptyString)));
        }
        if ((p & kKvParagraphAttrListIndex) != 0 && (status = KvIoReadUInt16(a->listIndex, handle)) != kKvIoStatusNormal)
            return status;
        if ((p & kKvParagraphAttrTabAlign) != 0) {
            uint16_t count = 0;
            if ((status = KvIoReadUInt16(count, handle)) != kKvIoStatusNormal)
                return status;
            if (!InputHolds(handle, context, count))
                return kKvIoStatusError;
            if (count > 0) {
                a->tabAligns = new (std::nothrow) int32_t[count];
                if (a->tabAligns == nullptr)
                    return kKvIoStatusError;
                a->tabAlignCount = count;
                for (uint16_t i = 0; i < count; i++) {
                    uint8_t value = 0;
                    if ((status = KvIoReadUInt8(value, handle)) != kKvIoStatusNormal)
                        return status;
                    a->tabAligns[i] = value;
                }
            }
        }
    }
    a->flags |= p;
    // Fields past the stated size mean a damaged record.
    if (left() < 0)
        return kKvIoStatusError;
    // Moves to the stated end even when fields are left over, so that bytes from a longer form of
    // the record are skipped and the runs are read from the right place.
    if ((status = KvIoHandleSeekSet(handle, end)) != kKvIoStatusNormal)
        return status;
    dropEmptyAttributes();
    return kKvIoStatusNormal;
}

// --- paragraphs -------------------------------------------------------------------

uint32_t KvParagraph::getMinimumFileVersion() {
    uint32_t version = kKvStackFileVersion2400;
    // The runs form a ring, so the walk ends on coming back to the head, and an empty list must be
    // handled first. One run past the 16-bit range raises the version for the whole paragraph.
    KvBlock *head = m_blocks;
    if (head == nullptr)
        return version;
    KvBlock *block = head;
    do {
        version = std::max(version, block->getMinimumFileVersion());
        block = block->next();
    } while (block != head);
    return version;
}

// Writes tag, text, attributes and runs, the order load expects. The caller should choose a
// version no lower than getMinimumFileVersion gives, or a long run fails the save in WriteRange.
KvIoStatus KvParagraph::save(KvIoHandle *handle, KvObject *owner, uint32_t version, KvStackFileContext &context) {
    mergeBlocks();
    // The tag tells the reader whether an attribute record follows the text, so the same decision
    // governs the tag here and the call to saveAttributes below. Versions before 5500 get the
    // plain tag and lose the attributes.
    bool attributes = version >= kKvStackFileVersion5500 && m_attributes != nullptr &&
                      (m_attributes->flags & kKvParagraphAttrPresenceMask) != 0;
    KvIoStatus status = KvIoWriteUInt8(attributes ? kKvParagraphTagWithAttributes : kKvParagraphTag, handle);
    if (status != kKvIoStatusNormal)
        return status;
    int32_t length = getLength();
    bool unicode = true;
    // The code units the stored text holds; less than the length only when
    // an old section cuts it.
    int32_t stored = length;
    if (Unicode(version)) {
        status = KvIoWriteString(m_text, handle, true, 2);
    } else {
        // One character that has no native form turns the whole paragraph to two bytes per
        // character. This halves what fits: 65534 native characters, but only 32767 in UTF-16.
        unicode = !KvStringCanBeNative(m_text);
        uint64_t bytes = uint64_t(length) * (unicode ? 2 : 1);
        if (bytes > kMaxOldTextBytes) {
            // A text too long for the old form fails the save unless the context allows cutting
            // it, so nothing is lost silently.
            if (!context.cutLongTexts)
                return kKvIoStatusError;
            stored = int32_t(kMaxOldTextBytes / (unicode ? 2 : 1));
        }
        uint32_t count = uint32_t(stored) * (unicode ? 2 : 1);
        // The spare element keeps the buffers from being empty, so data() points at real storage
        // even for an empty text. It is not part of the count written.
        std::vector<uint8_t> buffer(count + 1);
        KvIndexRange range{0, uint32_t(stored)};
        if (unicode) {
            std::vector<KvUnichar> units(uint32_t(stored) + 1);
            KvStringGetChars(m_text, range, units.data());
            for (int32_t i = 0; i < stored; i++) {
                // The high byte goes first by hand, so the file does not depend on the byte order
                // of the machine.
                buffer[2 * i] = uint8_t(units[i] >> 8);
                buffer[2 * i + 1] = uint8_t(units[i]);
            }
        } else {
            KvStringGetNativeChars(m_text, range, reinterpret_cast<KvNativeChar *>(buffer.data()));
        }
        status = KvIoWriteCStringRaw(reinterpret_cast<const char *>(buffer.data()), count, handle, 2, true);
    }
    if (status == kKvIoStatusNormal && attributes)
        status = saveAttributes(handle, version);
    KvBlock *head = getBlocks();
    // Walks the ring once and needs at least one run, as the head is used before any test.
    KvBlock *block = head;
    do {
        if (status != kKvIoStatusNormal)
            break;
        // Clips each run to the text that was stored. With 32767 units kept, a run from 32000 to
        // 40000 is written with length 767, and a later one starting at 40000 is left out. For an
        // empty text the first run still goes out with length 0.
        int32_t start = std::min(block->getIndex(), stored);
        int32_t end = std::min(block->getEnd(), stored);
        // Runs past a cut are dropped; the first one always goes.
        if (block == head || start < stored)
            status = block->save(handle, owner, version, unicode, start, end - start, context);
        block = block->next();
    } while (block != head);
    return status;
}

// Begins after the paragraph tag, which the caller has read and passes on as hasAttributes. From
// 7000 the text is complete at once and the runs only divide it; before that the stored bytes are
// held aside and the text is built run by run, because each run says how its own bytes are
// encoded.
KvIoStatus KvParagraph::load(KvIoHandle *handle, uint32_t version, bool hasAttributes, KvStackFileContext &context) {
    const KvStackFileReadState &state = context.read;
    deleteLines();
    DeleteRuns(m_blocks);
    clearAttributes();
    KvIoStatus status = kKvIoStatusNormal;
    char *bytes = nullptr;
    uint32_t count = 0;
    KvStringRef text = nullptr;
    if (Unicode(version)) {
        KvAutoString read;
        if ((status = KvIoReadString(read.OutRef(), handle, true, 2, state)) != kKvIoStatusNormal)
            return status;
        // The paragraph needs its own mutable string, so what was read is copied and not kept
        // directly.
        if (!KvStringMutableCopy(read.Get() != nullptr ? read.Get() : kKvEmptyString, text))
            return kKvIoStatusError;
    } else {
        if ((status = KvIoReadCStringRaw(bytes, count, handle, 2, true, false, state)) != kKvIoStatusNormal)
            return status;
        if (!KvStringCreateMutable(0, text)) {
            // The holder that frees the bytes does not exist yet, so this path frees them by hand.
            KvMemoryDeallocate(bytes);
            return kKvIoStatusError;
        }
    }
    // The old text is released only when its replacement is ready, so m_text does not point at a
    // released string if the read fails.
    KvValueRelease(KvValueRef(m_text));
    m_text = text;
    setNeedsLayout();
    // Frees the raw bytes on every way out from here on, including the many error returns in the
    // run loop. From 7000 on it holds null.
    struct BytesHolder {
        char *bytes;
        ~BytesHolder() { KvMemoryDeallocate(bytes); }
    } holder{bytes};

    if (hasAttributes && (status = loadAttributes(handle, version, context)) != kKvIoStatusNormal)
        return status;

    int64_t textLength = Unicode(version) ? int64_t(KvStringGetLength(m_text)) : 0;
    int64_t previousEnd = 0;
    bool anyRun = false;
    for (;;) {
        uint8_t tag = 0;
        status = KvIoReadUInt8(tag, handle);
        // A file that ends right after a paragraph is a normal end of the run list, and the
        // function still returns normal status.
        if (status == kKvIoStatusEndOfFile)
            break;
        if (status != kKvIoStatusNormal)
            return status;
        if (tag != kTagRun && tag != kTagRunExtended) {
            // The number of runs is not stored: the list ends at the first byte that is not a run
            // tag. That byte belongs to whatever comes next, so it is put back for the caller.
            if ((status = KvIoHandleSeekCur(handle, -1)) != kKvIoStatusNormal)
                return status;
            break;
        }
        KvBlock *block = new (std::nothrow) KvBlock();
        if (block == nullptr)
            return kKvIoStatusError;
        block->setParagraph(this);
        if ((status = block->load(handle, version, tag == kTagRunExtended, context)) != kKvIoStatusNormal) {
            delete block;
            return status;
        }
        int64_t start = block->getIndex(), length = block->getLength();
        if (Unicode(version)) {
            // Offsets from 7000 on are doubled character positions. For a text of 5 characters,
            // stored runs 0, 6 and 6, 4 become characters 0 to 3 and 3 to 5. The second start, 3,
            // equals the previous end, so it is accepted; a gap or an overlap fails the load.
            start /= 2;
            length /= 2;
            // Runs follow one another from the start of the text.
            if (start != previousEnd || start > textLength) {
                delete block;
                return kKvIoStatusError;
            }
            // A run reaching past the text is shortened, not refused, which also keeps previousEnd
            // from going beyond textLength.
            length = std::min(length, textLength - start);
            block->setRange(int32_t(start), int32_t(length));
        } else {
            // Here start and length count bytes in the raw buffer. A start equal to the count is
            // allowed and gives an empty run.
            if (start > int64_t(count)) {
                delete block;
                return kKvIoStatusError;
            }
            length = std::min(length, int64_t(count) - start);
            // The run's character range is measured from how much the text grows, since bytes and
            // characters differ for UTF-16. A native run of 5 bytes followed by a UTF-16 run of 4
            // bytes gives the ranges 0, 5 and 5, 2.
            int32_t at = getLength();
            if (!AppendStored(m_text, reinterpret_cast<const uint8_t *>(bytes) + start, uint32_t(length),
                              block->getFlag(kKvBlockFlagUnicode), state.translateCharset)) {
                delete block;
                return kKvIoStatusError;
            }
            block->setRange(at, getLength() - at);
        }
        // Must come after AppendStored, which reads the stored flag to choose the encoding. From
        // here on the text is in memory form and every loaded run carries the flag alike.
        block->changeFlags(kKvBlockFlagUnicode, kKvBlockFlagUnicode);
        previousEnd = start + length;
        // Until this point the run belongs to this function, which is why each error path above
        // deletes it. Once in the list it is freed with the other runs by DeleteRuns.
        KvDLListAppend(block, m_blocks);
        anyRun = true;
    }
    if (Unicode(version)) {
        // Text past the last run gets a run of its own.
        if (previousEnd < textLength || !anyRun) {
            KvBlock *block = new (std::nothrow) KvBlock();
            if (block == nullptr)
                return kKvIoStatusError;
            block->setParagraph(this);
            block->setRange(int32_t(previousEnd), int32_t(textLength - previousEnd));
            KvDLListAppend(block, m_blocks);
        }
    } else if (!anyRun) {
        if (!AppendStored(m_text, reinterpret_cast<const uint8_t *>(bytes), count, false, state.translateCharset))
            return kKvIoStatusError;
        KvBlock *block = new (std::nothrow) KvBlock();
        if (block == nullptr)
            return kKvIoStatusError;
        block->setParagraph(this);
        block->setRange(0, getLength());
        KvDLListAppend(block, m_blocks);
    }
    return kKvIoStatusNormal;
}
