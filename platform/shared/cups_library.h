// libcups, opened when printing first asks for a queue instead of linked in:
// with what it brings (GnuTLS, Kerberos, Avahi, D-Bus, systemd, libgcrypt and
// their own dependencies) it is over twenty shared objects, whose loading and
// start-up code every start of the player paid, also for scripts that never
// print.
#pragma once

// libcups' PPD calls are deprecated there; this table and the PPD reader are
// their only users.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/cups.h>
#include <cups/ppd.h>

#define KV_CUPS_FUNCTIONS(X)                                                                                     \
    X(cupsServer)                                                                                                \
    X(cupsEncryption)                                                                                            \
    X(ippPort)                                                                                                   \
    X(httpConnect2)                                                                                              \
    X(httpClose)                                                                                                 \
    X(cupsGetDests2)                                                                                             \
    X(cupsFreeDests)                                                                                             \
    X(cupsAddOption)                                                                                             \
    X(cupsFreeOptions)                                                                                           \
    X(cupsCreateJob)                                                                                             \
    X(cupsStartDocument)                                                                                         \
    X(cupsWriteRequestData)                                                                                      \
    X(cupsFinishDocument)                                                                                        \
    X(cupsCancelJob2)                                                                                            \
    X(cupsLastErrorString)                                                                                       \
    X(cupsGetPPD2)                                                                                               \
    X(ppdOpenFile)                                                                                               \
    X(ppdFindOption)                                                                                             \
    X(ppdClose)

// The functions the print sink calls, under their own names.
struct KvCups {
#define KV_CUPS_MEMBER(name) decltype(&::name) name;
    KV_CUPS_FUNCTIONS(KV_CUPS_MEMBER)
#undef KV_CUPS_MEMBER
};
#pragma GCC diagnostic pop

// Opens the library once; null when it or one of the functions is missing,
// and then on every later call too: the sink then has no queues.
const KvCups *KvCupsGet();
