// UUIDs in the 36-character text form of RFC 4122: random (version 4) and
// name-based (version 3 with MD5, version 5 with SHA-1), with the parser of
// the text form for namespaces.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

enum : uint16_t {
    kKvScriptErrorUuidKind = 783,
    kKvScriptErrorUuidArguments = 784,
    kKvScriptErrorUuidUnknownKind = 785,
    kKvScriptErrorUuidNamespace = 786,
    kKvScriptErrorUuidNamespaceText = 787,
    kKvScriptErrorUuidName = 788,
    kKvScriptErrorUuidRandom = 789,
};

struct KvUuid {
    uint32_t timeLow;
    uint16_t timeMid;
    uint16_t timeHiAndVersion;
    uint8_t clockSeqHiAndReserved;
    uint8_t clockSeqLow;
    uint8_t node[6];
};

// False when the system gives no random bytes.
bool KvUuidGenerateRandom(KvUuid &r_uuid);
// The digest of the namespace's bytes (fields most significant byte first)
// and the name's native bytes.
bool KvUuidGenerateMd5(const KvUuid &space, KvStringRef name, KvUuid &r_uuid);
bool KvUuidGenerateSha1(const KvUuid &space, KvStringRef name, KvUuid &r_uuid);
// Exactly 36 characters, hyphens at 8, 13, 18 and 23, hex digits of either
// case elsewhere.
bool KvUuidParse(KvStringRef text, KvUuid &r_uuid);
// Lower-case hexadecimal.
bool KvUuidFormat(const KvUuid &uuid, KvStringRef &r_text);

// The script operations (789, or 787 for a namespace that is no UUID).
void KvEngineEvalRandomUuid(KvExecutionContext &context, KvStringRef &r_uuid);
void KvEngineEvalMd5Uuid(KvExecutionContext &context, KvStringRef space, KvStringRef name, KvStringRef &r_uuid);
void KvEngineEvalSha1Uuid(KvExecutionContext &context, KvStringRef space, KvStringRef name, KvStringRef &r_uuid);
