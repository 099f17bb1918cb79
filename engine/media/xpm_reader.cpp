// The XPM reader: the C form of versions 2 and 3 and the "#define" form of
// version 1, colours by context key, pixels keyed by their characters.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/colour_names.h"
#include "engine/media/image_reader_support.h"

namespace {

// The first quoted string of a line, without its quotes.
bool FirstQuoted(const std::string &line, std::string &r_text, size_t *r_after = nullptr) {
    size_t open = line.find('"');
    if (open == std::string::npos)
        return false;
    // A string without a closing quote runs to the end of the line. r_after is then one more than
    // the line's size, so a caller must compare it with the size before using it.
    size_t close = line.find('"', open + 1);
    if (close == std::string::npos)
        close = line.size();
    r_text = line.substr(open + 1, close - open - 1);
    if (r_after != nullptr)
        *r_after = close + 1;
    return true;
}

// Pixels are alpha, red, green, blue from the top byte down, so "#FF0000" gives 0xFFFF0000. Only
// "none" gives 0, as the other forms set the alpha byte; loadFrames relies on this to detect
// transparency.
bool ParseColour(const std::string &spec, uint32_t &r_pixel) {
    if (spec.size() == 7 && spec[0] == '#' &&
        std::all_of(spec.begin() + 1, spec.end(), [](char c) { return std::isxdigit(uint8_t(c)) != 0; })) {
        r_pixel = 0xFF000000u | uint32_t(std::strtoul(spec.c_str() + 1, nullptr, 16));
        return true;
    }
    if (spec == "none") {
        r_pixel = 0;
        return true;
    }
    KvColor colour;
    if (!KvColorLookupNameChars(spec.c_str(), uint32_t(spec.size()), colour))
        return false;
    // The looked-up channels are 16 bits wide, and the upper byte of each is kept.
    r_pixel = 0xFF000000u | uint32_t(colour.red >> 8) << 16 | uint32_t(colour.green >> 8) << 8 | (colour.blue >> 8);
    return true;
}

// Precedence of a context key, lowest first; -1 for a token that is none.
int KeyRank(const std::string &token) {
    // The position in this array is the rank, so "c" (4) beats "m" (1). Reordering the entries
    // changes which colour is chosen.
    static const char *const kKeys[] = {"s", "m", "g4", "g", "c"};
    for (int i = 0; i < 5; i++)
        if (token == kKeys[i])
            return i;
    return -1;
}

// Commas and quotes separate tokens just as blanks do, and runs of separators give no empty
// tokens.
std::vector<std::string> Tokens(const std::string &text) {
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',' || c == '"') {
            if (!current.empty())
                tokens.push_back(current), current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

// The colour of the highest-ranked key in a line of keyed colours ("c #FF0000 m black").
bool ParseKeyedColours(const std::string &rest, uint32_t &r_pixel) {
    std::vector<std::string> tokens = Tokens(rest);
    int best = -1;
    size_t i = 0;
    while (i < tokens.size()) {
        int rank = KeyRank(tokens[i]);
        // This can only stop at the first token, since the loop below always leaves i on a key or
        // at the end. Text that does not begin with a key therefore leaves best at -1 and fails.
        if (rank < 0)
            break;
        size_t j = i + 1;
        std::string spec;
        // Colour names may have several words, so tokens up to the next key are joined again with
        // single spaces: "c light blue m black" gives "light blue" for "c".
        while (j < tokens.size() && KeyRank(tokens[j]) < 0) {
            if (!spec.empty())
                spec.push_back(' ');
            spec += tokens[j++];
        }
        // In "m black c #FF0000" the "c" colour replaces the "m" one; in the opposite order "m" is
        // skipped unparsed. With equal ranks the later one wins.
        if (rank >= best) {
            uint32_t pixel = 0;
            if (!ParseColour(spec, pixel))
                return false;
            r_pixel = pixel;
            best = rank;
        }
        i = j;
    }
    return best >= 0;
}

bool ParseDefine(const std::string &line, std::string &r_name, uint64_t &r_value) {
    char name[2048];
    unsigned long long value = 0;
    // The width 2047 leaves room for the terminating null in name. Text after the number is
    // ignored.
    if (std::sscanf(line.c_str(), "#define %2047s %llu", name, &value) != 2)
        return false;
    r_name = name;
    r_value = value;
    return true;
}

class XpmLoader : public KvImageBufferedLoader {
public:
    explicit XpmLoader(KvIoHandle *stream) : KvImageBufferedLoader(stream) {}
    KvImageFormat getFormat() const override { return kKvImageFormatXpm; }

protected:
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, KvStringRef &,
                    uint32_t &r_frame_count, KvImageMetadata &) override;
    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) override;

private:
    bool loadC();
    bool loadVersion1();
    // The colour count is held against the data left, as each colour needs some text. This runs
    // before the colour loops, so a huge count cannot make them grow the vectors.
    bool checkSizes() const {
        return m_width != 0 && m_height != 0 && m_cpp != 0 && m_count != 0 &&
               KvImageSizeIsWithinCap(m_width, m_height) && m_count <= m_lines.left();
    }

