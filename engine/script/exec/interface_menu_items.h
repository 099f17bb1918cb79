// Menu items of a button: its text, one item a line. A line starting with
// "(" is a disabled item; after it, a mark character and a state letter
// make a check item ("n" off, "c" on) or a radio item ("u" off, "r" on).
// Enabling, disabling and hiliting an item edit that text and write it
// back as a script set would; an edit that changes nothing writes nothing.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;

enum KvMenuItemEdit : uint32_t {
    kKvMenuItemDisable,
    kKvMenuItemEnable,
    kKvMenuItemHilite,
    kKvMenuItemDehilite,
};

// The text with the edit applied to the item from the start offset to the
// end offset; false (and no text) when the edit leaves the text as it is.
// A state letter is looked for only inside the item, so an empty or short
// item never changes the next one.
bool KvInterfaceEditMenuItemText(KvStringRef text, uint32_t itemStart, uint32_t itemEnd, KvMenuItemEdit edit,
                                 KvStringRef &r_text);

// The button's text (in the card part) with the item at the offset edited.
void KvInterfaceExecDisableMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                            uint32_t itemStart, uint32_t itemEnd);
void KvInterfaceExecEnableMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                           uint32_t itemStart, uint32_t itemEnd);
void KvInterfaceExecHiliteMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                           uint32_t itemStart, uint32_t itemEnd);
void KvInterfaceExecDehiliteMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                             uint32_t itemStart, uint32_t itemEnd);

// select text of a button: a menu button goes back to its first item; 93
// when the button is closed. select line n of a button: its menu history
// becomes the line holding the chunk's start.
// The hilite, disabled or enabled of a chunk of a button: every line the
// range [start, finish) of the text touches is edited as its menu item;
// false when the property is none of the three.
bool KvInterfaceSetMenuItemsOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                     KvStringRef text, uint32_t start, uint32_t finish, uint32_t propertyId,
                                     bool value);

void KvInterfaceExecSelectAllTextOfButton(KvExecutionContext &context, KvObject *button);
void KvInterfaceExecSelectTextOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                       uint32_t chunkStart);

// popup button: 583 without a stack under the mouse; the point, when given,
// becomes the mouse position. The button becomes a popup menu and opens
// when its menu resolves; one that builds nothing ends quietly.
void KvInterfaceExecPopupButton(KvExecutionContext &context, KvObject *button, const KvPoint *at);
// popup widget: 583 without the target (a point given) or a stack under the
// mouse (none given). The widget of the kind shows in a popup at the point
// (the target's stack's, else the mouse's) with the properties set, and
// the handler waits until it closes: its value goes to it, the result is
// cleared; closed without one (or not shown), the result is "Cancel" and
// it is empty.
void KvInterfaceExecPopupWidget(KvExecutionContext &context, KvNameRef kind, const KvPoint *at,
                                KvArrayRef properties);