// Sorting a field's text: whole paragraphs relinked in key order with their
// styles (an empty last paragraph stays last), or the plain text sorted by
// other chunks. Key expressions may run handlers, so the field is held by
// handle and the paragraphs are checked again before anything is relinked;
// without one nothing runs and the texts need no copies.
#include <vector>

#include "engine/objects/field.h"
#include "engine/objects/object_handle.h"
#include "engine/script/execution_context.h"
#include "engine/script/interface_find_sort.h"
#include "engine/script/string_sort.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

constexpr int32_t kChunkField = 60;
constexpr int32_t kChunkParagraph = 62;

struct Snapshot {
    std::vector<KvParagraph *> paragraphs;
    std::vector<KvAutoString> texts;
};

// The paragraphs, with copies of their texts when keyed.
bool Take(KvParagraph *head, bool keyed, Snapshot &r_snapshot) {
    KvParagraph *paragraph = head;
    if (paragraph == nullptr)
        return true;
    do {
        r_snapshot.paragraphs.push_back(paragraph);
        if (keyed) {
            KvAutoString text;
            if (!KvStringCopy(paragraph->peekText(), text.OutRef()))
                return false;
            r_snapshot.texts.push_back(std::move(text));
        }
        paragraph = paragraph->next();
    } while (paragraph != head);
    return true;
}

// The same paragraphs holding the same texts.
bool Unchanged(KvParagraph *head, const Snapshot &before) {
    size_t i = 0;
    KvParagraph *paragraph = head;
    if (paragraph == nullptr)
        return before.paragraphs.empty();
    do {
        if (i >= before.paragraphs.size() || paragraph != before.paragraphs[i] ||
            !KvStringIsEqualTo(paragraph->peekText(), before.texts[i], kKvCompareExact))
            return false;
        i++;
        paragraph = paragraph->next();
    } while (paragraph != head);
    return i == before.paragraphs.size();
}

} // namespace

bool KvField::sort(KvExecutionContext &context, uint32_t cardId, int32_t chunkType, uint32_t direction,
                   uint32_t type, KvExpressionNode *key) {
    KvAutoObjectHandle held(this);
    if (chunkType < kChunkField || chunkType > kChunkParagraph) {
        KvAutoString text, sorted;
        if (!exportAsPlainText(cardId, 0, 0x7FFFFFFF, text.OutRef()) ||
            !KvInterfaceSortContainerText(context, text, chunkType, direction, type, key, sorted.OutRef()) ||
            !held.isValid())
            return false;
        return setText(cardId, sorted, false);
    }
    KvCardData *record = textRecordOf(cardId);
    KvParagraph *head = record != nullptr ? textOfRecord(record) : nullptr;
    Snapshot before;
    if (head == nullptr || !Take(head, key != nullptr, before))
        return false;
    // An empty last paragraph is no line of its own.
    uint32_t count = uint32_t(before.paragraphs.size());
    bool emptyLast = count > 1 && before.paragraphs.back()->getLength() == 0;
    if (emptyLast)
        count--;
    KvSortItem *items = nullptr;
    if (!KvMemoryNewArray(count, items))
        return false;
    uint32_t made = 0;
    bool keyed = true;
    for (uint32_t i = 0; i < count && keyed; i++) {
        KvStringRef text = key != nullptr ? before.texts[i].Get() : before.paragraphs[i]->peekText();
        keyed = KvStringsAddSortItem(context, items, made, type, KvValueRef(text), key,
                                     reinterpret_cast<void *>(uintptr_t(i)));
    }
    // A handler run by a key may have replaced the text or its record.
    bool sorted = keyed && (key == nullptr || (held.isValid() && textRecordOf(cardId) == record &&
                                               Unchanged(textOfRecord(record), before))) &&
                  KvStringsSortItems(items, made, direction, type, KvCompareOption(context.stringOptions));
    if (sorted) {
        for (KvParagraph *paragraph : before.paragraphs)
            paragraph->Unlink();
        KvParagraph *list = nullptr;
        for (uint32_t i = 0; i < made; i++)
            KvDLListAppend(before.paragraphs[uintptr_t(items[i].payload)], list);
        if (emptyLast)
            KvDLListAppend(before.paragraphs.back(), list);
        KvParagraphNoteEdit();
        record->takeParagraphs();
        record->setParagraphs(list);
        if (m_openCount > 0 && record == m_textRecords && m_paragraphs != nullptr) {
            m_paragraphs = list;
            resetCursorKeepingSelection();
            relayout(true);
            redrawAll();
        }
    }
    KvStringsReleaseSortItems(items, made);
    KvMemoryDeallocateArray(items);
    return sorted;
}
