#include "engine/script/exec/registry_resource_exec.h"

#include "engine/core/system_wrappers.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

struct RegistryTypeName {
    const char *name;
    int32_t type;
};

const RegistryTypeName kRegistryTypes[] = {
    {"none", 0},          {"string", 1},     {"sz", 1},
    {"expandsz", 2},      {"binary", 3},     {"dword", 4},
    {"dwordlittleendian", 4}, {"dwordbigendian", 5}, {"link", 6},
    {"multisz", 7},       {"resourcelist", 8}, {"qword", 11},
    {"qwordlittleendian", 11},
};

KvStringRef EmptyString() {
    return static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
}

// The service's failure text to the result, or the result cleared; false
// (and the error status) when the wrapper could not answer at all.
bool Settle(KvExecutionContext &context, bool answered, KvStringRef failure) {
    if (!answered) {
        context.status = kKvEngineStatusError;
        return false;
    }
    if (failure != nullptr && !KvStringIsEmpty(failure)) {
        context.storeResult(failure);
        return false;
    }
    context.clearResult();
    return true;
}

bool ListAsString(KvExecutionContext &context, KvListRef list, KvStringRef &r_list) {
    if (list == nullptr) {
        r_list = EmptyString();
        return true;
    }
    if (KvListCopyAsString(list, r_list))
        return true;
    context.status = kKvEngineStatusError;
    return false;
}

// Strings, expandable strings, links and string lists travel as text, none
// as nothing, every other type as bytes.
bool RegistryValueOfType(KvExecutionContext &context, KvValueRef value, int32_t type, KvValueRef &r_value) {
    r_value = nullptr;
    if (type == kKvRegistryTypeNone)
        return true;
    bool done;
    if (type == kKvRegistryTypeString || type == kKvRegistryTypeExpandString || type == kKvRegistryTypeLink ||
        type == kKvRegistryTypeMultiString) {
        KvStringRef text = nullptr;
        done = context.coerceToString(value, text);
        r_value = text;
    } else {
        KvDataRef data = nullptr;
        done = context.coerceToData(value, data);
        r_value = data;
    }
    if (!done)
        context.status = kKvEngineStatusError;
    return done;
}

void SetRegistry(KvExecutionContext &context, KvStringRef key, KvValueRef value, int32_t type, bool &r_done) {
    r_done = false;
    if (!context.checkRegistryWritePermission())
        return;
    KvAutoValue typed;
    if (!RegistryValueOfType(context, value, type, typed.OutRef()))
        return;
    KvAutoString failure;
    bool answered = KvSysSetRegistry(key, typed, type, failure.OutRef());
    r_done = Settle(context, answered, failure);
}

void CopyResource(KvExecutionContext &context, KvStringRef source, KvStringRef destination, KvStringRef type,
                  KvStringRef idOrName, KvStringRef newId, KvStringRef &r_value) {
    if (!context.checkDiskPermission())
        return;
    KvAutoString failure;
    bool answered = KvSysCopyResource(source, destination, type, idOrName, newId, failure.OutRef());
    Settle(context, answered, failure);
    r_value = EmptyString();
}

void GetResources(KvExecutionContext &context, KvStringRef file, KvStringRef type, KvStringRef &r_list) {
    if (!context.checkDiskPermission())
        return;
    KvAutoList list;
    KvAutoString failure;
    bool answered = KvSysGetResources(file, type, list.OutRef(), failure.OutRef());
    if (!Settle(context, answered, failure)) {
        if (answered)
            r_list = EmptyString();
        return;
    }
    ListAsString(context, list, r_list);
}

} // namespace

int32_t KvFilesRegistryTypeFromName(KvStringRef name) {
    if (name != nullptr)
        for (const RegistryTypeName &row : kRegistryTypes)
            if (KvStringIsEqualToCString(name, row.name, kKvCompareCaseless))
                return row.type;
    return kKvRegistryTypeString;
}

void KvFilesEvalQueryRegistry(KvExecutionContext &context, KvStringRef key, KvValueRef &r_value) {
    KvAutoString type;
    KvFilesEvalQueryRegistryWithType(context, key, r_value, type.OutRef());
}

void KvFilesEvalQueryRegistryWithType(KvExecutionContext &context, KvStringRef key, KvValueRef &r_value,
                                      KvStringRef &r_type) {
    if (!context.checkRegistryReadPermission())
        return;
    KvAutoValue value;
    KvAutoString type;
    KvAutoString failure;
    bool answered = KvSysQueryRegistry(key, value.OutRef(), type.OutRef(), failure.OutRef());
    if (!Settle(context, answered, failure)) {
        if (answered) {
            r_value = KvValueRetain(kKvEmptyString);
            r_type = EmptyString();
        }
        return;
    }
    r_value = value.Get() != nullptr ? value.Take() : KvValueRetain(kKvEmptyString);
    r_type = type.Get() != nullptr ? type.Take() : EmptyString();
}

