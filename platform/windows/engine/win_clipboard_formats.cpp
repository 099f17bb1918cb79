/*
 * Translates between clipboard format names and Windows format ids through one table, used in both
 * directions. Ids of registered formats are stored in the table by the first lookup by name, so
 * that later lookups need no system call. Names and ids outside the table are left to Windows, and
 * an id it has no name for becomes its decimal number.
 */
#include "platform/windows/engine/win_clipboard_formats.h"

#include <cstdio>
#include <vector>

namespace {

struct FormatRow {
    const char *name;
    // 0: registered, the id filled in on first use.
    UINT id;
};

// The position of the first 21 rows is their known type, so a type without a format needs its null
// row; removing one would shift all types after it.
FormatRow s_rows[] = {
    // Rows 0-20 follow the engine's known types.
    {nullptr, 0},
    {"CF_UNICODETEXT", CF_UNICODETEXT},
    {nullptr, 0},
    {nullptr, 0},
    {"CF_TEXT", CF_TEXT},
    {"Rich Text Format", 0},
    {"HTML Format", 0},
    {"PNG", 0},
    {"GIF", 0},
    {"JFIF", 0},
    {"CF_TIFF", CF_TIFF},
    {"CF_METAFILEPICT", CF_METAFILEPICT},
    {"CF_ENHMETAFILE", CF_ENHMETAFILE},
    {"CF_DIB", CF_DIB},
    {"CF_DIBV5", CF_DIBV5},
    {"com.tessmark.zorandal.objects/1", 0},
    {"com.tessmark.zorandal.text/styled/1", 0},
    {nullptr, 0},
    {"CF_HDROP", CF_HDROP},
    {nullptr, 0},
    {nullptr, 0},
    // The other standard formats.
    {"CF_BITMAP", CF_BITMAP},
    {"CF_DIF", CF_DIF},
    {"CF_DSPBITMAP", CF_DSPBITMAP},
    {"CF_DSPENHMETAFILE", CF_DSPENHMETAFILE},
    {"CF_DSPMETAFILEPICT", CF_DSPMETAFILEPICT},
    {"CF_DSPTEXT", CF_DSPTEXT},
    {"CF_LOCALE", CF_LOCALE},
    {"CF_OEMTEXT", CF_OEMTEXT},
    {"CF_OWNERDISPLAY", CF_OWNERDISPLAY},
    {"CF_PALETTE", CF_PALETTE},
    {"CF_PENDATA", CF_PENDATA},
    {"CF_RIFF", CF_RIFF},
    {"CF_SYLK", CF_SYLK},
    {"CF_WAVE", CF_WAVE},
};

constexpr uint32_t kKnownTypeRows = 21;

// Folds ASCII letters only, which covers the names in the table.
char16_t Folded(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool NameIs(const std::u16string &name, const char *row) {
    size_t index = 0;
    for (; row[index] != 0; index++)
        if (index >= name.size() || Folded(name[index]) != Folded(char16_t(uint8_t(row[index]))))
            return false;
    // The row's text has matched by now; this rejects longer names, so "png" matches "PNG" but
    // "PNGX" does not.
    return index == name.size();
}

std::u16string Wide(const char *text) {
    std::u16string wide;
    for (; *text != 0; text++)
        wide.push_back(char16_t(uint8_t(*text)));
    return wide;
}

} // namespace

const char *KvWinClipboardKnownTypeName(uint32_t knownType) {
    return knownType < kKnownTypeRows ? s_rows[knownType].name : nullptr;
}

UINT KvWinClipboardFormatFromName(const std::u16string &name) {
    if (name.empty())
        return 0;
    for (FormatRow &row : s_rows) {
        // A standard name such as "CF_TEXT" must be caught here, because registering it would
        // create a new format with another id.
        if (row.name == nullptr || !NameIs(name, row.name))
            continue;
        // A failed registration gives 0, so the row stays open and the next call tries again.
        if (row.id == 0)
            row.id = RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(name.c_str()));
        return row.id;
    }
    return RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(name.c_str()));
}

bool KvWinClipboardNameFromFormat(UINT format, std::u16string &r_name) {
    // Also keeps 0 from matching rows whose id is not filled in yet.
    if (format == 0)
        return false;
    for (const FormatRow &row : s_rows) {
        if (row.name != nullptr && row.id == format) {
            r_name = Wide(row.name);
            return true;
        }
    }
    std::vector<WCHAR> buffer(256);
    for (;;) {
        int count = GetClipboardFormatNameW(format, buffer.data(), int(buffer.size()));
        if (count <= 0)
            break;
        // The count leaves out the terminator, so 255 in a buffer of 256 may be a cut name; the
        // buffer doubles until there is room to spare.
        if (size_t(count) < buffer.size() - 1) {
            r_name.assign(buffer.data(), size_t(count));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
    char decimal[16];
    snprintf(decimal, sizeof decimal, "%u", format);
    r_name = Wide(decimal);
    return true;
}
