/*
 * Asks one CUPS server for its queues and sends it finished PDF files, over a connection opened
 * for each operation and closed when its owner goes out of scope. Listing and submitting both
 * start at KvPrintSinkConnect and end early on a null connection. A submission creates the job
 * with its options, starts its one document, streams the file and finishes the document, and
 * cancels the job if a step after its creation fails.
 */
#include <algorithm>
#include <cstdio>

#include "platform/shared/print_sink_connection.h"

KvPrintSinkConnection KvPrintSinkConnect(void) {
    const KvCups *cups = KvCupsGet();
    if (cups == nullptr)
        return nullptr;
    const char *server = cups->cupsServer();
    if (server == nullptr || server[0] == '\0')
        return nullptr;
    // The 1 asks for a blocking connect, and 5000 ms bounds how long it may take.
    return KvPrintSinkConnection(
        cups->httpConnect2(server, cups->ippPort(), nullptr, AF_UNSPEC, cups->cupsEncryption(), 1, 5000, nullptr));
}

std::vector<KvPrintSinkPrinter> KvPrintSinkListPrinters(void) {
    std::vector<KvPrintSinkPrinter> printers;
    KvPrintSinkConnection http = KvPrintSinkConnect();
    if (http == nullptr)
        return printers;
    // A connection exists only once libcups is open.
    const KvCups *cups = KvCupsGet();
    cups_dest_t *dests = nullptr;
    int count = cups->cupsGetDests2(http.get(), &dests);
    for (int i = 0; i < count; i++)
        // Instances are option sets of a queue, not printers of their own.
        if (dests[i].instance == nullptr)
            printers.push_back({dests[i].name, dests[i].is_default != 0});
    // The names were copied into strings above, so the array of libcups can go.
    cups->cupsFreeDests(count, dests);
    // The default queue first, the rest in the server's order.
    std::stable_partition(printers.begin(), printers.end(),
                          [](const KvPrintSinkPrinter &printer) { return printer.is_default; });
    return printers;
}

bool KvPrintSinkSubmitPdf(const std::string &printer, const std::string &pdf_path, const KvPrintSinkJob &job,
                          std::string &r_error) {
    KvPrintSinkConnection http = KvPrintSinkConnect();
    if (http == nullptr) {
        r_error = "no print server";
        return false;
    }
    const KvCups *cups = KvCupsGet();
    cups_option_t *options = nullptr;
    int count = 0;
    // Zero copies become 1. Each cupsAddOption returns the new length of the array, which the next
    // call needs.
    count = cups->cupsAddOption("copies", std::to_string(job.copies < 1 ? 1 : job.copies).c_str(), count, &options);
    const char *handling =
        job.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies";
    count = cups->cupsAddOption("multiple-document-handling", handling, count, &options);
    static const char *const kSides[] = {"one-sided", "two-sided-short-edge", "two-sided-long-edge"};
    // The duplex value indexes the table: 1 gives "two-sided-short-edge", while 3 or more falls
    // back to "one-sided".
    count = cups->cupsAddOption("sides", kSides[job.duplex < 3 ? job.duplex : 0], count, &options);
    int id = cups->cupsCreateJob(http.get(), printer.c_str(), job.title.c_str(), count, options);
    cups->cupsFreeOptions(count, options);
    // A failed creation returns 0, which leaves no document to finish and no job to cancel.
    bool ok = id > 0;
    if (ok) {
        FILE *file = fopen(pdf_path.c_str(), "rb");
        ok = file != nullptr && cups->cupsStartDocument(http.get(), printer.c_str(), id, job.title.c_str(),
                                                        CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
        char buffer[65536];
        size_t length;
        // Testing ok first keeps a null file from being read; ferror below tells a read error from
        // the end of the file.
        while (ok && (length = fread(buffer, 1, sizeof buffer, file)) > 0)
            ok = cups->cupsWriteRequestData(http.get(), buffer, length) == HTTP_STATUS_CONTINUE;
        ok = ok && !ferror(file);
        if (file != nullptr)
            fclose(file);
        // Finishing also ends a document cut short.
        ok = cups->cupsFinishDocument(http.get(), printer.c_str()) == IPP_STATUS_OK && ok;
        if (!ok)
            cups->cupsCancelJob2(http.get(), printer.c_str(), id, 0);
    }
    if (!ok)
        r_error = cups->cupsLastErrorString() != nullptr ? cups->cupsLastErrorString() : "printing failed";
    return ok;
}
