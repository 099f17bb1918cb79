/*
 * Scans a binding table row by row, relying on the zero-key end row to stop.
 */
#include "engine/objects/stacks/key_bindings.h"

uint8_t KvKeyBindingLookup(const KvKeyBinding *table, uint32_t keysym, uint16_t column) {
    if (table == nullptr || column >= 4)
        return 0;
    for (const KvKeyBinding *row = table; row->keysym != 0; row++)
        if (row->keysym == keysym)
            return row->actions[column];
    return 0;
}
