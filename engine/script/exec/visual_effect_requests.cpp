/*
 * Builds visual effect requests from a statement's evaluated parts and keeps them in a global
 * singly linked list until they are taken off. The effect text goes through the script lexer and a
 * keyword table once more, and the words found there are merged with the direction and speed the
 * statement passed in. A request holds its own references to its name, sound and arguments.
 * Appending it hands the record to the list, and clearing the list releases the contents first and
 * the record after.
 */
#include "engine/script/exec/visual_effect_requests.h"

#include <new>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

KvVisualEffectRequest *g_visualEffectQueue = nullptr;
KvRectangle g_visualEffectRect = {0, 0, 0, 0};

namespace {

constexpr uint32_t kEffectWordTable = 32;

// Codes from the keyword table, grouped so that a class of words is mostly one range. Curl and
// flip lie outside the effect range and are tested one by one.
enum : uint32_t {
    kDirectionFirst = 3,
    kDirectionLast = 13,
    kEffectFirst = 14,
    kEffectLast = 28,
    kEffectCurl = 47,
    kEffectFlip = 48,
    kWordVery = 29,
    kImageFirst = 37,
    kImageLast = 41,
};

bool IsEffect(uint32_t code) {
    return (code >= kEffectFirst && code <= kEffectLast) || code == kEffectCurl || code == kEffectFlip;
}

// Covers only slow, normal and fast; the two "very" speeds are never matched as words but made
// from "very" and a following speed.
bool IsSpeed(uint32_t code) {
    return code >= kKvVisualEffectSpeedSlow && code <= kKvVisualEffectSpeedFast;
}

struct EffectWords {
    uint32_t effect = 0;
    uint32_t direction = 0;
    uint32_t speed = 0;
    uint32_t image = 0;
};

// The effect words of a text; words of no class are passed over.
EffectWords ReadEffectWords(KvStringRef text) {
    EffectWords words;
    KvScriptLexer lexer(text);
    // Errors stay suppressed while free text is lexed. The count must go down again, so the loop
    // may not return early.
    g_errorSuppressCount += 1;
    bool very = false;
    uint32_t type;
    while (lexer.nextToken(type) == kKvLexerToken) {
        const KvKeywordRow *row = nullptr;
        // Skipping an unknown word leaves a pending "very" in force; only a word found in the
        // table clears it.
        if (lexer.lookupKeyword(kEffectWordTable, row) != kKvLexerToken)
            continue;
        uint32_t code = row->code;
        if (code == kWordVery) {
            very = true;
            continue;
        }
        // "very fast" turns 33 into 34 and "very slow" turns 31 into 30. The first effect and the
        // first direction win, while a later speed or image replaces an earlier one.
        if (IsSpeed(code))
            words.speed = !very                              ? code
                          : code == kKvVisualEffectSpeedFast ? kKvVisualEffectSpeedVeryFast
                                                             : kKvVisualEffectSpeedVerySlow;
        else if (IsEffect(code) && words.effect == 0)
            words.effect = code;
        else if (code >= kDirectionFirst && code <= kDirectionLast && words.direction == 0)
            words.direction = code;
        else if (code >= kImageFirst && code <= kImageLast)
            words.image = code;
        very = false;
    }
    g_errorSuppressCount -= 1;
    return words;
}

} // namespace

void KvVisualEffectRequest::releaseContents() {
    KvValueRelease(effectName);
    KvValueRelease(sound);
    for (uint32_t i = 0; i < argumentCount; i += 1) {
        KvValueRelease(arguments[i].name);
        KvValueRelease(arguments[i].value);
    }
    KvMemoryDelete(arguments);
    effectName = nullptr;
    sound = nullptr;
    arguments = nullptr;
    argumentCount = 0;
}

bool KvInterfaceEvalVisualEffectArgument(KvExecutionContext &context, KvStringRef name, KvStringRef value,
                                         bool withId, KvVisualEffectArgument &r_argument) {
    // With an id, value "1003" becomes "id 1003". The text is made before r_argument is touched,
    // so a failure leaves the pair unchanged.
    KvAutoString text;
    if (withId ? !KvStringFormat(text.OutRef(), "id %@", value) : !KvStringCopy(value, text.OutRef())) {
        context.status = kKvEngineStatusError;
        return false;
    }
    r_argument.name = KvRetain(name);
    r_argument.value = text.Take();
    return true;
}

void KvInterfaceCopyEffectArgument(const KvVisualEffectArgument &source, KvVisualEffectArgument &r_copy) {
    r_copy.name = KvRetain(source.name);
    r_copy.value = KvRetain(source.value);
}

bool KvInterfaceMakeVisualEffectRequest(KvExecutionContext &context, KvStringRef effectText, KvStringRef sound,
                                        const KvVisualEffectArgument *arguments, uint32_t argumentCount,
                                        uint32_t direction, uint32_t speed, KvVisualEffectRequest *&r_request) {
    KvVisualEffectRequest *request = new (std::nothrow) KvVisualEffectRequest{};
    // Both allocations come before anything is retained, so the failure path has only the record
    // to delete.
    if (request == nullptr ||
        (argumentCount != 0 && !KvMemoryNewArray(argumentCount, request->arguments))) {
        delete request;
        context.status = kKvEngineStatusError;
        return false;
    }
    EffectWords words = ReadEffectWords(effectText);
    request->effectName = KvRetain(effectText);
    request->sound = sound != nullptr && !KvStringIsEmpty(sound) ? KvRetain(sound) : nullptr;
    for (uint32_t i = 0; i < argumentCount; i += 1)
        KvInterfaceCopyEffectArgument(arguments[i], request->arguments[i]);
    request->argumentCount = argumentCount;
    request->effect = words.effect;
    request->image = words.image;
    // The text's own direction wins over the statement's, and it may stay 0 when neither names
    // one. Speed falls back once more, to normal.
    request->direction = words.direction != 0 ? words.direction : direction;
    request->speed = words.speed != 0 ? words.speed : speed != 0 ? speed : kKvVisualEffectSpeedNormal;
    r_request = request;
    return true;
}

void KvInterfaceExecVisualEffect(KvExecutionContext &, KvVisualEffectRequest *request) {
    request->next = nullptr;
    // Walking the address of each link lets an empty queue and a filled one be appended to in the
    // same way.
    KvVisualEffectRequest **tail = &g_visualEffectQueue;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = request;
}

void KvVisualEffectQueueClear(void) {
    while (g_visualEffectQueue != nullptr) {
        KvVisualEffectRequest *request = g_visualEffectQueue;
        // The head moves on before the record is deleted, since the link lives in that record.
        g_visualEffectQueue = request->next;
        request->releaseContents();
        delete request;
    }
}
