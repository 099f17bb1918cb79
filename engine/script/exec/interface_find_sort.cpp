/*
 * Runs the find and sort commands, doing the sorting of plain text itself and passing fields and
 * cards on to KvField and KvStack after checking the object's type. A container's text is split
 * into pieces, ordered by KvStringsSortStringList, joined again and swapped into the caller's
 * reference. A sort that cannot be done throws kKvInterfaceErrorSort, while a find with nothing to
 * search only reports through the result.
 */
#include "engine/script/exec/interface_find_sort.h"

#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/string_sort.h"
#include "engine/script/exec/string_split.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"

namespace {

constexpr int32_t kChunkItems = 64;

// Puts the delimiter between pieces and, when asked, once more at the end: "a" and "b" with a
// trailing newline give "a\nb\n". The output is set only at the last step, after every append has
// succeeded.
bool Join(KvStringRef *pieces, uint32_t count, KvStringRef delimiter, bool trailingDelimiter,
          KvStringRef &r_text) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return false;
    for (uint32_t i = 0; i < count; i += 1)
        if ((i != 0 && !KvStringAppend(text, delimiter)) || !KvStringAppend(text, pieces[i]))
            return false;
    if (trailingDelimiter && !KvStringAppend(text, delimiter))
        return false;
    return KvStringCopyAndRelease(text.Take(), r_text);
}

} // namespace

void KvInterfaceExecFind(KvExecutionContext &context, uint32_t mode, KvStringRef text, KvObject *field,
                         uint32_t) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (KvStringIsEmpty(text)) {
        // The found range is cleared through the handle, so this has to happen before the handle
        // itself is emptied.
        if (KvField *found = KvFieldCast(KvObjectHandleGet(g_foundField)))
            found->clearFound();
        KvObjectHandleClear(g_foundField);
    }
    if (KvStringIsEmpty(text) || stack == nullptr || stack->getType() != kKvObjectTypeStack) {
        context.storeResultCString("not found");
        return;
    }
    static_cast<KvStack *>(stack)->find(context, mode, text, field);
}

bool KvInterfaceSortContainerText(KvExecutionContext &context, KvStringRef text, int32_t chunkType,
                                  uint32_t direction, uint32_t type, KvExpressionNode *key, KvStringRef &r_sorted) {
    if (KvStringIsEmpty(text)) {
        r_sorted = KvRetain(kKvEmptyString);
        return true;
    }
    bool items = chunkType == kChunkItems;
    KvStringRef delimiter = items ? context.itemDelimiter : context.lineDelimiter;
    if (KvStringIsEmpty(delimiter))
        return false;
    KvStringRef *pieces = nullptr;
    uint32_t count = 0;
    if (!KvStringSplitByStringIntoCArray(text, delimiter, pieces, count))
        return false;
    // A text that ends with a line delimiter keeps it, after the sort.
    bool finalEmptyLine = !items && count > 1 && KvStringIsEmpty(pieces[count - 1]);
    uint32_t sortedCount = 0;
    KvStringRef *sorted = nullptr;
    // For lines "b\na\n" the pieces are "b", "a" and an empty one. Only the first two are sorted,
    // giving "a\nb\n"; sorting the empty piece too could move the blank line to the top. For items
    // an empty last piece is sorted like the others.
    bool done = KvStringsSortStringList(context, direction, type, pieces, finalEmptyLine ? count - 1 : count, key,
                                        sorted, sortedCount) &&
                Join(sorted, sortedCount, delimiter, finalEmptyLine, r_sorted);
    // The sorted array is freed without releasing its entries one by one, and the pieces are
    // released only now, after Join has read the strings.
    KvMemoryDelete(sorted);
    KvStringSplitRelease(pieces, count);
    return done;
}

void KvInterfaceExecSortContainer(KvExecutionContext &context, KvStringRef &x_text, int32_t chunkType,
                                  uint32_t direction, uint32_t type, KvExpressionNode *key) {
    KvStringRef sorted = nullptr;
    if (!KvInterfaceSortContainerText(context, x_text, chunkType, direction, type, key, sorted)) {
        context.throwError(kKvInterfaceErrorSort);
        return;
    }
    // An empty text can come back as the very same string. The extra reference is then dropped and
    // the caller's stays as it was.
    if (sorted == x_text) {
        KvValueRelease(sorted);
        return;
    }
    // The sorted text arrives with a reference of its own, so it replaces the old one without
    // another retain. On failure x_text keeps its former text.
    KvValueRelease(x_text);
    x_text = sorted;
}

void KvInterfaceExecSortField(KvExecutionContext &context, KvObject *object, uint32_t partId, int32_t chunkType,
                              uint32_t direction, uint32_t type, KvExpressionNode *key) {
    KvField *field = KvFieldCast(object);
    if (field == nullptr || !field->sort(context, partId, chunkType, direction, type, key))
        context.throwError(kKvInterfaceErrorSort);
}

void KvInterfaceExecSortCardsOfStack(KvExecutionContext &context, KvObject *stack, bool ascending, uint32_t type,
                                     KvExpressionNode *key, bool markedOnly) {
    if (stack == nullptr || stack->getType() != kKvObjectTypeStack) {
        context.throwError(kKvInterfaceErrorSort);
        return;
    }
    static_cast<KvStack *>(stack)->sortCards(context, ascending ? kKvSortAscending : kKvSortDescending, type, key,
                                             markedOnly);
}
