// libcups' PPD calls are deprecated there, and this file is their only
// caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

#include "platform/shared/print_sink_connection.h"

bool KvPrintSinkFetchPpd(const std::string &printer, std::string &r_path) {
    KvPrintSinkConnection http = KvPrintSinkConnect();
    if (http == nullptr)
        return false;
    const char *path = cupsGetPPD2(http.get(), printer.c_str());
    if (path == nullptr)
        return false;
    r_path = path;
    return true;
}

bool KvPrintSinkReadPpdFeatures(const std::string &path, KvPrintSinkFeatures &r_features) {
    ppd_file_t *ppd = ppdOpenFile(path.c_str());
    if (ppd == nullptr)
        return false;
    r_features.color = ppd->color_device != 0;
    r_features.duplex = false;
    for (const char *name : {"Duplex", "EFDuplex", "EFDuplexing", "KD03Duplex", "JCLDuplex"}) {
        ppd_option_t *option = ppdFindOption(ppd, name);
        if (option != nullptr) {
            r_features.duplex = option->num_choices > 1;
            break;
        }
    }
    ppdClose(ppd);
    return true;
}
#pragma GCC diagnostic pop
