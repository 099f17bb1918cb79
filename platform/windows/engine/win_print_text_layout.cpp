// halvex-win's print text layout. Its shaping comes with the Uniscribe
// stand-in; until then a card with text fails to print to PDF (the job
// ends "printing failed") instead of losing its text unseen.
#include "engine/services/printing/print_text_layout.h"

bool KvTextLayoutPrepare(void) {
    return true;
}

bool KvTextLayoutShape(const uint16_t *, uint32_t, KvFont *, KvTextLayoutRunCallback, void *) {
    return false;
}

int32_t KvTextLayoutRunFontSize(KvFont *, void *) {
    return 0;
}

void KvTextLayoutReleaseCaches(void) {}
