// The printing operations of scripts: the print statements, open, close,
// cancel and reset printing, and the printers the engine holds. Every
// operation drives the current printer, g_printer; g_systemPrinter is the
// platform's, made at engine open.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvCard;
class KvExecutionContext;
class KvPrintController;
class KvStack;

extern KvPrintController *g_printer;
extern KvPrintController *g_systemPrinter;

// Engine open: the display device's printer becomes current and system
// printer. False when it cannot be made.
bool KvPrintingOpen(void);
// Engine close: a custom printer's levels are closed and it goes, then the
// system printer.
void KvPrintingClose(void);

// A null stack is the default stack.
void KvPrintingExecPrintAllCards(KvExecutionContext &context, KvStack *stack, bool markedOnly);
void KvPrintingExecPrintRectOfAllCards(KvExecutionContext &context, KvStack *stack, bool markedOnly,
                                       KvPoint from, KvPoint to);
void KvPrintingExecPrintBreak(KvExecutionContext &context);
void KvPrintingExecPrintCard(KvExecutionContext &context, KvCard *card);
void KvPrintingExecPrintRectOfCard(KvExecutionContext &context, KvCard *card, KvPoint from, KvPoint to);
void KvPrintingExecPrintCardIntoRect(KvExecutionContext &context, KvCard *card, const KvRectangle &destination);
void KvPrintingExecPrintRectOfCardIntoRect(KvExecutionContext &context, KvCard *card, KvPoint from, KvPoint to,
                                           const KvRectangle &destination);
void KvPrintingExecPrintSomeCards(KvExecutionContext &context, int32_t count);
void KvPrintingExecPrintRectOfSomeCards(KvExecutionContext &context, int32_t count, KvPoint from, KvPoint to);
void KvPrintingExecPrintAnchor(KvExecutionContext &context, KvStringRef name, KvPoint point);
void KvPrintingExecPrintLink(KvExecutionContext &context, int32_t type, KvStringRef target,
                             const KvRectangle &area);
void KvPrintingExecPrintBookmark(KvExecutionContext &context, KvStringRef title, uint32_t level, KvPoint point,
                                 bool closed);
// The title is UTF-16 in host order.
void KvPrintingExecPrintUnicodeBookmark(KvExecutionContext &context, KvDataRef title, uint32_t level,
                                        KvPoint point, bool closed);

void KvPrintingExecOpenPrinting(KvExecutionContext &context);
void KvPrintingExecOpenPrintingWithDialog(KvExecutionContext &context, bool sheet);
// Fails with 709 for a device other than pdf and while the PDF printer
// library is not there.
void KvPrintingExecOpenPrintingTo(KvExecutionContext &context, KvStringRef device, KvStringRef file,
                                  KvArrayRef options);
void KvPrintingExecClosePrinting(KvExecutionContext &context);
void KvPrintingExecCancelPrinting(KvExecutionContext &context);
void KvPrintingExecResetPrinting(KvExecutionContext &context);

// The native print and page-setup dialogs: false when the dialog failed,
// else the reply ("" accepted).
bool KvPrintingRunPrinterDialog(bool sheet, const char *&r_reply);
bool KvPrintingRunPageSetupDialog(bool sheet, const char *&r_reply);
