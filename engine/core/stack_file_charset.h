// Native 8-bit text written by the other player: the two fixed tables that
// map Mac OS Roman and Windows-1252 bytes onto each other, and the choice of
// table for the running player.
#pragma once

#include <cstdint>

// Bytes 0x20-0x7F map to themselves; the two tables are not exact inverses.
extern const uint8_t kKvTranslateMacToWindows[256];
extern const uint8_t kKvTranslateWindowsToMac[256];

// True when a file carrying this charset byte was written by the other
// player, so that its native text must be translated while it is read.
bool KvStackFileCharsetNeedsTranslation(uint8_t fileCharset);

// Maps the bytes in place from the other player's set to this player's.
void KvStackFileTranslateNativeText(uint8_t *bytes, uint32_t count);
