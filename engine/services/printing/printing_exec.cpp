/*
 * Carries out the printing statements on whichever printer is current. A print statement first
 * passes through Prepare, which checks the permission and the stack and clears the result, and
 * then hands its work to the controller behind g_printer. Opening printing to a device puts a
 * custom printer in g_printer; closing, cancelling and resetting all try afterwards to put the
 * system printer back, which succeeds once the custom printer's job depth is zero. KvPrintingOpen
 * must run before the other calls and KvPrintingClose after them, since they make and delete the
 * system printer.
 */
#include "engine/services/printing/printing_exec.h"

#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/services/printing/custom_printer.h"
#include "engine/services/printing/print_controller.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"

// Equal to g_systemPrinter except while a custom printer is in use. The custom printer is owned
// through this pointer alone, so overwriting it without deleting would lose it.
KvPrintController *g_printer = nullptr;
KvPrintController *g_systemPrinter = nullptr;

namespace {

enum : uint16_t {
    kErrorStackNotOpen = 411,
    kErrorNoPrinterDevice = 709,
};

KvStack *DefaultStack() {
    return static_cast<KvStack *>(KvObjectHandleGet(g_defaultStack));
}

// The permission, the stack's window, and a clear result.
bool Prepare(KvExecutionContext &context, KvStack *stack) {
    // The permission is tested first, so a refused statement neither reports a stack error nor
    // touches the result. With no printer at all the answer is false without an error, after the
    // result has been cleared.
    if (!context.checkPrintingPermission())
        return false;
    // Without a user interface no stack has a window: an open stack is enough.
    if (stack == nullptr || stack->getOpenCount() == 0 || (!g_noUi && stack->getWindow() == 0)) {
        context.throwError(kErrorStackNotOpen);
        return false;
    }
    context.clearResult();
    return g_printer != nullptr;
}

KvStack *StackOf(KvCard *card) {
    return static_cast<KvStack *>(card->getStack());
}

// {left, top, width, height} of the two corners.
KvRectangle AreaBetween(KvPoint from, KvPoint to) {
    // Corners (10, 20) and (110, 70) give {10, 20, 100, 50}. Corners in reverse order give an
    // extent of zero: without the test, a width of -100 would turn into 65436 in the unsigned
    // field.
    int32_t width = int32_t(to.x) - from.x;
    int32_t height = int32_t(to.y) - from.y;
    return {from.x, from.y, uint16_t(width > 0 ? width : 0), uint16_t(height > 0 ? height : 0)};
}

// A custom printer goes once its last level is closed.
void RestoreSystemPrinter() {
    // Called after every close, cancel and reset, so it must do nothing while the system printer
    // is current or levels are still open. Without the first test it would delete the system
    // printer.
    if (g_printer == g_systemPrinter || g_printer->getJobDepth() > 0)
        return;
    g_printer->finalize();
    delete g_printer;
    g_printer = g_systemPrinter;
}

} // namespace

// Without a screen, or when the screen makes no printer, both globals stay null and the print
// statements then do nothing.
bool KvPrintingOpen(void) {
    g_systemPrinter = g_screen != nullptr ? g_screen->createPrinter() : nullptr;
    g_printer = g_systemPrinter;
    if (g_printer == nullptr)
        return false;
    g_printer->initialize();
    return true;
}

// The custom printer goes first, because restoring sets g_printer back to the system printer,
// which is deleted after it. Open levels are closed before finalize so that no job is still open
// when a printer is deleted.
void KvPrintingClose(void) {
    if (g_printer != nullptr && g_printer != g_systemPrinter) {
        while (g_printer->getJobDepth() > 0)
            g_printer->closeJob();
        RestoreSystemPrinter();
    }
    if (g_systemPrinter != nullptr) {
        while (g_systemPrinter->getJobDepth() > 0)
            g_systemPrinter->closeJob();
        g_systemPrinter->finalize();
        delete g_systemPrinter;
    }
    // Both are cleared, so a later call finds a null printer and not a deleted one.
    g_printer = g_systemPrinter = nullptr;
}

void KvPrintingExecPrintAllCards(KvExecutionContext &context, KvStack *stack, bool markedOnly) {
    stack = stack != nullptr ? stack : DefaultStack();
    if (Prepare(context, stack))
        g_printer->printAllCards(stack, markedOnly, nullptr);
}

// The area is a local whose address is passed down, so it is valid for the length of the print
// call only.
void KvPrintingExecPrintRectOfAllCards(KvExecutionContext &context, KvStack *stack, bool markedOnly,
                                       KvPoint from, KvPoint to) {
    stack = stack != nullptr ? stack : DefaultStack();
    KvRectangle area = AreaBetween(from, to);
    if (Prepare(context, stack))
        g_printer->printAllCards(stack, markedOnly, &area);
}

void KvPrintingExecPrintBreak(KvExecutionContext &context) {
    if (Prepare(context, DefaultStack()))
        g_printer->ejectPage();
}

// The stack checked is the card's own, not the default stack, so card must not be null.
void KvPrintingExecPrintCard(KvExecutionContext &context, KvCard *card) {
    if (Prepare(context, StackOf(card)))
        g_printer->printCard(card, nullptr);
}

void KvPrintingExecPrintRectOfCard(KvExecutionContext &context, KvCard *card, KvPoint from, KvPoint to) {
    KvRectangle area = AreaBetween(from, to);
    if (Prepare(context, StackOf(card)))
        g_printer->printCard(card, &area);
}

// The whole card is the source region here; the variant below takes the source from two corners
// instead.
void KvPrintingExecPrintCardIntoRect(KvExecutionContext &context, KvCard *card, const KvRectangle &destination) {
    if (Prepare(context, StackOf(card)))
        g_printer->printCardRegion(card, card->getRect(), destination);
}

