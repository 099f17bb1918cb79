// The state of one stack-file load or save, passed through it instead of
// being kept in process globals: the read state (charset translation, the
// input's end) and the font table of the stack record or pickle section
// being read or written.
#pragma once

#include "engine/core/font_table.h"
#include "engine/core/stack_file_read_state.h"

struct KvStackFileContext {
    KvStackFileReadState read;
    KvFontTable fontTable;
    // Groups being read inside one another.
    uint32_t groupDepth = 0;
    // Set for a pickle's old sections: a text too long for an old record is
    // cut there (the newest section, which readers keep, holds all of it);
    // a file save fails instead.
    bool cutLongTexts = false;
};
