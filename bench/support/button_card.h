// A card of 1,000-odd open push buttons with one-line labels in the
// Windows 95 look over the engine's state, torn down with it; the button
// drawing benchmarks draw them.
#pragma once

#include <string>
#include <vector>

#include "bench/support/bench_card_scene.h"
#include "engine/objects/controls/button.h"

constexpr int16_t kKvBenchButtonWidth = 80, kKvBenchButtonHeight = 24;

class KvBenchButtonCard : public KvBenchCardScene {
public:
    explicit KvBenchButtonCard(uint32_t count) {
        if (!ready)
            return;
        g_lookAndFeel = kKvLookWindows95;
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
    ~KvBenchButtonCard() override {
        for (KvButton *button : buttons)
            button->close();
    }

    std::vector<KvButton *> buttons;
};
