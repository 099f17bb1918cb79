// The folder listings of the file and folder functions.
#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <string>

#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/system_wrappers_internal.h"
#include "engine/core/url_path.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Carried through the platform's untyped context pointer to ListEntry. The list is borrowed from
// KvSysListFolder, which keeps it alive during the call.
struct ListingContext {
    bool wantFiles; // first: the platform reads it to know files are listed
    bool withDetails;
    bool utf8Names;
    KvListRef list;
};

} // namespace

// The URL encoding of the script library over bytes: letters, digits and
// "*-._" stay, a space is "+", a line feed "%0D%0A", anything else "%XX".
static bool UrlEncodeBytes(const uint8_t *bytes, uint32_t count, KvStringRef &r_encoded) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    // Most escapes take three characters per byte; a line feed takes six, and the string grows for
    // it if needed.
    text.reserve(count * 3);
    for (uint32_t index = 0; index < count; index++) {
        uint8_t byte = bytes[index];
        // The byte is unsigned, as isalnum requires; a negative char would be outside its range.
        if (isalnum(byte) || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            text.push_back(static_cast<char>(byte));
        } else if (byte == ' ') {
            text.push_back('+');
        } else if (byte == '\n') {
            text.append("%0D%0A");
        } else {
            text.push_back('%');
            // The high half comes first: byte 0xE9 becomes "%E9".
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 15]);
        }
    }
    return KvStringCreateWithNativeChars(text.data(), static_cast<uint32_t>(text.size()), r_encoded);
}

// Names in the detailed form: NFC, then URL-encoded as UTF-8 or native bytes.
static bool EncodeName(KvStringRef name, bool utf8Names, KvStringRef &r_encoded) {
    // Composed first, so a name stored as a letter plus a combining accent encodes the same as one
    // with the single accented letter.
    KvAutoString normalized;
    if (!KvStringNormalizedCopyNFC(name, normalized.OutRef()))
        return false;
    char *bytes = nullptr;
    uint32_t count = 0;
    bool converted = utf8Names ? KvStringConvertToUTF8(normalized, bytes, count)
                               : KvStringConvertToNative(normalized, bytes, count);
    if (!converted)
        return false;
    bool done = UrlEncodeBytes(reinterpret_cast<const uint8_t *>(bytes), count, r_encoded);
    // The converted bytes are this function's to free, whether or not the encoding worked.
    free(bytes);
    return done;
}

static bool ListEntry(void *context, const KvSystemFolderEntry &entry) {
    ListingContext &listing = *static_cast<ListingContext *>(context);
    // Skips entries of the kind not asked for: a folder when files are wanted, a file when folders
    // are. The parent entry is skipped because KvSysListFolder adds it itself. A skip answers
    // true, since it is no failure.
    if (KvStringIsEqualToCString(entry.name, "..", kKvCompareExact) || entry.isFolder == listing.wantFiles)
        return true;
    if (!listing.withDetails)
        return KvListAppendFormat(listing.list, "%@", entry.name);
    KvAutoString encoded;
    if (!EncodeName(entry.name, listing.utf8Names, encoded.OutRef()))
        return false;
    // Fields without a value stay empty so that the others keep their positions. A file "a b.txt"
    // of 12 bytes with times 100, 200 and 300 and mode 644 gives
    // "a+b.txt,12,,100,200,300,,,,644,". The mode is octal, padded to three digits.
    return KvListAppendFormat(listing.list, "%@,%" PRId64 ",,%ld,%ld,%ld,,,,%03o,", encoded.Get(),
                              static_cast<int64_t>(entry.dataSize), static_cast<long>(entry.creationTime),
                              static_cast<long>(entry.modificationTime), static_cast<long>(entry.accessTime),
                              entry.permissions);
}

bool KvSysListFolder(KvStringRef folder, bool wantFiles, bool withDetails, bool utf8Names, KvStringRef &r_list) {
    // An engine started without a platform (a host or test without one)
    // has no folders to list.
    if (g_systemInterface == nullptr) {
        KvEngineResultSetCString("can't list folders: no system interface");
        return false;
    }
    // A null folder skips the path preparation and leaves the native path unset for the platform
    // call.
    KvAutoString native;
    if (folder != nullptr && !KvSysPreparePath(folder, native.OutRef()))
        return false;
    KvAutoList list;
    if (!KvListCreateMutable('\n', list.OutRef()))
        return false;
    // Folder listings start with the parent entry, whatever the platform reports. It stays a bare
    // ".." in the detailed form too.
    if (!wantFiles && !KvListAppendFormat(list, ".."))
        return false;
    ListingContext context = {wantFiles, withDetails, utf8Names, list};
    if (!g_systemInterface->listFolderEntries(native, ListEntry, &context))
        return false;
    return KvListCopyAsString(list, r_list);
}

// Answers true in every case; a folder that can't be found comes back as the empty string.
bool KvEngineGetResourcesFolder(bool fromSpecialFolder, KvStringRef &r_folder) {
    KvAutoString folder;
    bool done = false;
    if (fromSpecialFolder) {
        done = KvSysGetSpecialFolder(KvNAME("resources"), folder.OutRef());
    } else if (g_defaultStackFilename != nullptr) {
        KvAutoString filename;
        uint32_t slash = 0;
        done = g_defaultStackFilename(filename.OutRef());
        // Cuts at the last slash and leaves it out: "/Apps/Tool/main" has it at 10, which gives
        // "/Apps/Tool". A name without a slash is returned whole.
        if (done && KvStringLastIndexOfChar(filename, '/', UINT32_MAX, kKvCompareExact, slash))
            done = KvStringCopySubstring(filename, KvIndexRange{0, slash}, folder.OutRef());
        else if (done)
            folder.Retain(filename.Get());
    }
    if (!done || folder.Get() == nullptr) {
        // The failure is answered with an empty folder, so the pending error must not outlive a
        // call that reports success.
        KvErrorReset();
        folder.Retain(kKvEmptyString);
    }
    // Hands the reference over to the caller, who must release it.
    r_folder = folder.Take();
    return true;
}
