// The objects engine open makes once for the whole run: the template
// objects whose settings new objects of their kind start from, and the
// tool-tip stack among the dispatcher's internal stacks. Only the kinds
// whose classes exist have a template yet.
#pragma once

class KvObject;

struct KvEngineTemplates {
    KvObject *stack = nullptr;
    KvObject *card = nullptr;
    KvObject *group = nullptr;
    KvObject *graphic = nullptr;
    KvObject *button = nullptr;
};
extern KvEngineTemplates g_templates;

// Makes the templates (the stack through the stack factory) and the
// tool-tip stack; false when one cannot be made.
bool KvEngineTemplatesCreate(void);
// Takes the tool-tip stack out of the dispatcher and deletes it; engine
// close runs this before deleting the dispatcher.
void KvEngineTooltipStackDestroy(void);
// Deletes the templates.
void KvEngineTemplatesDestroy(void);
