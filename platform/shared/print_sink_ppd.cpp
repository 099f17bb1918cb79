/*
 * Fetches a queue's PPD from the CUPS server and reads colour and duplex support from a PPD file;
 * the two steps share only the file's path.
 */
#include "platform/shared/print_sink_connection.h"

bool KvPrintSinkFetchPpd(const std::string &printer, std::string &r_path) {
    KvPrintSinkConnection http = KvPrintSinkConnect();
    if (http == nullptr)
        return false;
    // A connection exists only once libcups is open.
    const char *path = KvCupsGet()->cupsGetPPD2(http.get(), printer.c_str());
    if (path == nullptr)
        return false;
    // The name lies in a buffer of libcups, so the caller gets a copy.
    r_path = path;
    return true;
}

bool KvPrintSinkReadPpdFeatures(const std::string &path, KvPrintSinkFeatures &r_features) {
    const KvCups *cups = KvCupsGet();
    if (cups == nullptr)
        return false;
    ppd_file_t *ppd = cups->ppdOpenFile(path.c_str());
    if (ppd == nullptr)
        return false;
    r_features.color = ppd->color_device != 0;
    r_features.duplex = false;
    // The first of these options found decides; one with a single choice offers nothing to switch,
    // so it does not count as duplex.
    for (const char *name : {"Duplex", "EFDuplex", "EFDuplexing", "KD03Duplex", "JCLDuplex"}) {
        ppd_option_t *option = cups->ppdFindOption(ppd, name);
        if (option != nullptr) {
            r_features.duplex = option->num_choices > 1;
            break;
        }
    }
    cups->ppdClose(ppd);
    return true;
}
