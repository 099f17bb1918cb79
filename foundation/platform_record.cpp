/*
 * Holds the constant facts for each platform and a pointer to the record in force. Installing
 * stores only the record's address, with no copy, so an installed record must outlive every later
 * read.
 */
#include "foundation/platform_record.h"

const KvPlatformRecord kKvPlatformRecordMac = {"MacOS", kKvTextEncodingMacRoman, 1, 8, ':', "\n", 3, 0x08,
                                               "mac", kKvLocalDateOffsetSecondsEast};
const KvPlatformRecord kKvPlatformRecordWin = {"Win32", kKvTextEncodingWindows1252, 0, 4, ';', "\r\n", 2, 0x02,
                                               "windows", kKvLocalDateOffsetBiasWest};

namespace {
const KvPlatformRecord *g_installedRecord = &kKvPlatformRecordMac;
}

void KvPlatformRecordInstall(const KvPlatformRecord &record) {
    g_installedRecord = &record;
}

const KvPlatformRecord &KvPlatformRecordGet() {
    return *g_installedRecord;
}
