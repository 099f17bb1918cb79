// Key-binding tables of text editing: for each key symbol, the action code
// of each modifier column (0 none, 1 control or command, 2 option or alt,
// 3 both). A row with key symbol 0 ends the table.
#pragma once

#include <cstdint>

struct KvKeyBinding {
    uint32_t keysym;
    uint8_t actions[4];
};

// The action of the first row for the key symbol in the column; 0 when no
// row has the key, or for a column past 3.
uint8_t KvKeyBindingLookup(const KvKeyBinding *table, uint32_t keysym, uint16_t column);
