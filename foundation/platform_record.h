// The platform record: the few facts in which the two players differ. The
// platform entry installs one before the foundation starts; shared code reads
// it instead of testing which player it is built into.
#pragma once

#include "foundation/kv_base.h"

struct KvPlatformRecord {
    const char *platform;          // "the platform": "MacOS" or "Win32"
    KvTextEncoding nativeEncoding; // the native single-byte character set
    uint8_t stackFileCharset;      // charset byte written into stack files
    uint8_t cLongSize;             // width of the C long in foreign types
    char pathListSeparator;        // separator of PATH-style lists
    const char *lineEnding;        // the platform's native line ending
    uint8_t compositorTypeLimit;   // tile-cache compositor types below this are supported
    uint16_t controlKeyModifier;   // the modifier bit "the controlKey" reports
};

// halvex-mac: Mac OS Roman, charset 1, LP64, ':' lists, compositor types below 3,
// the control key on bit 0x08.
extern const KvPlatformRecord kKvPlatformRecordMac;
// halvex-win: Windows-1252, charset 0, LLP64, ';' lists, compositor types below 2,
// the control key on the command bit 0x02.
extern const KvPlatformRecord kKvPlatformRecordWin;

// Installs the record; called by the platform entry before KvInitialize
// (tests may switch records between foundation runs).
void KvPlatformRecordInstall(const KvPlatformRecord &record);

// The installed record (halvex-mac's until one is installed).
const KvPlatformRecord &KvPlatformRecordGet();
