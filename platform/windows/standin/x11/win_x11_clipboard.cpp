/*
 * Turns clipboard entries (a format number with its bytes) into X contents (a target name with its
 * bytes) and back. Both directions work through a fixed list of standard kinds first and then let
 * remaining formats through under their own names, with IsKnownTarget keeping that last step from
 * repeating what the first has handled. The helpers come largely in pairs that strip or build the
 * framing Windows puts around HTML, bitmaps and file lists. The converters keep no state, so
 * incoming drags use them as well as the clipboard object, which adds just the publish and fetch
 * calls.
 */
#include "platform/windows/standin/x11/win_x11_clipboard.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/shared/x11/x11_clipboard_text.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// Registered formats whose bytes go out as they are.
const struct {
    const char16_t *format;
    const char *target;
} kSameBytes[] = {
    {u"Rich Text Format", "text/rtf"},
    {u"PNG", "image/png"},
    {u"GIF", "image/gif"},
    {u"JFIF", "image/jpeg"},
};

// Length of the file header that a BMP file has and a packed bitmap on the clipboard lacks; it is
// added going out and cut off coming in.
constexpr size_t kBmpFileHeader = 14;
// Size of the DROPFILES structure ahead of the names: the offset of the first name is at byte 0
// and the wide-character flag at byte 16.
constexpr size_t kDropFilesHeader = 20;

UINT Registered(const char16_t *name) { return RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(name)); }

