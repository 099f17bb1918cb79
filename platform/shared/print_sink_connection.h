// The print sink's connection to its CUPS server, shared by its files.
#pragma once

#include <memory>

#include "platform/shared/cups_library.h"
#include "platform/shared/print_sink.h"

struct KvPrintSinkHttpClose {
    void operator()(http_t *http) const { KvCupsGet()->httpClose(http); }
};
typedef std::unique_ptr<http_t, KvPrintSinkHttpClose> KvPrintSinkConnection;

// A connection to the one server CUPS_SERVER (or the client configuration)
// names; with an explicit connection libcups asks that server alone and
// browses for nothing. Null when it cannot be reached or libcups is missing.
KvPrintSinkConnection KvPrintSinkConnect(void);
