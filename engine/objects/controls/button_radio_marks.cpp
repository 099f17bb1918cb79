// The four 16 x 16 radio marks of the emulated Macintosh look, as GIF89a
// data: an empty and a filled round mark, each plain and pressed darker.
// They become images once the image class exists; until then the globals
// stay null and the look draws no radio mark.
#include "engine/objects/controls/button.h"

#include <initializer_list>

#include "engine/objects/controls/button_radio_mark_data.h"

KvObject *g_radioMarkOff = nullptr;
KvObject *g_radioMarkOffPressed = nullptr;
KvObject *g_radioMarkOn = nullptr;
KvObject *g_radioMarkOnPressed = nullptr;

const uint8_t *KvButtonRadioMarkData(uint32_t index, uint32_t &r_length) {
    switch (index) {
    case 0: r_length = sizeof kRadioMarkOff; return kRadioMarkOff;
    case 1: r_length = sizeof kRadioMarkOffPressed; return kRadioMarkOffPressed;
    case 2: r_length = sizeof kRadioMarkOn; return kRadioMarkOn;
    case 3: r_length = sizeof kRadioMarkOnPressed; return kRadioMarkOnPressed;
    default: r_length = 0; return nullptr;
    }
}

void KvButtonCreateRadioMarkImages(void) {
    // A new set takes the place of the previous one, which is released
    // first. Without the image class there is nothing to make.
    KvButtonDestroyRadioMarkImages();
}

void KvButtonDestroyRadioMarkImages(void) {
    for (KvObject **mark : {&g_radioMarkOff, &g_radioMarkOffPressed, &g_radioMarkOn, &g_radioMarkOnPressed}) {
        delete *mark;
        *mark = nullptr;
    }
}
