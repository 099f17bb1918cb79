// The field's stack-file record: the control record, margins, first
// indent, tab stops, custom properties and the per-card text records; and
// its part of the extension block (direction, tab alignments, keyboard and
// return-key types).
#include <algorithm>
#include <new>

#include "engine/core/object_stream.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_record.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/text/paragraph.h"

namespace {

// Up to this version fields were laid out with their focus border inside.
constexpr uint32_t kVersionInsetOutlines = 2000;
// Taken off each of the four sides, so width and height shrink by twice this.
constexpr int32_t kOldInset = 2;

// Bits of the extension tag's mask. The values they announce follow in this same order, and both
// saveExtended and loadExtended depend on it; a new value also has to be counted in the block's
// length.
enum : uint32_t {
    kExtensionDirection = 0x1,
    kExtensionTabAligns = 0x2,
    kExtensionKeyboardType = 0x4,
    kExtensionReturnKeyType = 0x8,
};

// Walks the ring of records once and returns false as soon as the function does; an empty ring
// gives true. The successor is read before the call, but the end test compares with head, so the
// function must leave the head record in the ring.
template <typename F> bool EachRecord(KvCardData *head, F function) {
    KvCardData *record = head;
    if (record == nullptr)
        return true;
    do {
        KvCardData *next = record->next();
        if (!function(record))
            return false;
        record = next;
    } while (record != head);
    return true;
}

} // namespace

// Raises the control's own minimum to the highest that a paragraph of any visited record asks for.
uint32_t KvField::getMinimumStackFileVersion() {
    uint32_t version = KvControl::getMinimumStackFileVersion();
    EachRecord(m_textRecords, [&](KvCardData *record) {
        // While the field holds live paragraphs they stand in for the first record's, because
        // edits may not have been handed back to that record yet. visitChildren makes the same
        // choice.
        KvParagraph *head = record == m_textRecords && m_paragraphs != nullptr ? m_paragraphs
                                                                                : record->peekParagraphs();
        KvParagraph *paragraph = head;
        if (paragraph != nullptr) {
            do {
                version = std::max(version, paragraph->getMinimumFileVersion());
                paragraph = paragraph->next();
            } while (paragraph != head);
        }
        // Stops the walk once the newest version is reached, since no further paragraph could
        // change the answer. The walk's own result is not needed.
        return version < kKvStackFileVersionNewest;
    });
    return version;
}

// Visits the paragraphs of the records that belong to the part. False from the visitor ends the
// whole walk and is passed on to the caller.
bool KvField::visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) {
    bool shared = getFlag(kKvFieldFlagSharedText);
    return EachRecord(m_textRecords, [&](KvCardData *record) {
        // With shared text the record with id 0 is the one visited, whatever the part. Otherwise
        // part 0 takes in all records and another part just those with that id. Returning true
        // here means skip this record and go on.
        if (shared ? record->getId() != 0 : (part != 0 && record->getId() != part))
            return true;
        KvParagraph *head = record == m_textRecords && m_paragraphs != nullptr ? m_paragraphs
                                                                                : record->peekParagraphs();
        KvParagraph *paragraph = head;
        if (paragraph == nullptr)
            return true;
        do {
            if (!paragraph->visit(options, 0, visitor))
                return false;
            paragraph = paragraph->next();
        } while (paragraph != head);
        return true;
    });
}

