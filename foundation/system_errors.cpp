// The system layer's error types, the throwers the platform bodies use, and
// the thread's last system error.
#include <cerrno>
#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/system_internal.h"
#include "foundation/system_platform.h"

// Defines the file and stream error types and raises errors of those types. Two tables drive
// creation and release, writing each type into its global slot, so the types must be created
// before a thrower uses them. The throwers turn an errno value into a description and a number,
// attach them as named values and return false, which lets a failing function return the call
// directly. The last-error calls at the end pass through to the platform layer.
KvTypeInfoRef kKvSFileIOErrorTypeInfo = nullptr;
KvTypeInfoRef kKvSFileEndOfFileErrorTypeInfo = nullptr;
KvTypeInfoRef kKvSFileInvalidPathErrorTypeInfo = nullptr;
KvTypeInfoRef kKvSStreamIOErrorTypeInfo = nullptr;
KvTypeInfoRef kKvSStreamEndOfFileErrorTypeInfo = nullptr;

namespace {

struct ErrorTypeEntry {
    // Address of the global that creation fills and release sets back to null; the table is const,
    // but the global it points to is not.
    KvTypeInfoRef *slot;
    const char *type_name;
    const char *domain;
    const char *message;
};

// The names in %{...} must match the keys the throwers pass, such as "path" and "description".
const ErrorTypeEntry kFileErrorTypes[] = {
    {&kKvSFileIOErrorTypeInfo, "ombrelix.lang.FileIOError", "file",
     "File input/output error for '%{path}': %{description}"},
    {&kKvSFileEndOfFileErrorTypeInfo, "ombrelix.lang.EndOfFileError", "file", "End of file '%{path}'"},
    {&kKvSFileInvalidPathErrorTypeInfo, "ombrelix.lang.InvalidFilenameError", "file",
     "No valid native path representation for path '%{path}'"},
};

const ErrorTypeEntry kStreamErrorTypes[] = {
    {&kKvSStreamIOErrorTypeInfo, "com.ombrelix.stream.IOError", "stdio", "Stream input/output error: %{description}"},
    {&kKvSStreamEndOfFileErrorTypeInfo, "com.ombrelix.stream.EndOfFileError", "stdio",
     "Reached end of file while reading from stream"},
};

const char kUnknownError[] = "Unknown error";

bool ErrorTypeCreate(const ErrorTypeEntry &entry) {
    KvNameRef type_name = nullptr;
    KvNameRef domain = nullptr;
    KvStringRef message = nullptr;
    // The chain stops at the first failure. The references start as null, so the same three
    // releases serve however far it got.
    bool made = KvNameCreateWithNativeChars(entry.type_name, uint32_t(strlen(entry.type_name)), type_name) &&
                KvNameCreateWithNativeChars(entry.domain, uint32_t(strlen(entry.domain)), domain) &&
                KvStringCreateWithCString(entry.message, message) &&
                KvNamedErrorTypeInfoCreate(type_name, domain, message, *entry.slot);
    KvValueRelease(type_name);
    KvValueRelease(domain);
    KvValueRelease(message);
    return made;
}

template <size_t N>
bool ErrorTypesCreate(const ErrorTypeEntry (&entries)[N]) {
    // Stops at the first failure; types made before it stay in their slots until
    // ErrorTypesRelease.
    for (const ErrorTypeEntry &entry : entries)
        if (!ErrorTypeCreate(entry))
            return false;
    return true;
}

template <size_t N>
void ErrorTypesRelease(const ErrorTypeEntry (&entries)[N]) {
    for (const ErrorTypeEntry &entry : entries) {
        KvValueRelease(*entry.slot);
        *entry.slot = nullptr;
    }
}

// The description and error code of an error, "Unknown error" standing in
// for a missing text.
bool DescriptionAndCode(int32_t code, KvStringRef description, KvStringRef &r_description, KvNumberRef &r_code) {
    // A null and an empty description are treated alike. Either way the caller gets a reference it
    // must release.
    bool have_text = description != nullptr && !KvStringIsEmpty(description);
    if (have_text)
        r_description = static_cast<KvStringRef>(KvValueRetain(description));
    else if (!KvStringCreateWithCString(kUnknownError, r_description))
        return false;
    if (!KvNumberCreateWithInteger(code, r_code)) {
        // Dropped so that the caller owns both results on success and neither on failure.
        KvValueRelease(r_description);
        return false;
    }
    return true;
}

} // namespace

