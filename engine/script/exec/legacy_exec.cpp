/*
 * Runs menu commands by name and answers a few old queries about memory and numbers. A menu item
 * is looked up in a fixed table of labels and scripts, and the script found is executed by the
 * context's current object. An unknown item is no error: a message goes into the result and the
 * status stays as it was. The heap and stack queries report a constant, while the memory test
 * really asks the allocator.
 */
#include "engine/script/exec/legacy_exec.h"

#include <cstdlib>

#include "engine/objects/model/object.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"

namespace {

struct MenuItem {
    const char *item;
    const char *script;
};

// Searched from the last row to the first.
const MenuItem kMenuItems[] = {
    {"new stack...", "create stack\n"
                     "set the mainStack of the topStack to \"Home\"\n"
                     "modal \"Stack Properties\""},
    {"open stack...", "answer file \"Choose a stack to open...\"\n"
                      "if it is not empty then\n"
                      "  set the cursor to watch\n"
                      "  topLevel it\n"
                      "end if"},
    {"close stack", "close this stack"},
    {"compact stack", "compact stack"},
    {"print card", "print this card"},
    {"print stack...", "print this stack"},
    {"quit hypercard", "quit"},
    {"quit", "quit"},
    {"undo", "undo"},
    {"cut", "cut"},
    {"copy", "copy"},
    {"paste", "paste"},
    {"new card", "create card"},
    {"delete card", "delete this card"},
    {"cut card", "cut this card"},
    {"copy card", "copy this card"},
    {"background", "edit background"},
    {"back", "go back"},
    {"home", "go home"},
    {"help", "help"},
    {"recent", "go recent"},
    {"first", "go to first card"},
    {"prev", "go to prev card"},
    {"next", "go to next card"},
    {"last", "go to last card"},
    {"find...", "modeless \"Find\""},
    {"message", "modeless \"Message Box\""},
    {"bring closer", "set the layer of the selobj to the layer of the selobj+1"},
    {"send farther", "set the layer of the selobj to the layer of the selobj-1"},
    {"new button", "create button"},
    {"new field", "create field"},
    {"new background", "create background"},
};

// The fixed answer to both the heap and the stack space query; nothing is measured.
constexpr int32_t kLegacyMemoryGauge = 1000000;

// Through a volatile pointer, so the compiler can neither drop the request
// nor answer it without asking the allocator.
void *(*volatile g_probeAllocate)(size_t) = std::malloc;

} // namespace

// The whole label must match, in any case: "New Card" gives "create card", but "find" without its
// dots gives null. Should a label appear twice, the later row wins. The script returned is a
// string literal, so callers must not free it.
const char *KvLegacyFindMenuScript(KvStringRef item) {
    for (size_t i = sizeof kMenuItems / sizeof kMenuItems[0]; i > 0; i--)
        if (KvStringIsEqualToCString(item, kMenuItems[i - 1].item, kKvCompareCaseless))
            return kMenuItems[i - 1].script;
    return nullptr;
}

void KvLegacyExecDoMenu(KvExecutionContext &context, KvStringRef item) {
    const char *script = KvLegacyFindMenuScript(item);
    if (script == nullptr) {
        KvAutoString message;
        if (!KvStringFormat(message.OutRef(), "doMenu \"%@\" not implemented", item)) {
            context.status = kKvEngineStatusError;
            return;
        }
        context.storeResult(message);
        return;
    }
    KvAutoString text;
    if (!KvStringCreateWithCString(script, text.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    // Having no object to run the script, or a zero from domess, is reported as an error, unlike
    // an unknown item.
    if (context.object == nullptr || context.object->domess(text, nullptr, false) == 0)
        context.status = kKvEngineStatusError;
}

// Allocates the full size and frees it at once, so the answer holds only for that moment and
// reserves nothing. A failed request needs no special case, as free accepts null.
void KvLegacyEvalHasMemory(KvExecutionContext &, uint32_t bytes, bool &r_result) {
    void *block = g_probeAllocate(bytes);
    r_result = block != nullptr;
    std::free(block);
}

void KvLegacyEvalHeapSpace(KvExecutionContext &, int32_t &r_result) {
    r_result = kLegacyMemoryGauge;
}

void KvLegacyEvalStackSpace(KvExecutionContext &, int32_t &r_result) {
    r_result = kLegacyMemoryGauge;
}

void KvLegacyEvalIsNumber(KvExecutionContext &context, KvStringRef text, bool &r_result) {
    // Scripts read empty as 0, but empty text is no number.
    if (text == nullptr || KvStringIsEmpty(text)) {
        r_result = false;
        return;
    }
    // Starts false, so the answer is false unless the conversion reports success. The number
    // itself is not used.
    bool converted = false;
    double number = 0;
    context.tryCoerceToReal(text, converted, number);
    r_result = converted;
}
