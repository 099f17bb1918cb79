// Where both players' printing stand-ins send finished documents: the
// queues of the CUPS server CUPS_SERVER names (asked of that server alone,
// never discovered on the network), or, without one, PDF files in a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KvPrintSinkPrinter {
    std::string name;
    bool is_default;
};

// The server's queues, the default first, the others in the server's
// order; empty when it has none or cannot be reached.
std::vector<KvPrintSinkPrinter> KvPrintSinkListPrinters(void);

// What a printer's PPD says (device feature bits: 4 colour, 8 duplex).
struct KvPrintSinkFeatures {
    bool color;
    bool duplex;
};
// The PPD of the queue, fetched into a temporary file the caller removes;
// false when the server has none for it.
bool KvPrintSinkFetchPpd(const std::string &printer, std::string &r_path);
// False when the file is not a PPD libcups reads.
bool KvPrintSinkReadPpdFeatures(const std::string &path, KvPrintSinkFeatures &r_features);

struct KvPrintSinkJob {
    std::string title;
    uint32_t copies;
    bool collate;
    // 0 one-sided, 1 short edge, 2 long edge.
    uint32_t duplex;
};
// Sends the PDF file to the queue as one job; false with a reason when the
// server refuses it.
bool KvPrintSinkSubmitPdf(const std::string &printer, const std::string &pdf_path, const KvPrintSinkJob &job,
                          std::string &r_error);

// The folder PDF files go to without a printer: HALVEX_PRINT_FOLDER, else
// the user's documents folder.
bool KvPrintSinkFileFolder(std::string &r_folder);
// The job's title as a file name: no "/", no leading dot, never empty.
std::string KvPrintSinkSafeFileName(const std::string &title);
// Moves the PDF to "<safe title>.pdf" in the folder, adding " 2", " 3" ...
// rather than replacing a file there; the path it took.
bool KvPrintSinkDeliverFile(const std::string &pdf_path, const std::string &title, std::string &r_path);
