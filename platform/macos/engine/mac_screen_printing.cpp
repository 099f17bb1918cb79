/*
 * Passes the screen's printer requests straight on to the Mac printer functions.
 */
#include "platform/macos/engine/mac_printer.h"
#include "platform/macos/engine/mac_screen.h"

KvPrintController *KvMacScreen::createPrinter() {
    return KvMacPrinterCreate();
}

bool KvMacScreen::listPrinters(KvStringRef &r_printers) {
    return KvMacPrinterListNames(r_printers);
}
