/*
 * Holds a paragraph list on its way between owners and reads and writes it as one object record.
 * The holder owns the list until takeParagraphs hands it on with a new parent. Saving writes a tag
 * byte and then the paragraphs; loading collects paragraphs in a local list and installs it only
 * at the first byte that starts no paragraph.
 */
#include "engine/text/styled_text.h"

#include <new>

#include "engine/core/engine_lists.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"

KvStyledText::~KvStyledText() { KvParagraphListDelete(m_paragraphs); }

// The old list is deleted first, so the list passed in must not be the one already held.
void KvStyledText::setParagraphs(KvParagraph *paragraphs) {
    KvParagraphListDelete(m_paragraphs);
    m_paragraphs = paragraphs;
}

KvParagraph *KvStyledText::takeParagraphs(KvObject *owner) {
    KvParagraph *list = m_paragraphs;
    m_paragraphs = nullptr;
    KvParagraphEach(list, [owner](KvParagraph *paragraph) { paragraph->setParent(owner); });
    return list;
}

bool KvStyledText::visitSelf(KvObjectVisitor *visitor) { return visitor->onStyledText(this); }

bool KvStyledText::visitChildren(uint32_t options, uint32_t, KvObjectVisitor *visitor) {
    return KvDLListEach(m_paragraphs,
                                [&](KvParagraph *paragraph) { return paragraph->visit(options, 0, visitor); });
}

KvIoStatus KvStyledText::save(KvIoHandle *handle, uint32_t, bool, uint32_t version, KvStackFileContext &context) {
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagStyledText, handle);
    // Returning false ends the walk at the first failed write, and a failed tag write keeps the
    // paragraphs from being written.
    KvDLListEach(m_paragraphs, [&](KvParagraph *paragraph) {
        if (status == kKvIoStatusNormal)
            status = paragraph->save(handle, nullptr, version, context);
        return status == kKvIoStatusNormal;
    });
    return status;
}

// Expects the object's own tag byte to have been read already, since the first byte seen here must
// be a paragraph tag or the end of the list.
KvIoStatus KvStyledText::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    KvParagraph *list = nullptr;
    for (;;) {
        uint8_t tag = 0;
        KvIoStatus status = KvIoReadUInt8(tag, handle);
        bool paragraphFollows = tag == kKvParagraphTag || tag == kKvParagraphTagWithAttributes;
        if (status == kKvIoStatusNormal && !paragraphFollows && (status = KvIoHandleSeekCur(handle, -1)) ==
                                                                    kKvIoStatusNormal) {
            setParagraphs(list);
            return status;
        }
        KvParagraph *paragraph = status == kKvIoStatusNormal ? new (std::nothrow) KvParagraph() : nullptr;
        if (paragraph != nullptr) {
            paragraph->setParent(getParent());
            status = paragraph->load(handle, version, tag == kKvParagraphTagWithAttributes, context);
        }
        if (paragraph == nullptr || status != kKvIoStatusNormal) {
            delete paragraph;
            KvParagraphListDelete(list);
            // A failed allocation arrives here with a normal status, so it is turned into an
            // error.
            return status != kKvIoStatusNormal ? status : kKvIoStatusError;
        }
        KvDLListAppend(paragraph, list);
    }
}