// Writes the tag, object record, margins, tab stops, custom properties, text records and
// scrollbars in that order. The load method reads them in the same order but expects its caller to
// have consumed the tag. Each step runs only while the status is normal, so the first error is
// what the caller gets back.
KvIoStatus KvField::save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                         KvStackFileContext &context) {
    // Kept because the relayout at the end may move the scroll position, and saving must not
    // scroll an open field.
    int32_t hScroll = m_hScroll, vScroll = m_vScroll;
    bool open = m_openCount > 0 && m_paragraphs != nullptr;
    if (open) {
        resetCursorKeepingSelection();
        // The first record is handed the live paragraphs, so that the text written includes the
        // edits made while the field is open.
        if (m_textRecords != nullptr)
            m_textRecords->setParagraphs(m_paragraphs);
    }
    // Legacy text is converted first, so that a card's record matches its
    // id when one card is saved.
    if (part != 0)
        if (KvCardData *record = KvCardDataFind(m_textRecords, part))
            if (record->getKind() == KvCardData::kLegacyText)
                record->getParagraphs(this);
    // An extension is announced when saveExtended would have a value to write or when the caller
    // forces one; a text direction of -1 means none is set.
    bool extension = m_textDirection != -1 || m_tabAlignCount != 0 || m_keyboardSettings != 0 || forceExtended;
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagField, handle);
    if (status == kKvIoStatusNormal)
        status = saveObjectRecord(handle, false, extension, version, context);
    // These five values have no tags or count, so load recognises them purely by this order.
    for (int16_t value : {m_leftMargin, m_rightMargin, m_topMargin, m_bottomMargin, m_firstIndent})
        if (status == kKvIoStatusNormal)
            status = KvIoWriteInt16(value, handle);
    // The flag decides whether a count is in the file at all. A flagged field without stops still
    // writes a count of 0, which load expects.
    if (status == kKvIoStatusNormal && getFlag(kKvFieldFlagTabStops)) {
        status = KvIoWriteUInt16(m_tabStopCount, handle);
        for (uint16_t i = 0; i < m_tabStopCount && status == kKvIoStatusNormal; i++)
            status = KvIoWriteUInt16(m_tabStops[i], handle);
    }
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    if (status == kKvIoStatusNormal) {
        // Shared text lives in the record with id 0 and is saved whatever part was asked for. A
        // field without that record writes no text and still succeeds.
        if (getFlag(kKvFieldFlagSharedText)) {
            if (KvCardData *record = KvCardDataFind(m_textRecords, 0))
                status = record->saveText(handle, this, 0, version, context);
        } else {
            EachRecord(m_textRecords, [&](KvCardData *record) {
                // The status is captured by reference, so a failed record both ends the walk and
                // stops the scrollbars from being written.
                status = record->saveText(handle, this, part, version, context);
                return status == kKvIoStatusNormal;
            });
        }
    }
    for (KvControl *bar : {m_vScrollbar, m_hScrollbar})
        if (status == kKvIoStatusNormal && bar != nullptr)
            status = bar->save(handle, 0, false, version, context);
    // This part runs after a failed write as well, so an open field is put back in order whatever
    // became of the file.
    if (open) {
        // The bit's earlier value is remembered so that a field that was already blocked stays
        // blocked afterwards.
        uint32_t blocked = m_state & kKvObjectStateMessagesBlocked;
        m_state |= kKvObjectStateMessagesBlocked;
        relayout(true);
        // The offsets are put back after the relayout, since the layout could otherwise overwrite
        // them.
        m_hScroll = hScroll;
        m_vScroll = vScroll;
        // Clears the bit and then restores its old value, leaving any other state bits the
        // relayout changed as they now are.
        m_state = (m_state & ~uint32_t(kKvObjectStateMessagesBlocked)) | blocked;
    }
    return status;
}

