/*
 * Answers the engine's theme queries with fixed values: a metric without a case of its own reads
 * 0, only flags 2, 3 and 4 are set, and KvThemeCreatePlatform returns null when the allocation
 * fails.
 */
#include "platform/macos/engine/mac_theme.h"

#include <new>

#include "engine/core/engine_globals.h"

bool KvMacTheme::load() { return true; }
uint32_t KvMacTheme::getThemeId() { return kKvThemeIdMac; }
uint32_t KvMacTheme::getLookAndFeel() { return kKvLookMacintosh; }

int32_t KvMacTheme::getMetric(uint32_t metric) {
    switch (metric) {
    case 0: return -1;
    case 1: return 11;
    case 2: return 12;
    case 5: return 22;
    case 12:
    case 17: return 21;
    default: return 0;
    }
}

bool KvMacTheme::getThemeFlag(uint32_t flag) { return flag == 2 || flag == 3 || flag == 4; }

// Room a recording context keeps for one recorded widget.
uint32_t KvMacTheme::getDrawInfoSize() { return 80; }

KvTheme *KvThemeCreatePlatform(void) { return new (std::nothrow) KvMacTheme(); }