void KvFilesEvalSetRegistry(KvExecutionContext &context, KvStringRef key, KvValueRef value, bool &r_done) {
    SetRegistry(context, key, value, kKvRegistryTypeString, r_done);
}

void KvFilesEvalSetRegistryWithType(KvExecutionContext &context, KvStringRef key, KvValueRef value,
                                    KvStringRef type, bool &r_done) {
    SetRegistry(context, key, value, KvFilesRegistryTypeFromName(type), r_done);
}

void KvFilesEvalDeleteRegistry(KvExecutionContext &context, KvStringRef key, bool &r_done) {
    r_done = false;
    if (!context.checkRegistryWritePermission())
        return;
    KvAutoString failure;
    bool answered = KvSysDeleteRegistry(key, failure.OutRef());
    r_done = Settle(context, answered, failure);
}

void KvFilesEvalListRegistry(KvExecutionContext &context, KvStringRef key, KvStringRef &r_list) {
    if (!context.checkRegistryReadPermission())
        return;
    KvAutoList list;
    KvAutoString failure;
    bool answered = KvSysListRegistry(key, list.OutRef(), failure.OutRef());
    if (!Settle(context, answered, failure)) {
        if (answered)
            r_list = EmptyString();
        return;
    }
    ListAsString(context, list, r_list);
}

void KvFilesEvalGetResource(KvExecutionContext &context, KvStringRef file, KvStringRef type, KvStringRef idOrName,
                            KvStringRef &r_value) {
    if (!context.checkDiskPermission())
        return;
    KvAutoString value;
    KvAutoString failure;
    bool answered = KvSysGetResource(file, type, idOrName, value.OutRef(), failure.OutRef());
    if (!Settle(context, answered, failure)) {
        if (answered)
            r_value = EmptyString();
        return;
    }
    r_value = value.Get() != nullptr ? value.Take() : EmptyString();
}

void KvFilesEvalGetResources(KvExecutionContext &context, KvStringRef file, KvStringRef &r_list) {
    GetResources(context, file, nullptr, r_list);
}

void KvFilesEvalGetResourcesOfType(KvExecutionContext &context, KvStringRef file, KvStringRef type,
                                   KvStringRef &r_list) {
    GetResources(context, file, type, r_list);
}

void KvFilesEvalSetResource(KvExecutionContext &context, KvStringRef file, KvStringRef type, KvStringRef id,
                            KvStringRef name, KvStringRef flags, KvStringRef data, KvStringRef &r_value) {
    if (!context.checkDiskPermission())
        return;
    KvAutoString failure;
    bool answered = KvSysSetResource(file, type, id, name, flags, data, failure.OutRef());
    Settle(context, answered, failure);
    r_value = EmptyString();
}

void KvFilesEvalCopyResource(KvExecutionContext &context, KvStringRef source, KvStringRef destination,
                             KvStringRef type, KvStringRef idOrName, KvStringRef &r_value) {
    CopyResource(context, source, destination, type, idOrName, nullptr, r_value);
}

void KvFilesEvalCopyResourceExtended(KvExecutionContext &context, KvStringRef source, KvStringRef destination,
                                     KvStringRef type, KvStringRef idOrName, KvStringRef newId,
                                     KvStringRef &r_value) {
    CopyResource(context, source, destination, type, idOrName, newId, r_value);
}

void KvFilesEvalDeleteResource(KvExecutionContext &context, KvStringRef file, KvStringRef type,
                               KvStringRef idOrName, KvStringRef &r_value) {
    if (!context.checkDiskPermission())
        return;
    KvAutoString failure;
    bool answered = KvSysDeleteResource(file, type, idOrName, failure.OutRef());
    Settle(context, answered, failure);
    r_value = EmptyString();
}

void KvMultimediaEvalMciSendString(KvExecutionContext &context, KvStringRef command, KvStringRef &r_value) {
    KvAutoString answer;
    bool failed = false;
    if (!KvSysMciSendString(command, answer.OutRef(), failed)) {
        context.status = kKvEngineStatusError;
        return;
    }
    if (failed) {
        context.storeResult(answer.Get() != nullptr ? static_cast<KvValueRef>(answer.Get()) : kKvEmptyString);
        r_value = EmptyString();
        return;
    }
    context.clearResult();
    r_value = answer.Get() != nullptr ? answer.Take() : EmptyString();
}
