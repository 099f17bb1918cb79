// The answer and ask dialogs. Each shows the platform's own dialog when its
// selector global asks for one and the display device has the feature, else
// opens the application's dialog stack of that name ("Answer Dialog", "Ask
// Dialog", "File Selector", "Color Chooser", "Print Dialog", "Page Setup
// Dialog") modally over the top stack, handing it the dialog data in
// dialogData and reading its reply back from there. The reply goes into "it"
// and the result ("Cancel" when cancelled). A dialog that cannot be shown
// leaves the context failed without a code; 679 file dialogs with disk
// access off, 684 printer dialogs with printing off.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvScriptVariable;
struct KvPropertyList;

// The variable behind the dialogData property, outside the global list.
KvScriptVariable *KvInterfaceGetDialogDataVariable(void);

// form: a dialog keyword code (the kind the dialog stack is told).
void KvInterfaceExecAnswerNotify(KvExecutionContext &context, uint32_t form, KvStringRef prompt,
                                 const KvStringRef *buttons, uint32_t count, KvStringRef title, bool sheet);
// initial: none for no initial colour.
void KvInterfaceExecAnswerColor(KvExecutionContext &context, const KvColor *initial, KvStringRef title, bool sheet);
// initial may be none.
void KvInterfaceExecAnswerFileWithFilter(KvExecutionContext &context, bool multiple, KvStringRef prompt,
                                         KvStringRef initial, KvStringRef filter, KvStringRef title, bool sheet);
void KvInterfaceExecAnswerFileWithTypes(KvExecutionContext &context, bool multiple, KvStringRef prompt,
                                        KvStringRef initial, const KvStringRef *types, uint32_t count,
                                        KvStringRef title, bool sheet);
void KvInterfaceExecAnswerFolder(KvExecutionContext &context, bool multiple, KvStringRef prompt, KvStringRef initial,
                                 KvStringRef title, bool sheet);
void KvInterfaceExecAnswerPrinter(KvExecutionContext &context, bool sheet);
void KvInterfaceExecAnswerPageSetup(KvExecutionContext &context, bool sheet);

void KvInterfaceExecAskQuestion(KvExecutionContext &context, uint32_t form, KvStringRef prompt, KvStringRef answer,
                                bool hint, KvStringRef title, bool sheet);
void KvInterfaceExecAskPassword(KvExecutionContext &context, bool clear, KvStringRef prompt, KvStringRef answer,
                                bool hint, KvStringRef title, bool sheet);
void KvInterfaceExecAskFile(KvExecutionContext &context, KvStringRef prompt, KvStringRef initial, KvStringRef title,
                            bool sheet);
void KvInterfaceExecAskFileWithFilter(KvExecutionContext &context, KvStringRef prompt, KvStringRef initial,
                                      KvStringRef filter, KvStringRef title, bool sheet);
void KvInterfaceExecAskFileWithTypes(KvExecutionContext &context, KvStringRef prompt, KvStringRef initial,
                                     const KvStringRef *types, uint32_t count, KvStringRef title, bool sheet);

// The colour dialog's 16 custom colours as lines "r,g,b" (empty for black);
// setting reads up to 16 lines, a missing or empty line is black, and the
// first line that is no colour makes it and every later one black.
bool KvInterfaceGetColorDialogColors(KvExecutionContext &context, KvPropertyList &r_lines);
void KvInterfaceSetColorDialogColors(KvExecutionContext &context, const KvPropertyList &lines);
