/*
 * Passes strings, data and class names between the module and Java through the bridge's conversion
 * functions. Those handlers go through Convert, which starts the bridge, runs the function and
 * writes the out slot only on success, reporting a failed conversion as the handler's own error
 * type. Wrapping and unwrapping a raw object pointer skip Convert and do not ask for the bridge to
 * be started. The error types live in s_errors from module start to stop, so the start must come
 * before any handler that may throw them.
 */
#include "modules/library/java_handlers.h"

#include "foundation/kv_bridge.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/library/handler_slots.h"

namespace {

// The values index both kErrorRows and s_errors, so a new one goes before kJavaHandlerErrorCount
// with its row at the same place. From and To are seen from the String or Data side:
// KvJavaStringToJString fails with kConvertFromString.
enum JavaHandlerError : int {
    kConvertFromString,
    kConvertToString,
    kConvertFromData,
    kConvertToData,
    kFetchClassName,
    kCreateJObject,
    kJavaHandlerErrorCount,
};

struct JavaHandlerErrorRow {
    const char *name;
    const char *message;
};

constexpr JavaHandlerErrorRow kErrorRows[kJavaHandlerErrorCount] = {
    {"com.ombrelix.java.ConvertFromStringError", "Could not convert String to Java string"},
    {"com.ombrelix.java.ConvertToStringError", "Could not convert Java string to String"},
    {"com.ombrelix.java.ConvertFromDataError", "Could not convert Data to Java byte array"},
    {"com.ombrelix.java.ConvertToDataError", "Could not convert Java byte array to Data"},
    {"com.ombrelix.java.FetchJavaClassNameError", "Could not get Java object class name"},
    {"com.ombrelix.java.CreateJObjectError", "Could not create JObject from Pointer"},
};

KvTypeInfoRef s_errors[kJavaHandlerErrorCount] = {};

// The bridge's own start error gives way to the module's.
bool StartBridge() {
    if (KvJavaVMInitialize())
        return true;
    KvErrorReset();
    return KvHandlerThrowReason("could not initialize java");
}

// A failed conversion's own error gives way to the handler's type.
void ThrowHandlerError(JavaHandlerError error) {
    KvErrorReset();
    KvErrorCreateAndThrow(s_errors[error], nullptr);
}

// In and Out are deduced from the conversion and the arguments together, so a handler's parameter
// types must match the bridge function's exactly.
template <typename In, typename Out>
void Convert(bool (*conversion)(In, Out &), In p_in, JavaHandlerError error, Out &r_out) {
    if (!StartBridge())
        return;
    // The result is made in a local, so a failed conversion cannot leave a partial value in the
    // caller's slot.
    Out made = nullptr;
    if (!conversion(p_in, made)) {
        ThrowHandlerError(error);
        return;
    }
    r_out = made;
}

} // namespace

bool KvJavaBuiltinModuleStart() {
    for (int i = 0; i < kJavaHandlerErrorCount; i++) {
        if (!KvNamedErrorTypeInfoCreate(KvNAME(kErrorRows[i].name), KvNAME("java"), KvSTR(kErrorRows[i].message),
                                        s_errors[i])) {
            // A module that failed to start is never stopped.
            KvJavaBuiltinModuleStop();
            return false;
        }
    }
    return KvJavaCreateJavaObjectTypeInfo();
}

void KvJavaBuiltinModuleStop() {
    // Taken by reference so that the array entries themselves are cleared. Entries not yet made
    // are null when a failed start calls this.
    for (KvTypeInfoRef &error : s_errors) {
        KvValueRelease(error);
        error = nullptr;
    }
}

KvTypeInfoRef KvJavaObjectTypeInfo() {
    return KvJavaGetObjectTypeInfo();
}

void KvJavaStringFromJString(KvJavaObjectRef p_string, KvStringRef &r_string) {
    Convert(KvJavaConvertJStringToStringRef, p_string, kConvertToString, r_string);
}

void KvJavaStringToJString(KvStringRef p_string, KvJavaObjectRef &r_string) {
    Convert(KvJavaConvertStringRefToJString, p_string, kConvertFromString, r_string);
}

void KvJavaDataFromJByteArray(KvJavaObjectRef p_byte_array, KvDataRef &r_data) {
    Convert(KvJavaConvertJByteArrayToDataRef, p_byte_array, kConvertToData, r_data);
}

void KvJavaDataToJByteArray(KvDataRef p_data, KvJavaObjectRef &r_byte_array) {
    Convert(KvJavaConvertDataRefToJByteArray, p_data, kConvertFromData, r_byte_array);
}

void KvJavaGetClassName(KvJavaObjectRef p_object, KvStringRef &r_string) {
    Convert(KvJavaGetJObjectClassName, p_object, kFetchClassName, r_string);
}

void KvJavaUnwrapJObject(KvJavaObjectRef p_object, void *&r_pointer) {
    r_pointer = KvJavaObjectGetObject(p_object);
}

void KvJavaWrapJObject(void *p_pointer, KvJavaObjectRef &r_object) {
    KvJavaObjectRef made = nullptr;
    if (!KvJavaObjectCreate(p_pointer, made)) {
        ThrowHandlerError(kCreateJObject);
        return;
    }
    r_object = made;
}