// Reads what save wrote after the tag. An error may leave the field partly filled, so the caller
// must not use a field whose load failed.
KvIoStatus KvField::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    // The values are read into locals first, so a file that ends among them leaves the margins and
    // indent unchanged.
    int16_t values[5];
    for (int16_t &value : values)
        if ((status = KvIoReadInt16(value, handle)) != kKvIoStatusNormal)
            return status;
    m_leftMargin = values[0];
    m_rightMargin = values[1];
    m_topMargin = values[2];
    m_bottomMargin = values[3];
    m_firstIndent = values[4];
    if (getFlag(kKvFieldFlagTabStops)) {
        uint16_t count = 0;
        if ((status = KvIoReadUInt16(count, handle)) != kKvIoStatusNormal)
            return status;
        // Each stop takes two bytes, so a count of 500 needs 1000 bytes still to come. Checking
        // that first keeps a damaged count from causing a large allocation and a long run of
        // failing reads.
        if (!context.read.CanHold(handle, 2 * uint64_t(count)))
            return kKvIoStatusError;
        uint16_t *stops = count > 0 ? new (std::nothrow) uint16_t[count] : nullptr;
        if (count > 0 && stops == nullptr)
            return kKvIoStatusError;
        for (uint16_t i = 0; i < count && status == kKvIoStatusNormal; i++)
            status = KvIoReadUInt16(stops[i], handle);
        // The stops are handed over only once all of them were read; the array is then freed here
        // on success and failure alike.
        bool stored = status == kKvIoStatusNormal && setTabStops(stops, count);
        delete[] stops;
        if (status != kKvIoStatusNormal)
            return status;
        if (!stored)
            return kKvIoStatusError;
        // The flag says stops follow, even when there were none.
        m_flags |= kKvFieldFlagTabStops;
    }
    if (version <= kVersionInsetOutlines) {
        // Computed as signed numbers so that a small field cannot wrap round. A field at x 10 with
        // width 100 becomes x 12 and width 96, while width 3 gives -1 and is stored as 0.
        int32_t width = int32_t(m_rect.width) - 2 * kOldInset, height = int32_t(m_rect.height) - 2 * kOldInset;
        m_rect = KvRectangle{int16_t(m_rect.x + kOldInset), int16_t(m_rect.y + kOldInset),
                             uint16_t(width > 0 ? width : 0), uint16_t(height > 0 ? height : 0)};
        // List fields in these older files gain the traversal flag even if they were saved without
        // it.
        if (getFlag(kKvFieldFlagListBehavior))
            m_flags |= kKvFieldFlagTraversalOn;
    }
    // A vertical grid brings the no-wrap flag with it, for files of any version.
    if (getFlag(kKvFieldFlagVGrid))
        m_flags |= kKvFieldFlagDontWrap;
    if ((status = loadCustomProperties(handle, version, context)) != kKvIoStatusNormal)
        return status;
    // The file holds no count of text records or scrollbars, so the loop reads tags until one is
    // not the field's or the file ends.
    for (;;) {
        uint8_t tag = 0;
        status = KvIoReadUInt8(tag, handle);
        // The end of the file is a normal finish here, because the field may be the last thing in
        // it; the same status inside a record is returned as it is.
        if (status == kKvIoStatusEndOfFile)
            return kKvIoStatusNormal;
        if (status != kKvIoStatusNormal)
            return status;
        if (tag == kKvCardDataTagText) {
            KvCardData *record = new (std::nothrow) KvCardData(0);
            if (record == nullptr)
                return kKvIoStatusError;
            // The record joins the list only after it has loaded, so a failed one can be deleted
            // without unlinking it.
            if ((status = record->loadText(handle, this, version, context)) != kKvIoStatusNormal) {
                delete record;
                return status;
            }
            KvDLListAppend(record, m_textRecords);
            continue;
        }
        // A scrollbar the field wants is its own; any other is the next
        // control's.
        if (tag == kKvObjectTagScrollbar && ((getFlag(kKvFieldFlagVScrollbar) && m_vScrollbar == nullptr) ||
                                             (getFlag(kKvFieldFlagHScrollbar) && m_hScrollbar == nullptr))) {
            auto *bar = new (std::nothrow) KvScrollbar();
            if (bar == nullptr)
                return kKvIoStatusError;
            // The owner is set before loading, so the bar already belongs to this field while its
            // record is read.
            bar->setOwner(this);
            // If the field accepts the bar it keeps it; otherwise the bar is deleted here. A
            // refusal after a good read leaves the status normal, so an error is returned in its
            // place.
            if ((status = bar->load(handle, version, context)) != kKvIoStatusNormal || !takeLoadedScrollbar(bar)) {
                delete bar;
                return status != kKvIoStatusNormal ? status : kKvIoStatusError;
            }
            continue;
        }
        // Steps back over the tag byte, so that the caller reads it again as the start of the next
        // object.
        return KvIoHandleSeekCur(handle, -1);
    }
}

