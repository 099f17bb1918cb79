// The engine started as far as controls on a card need, torn down with the
// scene: an owned stack with its first card, over the screen, dispatcher
// and fonts. Benchmarks put their controls on `card` and close them in
// their own destructors, before this one runs.
#pragma once

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/stack_lookup.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_system.h"
#include "graphics/kv_g_context.h"

class KvBenchCardScene {
public:
    KvBenchCardScene() {
        ready = KvSInitialize() && KvGInitialize() && KvScriptStateInitialize() && KvPredefinedNamesInitialize() &&
                KvDeletionPoolInitialize();
        if (!ready)
            return;
        KvEngineResetGlobals();
        g_screen = new KvScreen([] { return 0.0; });
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        KvStackListsCreate();
        stack = new KvStack();
        stack->setOwner(g_dispatcher);
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
    }
    virtual ~KvBenchCardScene() {
        if (!ready)
            return;
        delete stack;
        KvStackListsDestroy();
        delete g_dispatcher;
        g_dispatcher = nullptr;
        delete g_screen;
        g_screen = nullptr;
        KvObjectStateFinalize();
        KvDeletionPoolFinalize();
        KvPredefinedNamesFinalize();
        KvScriptStateFinalize();
        KvEngineResetGlobals();
        KvGFinalize();
        KvSFinalize();
    }
    KvBenchCardScene(const KvBenchCardScene &) = delete;
    KvBenchCardScene &operator=(const KvBenchCardScene &) = delete;

    bool ready = false;
    KvStack *stack = nullptr;
    KvCard *card = nullptr;
};
