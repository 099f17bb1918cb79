// The engine started as far as fields on an open card need, for the field
// benchmarks: one open stack with its card, and fields made on it.
#pragma once

#include <string>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "graphics/kv_g_context.h"

struct KvBenchFieldCard {
    KvBenchFieldCard() {
        ok = KvScriptStateInitialize() && KvPredefinedNamesInitialize() && KvDeletionPoolInitialize() &&
             KvGInitialize();
        if (!ok)
            return;
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        KvStackListsCreate();
        g_screen = new KvScreen([] { return 0.0; });
        g_undoList = new KvUndoList();
        stack = new KvStack();
        stack->open();
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
    }

    // A field on the card holding the text, opened when asked.
    KvField *makeField(const std::string &text, bool open) {
        auto *field = new KvField();
        field->setId(stack->newObjectId());
        stack->appendControl(field);
        card->appendControl(field);
        field->applyRect({10, 10, 300, 200});
        field->setOwner(card);
        if (open)
            field->open();
        KvAutoString string;
        KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text.data()), uint32_t(text.size()),
                                      string.OutRef());
        field->setText(0, string, false);
        return field;
    }

    bool ok = false;
    KvStack *stack = nullptr;
    KvCard *card = nullptr;
};

// Made on the first call, kept for the process.
inline KvBenchFieldCard &KvBenchFieldCardGet() {
    static KvBenchFieldCard *environment = new KvBenchFieldCard();
    return *environment;
}
