/*
 * Translates between tags (a tag class and a string) and type identifiers, in both directions.
 * Both directions look in one table of known types. A tag the table lacks is packed into a dynamic
 * identifier that carries the tag class and the tag's bytes, so the reverse call can rebuild it
 * without any stored state. An unknown tag class gives an empty string either way.
 */
#include "platform/macos/standin/pasteboard_types_standin.h"

#include <cstdio>

const char *const kKvStandinTagClassMimeType = "public.mime-type";
const char *const kKvStandinTagClassPboardType = "com.apple.nspboard-type";
const char *const kKvStandinTagClassOSType = "com.apple.ostype";
const char *const kKvStandinTagClassFilenameExtension = "public.filename-extension";
const char *const kKvStandinTypeData = "public.data";

namespace {

struct TypeRow {
    const char *identifier, *mime, *extension, *osType;
};

const TypeRow kTypes[] = {
    {"public.utf8-plain-text", "text/plain;charset=utf-8", "txt", "utf8"},
    {"public.rtf", "text/rtf", "rtf", "RTF "},
    {"public.html", "text/html", "html", "HTML"},
    {"public.png", "image/png", "png", "PNGf"},
    {"com.compuserve.gif", "image/gif", "gif", "GIFf"},
    {"public.jpeg", "image/jpeg", "jpeg", "JPEG"},
    {"public.tiff", "image/tiff", "tiff", "TIFF"},
    {"com.microsoft.bmp", "image/bmp", "bmp", "BMPf"},
};

// A class's position here becomes a digit in dynamic identifiers, so reordering the list changes
// what existing ones mean. The reverse call reads a single digit, which limits the list to ten
// classes.
const char *const kTagClasses[] = {kKvStandinTagClassMimeType, kKvStandinTagClassPboardType,
                                   kKvStandinTagClassOSType, kKvStandinTagClassFilenameExtension};

// Null for the pasteboard type class, which has no column in the table; its tags become dynamic
// identifiers.
const char *TagOf(const TypeRow &row, const std::string &tagClass) {
    if (tagClass == kKvStandinTagClassMimeType)
        return row.mime;
    if (tagClass == kKvStandinTagClassFilenameExtension)
        return row.extension;
    if (tagClass == kKvStandinTagClassOSType)
        return row.osType;
    return nullptr;
}

// Which tag class a dynamic identifier holds: its index in kTagClasses.
bool IsTagClass(const std::string &tagClass, size_t &r_index) {
    // Ends at 4 when nothing matches, so callers use the index only after true.
    for (r_index = 0; r_index < sizeof kTagClasses / sizeof kTagClasses[0]; r_index++)
        if (tagClass == kTagClasses[r_index])
            return true;
    return false;
}

// -1 for anything but 0-9 and a-f; capitals are refused too.
int HexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

// Dynamic identifiers: "dyn.a", the tag class's index, then the tag's bytes
// in lowercase hexadecimal.
std::string KvStandinTypeIdentifierForTag(const std::string &tagClass, const std::string &tag,
                                          const std::string &) {
    size_t index = 0;
    if (tag.empty() || !IsTagClass(tagClass, index))
        return std::string();
    // The match is exact, case included: the extension "txt" finds public.utf8-plain-text, while
    // "TXT" becomes dyn.a3545854.
    for (const TypeRow &row : kTypes) {
        const char *rowTag = TagOf(row, tagClass);
        if (rowTag != nullptr && tag == rowTag)
            return row.identifier;
    }
    std::string identifier = "dyn.a" + std::to_string(index);
    // Unsigned, because a negative char would be widened and print as ffffffe9, cut to "ff",
    // instead of e9.
    for (unsigned char byte : tag) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", byte);
        identifier += hex;
    }
    return identifier;
}

std::string KvStandinTypePreferredTag(const std::string &identifier, const std::string &tagClass) {
    size_t wanted = 0;
    if (!IsTagClass(tagClass, wanted))
        return std::string();
    if (identifier.compare(0, 5, "dyn.a") == 0 && identifier.size() > 6) {
        // Refusing an odd number of digits keeps identifier[at + 1] below in range.
        if (size_t(identifier[5] - '0') != wanted || (identifier.size() - 6) % 2 != 0)
            return std::string();
        std::string tag;
        for (size_t at = 6; at < identifier.size(); at += 2) {
            int high = HexValue(identifier[at]), low = HexValue(identifier[at + 1]);
            if (high < 0 || low < 0)
                return std::string();
            tag.push_back(char(high << 4 | low));
        }
        return tag;
    }
    for (const TypeRow &row : kTypes) {
        const char *rowTag = TagOf(row, tagClass);
        if (identifier == row.identifier && rowTag != nullptr)
            return rowTag;
    }
    return std::string();
}
