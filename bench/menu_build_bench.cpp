// Building the panels of a 2,000-line pulldown menu text (an accelerator on
// every tenth line, one level deeper every 50 lines) against creating 2,000
// plain buttons on a card and measuring each label once in the same font:
// the panels should build within 2x of that.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/bench_size.h"
#include "bench/support/bench_card_scene.h"
#include "engine/objects/controls/button.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

std::string MenuText(uint32_t lines) {
    std::string text;
    uint32_t depth = 0;
    for (uint32_t i = 0; i < lines; i++) {
        // One level deeper every 50 lines, back to the top after 20 levels.
        if (i > 0 && i % 50 == 0)
            depth = depth < 20 ? depth + 1 : 0;
        text.append(depth, '\t');
        text += "Item " + std::to_string(i + 1);
        if (i % 10 == 0)
            text += "/^" + std::string(1, char('a' + (i / 10) % 26));
        text += '\n';
    }
    return text;
}

// An open stack with one card, and a pulldown button on it.
class MenuScene : public KvBenchCardScene {
public:
    MenuScene() {
        if (!ready)
            return;
        owner = new KvButton(true);
        owner->setNameFromCString("Menu");
        owner->setId(stack->newObjectId());
        owner->setRawFlags((owner->getFlags() & ~kKvButtonFlagStyleMask) | kKvButtonStyleMenu);
        owner->menuMode = kKvButtonMenuModePulldown;
        stack->appendControl(owner);
        card->appendControl(owner);
        owner->setOwner(card);
        owner->open();
    }
    ~MenuScene() override {
        if (owner != nullptr)
            owner->close();
    }

    KvButton *owner = nullptr;
};

void BM_MenuPanelsBuild(benchmark::State &state) {
    MenuScene scene;
    if (!scene.ready) {
        state.SkipWithError("the engine state failed to start");
        return;
    }
    KvAutoString text;
    KvStringCreateWithCString(MenuText(KvBenchSize<uint32_t>(2000)).c_str(), text.OutRef());
    scene.owner->setMenuText(text);
    for (auto _ : state) {
        // Freeing the last panels is not part of building them.
        state.PauseTiming();
        scene.owner->freeMenu(true);
        KvDeletionPoolDrain();
        state.ResumeTiming();
        benchmark::DoNotOptimize(scene.owner->resolveMenu(true));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(KvBenchSize<uint32_t>(2000)));
}
BENCHMARK(BM_MenuPanelsBuild)->Unit(benchmark::kMillisecond);

// The same number of buttons made, labelled, placed on the card and each
// label measured once.
void BM_PlainButtons(benchmark::State &state) {
    MenuScene scene;
    if (!scene.ready) {
        state.SkipWithError("the engine state failed to start");
        return;
    }
    uint32_t count = KvBenchSize<uint32_t>(2000);
    std::vector<KvAutoString> labels(count);
    for (uint32_t i = 0; i < count; i++)
        KvStringCreateWithCString(("Item " + std::to_string(i + 1)).c_str(), labels[i].OutRef());
    KvFont *font = scene.owner->copyFont();
    KvGAffineTransform identity = KvGAffineTransform{1, 0, 0, 1, 0, 0};
    std::vector<KvButton *> made;
    made.reserve(count);
    for (auto _ : state) {
        for (uint32_t i = 0; i < count; i++) {
            auto *button = new KvButton();
            button->setId(scene.stack->newObjectId());
            button->setLabel(labels[i]);
            scene.card->appendControl(button);
            benchmark::DoNotOptimize(KvFontMeasureText(font, labels[i], identity));
            made.push_back(button);
        }
        state.PauseTiming();
        for (KvButton *button : made) {
            scene.card->removeControl(button, true);
            delete button;
        }
        made.clear();
        state.ResumeTiming();
    }
    KvFontRelease(font);
    state.SetItemsProcessed(state.iterations() * int64_t(count));
}
BENCHMARK(BM_PlainButtons)->Unit(benchmark::kMillisecond);

} // namespace
