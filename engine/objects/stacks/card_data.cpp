/*
 * Holds one card's value for a control as a single owned payload, and walks the circular lists
 * that link such records. A setter that changes the kind goes through clear() first, because
 * paragraphs and legacy text share one pointer and the kind alone tells how to free it. Legacy
 * text is loaded and saved as raw bytes and becomes paragraphs only when getParagraphs() is
 * called. The top bit of the stored id travels with the record into the file, where loadText()
 * reads it to choose between the two text forms.
 */
#include "engine/objects/stacks/card_data.h"

#include <cstring>
#include <new>

#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Relies on deleting a paragraph to unlink it from its ring, so that the last one left reports
// itself lone and ends the loop. The next head is fetched before the delete, while the node is
// still valid.
void DeleteParagraphs(KvParagraph *&x_head) {
    while (x_head != nullptr) {
        KvParagraph *paragraph = x_head;
        x_head = paragraph->IsLone() ? nullptr : paragraph->next();
        delete paragraph;
    }
}

// Returns an unlinked paragraph that the caller owns, or null when the allocation or the text
// fails. With a count of 0 the bytes are never looked at, so null may be passed for them.
KvParagraph *NewParagraph(KvObject *owner, const char *bytes, uint32_t count) {
    KvParagraph *paragraph = new (std::nothrow) KvParagraph();
    if (paragraph == nullptr)
        return nullptr;
    paragraph->setParent(owner);
    if (count > 0) {
        KvStringRef text = nullptr;
        if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(bytes), count, text) ||
            !paragraph->setText(text)) {
            KvValueRelease(KvValueRef(text));
            delete paragraph;
            return nullptr;
        }
        KvValueRelease(KvValueRef(text));
    }
    return paragraph;
}

} // namespace

KvCardData::KvCardData(const KvCardData &source, KvObject *owner)
    : KvDLListNode(), m_cardId(source.m_cardId), m_hilite(source.m_hilite), m_scroll(source.m_scroll) {
    // Must be null before the loop below, which appends to this list head.
    m_paragraphs = nullptr;
    switch (source.m_kind) {
    case kParagraphs: {
        m_kind = kParagraphs;
        KvParagraph *from = source.m_paragraphs;
        if (from == nullptr)
            break;
        do {
            KvParagraph *copy = new (std::nothrow) KvParagraph(*from);
            if (copy == nullptr)
                break;
            if (owner != nullptr)
                copy->setParent(owner);
            KvDLListAppend(copy, m_paragraphs);
            // The list is circular, so the copy is complete on returning to the source's head, not
            // on reaching null.
            from = from->next();
        } while (from != source.m_paragraphs);
        break;
    }
    case kLegacyText: {
        void *copy = nullptr;
        // The extra byte carries the terminating zero, which the length does not count.
        if (!KvMemoryAllocateCopy(source.m_legacy, source.m_legacyLength + 1, &copy)) {
            // The id was copied with its legacy bit; with no text to go with it the bit is dropped
            // and the record stays kEmpty.
            m_cardId &= ~kKvCardDataLegacyBit;
            break;
        }
        setLegacyText(static_cast<char *>(copy), source.m_legacyLength);
        break;
    }
    // Hilite and scroll values were already copied by the initializer list, so only the kind is
    // left to set.
    default:
        m_kind = source.m_kind;
        break;
    }
}

KvCardData::~KvCardData() { clear(); }

// A hilite that is off and a scroll of 0 count as no payload, the same as an empty record.
bool KvCardData::hasPayload() const {
    switch (m_kind) {
    case kParagraphs: return m_paragraphs != nullptr;
    case kLegacyText: return m_legacy != nullptr;
    case kHilite: return m_hilite;
    case kScroll: return m_scroll != 0;
    default: return false;
    }
}

// Leaves m_cardId alone, legacy bit included; callers that change the text form adjust the bit
// themselves.
void KvCardData::clear() {
    if (m_kind == kParagraphs)
        DeleteParagraphs(m_paragraphs);
    else if (m_kind == kLegacyText)
        KvMemoryDeallocate(m_legacy);
    m_paragraphs = nullptr;
    m_legacyLength = 0;
    m_kind = kEmpty;
    m_hilite = false;
    m_scroll = 0;
}