    KvImageLineReader m_lines{nullptr, 0, 2047};
    // These defaults matter for version 1: without a "_chars_per_pixel" line one character is
    // used, while without "_ncolors" the count stays 0 and checkSizes fails.
    uint64_t m_count = 0, m_cpp = 1;
    // Runs parallel to m_colours: the key at k has the colour at k, so the two must grow together.
    std::vector<std::string> m_keys;
    std::vector<uint32_t> m_colours;
};

// Reads on from the line after the opening comment and leaves m_lines just before the first pixel
// row, where loadFrames starts.
bool XpmLoader::loadC() {
    std::string line;
    if (!m_lines.next(line) || line.compare(0, 11, "static char") != 0)
        return false;
    for (;;) {
        if (!m_lines.next(line))
            return false;
        // A comment may cover several lines, and one closed on its own line costs just that line.
        // The loop ends with the sizes in line.
        if (line.compare(0, 2, "/*") == 0) {
            while (line.find("*/") == std::string::npos)
                if (!m_lines.next(line))
                    return false;
            continue;
        }
        break;
    }
    size_t quote = line.find('"');
    int width = 0, height = 0, count = 0, cpp = 0;
    if (quote == std::string::npos ||
        std::sscanf(line.c_str() + quote, "\"%d %d %d %d", &width, &height, &count, &cpp) != 4 || width <= 0 ||
        height <= 0 || count <= 0 || cpp <= 0)
        return false;
    m_width = uint32_t(width), m_height = uint32_t(height), m_count = uint64_t(count), m_cpp = uint64_t(cpp);
    if (!checkSizes())
        return false;
    for (uint64_t i = 0; i < m_count; i++) {
        if (!m_lines.next(line))
            return false;
        if (line.compare(0, 2, "/*") == 0 && !m_lines.next(line))
            return false;
        std::string text;
        size_t after = 0;
        // The key is cut by length and not by token, because blanks are valid key characters: with
        // two characters per pixel, "   c #FF0000" has a key of two spaces.
        if (!FirstQuoted(line, text, &after) || text.size() < m_cpp)
            return false;
        uint32_t pixel = 0;
        if (!ParseKeyedColours(text.substr(size_t(m_cpp)), pixel))
            return false;
        m_keys.push_back(text.substr(0, size_t(m_cpp)));
        m_colours.push_back(pixel);
    }
    return true;
}

