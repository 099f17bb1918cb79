// halvex-mac's theme: it identifies as the Mac theme and answers its
// metrics and flags, but this build has no native widget drawing, so it
// draws nothing and every control keeps the engine's own Macintosh look.
#pragma once

#include "engine/objects/controls/theme.h"

class KvMacTheme : public KvTheme {
public:
    bool load() override;
    uint32_t getThemeId() override;
    uint32_t getLookAndFeel() override;
    int32_t getMetric(uint32_t metric) override;
    bool getThemeFlag(uint32_t flag) override;
    uint32_t getDrawInfoSize() override;
};