void KvCardData::setHilite(bool on) {
    if (m_kind != kHilite)
        clear();
    m_kind = kHilite;
    m_hilite = on;
}

void KvCardData::setScroll(int32_t value) {
    if (m_kind != kScroll)
        clear();
    m_kind = kScroll;
    m_scroll = value;
}

void KvCardData::setParagraphs(KvParagraph *paragraphs) {
    // Handing back the list already held must not reach clear(), which would free the very
    // paragraphs being set.
    if (m_kind == kParagraphs && m_paragraphs == paragraphs) {
        m_cardId &= ~kKvCardDataLegacyBit;
        return;
    }
    clear();
    m_kind = kParagraphs;
    m_paragraphs = paragraphs;
    m_cardId &= ~kKvCardDataLegacyBit;
}

KvParagraph *KvCardData::takeParagraphs() {
    KvParagraph *paragraphs = peekParagraphs();
    if (m_kind == kParagraphs)
        m_paragraphs = nullptr;
    return paragraphs;
}

// The buffer must not be the one already held, since clear() frees that before the new pointer is
// stored.
void KvCardData::setLegacyText(char *text, uint32_t count) {
    clear();
    m_kind = kLegacyText;
    m_legacy = text;
    m_legacyLength = count;
    m_cardId |= kKvCardDataLegacyBit;
}

KvParagraph *KvCardData::getParagraphs(KvObject *owner) {
    if (m_kind == kLegacyText || (m_cardId & kKvCardDataLegacyBit) != 0) {
        KvParagraph *list = nullptr;
        const char *text = getLegacyText();
        uint32_t length = getLegacyLength();
        uint32_t at = 0;
        // Splits at line feeds and skips empty pieces: "a\n\nb" has length 4, gives "a" from 0 to
        // 1, nothing at 2, then "b" from 3 to 4, so two paragraphs.
        while (at < length) {
            uint32_t end = at;
            while (end < length && text[end] != '\n')
                end++;
            if (end > at) {
                KvParagraph *paragraph = NewParagraph(owner, text + at, end - at);
                if (paragraph == nullptr) {
                    // Only the partial list is dropped; the legacy text is still in the record, so
                    // a later call can convert it again.
                    DeleteParagraphs(list);
                    return nullptr;
                }
                KvDLListAppend(paragraph, list);
            }
            at = end + 1;
        }
        // Frees the legacy buffer, so it has to follow the last use of text. The list may be null
        // here when the text held nothing but line feeds; the code below then supplies an empty
        // paragraph.
        setParagraphs(list);
    }
    // A hilite or scroll record loses its value here and becomes a text record.
    if (m_kind != kParagraphs)
        clear();
    m_kind = kParagraphs;
    if (m_paragraphs == nullptr)
        m_paragraphs = NewParagraph(owner, nullptr, 0);
    return m_paragraphs;
}

