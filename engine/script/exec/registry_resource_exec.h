// The registry, resource-fork and MCI functions: each checks its security
// category, calls one platform service and turns the answer into a value and
// a result. A failure text of the service (or "not supported" where the
// platform has no such service) becomes the result and the value is empty
// or false; success clears the result. None of those failures throw.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

// Registry value types by name (caseless); missing or unknown names are
// strings.
enum : int32_t {
    kKvRegistryTypeNone = 0,
    kKvRegistryTypeString = 1,
    kKvRegistryTypeExpandString = 2,
    kKvRegistryTypeBinary = 3,
    kKvRegistryTypeLink = 6,
    kKvRegistryTypeMultiString = 7,
};
int32_t KvFilesRegistryTypeFromName(KvStringRef name);

// Reading needs registryRead, writing registryWrite (682 otherwise).
void KvFilesEvalQueryRegistry(KvExecutionContext &context, KvStringRef key, KvValueRef &r_value);
// Also the value's type name; both empty on failure.
void KvFilesEvalQueryRegistryWithType(KvExecutionContext &context, KvStringRef key, KvValueRef &r_value,
                                      KvStringRef &r_type);
void KvFilesEvalSetRegistry(KvExecutionContext &context, KvStringRef key, KvValueRef value, bool &r_done);
void KvFilesEvalSetRegistryWithType(KvExecutionContext &context, KvStringRef key, KvValueRef value,
                                    KvStringRef type, bool &r_done);
void KvFilesEvalDeleteRegistry(KvExecutionContext &context, KvStringRef key, bool &r_done);
// Subkey names one a line.
void KvFilesEvalListRegistry(KvExecutionContext &context, KvStringRef key, KvStringRef &r_list);

// Resources need disk access (679).
void KvFilesEvalGetResource(KvExecutionContext &context, KvStringRef file, KvStringRef type, KvStringRef idOrName,
                            KvStringRef &r_value);
void KvFilesEvalGetResources(KvExecutionContext &context, KvStringRef file, KvStringRef &r_list);
void KvFilesEvalGetResourcesOfType(KvExecutionContext &context, KvStringRef file, KvStringRef type,
                                   KvStringRef &r_list);
// These give empty as their value.
void KvFilesEvalSetResource(KvExecutionContext &context, KvStringRef file, KvStringRef type, KvStringRef id,
                            KvStringRef name, KvStringRef flags, KvStringRef data, KvStringRef &r_value);
void KvFilesEvalCopyResource(KvExecutionContext &context, KvStringRef source, KvStringRef destination,
                             KvStringRef type, KvStringRef idOrName, KvStringRef &r_value);
void KvFilesEvalCopyResourceExtended(KvExecutionContext &context, KvStringRef source, KvStringRef destination,
                                     KvStringRef type, KvStringRef idOrName, KvStringRef newId,
                                     KvStringRef &r_value);
void KvFilesEvalDeleteResource(KvExecutionContext &context, KvStringRef file, KvStringRef type,
                               KvStringRef idOrName, KvStringRef &r_value);

// The answer of the media control interface, or empty with its error text
// as the result.
void KvMultimediaEvalMciSendString(KvExecutionContext &context, KvStringRef command, KvStringRef &r_value);
