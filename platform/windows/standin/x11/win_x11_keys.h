// X keys as Windows virtual keys, by the key's place (its xkb name): the
// US layout's keys at each place, the extended bit of the navigation keys,
// the right Control and Alt, the keypad's Enter and divide and the Windows
// keys.
#pragma once

#include <cstdint>
#include <string>

struct KvWinX11VirtualKey {
    // 0 for a place with no key.
    uint32_t key = 0;
    bool extended = false;
};

KvWinX11VirtualKey KvWinX11VirtualKeyOf(const std::string &keyName);
