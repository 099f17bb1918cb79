// The four 16 x 16 radio marks of the emulated Macintosh look, as GIF89a
// data: an empty and a filled round mark, each plain and pressed darker.
#include "engine/objects/controls/button.h"

#include <initializer_list>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/media/image.h"
#include "engine/objects/controls/button_radio_mark_data.h"

KvImage *g_radioMarkOff = nullptr;
KvImage *g_radioMarkOffPressed = nullptr;
KvImage *g_radioMarkOn = nullptr;
KvImage *g_radioMarkOnPressed = nullptr;

namespace {

// The globals in the order of the data blocks.
KvImage **const kMarks[4] = {&g_radioMarkOff, &g_radioMarkOffPressed, &g_radioMarkOn, &g_radioMarkOnPressed};

} // namespace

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
    KvButtonDestroyRadioMarkImages();
    for (uint32_t index = 0; index < 4; index++) {
        KvImage *image = new KvImage();
        *kMarks[index] = image;
        // Owned by no stack: the marks serve every stack's buttons.
        image->setOwner(g_dispatcher);
        // Hidden, yet decoded at once: the marks are drawn, never shown.
        image->changeFlags(kKvImageFlagAlwaysBuffer, uint32_t(kKvObjectFlagVisible) | kKvImageFlagAlwaysBuffer);
        uint32_t length = 0;
        const uint8_t *data = KvButtonRadioMarkData(index, length);
        image->setBuiltInData(data, length);
        image->open();
    }
}

void KvButtonDestroyRadioMarkImages(void) {
    for (KvImage **mark : kMarks) {
        if (*mark == nullptr)
            continue;
        (*mark)->close();
        (*mark)->setBuiltInData(nullptr, 0);
        delete *mark;
        *mark = nullptr;
    }
}