KvIoStatus KvCardData::save(KvIoHandle *handle, uint8_t tag, uint32_t cardFilter) const {
    if (cardFilter != 0 && cardFilter != m_cardId)
        return kKvIoStatusNormal;
    KvIoStatus status = KvIoWriteUInt8(tag, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(cardFilter != 0 ? 0 : m_cardId, handle);
    if (status == kKvIoStatusNormal && tag == kKvCardDataTagHilite)
        status = KvIoWriteUInt8(getHilite() ? 1 : 0, handle);
    return status;
}

KvIoStatus KvCardData::loadHilite(KvIoHandle *handle) {
    uint8_t hilite = 0;
    KvIoStatus status = KvIoReadUInt32(m_cardId, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoReadUInt8(hilite, handle);
    // Runs even after a failed read, which leaves the record a hilite that is off unless the byte
    // was obtained.
    setHilite(hilite != 0);
    return status;
}

KvIoStatus KvCardData::loadText(KvIoHandle *handle, KvObject *owner, uint32_t version, KvStackFileContext &context) {
    KvIoStatus status = KvIoReadUInt32(m_cardId, handle);
    if (status != kKvIoStatusNormal)
        return status;
    if ((m_cardId & kKvCardDataLegacyBit) != 0) {
        char *text = nullptr;
        uint32_t count = 0;
        if ((status = KvIoReadCStringRaw(text, count, handle, 2, true, true, context.read)) != kKvIoStatusNormal)
            return status;
        // Gives the record a real one-byte buffer in place of null, so that hasPayload() still
        // reports legacy text.
        if (text == nullptr && !KvMemoryAllocateCopy("", 1, reinterpret_cast<void **>(&text)))
            return kKvIoStatusError;
        uint32_t id = m_cardId;
        setLegacyText(text, count);
        m_cardId = id;
        return kKvIoStatusNormal;
    }
    clear();
    m_kind = kParagraphs;
    // The file stores no paragraph count: the run ends at the end of the file or at the first tag
    // that is not a paragraph's.
    for (;;) {
        uint8_t tag = 0;
        status = KvIoReadUInt8(tag, handle);
        if (status == kKvIoStatusEndOfFile)
            return kKvIoStatusNormal;
        if (status != kKvIoStatusNormal)
            return status;
        // The byte read belongs to whatever follows, so the position goes back by one for the
        // caller to read it again.
        if (tag != kKvParagraphTag && tag != kKvParagraphTagWithAttributes)
            return KvIoHandleSeekCur(handle, -1);
        KvParagraph *paragraph = new (std::nothrow) KvParagraph();
        if (paragraph == nullptr)
            return kKvIoStatusError;
        paragraph->setParent(owner);
        // Appended first: a failed read leaves what it read in the record.
        KvDLListAppend(paragraph, m_paragraphs);
        if ((status = paragraph->load(handle, version, tag == kKvParagraphTagWithAttributes, context)) !=
            kKvIoStatusNormal)
            return status;
    }
}

KvIoStatus KvCardData::saveText(KvIoHandle *handle, KvObject *owner, uint32_t cardFilter, uint32_t version,
                                KvStackFileContext &context) {
    if (cardFilter != 0 && cardFilter != m_cardId)
        return kKvIoStatusNormal;
    KvIoStatus status = KvIoWriteUInt8(kKvCardDataTagText, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(cardFilter != 0 ? 0 : m_cardId, handle);
    if (status != kKvIoStatusNormal)
        return status;
    if (m_kind == kLegacyText) {
        // By now the tag and id have been written, so a failure here leaves a partial record in
        // the output.
        if (m_legacyLength > 65534)
            return kKvIoStatusError;
        return KvIoWriteCStringRaw(m_legacy, m_legacyLength, handle, 2, true);
    }
    KvParagraph *head = peekParagraphs();
    KvParagraph *paragraph = head;
    if (paragraph == nullptr)
        return kKvIoStatusNormal;
    do {
        paragraph->setParent(owner);
        if ((status = paragraph->save(handle, owner, version, context)) != kKvIoStatusNormal)
            return status;
        paragraph = paragraph->next();
    } while (paragraph != head);
    return kKvIoStatusNormal;
}

// The legacy bit is masked off the stored word only: a record stored as 0x80000005 is found with
// 5, while an argument with that bit set matches nothing.
KvCardData *KvCardDataFind(KvCardData *head, uint32_t cardId) {
    KvCardData *record = head;
    if (record == nullptr)
        return nullptr;
    do {
        if (record->getId() == cardId)
            return record;
        record = record->next();
    } while (record != head);
    return nullptr;
}

// The copies get no owner here, and r_copy is written only on success.
bool KvCardDataCopyList(KvCardData *head, KvCardData *&r_copy) {
    KvCardData *copy = nullptr;
    KvCardData *record = head;
    if (record != nullptr) {
        do {
            KvCardData *one = new (std::nothrow) KvCardData(*record, nullptr);
            if (one == nullptr) {
                KvCardDataDeleteList(copy);
                return false;
            }
            KvDLListAppend(one, copy);
            record = record->next();
        } while (record != head);
    }
    r_copy = copy;
    return true;
}

void KvCardDataDeleteList(KvCardData *&x_head) {
    while (x_head != nullptr) {
        KvCardData *record = x_head;
        KvCardDataRemove(record, x_head);
        delete record;
    }
}

// Only unlinks; the caller still owns the record. The local head is needed because the list helper
// takes a reference to a base-class pointer, and it is written back since removing the first
// record moves the head.
void KvCardDataRemove(KvCardData *record, KvCardData *&x_head) {
    KvDLListNode *head = x_head;
    KvDLListRemoveNode(record, head);
    x_head = static_cast<KvCardData *>(head);
}