// The tag with mask and length goes out before the values, so both are worked out first and must
// agree with the writes below. A direction, three tab alignments and a keyboard type give mask 0x7
// and length 1 + 5 + 1 = 7.
KvIoStatus KvField::saveExtended(KvObjectOutputStream &stream, uint32_t, uint32_t version) {
    uint32_t mask = 0, length = 0;
    if (m_textDirection != -1) {
        mask |= kExtensionDirection;
        length += 1;
    }
    if (m_tabAlignCount != 0) {
        mask |= kExtensionTabAligns;
        // Two bytes hold the count and one byte holds each alignment.
        length += 2 + m_tabAlignCount;
    }
    if (getKeyboardType() != 0) {
        mask |= kExtensionKeyboardType;
        length += 1;
    }
    if (getReturnKeyType() != 0) {
        mask |= kExtensionReturnKeyType;
        length += 1;
    }
    KvIoStatus status = stream.writeTag(mask, length);
    if (status == kKvIoStatusNormal && (mask & kExtensionDirection) != 0)
        status = stream.writeUInt8(uint8_t(m_textDirection));
    if (status == kKvIoStatusNormal && (mask & kExtensionTabAligns) != 0) {
        status = stream.writeUInt16(m_tabAlignCount);
        for (uint16_t i = 0; i < m_tabAlignCount && status == kKvIoStatusNormal; i++)
            status = stream.writeUInt8(uint8_t(m_tabAligns[i]));
    }
    if (status == kKvIoStatusNormal && (mask & kExtensionKeyboardType) != 0)
        status = stream.writeUInt8(uint8_t(getKeyboardType()));
    if (status == kKvIoStatusNormal && (mask & kExtensionReturnKeyType) != 0)
        status = stream.writeUInt8(uint8_t(getReturnKeyType()));
    // The base class's block follows the field's own, and loadExtended reads them in that order.
    if (status == kKvIoStatusNormal)
        status = saveExtendedBase(stream, version);
    return status;
}

// Reads the field's block and then gives the base class the bytes left over. With nothing
// remaining the field keeps its current values.
KvIoStatus KvField::loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) {
    if (remaining == 0)
        return kKvIoStatusNormal;
    uint32_t tag, length, headerSize;
    KvIoStatus status = stream.readTag(tag, length, headerSize);
    if (status != kKvIoStatusNormal)
        return status;
    // Added in 64 bits, because a length near the 32-bit limit would wrap and pass the check
    // against the remaining bytes.
    uint64_t used = uint64_t(headerSize) + length;
    if (used > remaining)
        return kKvIoStatusError;
    // The block's length counts from here, just after the tag, and skipToEnd relies on this
    // position.
    stream.mark();
    uint32_t read = 0;
    // Tells whether that many more bytes lie inside the block. A value whose bit is set but which
    // does not fit is passed over, and its setting stays as it was.
    auto fits = [&](uint32_t count) { return uint64_t(read) + count <= length; };
    if ((tag & kExtensionDirection) != 0 && fits(1)) {
        uint8_t direction = 0;
        if ((status = stream.readUInt8(direction)) != kKvIoStatusNormal)
            return status;
        read += 1;
        m_textDirection = direction;
    }
    if ((tag & kExtensionTabAligns) != 0 && fits(2)) {
        uint16_t count = 0;
        if ((status = stream.readUInt16(count)) != kKvIoStatusNormal)
            return status;
        read += 2;
        // Unlike the single values, a list of alignments that runs past the block is an error.
        if (!fits(count))
            return kKvIoStatusError;
        int32_t *aligns = count > 0 ? new (std::nothrow) int32_t[count] : nullptr;
        if (count > 0 && aligns == nullptr)
            return kKvIoStatusError;
        for (uint16_t i = 0; i < count && status == kKvIoStatusNormal; i++) {
            uint8_t value = 0;
            status = stream.readUInt8(value);
            // The byte starts at 0, so even a failed read stores a defined number before the loop
            // ends.
            aligns[i] = value;
        }
        bool stored = status == kKvIoStatusNormal && setTabAligns(aligns, count);
        delete[] aligns;
        if (status != kKvIoStatusNormal)
            return status;
        if (!stored)
            return kKvIoStatusError;
        read += count;
    }
    uint8_t value = 0;
    if ((tag & kExtensionKeyboardType) != 0 && fits(1)) {
        if ((status = stream.readUInt8(value)) != kKvIoStatusNormal)
            return status;
        read += 1;
        setKeyboardType(value);
    }
    if ((tag & kExtensionReturnKeyType) != 0 && fits(1)) {
        if ((status = stream.readUInt8(value)) != kKvIoStatusNormal)
            return status;
        read += 1;
        setReturnKeyType(value);
    }
    // Bytes of the block that were not read above, such as those of an unknown bit, are passed
    // over so that the base class starts at its own block.
    if ((status = stream.skipToEnd(length)) != kKvIoStatusNormal)
        return status;
    // The subtraction cannot go below zero, as a block larger than the remaining bytes was refused
    // earlier.
    return loadExtendedBase(stream, version, uint32_t(remaining - used));
}
