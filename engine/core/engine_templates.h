// The objects engine open makes once for the whole run: the template
// objects whose settings new objects of their kind start from, and the
// tool-tip stack among the dispatcher's internal stacks.
#pragma once

#include <cstdint>

class KvObject;

struct KvEngineTemplates {
    KvObject *stack = nullptr;
    KvObject *audioClip = nullptr;
    KvObject *videoClip = nullptr;
    KvObject *card = nullptr;
    KvObject *group = nullptr;
    KvObject *graphic = nullptr;
    KvObject *button = nullptr;
    KvObject *field = nullptr;
    KvObject *scrollbar = nullptr;
    KvObject *image = nullptr;
    KvObject *eps = nullptr;
    KvObject *player = nullptr;
};
extern KvEngineTemplates g_templates;

// Makes the templates (the stack through the stack factory) and the
// tool-tip stack; false when one cannot be made.
bool KvEngineTemplatesCreate(void);
// The EPS template sizes itself by the display device, so it is made
// once the device exists; false when it cannot be made.
bool KvEngineTemplatesCreateEps(void);
// Takes the tool-tip stack out of the dispatcher and deletes it; engine
// close runs this before deleting the dispatcher.
void KvEngineTooltipStackDestroy(void);
// Deletes the templates.
void KvEngineTemplatesDestroy(void);

// Deletes the template of a reset code (the codes of the reset statement's
// targets, 4-15) and makes a fresh one with default properties in its
// place; the slot is empty when that fails. False for any other code.
bool KvEngineTemplateReset(uint32_t code);
