// Sorting a field's text: whole paragraphs relinked in key order with their
// styles (an empty last paragraph stays last), or the plain text sorted by
// other chunks. Key expressions may run handlers, so the field is held by
// handle and the paragraphs are checked again before anything is relinked;
// without one nothing runs and the texts need no copies.
#include <vector>

#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_find_sort.h"
#include "engine/script/exec/string_sort.h"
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
    // Their texts as they hold them, and copies when keys are evaluated.
    std::vector<KvStringRef> shown;
    std::vector<KvAutoString> texts;
};

// The paragraphs, with copies of their texts when keyed.
bool Take(KvParagraph *head, bool keyed, Snapshot &r_snapshot) {
    KvParagraph *paragraph = head;
    if (paragraph == nullptr)
        return true;
    do {
        r_snapshot.paragraphs.push_back(paragraph);
        r_snapshot.shown.push_back(paragraph->peekText());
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

// The order of the first count texts as the strings' own sort orders
// them. It answers the texts themselves, told apart by identity (each
// paragraph holds its own), so a table of their positions maps them back.
bool PlainOrder(KvExecutionContext &context, std::vector<KvStringRef> &texts, uint32_t count, uint32_t direction,
                uint32_t type, std::vector<uint32_t> &r_order) {
    KvStringRef *sorted = nullptr;
    uint32_t made = 0;
    if (!KvStringsSortStringList(context, direction, type, texts.data(), count, nullptr, sorted, made))
        return false;
    uint32_t bits = 1;
    while ((1u << bits) < 2 * uint64_t(count) && bits < 31)
        bits++;
    const uint32_t mask = (1u << bits) - 1, empty = 0xFFFFFFFFu, taken = 0xFFFFFFFEu;
    auto slotOf = [&](KvStringRef text) {
        return uint32_t((uint64_t(uintptr_t(text) >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - bits)) & mask;
    };
    std::vector<uint32_t> table(size_t(mask) + 1, empty);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t slot = slotOf(texts[i]);
        while (table[slot] != empty)
            slot = (slot + 1) & mask;
        table[slot] = i;
    }
    // Each position is taken once, so the order names every paragraph once.
    bool complete = made == count;
    r_order.resize(made);
    for (uint32_t i = 0; i < made && complete; i++) {
        uint32_t slot = slotOf(sorted[i]);
        while (table[slot] != empty && (table[slot] == taken || texts[table[slot]] != sorted[i]))
            slot = (slot + 1) & mask;
        complete = table[slot] != empty;
        if (complete) {
            r_order[i] = table[slot];
            table[slot] = taken;
        }
    }
    KvMemoryDelete(sorted);
    return complete;
}

// The order of the texts by the keys the expression makes of them.
bool KeyedOrder(KvExecutionContext &context, const std::vector<KvAutoString> &texts, uint32_t count,
                uint32_t direction, uint32_t type, KvExpressionNode *key, std::vector<uint32_t> &r_order) {
    KvSortItem *items = nullptr;
    if (!KvMemoryNewArray(count, items))
        return false;
    uint32_t made = 0;
    bool keyed = true;
    for (uint32_t i = 0; i < count && keyed; i++)
        keyed = KvStringsAddSortItem(context, items, made, type, KvValueRef(texts[i].Get()), key,
                                     reinterpret_cast<void *>(uintptr_t(i)));
    bool sorted = keyed && KvStringsSortItems(items, made, direction, type, KvCompareOption(context.stringOptions));
    for (uint32_t i = 0; sorted && i < made; i++)
        r_order.push_back(uint32_t(uintptr_t(items[i].payload)));
    KvStringsReleaseSortItems(items, made);
    KvMemoryDeallocateArray(items);
    return sorted;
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
    std::vector<uint32_t> order;
    bool sorted = false;
    if (key == nullptr) {
        sorted = PlainOrder(context, before.shown, count, direction, type, order);
    } else {
        // A handler run by a key may have replaced the text or its record.
        sorted = KeyedOrder(context, before.texts, count, direction, type, key, order) && held.isValid() &&
                 textRecordOf(cardId) == record && Unchanged(textOfRecord(record), before);
    }
    if (!sorted)
        return false;
    for (KvParagraph *paragraph : before.paragraphs)
        paragraph->Unlink();
    KvParagraph *list = nullptr;
    for (uint32_t i : order)
        KvDLListAppend(before.paragraphs[i], list);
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
    return true;
}