// Takes the "#define" lines, then the colour list, and stops on the line that declares the pixels,
// so the next line read is the first row.
bool XpmLoader::loadVersion1() {
    std::string line, base;
    bool have_base = false, have_width = false, have_height = false;
    for (;;) {
        if (!m_lines.next(line))
            return false;
        if (line.empty() || line[0] != '#')
            break;
        std::string name;
        uint64_t value = 0;
        if (!ParseDefine(line, name, value))
            continue;
        // The index s selects the field below. "_format" has no field, but it can still fix the
        // base name.
        static const char *const kSuffixes[] = {"_format", "_width", "_height", "_ncolors", "_chars_per_pixel"};
        for (int s = 0; s < 5; s++) {
            size_t length = std::strlen(kSuffixes[s]);
            if (name.size() < length || name.compare(name.size() - length, length, kSuffixes[s]) != 0)
                continue;
            std::string prefix = name.substr(0, name.size() - length);
            // The first known suffix decides the base; definitions with another prefix are passed
            // over, and the same base must start the "_colors" and "_pixels" declarations.
            if (!have_base)
                base = prefix, have_base = true;
            else if (prefix != base)
                break;
            if (value > UINT32_MAX)
                return false;
            if (s == 1)
                m_width = uint32_t(value), have_width = true;
            else if (s == 2)
                m_height = uint32_t(value), have_height = true;
            else if (s == 3)
                m_count = value;
            else if (s == 4)
                m_cpp = value;
            break;
        }
    }
    // The search starts with the line that ended the header, since that may already be the
    // declaration.
    while (line.find(base + "_colors[] = {") == std::string::npos)
        if (!m_lines.next(line))
            return false;
    if (!have_width || !have_height || !checkSizes())
        return false;
    for (uint64_t i = 0; i < m_count; i++) {
        std::string text;
        size_t after = 0;
        if (!m_lines.next(line) || !FirstQuoted(line, text, &after) || text.size() < m_cpp)
            return false;
        std::string spec = text.substr(size_t(m_cpp));
        // For a text of blanks alone the search returns npos, and the erase then empties the whole
        // string.
        spec.erase(0, spec.find_first_not_of(" \t"));
        // The key and its colour may be two strings on one line. In "a" , "#FF0000" with one
        // character per pixel, the first string holds nothing after the key, so the second is
        // taken.
        if (spec.empty()) {
            std::string second;
            if (after < line.size() && FirstQuoted(line.substr(after), second))
                spec = second;
        }
        uint32_t pixel = 0;
        if (!ParseColour(spec, pixel))
            return false;
        m_keys.push_back(text.substr(0, size_t(m_cpp)));
        m_colours.push_back(pixel);
    }
    while (line.find(base + "_pixels[] = {") == std::string::npos)
        if (!m_lines.next(line))
            return false;
    return true;
}

bool XpmLoader::loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, KvStringRef &,
                           uint32_t &r_frame_count, KvImageMetadata &) {
    if (!readAll())
        return false;
    m_lines = KvImageLineReader(m_data, m_size, 2047);
    std::string first;
    if (!m_lines.next(first))
        return false;
    // The C form needs its opening comment closed on the same line; any other first line selects
    // version 1. Both loaders go on from the second line.
    bool c_form = first.compare(0, 6, "/* XPM") == 0 && first.find(" */", 6) != std::string::npos;
    if (!(c_form ? loadC() : loadVersion1()))
        return false;
    r_width = m_width;
    r_height = m_height;
    r_hot_x = r_hot_y = 0;
    r_frame_count = 1;
    return true;
}

bool XpmLoader::loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) {
    // A 16 by 16 image with two characters per pixel has rows of 32 characters and needs at least
    // 512 in the data left, which is tested before the bitmap is made.
    uint64_t row_chars = m_cpp * m_width;
    if (row_chars * m_height > m_lines.left())
        return false;
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(m_width, m_height, bitmap))
        return false;
    bitmap->has_transparency = bitmap->has_alpha = false;
    // The first colour of each key wins.
    std::unordered_map<std::string, size_t> index;
    for (size_t k = 0; k < m_keys.size(); k++)
        index.emplace(m_keys[k], k);
    std::string line, text;
    for (uint32_t y = 0; y < m_height; y++) {
        do {
            // Comment lines between rows are passed over without counting as rows.
            if (!m_lines.next(line)) {
                KvImageBitmapFree(bitmap);
                return false;
            }
        } while (line.compare(0, 2, "/*") == 0);
        // Longer rows are accepted and their tail ignored. A short one must fail, because the loop
        // below reads row_chars characters from text.
        if (!FirstQuoted(line, text) || text.size() < row_chars) {
            KvImageBitmapFree(bitmap);
            return false;
        }
        uint32_t *out = bitmap->data + size_t(y) * m_width;
        for (uint32_t x = 0; x < m_width; x++) {
            // Keys lie side by side: with two characters per pixel, pixel 3 is at characters 6 and
            // 7.
            const char *key = text.data() + size_t(x * m_cpp);
            // A key that is not in the colour list is drawn opaque black and does not fail the
            // image.
            uint32_t pixel = 0xFF000000u;
            auto found = index.find(std::string(key, size_t(m_cpp)));
            if (found != index.end())
                pixel = m_colours[found->second];
            out[x] = pixel;
            if (pixel == 0)
                bitmap->has_transparency = true;
        }
    }
    return KvImageSingleFrame(bitmap, r_frames, r_count);
}

} // namespace

// The caller receives sole hold of the new loader.
KvImageLoader *KvImageXpmLoaderNew(KvIoHandle *stream) {
    return new XpmLoader(stream);
}
