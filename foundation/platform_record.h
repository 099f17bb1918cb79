// The platform record: the few facts in which the two players differ. The
// platform entry installs one before the foundation starts; shared code reads
// it instead of testing which player it is built into.
#pragma once

#include "foundation/kv_base.h"

// How a player reports the local date's offset from universal time.
enum KvLocalDateOffsetConvention : uint8_t {
    // The broken-down time's own offset: seconds east, daylight saving included.
    kKvLocalDateOffsetSecondsEast = 0,
    // The C run-time's time-zone bias: seconds west, daylight saving left out.
    kKvLocalDateOffsetBiasWest = 1,
};

struct KvPlatformRecord {
    const char *platform;          // "the platform": "MacOS" or "Win32"
    KvTextEncoding nativeEncoding; // the native single-byte character set
    uint8_t stackFileCharset;      // charset byte written into stack files
    uint8_t cLongSize;             // width of the C long in foreign types
    char pathListSeparator;        // separator of PATH-style lists
    const char *lineEnding;        // the platform's native line ending
    uint8_t compositorTypeLimit;   // tile-cache compositor types below this are supported
    uint16_t controlKeyModifier;   // the modifier bit "the controlKey" reports
    const char *operatingSystem;   // what module code's system query names: "mac" or "windows"
    KvLocalDateOffsetConvention localDateOffset;
};

// halvex-mac: Mac OS Roman, charset 1, LP64, ':' lists, compositor types below 3,
// the control key on bit 0x08, "mac", local offsets east.
extern const KvPlatformRecord kKvPlatformRecordMac;
// halvex-win: Windows-1252, charset 0, LLP64, ';' lists, compositor types below 2,
// the control key on the command bit 0x02, "windows", local offsets as the
// bias west.
extern const KvPlatformRecord kKvPlatformRecordWin;

// Installs the record; called by the platform entry before KvInitialize
// (tests may switch records between foundation runs).
void KvPlatformRecordInstall(const KvPlatformRecord &record);

// The installed record (halvex-mac's until one is installed).
const KvPlatformRecord &KvPlatformRecordGet();