namespace kv_system_shared {

bool FileErrorTypesCreate() {
    return ErrorTypesCreate(kFileErrorTypes);
}

void FileErrorTypesRelease() {
    ErrorTypesRelease(kFileErrorTypes);
}

bool StreamErrorTypesCreate() {
    return ErrorTypesCreate(kStreamErrorTypes);
}

void StreamErrorTypesRelease() {
    ErrorTypesRelease(kStreamErrorTypes);
}

// An error number of 0 gives "Unknown error", as strerror_r would describe it as a success.
bool CopyErrnoDescription(int error_number, KvStringRef &r_description) {
    if (error_number == 0)
        return KvStringCreateWithCString(kUnknownError, r_description);
    char buffer[256];
    // The GNU form answers a pointer that may or may not be the buffer.
    return KvStringCreateWithCString(strerror_r(error_number, buffer, sizeof buffer), r_description);
}

// Returns false on every path. The values go in as key and value pairs ended by nullptr. If the
// description or number cannot be made, the file error is not raised.
bool ThrowFileError(const char *message_template, KvStringRef path, int32_t code, KvStringRef description) {
    KvStringRef full_description = nullptr;
    KvNumberRef error_code = nullptr;
    if (!DescriptionAndCode(code, description, full_description, error_code))
        return false;
    KvErrorCreateAndThrowWithMessage(kKvSFileIOErrorTypeInfo, KvSTR(message_template), "path", path, "description",
                                     full_description, "error_code", error_code, nullptr);
    KvValueRelease(full_description);
    KvValueRelease(error_code);
    return false;
}

bool ThrowFileErrorWithErrno(const char *message_template, KvStringRef path, int error_number) {
    KvStringRef description = nullptr;
    if (!CopyErrnoDescription(error_number, description))
        return false;
    // The result is ignored because it is false in any case, and the description still has to be
    // released.
    ThrowFileError(message_template, path, error_number, description);
    KvValueRelease(description);
    return false;
}

bool ThrowFileRenameError(KvStringRef temp_path, KvStringRef path, int error_number) {
    KvStringRef description = nullptr;
    KvNumberRef error_code = nullptr;
    // The rename error is raised only when both values exist; otherwise the failed step ends the
    // chain and the function just returns false.
    if (CopyErrnoDescription(error_number, description) && KvNumberCreateWithInteger(error_number, error_code))
        KvErrorCreateAndThrowWithMessage(kKvSFileIOErrorTypeInfo,
                                         KvSTR("Failed to rename file '%{temp_path}' to '%{path}': %{description}"),
                                         "path", path, "temp_path", temp_path, "description", description,
                                         "error_code", error_code, nullptr);
    KvValueRelease(description);
    KvValueRelease(error_code);
    return false;
}

bool ThrowInvalidPath(KvStringRef path) {
    // No message is given here, so the text comes from the type's own template, which needs the
    // "path" value.
    return KvErrorCreateAndThrow(kKvSFileInvalidPathErrorTypeInfo, "path", path, nullptr);
}

bool ThrowStreamError(const char *message_template, int error_number) {
    KvStringRef description = nullptr;
    KvNumberRef error_code = nullptr;
    // Works as the file version does but carries no path, so message_template can refer only to
    // description and error_code.
    if (CopyErrnoDescription(error_number, description) && KvNumberCreateWithInteger(error_number, error_code))
        KvErrorCreateAndThrowWithMessage(kKvSStreamIOErrorTypeInfo, KvSTR(message_template), "description", description,
                                         "error_code", error_code, nullptr);
    KvValueRelease(description);
    KvValueRelease(error_code);
    return false;
}

bool ThrowStreamEndOfFile() {
    return KvErrorCreateAndThrow(kKvSStreamEndOfFileErrorTypeInfo, nullptr);
}

} // namespace kv_system_shared

void KvSErrorReset(void) {
    kv_system_platform::ErrorReset();
}

int32_t KvSErrorGetCode(void) {
    return kv_system_platform::ErrorGetCode();
}

bool KvSErrorGetDescription(KvStringRef &r_description) {
    int32_t code = kv_system_platform::ErrorGetCode();
    // Code 0 means no error and gives an empty string, unlike CopyErrnoDescription, which answers
    // "Unknown error" for 0. The caller releases the result.
    if (code == 0) {
        r_description = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
        return true;
    }
    return kv_system_platform::ErrorCopyText(code, r_description);
}
