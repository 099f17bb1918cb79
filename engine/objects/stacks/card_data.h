// Per-card values of controls, kept in circular lists of records keyed by
// card id (0 is the shared record): a button's hilite on each card, a
// field's text on each card and the vertical scroll it had there. The
// payload is a tagged variant: nothing, a paragraph list or legacy native
// text (both owned), a hilite, or a scroll value. Each record is written as
// its tag, a 32-bit card id and the payload.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"
#include "engine/core/io_handle.h"

class KvObject;
class KvParagraph;
struct KvStackFileContext;

// Tags of the per-card records.
constexpr uint8_t kKvCardDataTagHilite = 9;
constexpr uint8_t kKvCardDataTagText = 11;
// Set in the stored id while the payload is legacy text not yet converted.
constexpr uint32_t kKvCardDataLegacyBit = 0x80000000u;

class KvCardData : public KvDLListNode {
public:
    enum Kind : uint8_t { kEmpty, kParagraphs, kLegacyText, kHilite, kScroll };

    explicit KvCardData(uint32_t cardId) : m_cardId(cardId) {}
    // Same id; paragraphs copied one by one with the owner given, legacy
    // text duplicated. A copy short of memory holds what could be copied.
    KvCardData(const KvCardData &source, KvObject *owner);
    ~KvCardData() override;

    // The stored word, the legacy bit included.
    uint32_t getCardId() const { return m_cardId; }
    void setCardId(uint32_t id) { m_cardId = id; }
    // The low 31 bits; setting keeps the legacy bit.
    uint32_t getId() const { return m_cardId & ~kKvCardDataLegacyBit; }
    void setId(uint32_t id) { m_cardId = (m_cardId & kKvCardDataLegacyBit) | (id & ~kKvCardDataLegacyBit); }
    Kind getKind() const { return m_kind; }
    bool hasPayload() const;

    bool getHilite() const { return m_kind == kHilite && m_hilite; }
    void setHilite(bool on);
    int32_t getScroll() const { return m_kind == kScroll ? m_scroll : 0; }
    void setScroll(int32_t value);

    // The card's text, converting legacy text first (cut at line feeds, runs
    // of them counting as one); never null: an empty record gets one empty
    // paragraph. Null only when memory runs out.
    KvParagraph *getParagraphs(KvObject *owner);
    // The list without conversion or creation (null for other kinds).
    KvParagraph *peekParagraphs() const { return m_kind == kParagraphs ? m_paragraphs : nullptr; }
    // Takes the list (the old payload freed) and clears the legacy bit.
    void setParagraphs(KvParagraph *paragraphs);
    // Hands the list out without freeing it; the record is then empty.
    KvParagraph *takeParagraphs();
    // Takes the bytes (allocated with new[], zero-terminated) as legacy text.
    void setLegacyText(char *text, uint32_t count);
    const char *getLegacyText() const { return m_kind == kLegacyText ? m_legacy : nullptr; }
    uint32_t getLegacyLength() const { return m_kind == kLegacyText ? m_legacyLength : 0; }
    void clear();

    KvCardData *next() const { return static_cast<KvCardData *>(Next()); }

    // Nothing when a filter is given and differs from the record's stored
    // word; the id is written as 0 under a filter.
    KvIoStatus save(KvIoHandle *handle, uint8_t tag, uint32_t cardFilter) const;
    // The record after its tag.
    KvIoStatus loadHilite(KvIoHandle *handle);
    // A field's text record after its tag: the id, then legacy text or the
    // paragraphs (each with the owner set before it is read).
    KvIoStatus loadText(KvIoHandle *handle, KvObject *owner, uint32_t version, KvStackFileContext &context);
    // The tag, the id (0 under a filter) and the payload, each paragraph
    // with the owner set first.
    KvIoStatus saveText(KvIoHandle *handle, KvObject *owner, uint32_t cardFilter, uint32_t version,
                        KvStackFileContext &context);

private:
    uint32_t m_cardId;
    Kind m_kind = kEmpty;
    bool m_hilite = false;
    int32_t m_scroll = 0;
    uint32_t m_legacyLength = 0;
    union {
        KvParagraph *m_paragraphs;
        char *m_legacy;
    };
};

// --- lists of records (a head pointer, null when empty) ---
// The record whose id (the low 31 bits) is the one given.
KvCardData *KvCardDataFind(KvCardData *head, uint32_t cardId);
// A copy of every record; false (nothing made) when memory runs out.
bool KvCardDataCopyList(KvCardData *head, KvCardData *&r_copy);
void KvCardDataDeleteList(KvCardData *&x_head);
// Unlinks the record from the list.
void KvCardDataRemove(KvCardData *record, KvCardData *&x_head);
