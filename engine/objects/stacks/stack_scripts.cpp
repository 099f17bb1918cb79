// A stack's own script work: the text of a script-only stack, the compiled
// script of a plain script file with its diagnostics, and the behaviours of
// everything in the stack once it is loaded.
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/engine_templates.h"
#include "engine/core/io_handle.h"
#include "engine/core/system_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_string.h"

namespace {

void WriteToStandardError(const char *text) {
    if (g_stderrHandle != nullptr)
        KvIoHandleWrite(text, 1, uint32_t(strlen(text)), g_stderrHandle);
    else
        fputs(text, stderr);
}

bool CountHandler(void *context, uint32_t, KvScriptHandler *) {
    ++*static_cast<uint32_t *>(context);
    return true;
}

} // namespace

KvCard *KvStack::makeTemplateCard() {
    KvCard *card = g_templates.card != nullptr && g_templates.card->getType() == kKvObjectTypeCard
                       ? new (std::nothrow) KvCard(*static_cast<KvCard *>(g_templates.card))
                       : new (std::nothrow) KvCard();
    if (card == nullptr)
        return nullptr;
    card->setOwner(this);
    card->setId(newObjectId());
    card->setSize(m_rect.width, m_rect.height);
    KvDLListAppend(card, m_cards);
    m_currentCard = card;
    return card;
}

void KvStack::setScriptOnlyContent(KvStringRef text) {
    // As a script sets it, so a stack whose handler runs keeps its script.
    setPropertyValue(kKvPropertyIdScript, text != nullptr ? text : kKvEmptyString);
    setScriptOnly(true);
    if (m_cards == nullptr)
        makeTemplateCard();
}

bool KvStack::compileScript(KvStringRef text) {
    if (KvParsedScriptIsRunning(getHandlers()))
        return false;
    setScriptText(text != nullptr ? text : kKvEmptyString);
    freeHandlers();
    clearHandlerFlags();
    if (g_parseErrors != nullptr)
        g_parseErrors->clear();
    const char *enginePath = g_enginePath != nullptr ? KvStringGetCString(g_enginePath) : "";
    char message[512];
    if (!parseScript(false, true)) {
        uint16_t line = 0, column = 0;
        if (g_parseErrors != nullptr) {
            g_parseErrors->getPosition(line, column);
            g_parseErrors->clear();
        }
        snprintf(message, sizeof(message), "%s: Script parsing error at line %d, column %d\n", enginePath,
                 int(line), int(column));
        WriteToStandardError(message);
        return false;
    }
    uint32_t count = 0;
    if (getHandlers() != nullptr)
        KvParsedScriptForEachHandler(getHandlers(), CountHandler, &count);
    if (count == 0) {
        snprintf(message, sizeof(message), "%s: Script has no handlers\n", enginePath);
        WriteToStandardError(message);
        return false;
    }
    return true;
}

bool KvStack::resolveParentScripts() {
    // A missing behaviour of the stack itself does not stop the rest.
    resolveParentScript();
    auto resolve = [](KvObject *object) { return object->resolveParentScript(); };
    return KvDLListEach(m_cards, resolve) && KvDLListEach(m_controls, resolve) &&
           KvDLListEach(m_substacks, [](KvStack *substack) { return substack->resolveParentScripts(); });
}
