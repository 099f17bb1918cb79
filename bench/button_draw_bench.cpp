// Drawing 1,000 standard push buttons with one-line labels in the Windows 95
// look into a 1024 x 1024 raster context, against filling each rectangle,
// drawing its 3D border and its label straight through the same context:
// the button's own drawing should stay within 3x of that.
#include <benchmark/benchmark.h>

#include "bench/support/bench_size.h"
#include "bench/support/button_card.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/model/object_colours.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "engine/drawing/graphics_context.h"

namespace {

constexpr uint32_t kSide = 1024;

void BM_ButtonDraw(benchmark::State &state) {
    KvBenchButtonCard scene(KvBenchSize<uint32_t>(1000));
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
    KvBenchButtonCard scene(KvBenchSize<uint32_t>(1000));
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
