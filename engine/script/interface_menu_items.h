// Menu items of a button: its text, one item a line. A line starting with
// "(" is a disabled item; after it, a mark character and a state letter
// make a check item ("n" off, "c" on) or a radio item ("u" off, "r" on).
// Enabling, disabling and hiliting an item edit that text and write it
// back as a script set would; an edit that changes nothing writes nothing.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;

enum KvMenuItemEdit : uint32_t {
    kKvMenuItemDisable,
    kKvMenuItemEnable,
    kKvMenuItemHilite,
    kKvMenuItemDehilite,
};

// The text with the edit applied to the item starting at the offset; false
// (and no text) when the edit leaves the text as it is.
bool KvInterfaceEditMenuItemText(KvStringRef text, uint32_t itemStart, KvMenuItemEdit edit, KvStringRef &r_text);

// The button's text (in the card part) with the item at the offset edited.
void KvInterfaceExecDisableMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                            uint32_t itemStart);
void KvInterfaceExecEnableMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                           uint32_t itemStart);
void KvInterfaceExecHiliteMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                           uint32_t itemStart);
void KvInterfaceExecDehiliteMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                             uint32_t itemStart);