std::vector<uint8_t> BytesOf(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string TextOf(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads a little-endian value, or 0 when four bytes are not there. Callers rely on that 0: a
// bitmap or file list too short for its first field fails their range checks.
uint32_t Word32(const std::vector<uint8_t> &bytes, size_t at) {
    if (at + 4 > bytes.size())
        return 0;
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The vector must already reach at + 4 bytes; nothing here grows it.
void PutWord32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
    for (int index = 0; index < 4; index++)
        bytes[at + size_t(index)] = uint8_t(value >> (8 * index));
}

// UTF-16 units up to the first NUL or the end.
std::u16string UnitsOf(const std::vector<uint8_t> &bytes, size_t from) {
    std::u16string units;
    // Stops when fewer than two bytes remain, so an odd last byte is ignored.
    for (size_t at = from; at + 1 < bytes.size(); at += 2) {
        char16_t unit = char16_t(bytes[at] | bytes[at + 1] << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return units;
}

// Writes the low byte first and ends with a NUL unit, which both CF_UNICODETEXT and the names in a
// file list need.
std::vector<uint8_t> BytesOfUnits(const std::u16string &units) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : units) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    // The search resumes after the inserted text. Going from "\n" to "\r\n" it would otherwise
    // find the newline it has just written and never end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The number after the header's field name, or -1.
long HeaderField(const std::string &header, const char *name) {
    size_t at = header.find(name);
    if (at == std::string::npos)
        return -1;
    // The number ends at the first character that is not a digit, here the line break. A field
    // written as -1 reads the same as a missing one.
    return strtol(header.c_str() + at + strlen(name), nullptr, 10);
}

// The document the header frames: StartHTML to EndHTML, each held inside
// the data; the data as it is without them.
std::string HtmlOfFragment(const std::string &framed) {
    long start = HeaderField(framed, "StartHTML:");
    long end = HeaderField(framed, "EndHTML:");
    long size = long(framed.size());
    // StartHTML and EndHTML may be given as -1 when there is no context, so the fragment's own
    // offsets are the second choice.
    if (start < 0 || end < 0) {
        start = HeaderField(framed, "StartFragment:");
        end = HeaderField(framed, "EndFragment:");
    }
    if (start < 0 || end < 0)
        return framed;
    // The offsets come from another program and count bytes from the start of the header. Both are
    // cut to the data's size, and an end at or before the start gives an empty string, so substr
    // never starts past the end.
    start = start < size ? start : size;
    end = end < size ? end : size;
    return end > start ? framed.substr(size_t(start), size_t(end - start)) : std::string();
}

std::string FragmentOfHtml(const std::string &html) {
    static const char kHeader[] = "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\n"
                                  "StartFragment:%010zu\r\nEndFragment:%010zu\r\n";
    char header[160];
    // Measures the header with zeros first. The offsets are padded to ten digits, so the second
    // print has the same length: 105 bytes, which puts 20 bytes of HTML at 105 to 125. The whole
    // document is also named as the fragment.
    size_t headerSize = size_t(snprintf(header, sizeof header, kHeader, size_t(0), size_t(0), size_t(0), size_t(0)));
    size_t end = headerSize + html.size();
    snprintf(header, sizeof header, kHeader, headerSize, end, headerSize, end);
    return std::string(header) + html;
}

// A BMP file of a packed bitmap: the pixels follow the header, its masks
// (a plain header's bit fields) and its colour table.
std::vector<uint8_t> BmpFileOfDib(const std::vector<uint8_t> &dib) {
    uint32_t headerSize = Word32(dib, 0);
    // Refusing headers under 40 bytes, or longer than the data, also keeps the fixed reads at
    // bytes 14, 16 and 32 inside the vector.
    if (headerSize < 40 || headerSize > dib.size())
        return {};
    uint16_t bitCount = uint16_t(dib[14] | dib[15] << 8);
    uint32_t compression = Word32(dib, 16);
    uint32_t colours = Word32(dib, 32);
    // A colour count of 0 means a full table at 8 bits or fewer: 256 entries for 8 bits, 2 for 1
    // bit. Deeper bitmaps have a table only when the count says so.
    if (colours == 0 && bitCount <= 8)
        colours = 1u << bitCount;
    // Only a 40-byte header is followed by separate masks, three words for compression 3 and four
    // for 6; longer headers hold the masks within themselves.
    size_t masks = headerSize == 40 && (compression == 3 || compression == 6) ? (compression == 3 ? 12 : 16) : 0;
    // Where the pixels start in the file. An 8-bit bitmap with a 40-byte header and a full table
    // gives 14 + 40 + 0 + 1024 = 1078; a 32-bit one with three masks gives 14 + 40 + 12 = 66.
    size_t offset = kBmpFileHeader + headerSize + masks + size_t(colours) * 4;
    // A table or masks that would run past the data mean a damaged bitmap, and the empty result
    // keeps image/bmp from being offered.
    if (offset > kBmpFileHeader + dib.size())
        return {};
    std::vector<uint8_t> file(kBmpFileHeader, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutWord32(file, 2, uint32_t(kBmpFileHeader + dib.size()));
    PutWord32(file, 10, uint32_t(offset));
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

// The paths of dropped files, ended by an empty name or the data's end.
std::vector<std::string> PathsOfDropFiles(const std::vector<uint8_t> &drop) {
    std::vector<std::string> paths;
    uint32_t from = Word32(drop, 0);
    // The names must start after the structure and inside the data; anything else gives no paths.
    if (drop.size() < kDropFilesHeader || from < kDropFilesHeader || from >= drop.size())
        return paths;
    bool wide = Word32(drop, 16) != 0;
    size_t at = from;
    while (at < drop.size()) {
        std::string native;
        if (wide) {
            std::u16string name = UnitsOf(drop, at);
            if (name.empty())
                break;
            // Steps over the name and its NUL, two bytes a unit: a name of four units moves on by
            // ten bytes.
            at += (name.size() + 1) * 2;
            native = KvStandinUtf8FromWide(name);
        } else {
            size_t end = at;
            while (end < drop.size() && drop[end] != 0)
                end++;
            if (end == at)
                break;
            // Narrow names are read as Latin-1, whatever code page the source program used.
            native = KvX11Latin1ToUtf8(std::string(drop.begin() + long(at), drop.begin() + long(end)));
            at = end + 1;
        }
        std::string posix;
        // A name without a POSIX path is left out and the rest still go through. The temporary
        // wide string lives until the end of this condition, so its pointer must not be kept
        // beyond it.
        if (KvStandinPosixPath(reinterpret_cast<const WCHAR *>(KvStandinWideFromUtf8(native).c_str()), posix))
            paths.push_back(posix);
    }
    return paths;
}

std::vector<uint8_t> DropFilesOfPaths(const std::vector<std::string> &paths) {
    // Builds the wide form that PathsOfDropFiles reads. One path whose Windows form has four units
    // takes 20 + 10 bytes, and the closing empty name brings it to 32.
    std::vector<uint8_t> drop(kDropFilesHeader, 0);
    PutWord32(drop, 0, uint32_t(kDropFilesHeader));
    PutWord32(drop, 16, 1);
    for (const std::string &path : paths) {
        std::vector<uint8_t> name = BytesOfUnits(KvStandinWindowsPath(path));
        drop.insert(drop.end(), name.begin(), name.end());
    }
    drop.push_back(0);
    drop.push_back(0);
    return drop;
}

// Gives the first match, or null. The pointer leads into the vector and holds only while that
// vector is not changed.
const KvStandinTransferEntry *Find(const std::vector<KvStandinTransferEntry> &entries, UINT format) {
    for (const KvStandinTransferEntry &entry : entries)
        if (entry.format == format)
            return &entry;
    return nullptr;
}

const std::vector<uint8_t> *Find(const KvX11ClipboardContents &contents, const std::string &target) {
    for (const auto &entry : contents)
        if (entry.first == target)
            return &entry.second;
    return nullptr;
}

// X's own names and the text forms a format stands for already.
bool IsKnownTarget(const std::string &target) {
    // Targets that the converters handle by themselves or that belong to X's protocol. Both final
    // loops skip them, so a private format name needs at least one lower-case ASCII letter to be
    // carried across.
    static const char *const kKnown[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT",
                                         "COMPOUND_TEXT", "text/plain", "text/html", "image/bmp", "text/uri-list"};
    for (const char *known : kKnown)
        if (target == known)
            return true;
    for (const auto &row : kSameBytes)
        if (target == row.target)
            return true;
    // Upper-case names are X's (TARGETS, TIMESTAMP, SAVE_TARGETS ...).
    return target.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

} // namespace

void KvWinX11Clipboard::written(const std::vector<KvStandinTransferEntry> &entries) {
    m_clipboard.publish(KvWinX11ContentsOfEntries(entries));
}

KvX11ClipboardContents KvWinX11ContentsOfEntries(const std::vector<KvStandinTransferEntry> &entries) {
    KvX11ClipboardContents contents;
    if (const KvStandinTransferEntry *text = Find(entries, CF_UNICODETEXT)) {
        // Text ends at the first NUL, and line ends become the bare newline X programs expect.
        std::vector<uint8_t> utf8 = BytesOf(Replaced(KvStandinUtf8FromWide(UnitsOf(text->bytes, 0)), "\r\n", "\n"));
        contents.emplace_back("UTF8_STRING", utf8);
        contents.emplace_back("text/plain;charset=utf-8", utf8);
        std::string latin1;
        // STRING is Latin-1 by X convention, so it is offered only when the text converts to it.
        if (KvX11Utf8ToLatin1(TextOf(utf8), latin1))
            contents.emplace_back("STRING", BytesOf(latin1));
    }
    UINT html = Registered(u"HTML Format");
    if (const KvStandinTransferEntry *framed = Find(entries, html))
        contents.emplace_back("text/html", BytesOf(HtmlOfFragment(TextOf(framed->bytes))));
    for (const auto &row : kSameBytes)
        if (const KvStandinTransferEntry *entry = Find(entries, Registered(row.format)))
            contents.emplace_back(row.target, entry->bytes);
    // The two bitmap formats would fill the same image/bmp target, so one is sent, and CF_DIBV5
    // goes first because its header can describe alpha and colour space.
    const KvStandinTransferEntry *dib = Find(entries, CF_DIBV5);
    if (dib == nullptr)
        dib = Find(entries, CF_DIB);
    if (dib != nullptr) {
        std::vector<uint8_t> bmp = BmpFileOfDib(dib->bytes);
        if (!bmp.empty())
            contents.emplace_back("image/bmp", std::move(bmp));
    }
    if (const KvStandinTransferEntry *drop = Find(entries, CF_HDROP)) {
        std::vector<std::string> paths = PathsOfDropFiles(drop->bytes);
        if (!paths.empty())
            contents.emplace_back("text/uri-list", BytesOf(KvX11UriListOfPaths(paths)));
    }
    // Other registered formats go out under their names.
    for (const KvStandinTransferEntry &entry : entries) {
        WCHAR name[256];
        int count = GetClipboardFormatNameW(entry.format, name, 256);
        // Predefined formats such as CF_UNICODETEXT have no registered name and end here; those
        // with a target were converted above.
        if (count <= 0)
            continue;
        std::string target = KvStandinUtf8FromWide(std::u16string(reinterpret_cast<char16_t *>(name), size_t(count)));
        // The framed HTML is held back by its format number because its registered name is not the
        // name of its target. The search in contents keeps a target from being offered twice.
        if (entry.format != html && !IsKnownTarget(target) && Find(contents, target) == nullptr) {
            bool same = false;
            // The same holds for the table's formats: "Rich Text Format" has already gone out as
            // text/rtf and must not go out again under its Windows name.
            for (const auto &row : kSameBytes)
                same = same || entry.format == Registered(row.format);
            if (!same)
                contents.emplace_back(target, entry.bytes);
        }
    }
    return contents;
}

std::vector<KvStandinTransferEntry> KvWinX11Clipboard::read() {
    KvX11ClipboardContents contents;
    // A failed fetch reads as an empty clipboard.
    if (!m_clipboard.fetch(contents))
        return std::vector<KvStandinTransferEntry>();
    return KvWinX11EntriesOfContents(contents);
}

std::vector<KvStandinTransferEntry> KvWinX11EntriesOfContents(const KvX11ClipboardContents &contents) {
    std::vector<KvStandinTransferEntry> entries;
    auto add = [&entries](UINT format, std::vector<uint8_t> bytes) {
        KvStandinTransferEntry entry;
        entry.format = format;
        entry.bytes = std::move(bytes);
        entries.push_back(std::move(entry));
    };
    // Takes the best text there is: UTF-8 under either of its two names, then Latin-1 from STRING.
    const std::vector<uint8_t> *text = Find(contents, "UTF8_STRING");
    if (text == nullptr)
        text = Find(contents, "text/plain;charset=utf-8");
    std::string utf8;
    if (text != nullptr)
        utf8 = TextOf(*text);
    else if (const std::vector<uint8_t> *latin1 = Find(contents, "STRING"))
        utf8 = KvX11Latin1ToUtf8(TextOf(*latin1));
    // Tests that a text target is present, not that it has content, so an empty selection still
    // gives CF_UNICODETEXT holding just its NUL.
    if (text != nullptr || Find(contents, "STRING") != nullptr)
        add(CF_UNICODETEXT, BytesOfUnits(KvStandinWideFromUtf8(Replaced(utf8, "\n", "\r\n"))));
    if (const std::vector<uint8_t> *html = Find(contents, "text/html"))
        add(Registered(u"HTML Format"), BytesOf(FragmentOfHtml(TextOf(*html))));
    for (const auto &row : kSameBytes)
        if (const std::vector<uint8_t> *bytes = Find(contents, row.target))
            add(Registered(row.format), *bytes);
    if (const std::vector<uint8_t> *bmp = Find(contents, "image/bmp")) {
        // Without the BM mark and at least one byte after the file header there is no bitmap to
        // pass on.
        if (bmp->size() > kBmpFileHeader && (*bmp)[0] == 'B' && (*bmp)[1] == 'M')
            add(CF_DIB, std::vector<uint8_t>(bmp->begin() + long(kBmpFileHeader), bmp->end()));
    }
    if (const std::vector<uint8_t> *list = Find(contents, "text/uri-list")) {
        std::vector<std::string> paths;
        for (const std::string &uri : KvX11UrisOfList(TextOf(*list))) {
            std::string path;
            // URIs that give no local path are skipped, and if none is left no CF_HDROP is added.
            if (KvX11PathOfFileUri(uri, path))
                paths.push_back(path);
        }
        if (!paths.empty())
            add(CF_HDROP, DropFilesOfPaths(paths));
    }
    for (const auto &entry : contents)
        if (!IsKnownTarget(entry.first))
            add(Registered(reinterpret_cast<const char16_t *>(KvStandinWideFromUtf8(entry.first).c_str())), entry.second);
    return entries;
}
