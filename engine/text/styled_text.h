// The holder that carries a paragraph list through the clipboard and
// object pickles: an object whose record is tag 25 and then its paragraphs.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/objects/model/object.h"

class KvParagraph;

class KvStyledText : public KvObject {
public:
    KvStyledText() = default;
    KvStyledText(const KvStyledText &) = delete;
    KvStyledText &operator=(const KvStyledText &) = delete;
    // Deletes the paragraphs it holds.
    ~KvStyledText() override;

    // Takes the list over; a list it held before is deleted.
    void setParagraphs(KvParagraph *paragraphs);
    KvParagraph *getParagraphs() const { return m_paragraphs; }
    // The list, its paragraphs now the owner's; the holder keeps none.
    KvParagraph *takeParagraphs(KvObject *owner);

    bool visitSelf(KvObjectVisitor *visitor) override;
    // Each paragraph in order; the first false stops.
    bool visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) override;
    // The tag byte, then each paragraph's record.
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    // Paragraph records while the next byte starts one; that byte is given
    // back. A failed read leaves the holder empty.
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;

private:
    KvParagraph *m_paragraphs = nullptr;
};
