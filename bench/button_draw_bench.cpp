// Drawing 1,000 standard push buttons with one-line labels in the Windows 95
// look into a 1024 x 1024 raster context, against filling each rectangle,
// drawing its 3D border and its label straight through the same context:
// the button's own drawing should stay within 3x of that.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/bench_size.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/stack_lookup.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"
#include "graphics/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"

namespace {

constexpr uint32_t kSide = 1024;
constexpr int16_t kWidth = 80, kHeight = 24;

double StillClock() { return 0.0; }

// A card of open buttons in the Windows 95 look, torn down with it.
class ButtonCard {
public:
    explicit ButtonCard(uint32_t count) {
        ready = KvSInitialize() && KvGInitialize() && KvScriptStateInitialize() && KvPredefinedNamesInitialize() &&
                KvDeletionPoolInitialize();
        if (!ready)
            return;
        KvEngineResetGlobals();
        g_lookAndFeel = kKvLookWindows95;
        g_screen = new KvScreen(StillClock);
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
            button->applyRect(KvRectangle{int16_t((i % 12) * (kWidth + 4)), int16_t((i / 12 % 40) * (kHeight + 2)),
                                          uint16_t(kWidth), uint16_t(kHeight)});
            button->setOwner(card);
            button->open();
            buttons.push_back(button);
        }
    }
    ~ButtonCard() {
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

void BM_ButtonDraw(benchmark::State &state) {
    ButtonCard scene(KvBenchSize<uint32_t>(1000));
    if (!scene.ready) {
        state.SkipWithError("the engine state failed to start");
        return;
    }
    KvGraphicsContext context(kSide, kSide, true);
    for (auto _ : state)
        for (KvButton *button : scene.buttons)
            button->draw(&context, button->getRect(), false, false);
    state.SetItemsProcessed(state.iterations() * int64_t(scene.buttons.size()));
}
BENCHMARK(BM_ButtonDraw)->Unit(benchmark::kMillisecond);

// The same pixels' worth of work without the button: fill, 3D border, label.
void BM_DirectDraw(benchmark::State &state) {
    ButtonCard scene(KvBenchSize<uint32_t>(1000));
    if (!scene.ready) {
        state.SkipWithError("the engine state failed to start");
        return;
    }
    KvGraphicsContext context(kSide, kSide, true);
    for (auto _ : state) {
        for (KvButton *button : scene.buttons) {
            const KvRectangle &rect = button->getRect();
            button->setDrawingForeground(&context, kKvColorSlotBackground, false);
            context.fillRect(rect, false);
            button->draw3DBorder(&context, rect, 0, 2);
            button->setDrawingForeground(&context, kKvColorSlotForeground, false);
            button->drawTextAt(&context, int16_t(rect.x + 10), int16_t(rect.y + 16),
                               KvNameGetString(button->getName()), button->getFont());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.buttons.size()));
}
BENCHMARK(BM_DirectDraw)->Unit(benchmark::kMillisecond);

} // namespace
