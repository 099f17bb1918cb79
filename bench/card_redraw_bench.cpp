// The update step repainting one 40 by 20 control through a window surface,
// on a card of 1 control and on a card of 1,000: the other controls only
// reject themselves against the dirty rectangle, so the large card should
// cost at most 10 times the small one.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/engine_globals.h"
#include "engine/core/main_loop.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/drawing/drawing_context.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_region.h"
#include "graphics/memory_stack_surface.h"

namespace {

// Measures how long one control's repaint takes from the redraw request to pixels in memory.
// UpdateOneControl builds a stack with a single card of FillControls, opens it through
// MemoryWindow and then repaints the first control over and over. The redraw request is carried
// out by running the deferred redraw action, and updateWindow renders the stack into an in-memory
// surface. The platform pointer is global, so it is set before the stack opens and cleared only
// after the stack is gone.
class FillControl : public KvControl {
public:
    uint32_t getType() override { return kKvObjectTypeButton; }
    void draw(KvDrawingContext *context, const KvRectangle &, bool, bool) override {
        setDrawingForeground(context, kKvColorSlotBackground, false);
        context->fillRect(m_rect, false);
    }
};

// Takes the place of a real window system: updateWindow alone does any work, and every window gets
// the id 1, which is enough for the single stack opened here.
class MemoryWindow : public KvStackWindowPlatform {
public:
    KvWindowId realizeWindow(KvStack *) override { return 1; }
    void destroyWindow(KvStack *, KvWindowId) override {}
    void setWindowRect(KvStack *, KvWindowId, const KvRectangle &) override {}
    void applyWindowOwner(KvStack *, KvWindowId) override {}
    void applyWindowAlpha(KvStack *, KvWindowId, uint8_t) override {}
    void updateWindow(KvStack *stack, KvWindowId, KvGRegionRef region) override {
        stack->renderToSurface(&surface, region);
    }
    void updateWindowWithCallback(KvStack *, KvWindowId, KvGRegionRef, KvStackSurfaceCallback, void *) override {}

    // The same size as the stack's rectangle, so the whole card fits on the surface.
    KvMemoryStackSurface surface{800, 500, true};
};

void UpdateOneControl(benchmark::State &state) {
    const uint32_t count = uint32_t(state.range(0));
    if (!KvGInitialize() || !KvScriptStateInitialize() || !KvPredefinedNamesInitialize() ||
        !KvDeletionPoolInitialize()) {
        state.SkipWithError("the engine state failed to start");
        return;
    }
    KvStackListsCreate();
    MemoryWindow window;
    g_stackWindowPlatform = &window;
    {
        auto stack = std::make_unique<KvStack>();
        stack->applyRect(KvRectangle{0, 0, 800, 500});
        KvCard *card = new KvCard();
        stack->appendCard(card);
        stack->storeCurrentCard(card);
        FillControl *target = nullptr;
        for (uint32_t i = 0; i < count; i++) {
            auto *control = new FillControl();
            control->setId(stack->newObjectId());
            // The others tile the card beside the target, never under it.
            KvRectangle rect = i == 0 ? KvRectangle{20, 20, 40, 20}
                                      : KvRectangle{int16_t(100 + (i % 40) * 17), int16_t(20 + (i / 40) * 17), 15, 15};
            // The other controls form rows of 40 at a 17-pixel pitch. Control 999 sits at x = 763,
            // y = 428 and ends at 778, 443, still inside the 800 by 500 card; the target ends at x
            // = 60, well left of the first column at 100.
            control->applyRect(rect);
            control->setColor(kKvColorSlotBackground, KvColor{0xFFFF, 0, 0}, nullptr);
            stack->appendControl(control);
            card->appendControl(control);
            if (i == 0)
                target = control;
        }
        stack->openInMode(stack->getStoredRect(), kKvStackModeModeless, nullptr, 0, 0);
        // Flushes the redraw caused by opening, so the first timed pass does not pay for painting
        // the entire card.
        KvRunDeferredActions(kKvDeferredActionRedraw);
        for (auto _ : state) {
            target->redrawAll();
            KvRunDeferredActions(kKvDeferredActionRedraw);
        }
        // Closing happens while the window object and the platform pointer are still valid.
        stack->close();
    }
    g_stackWindowPlatform = nullptr;
    KvStackListsDestroy();
    KvDeletionPoolFinalize();
    KvPredefinedNamesFinalize();
    KvScriptStateFinalize();
}

BENCHMARK(UpdateOneControl)->Arg(1)->Arg(1000);

} // namespace