void KvPrintingExecPrintRectOfCardIntoRect(KvExecutionContext &context, KvCard *card, KvPoint from, KvPoint to,
                                           const KvRectangle &destination) {
    if (Prepare(context, StackOf(card)))
        g_printer->printCardRegion(card, AreaBetween(from, to), destination);
}

// Prepare comes before the count test, so a count of zero or less still reports a closed stack and
// clears the result, but prints nothing. The test also keeps a negative count from becoming a huge
// unsigned one.
void KvPrintingExecPrintSomeCards(KvExecutionContext &context, int32_t count) {
    KvStack *stack = DefaultStack();
    if (Prepare(context, stack) && count > 0)
        g_printer->printCards(stack, uint32_t(count), nullptr);
}

void KvPrintingExecPrintRectOfSomeCards(KvExecutionContext &context, int32_t count, KvPoint from, KvPoint to) {
    KvStack *stack = DefaultStack();
    KvRectangle area = AreaBetween(from, to);
    if (Prepare(context, stack) && count > 0)
        g_printer->printCards(stack, uint32_t(count), &area);
}

void KvPrintingExecPrintAnchor(KvExecutionContext &context, KvStringRef name, KvPoint point) {
    if (Prepare(context, DefaultStack()))
        g_printer->makeAnchor(name, point);
}

void KvPrintingExecPrintLink(KvExecutionContext &context, int32_t type, KvStringRef target,
                             const KvRectangle &area) {
    if (Prepare(context, DefaultStack()))
        g_printer->makeLink(target, area, type);
}

void KvPrintingExecPrintBookmark(KvExecutionContext &context, KvStringRef title, uint32_t level, KvPoint point,
                                 bool closed) {
    if (Prepare(context, DefaultStack()))
        g_printer->makeBookmark(title, point, int32_t(level), closed);
}

void KvPrintingExecPrintUnicodeBookmark(KvExecutionContext &context, KvDataRef title, uint32_t level,
                                        KvPoint point, bool closed) {
    // The length is rounded down to whole two-byte units: 7 bytes are read as 6, three code units.
    // When no string can be made the call ends with an error status, before the permission or
    // stack is looked at.
    KvAutoString text;
    if (!KvStringCreateWithBytes(KvDataGetBytePtr(title), KvDataGetLength(title) & ~1u, kKvTextEncodingUTF16,
                                 false, text.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    KvPrintingExecPrintBookmark(context, text, level, point, closed);
}

// Needs no open stack, unlike the print statements, and leaves the result as it was.
void KvPrintingExecOpenPrinting(KvExecutionContext &context) {
    if (!context.checkPrintingPermission() || g_printer == nullptr)
        return;
    g_printer->openJob();
}

void KvPrintingExecOpenPrintingWithDialog(KvExecutionContext &context, bool sheet) {
    if (!context.checkPrintingPermission() || g_printer == nullptr)
        return;
    const char *reply = nullptr;
    // A dialog that failed is an error; a dialog that was answered is not, even when the user
    // declined.
    if (!g_printer->printerSetupDialog(sheet, reply)) {
        context.status = kKvEngineStatusError;
        return;
    }
    // Any non-empty reply is reported to the script as "Cancel", whatever its text, and no job is
    // opened.
    if (reply[0] != '\0') {
        context.storeResultCString("Cancel");
        return;
    }
    context.clearResult();
    g_printer->openJob();
}

void KvPrintingExecOpenPrintingTo(KvExecutionContext &context, KvStringRef device, KvStringRef file,
                                  KvArrayRef options) {
    // The permission comes first, so a refused job leaves no printer behind.
    if (!context.checkPrintingPermission())
        return;
    // A second custom printer would leave the first one's document open.
    KvCustomPrinter *printer =
        g_printer == g_systemPrinter ? KvCustomPrinterCreateForType(device, file, options) : nullptr;
    // Covers both cases with one error: the device has no printer, or a custom printer is already
    // current. In either case g_printer is unchanged.
    if (printer == nullptr) {
        context.throwError(kErrorNoPrinterDevice);
        return;
    }
    // From here g_printer owns the custom printer, and RestoreSystemPrinter deletes it.
    g_printer = printer;
    g_printer->openJob();
}

// With nested opens this closes one level: after two opens, the first close leaves a custom
// printer current and the second lets it go.
void KvPrintingExecClosePrinting(KvExecutionContext &) {
    if (g_printer == nullptr)
        return;
    g_printer->closeJob();
    RestoreSystemPrinter();
}

void KvPrintingExecCancelPrinting(KvExecutionContext &) {
    if (g_printer == nullptr)
        return;
    // The job stays open, cancelled, until its last close.
    g_printer->cancelJob();
    // Takes effect here only if the depth is already zero; otherwise the printer is put back by
    // the close that ends the last level.
    RestoreSystemPrinter();
}

void KvPrintingExecResetPrinting(KvExecutionContext &) {
    if (g_printer == nullptr)
        return;
    g_printer->resetJob();
    RestoreSystemPrinter();
}

// Shows the dialog without opening a job. False also covers having no printer, and r_reply is then
// left as it was.
bool KvPrintingRunPrinterDialog(bool sheet, const char *&r_reply) {
    return g_printer != nullptr && g_printer->printerSetupDialog(sheet, r_reply);
}

bool KvPrintingRunPageSetupDialog(bool sheet, const char *&r_reply) {
    return g_printer != nullptr && g_printer->pageSetupDialog(sheet, r_reply);
}
