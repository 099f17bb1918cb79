// A card of 1,000-odd open push buttons with one-line labels in the
// Windows 95 look over the engine's state, torn down with it; the button
// drawing benchmarks draw them.
#pragma once

#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/stack_lookup.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_system.h"
#include "graphics/kv_g_context.h"

constexpr int16_t kKvBenchButtonWidth = 80, kKvBenchButtonHeight = 24;

inline double KvBenchStillClock() { return 0.0; }

class KvBenchButtonCard {
public:
    explicit KvBenchButtonCard(uint32_t count) {
        ready = KvSInitialize() && KvGInitialize() && KvScriptStateInitialize() && KvPredefinedNamesInitialize() &&
                KvDeletionPoolInitialize();
        if (!ready)
            return;
        KvEngineResetGlobals();
        g_lookAndFeel = kKvLookWindows95;
        g_screen = new KvScreen(KvBenchStillClock);
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        KvStackListsCreate();
        stack = new KvStack();
        stack->setOwner(g_dispatcher);
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
        for (uint32_t i = 0; i < count; i++) {
            auto *button = new KvButton();
            std::string name = "Button " + std::to_string(i + 1);
            button->setNameFromCString(name.c_str());
            button->setId(stack->newObjectId());
            stack->appendControl(button);
            card->appendControl(button);
            button->applyRect(KvRectangle{int16_t((i % 12) * (kKvBenchButtonWidth + 4)), int16_t((i / 12 % 40) * (kKvBenchButtonHeight + 2)),
                                          uint16_t(kKvBenchButtonWidth), uint16_t(kKvBenchButtonHeight)});
            button->setOwner(card);
            button->open();
            buttons.push_back(button);
        }
    }
    ~KvBenchButtonCard() {
        if (!ready)
            return;
        for (KvButton *button : buttons)
            button->close();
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

    bool ready = false;
    KvStack *stack = nullptr;
    KvCard *card = nullptr;
    std::vector<KvButton *> buttons;
};

