/*
 * Reads and writes a link as a header line followed by length-prefixed fields, the target first
 * and then an optional folder. The parser fills a local copy and hands it over only when all the
 * bytes are used up, so a failed parse leaves the caller's fields as they were. Both fields go
 * through the same reader, which moves a shared offset.
 */
#include "platform/windows/standin/shell_link_file.h"

#include <cctype>

#include "platform/windows/standin/win_posix.h"

namespace {

constexpr char kHeader[] = "halvex-link 1\n";
// A Windows path is at most 32767 UTF-16 units: three bytes each at most.
constexpr size_t kFieldLimit = 3 * 32767;

// "<tag> <n>\n<n bytes>\n", the count bounded by what remains.
bool ReadField(const std::string &bytes, size_t &x_at, char tag, std::string &r_text) {
    if (bytes.size() - x_at < 2 || bytes[x_at] != tag || bytes[x_at + 1] != ' ')
        return false;
    x_at += 2;
    size_t start = x_at, count = 0;
    // One spelling of each count: no leading zero.
    if (x_at < bytes.size() && bytes[x_at] == '0')
        return false;
    while (x_at < bytes.size() && isdigit(static_cast<unsigned char>(bytes[x_at]))) {
        // Six digits at most, so count stays below 1000000 and cannot overflow before it meets the
        // field limit.
        if (x_at - start >= 6)
            return false;
        count = count * 10 + size_t(bytes[x_at] - '0');
        x_at++;
    }
    if (x_at == start || x_at >= bytes.size() || bytes[x_at] != '\n' || count == 0 || count > kFieldLimit)
        return false;
    x_at++;
    // Equality fails too, since the closing line feed needs one byte after the text.
    if (count >= bytes.size() - x_at || bytes[x_at + count] != '\n')
        return false;
    r_text = bytes.substr(x_at, count);
    x_at += count + 1;
    // Valid UTF-8 only: what reads must write back the same.
    return r_text.find('\0') == std::string::npos && KvStandinUtf8FromWide(KvStandinWideFromUtf8(r_text)) == r_text;
}

void WriteField(char tag, const std::string &text, std::string &x_out) {
    x_out += std::string(1, tag) + " " + std::to_string(text.size()) + "\n" + text + "\n";
}

} // namespace

bool KvShellLinkParse(const std::string &bytes, KvShellLinkFields &r_fields) {
    constexpr size_t headerLength = sizeof kHeader - 1;
    if (bytes.size() > kKvShellLinkFileLimit || bytes.compare(0, headerLength, kHeader) != 0)
        return false;
    KvShellLinkFields fields;
    size_t at = headerLength;
    if (!ReadField(bytes, at, 'T', fields.target))
        return false;
    if (at < bytes.size() && !ReadField(bytes, at, 'F', fields.folder))
        return false;
    if (at != bytes.size())
        return false;
    r_fields = fields;
    return true;
}

std::string KvShellLinkSerialize(const KvShellLinkFields &fields) {
    std::string out = kHeader;
    WriteField('T', fields.target, out);
    // The reader refuses a zero count, so an empty folder is left out, not written as "F 0". The
    // target has no such check and must not be empty.
    if (!fields.folder.empty())
        WriteField('F', fields.folder, out);
    return out;
}
