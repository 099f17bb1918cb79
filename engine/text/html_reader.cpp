// The HTML text reader: our own dialect back into paragraphs, and a useful
// subset of ordinary HTML. It never fails: unknown tags and attributes are
// skipped, and a tag cut off by the end of the input ends the scan.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/colour_names.h"
#include "engine/text/html_entities.h"
#include "engine/text/rich_text.h"
#include "engine/text/tab_lists.h"
#include "engine/text/text_style.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_text_filter.h"
#include "foundation/kv_unicode.h"

namespace {

// Bounds the stack when style tags are opened and never closed; openTag skips further style tags
// once it is passed.
constexpr size_t kMaxStyleEntries = 4096;
// Depth is stored as depth - 1 from bit 6 of the packed paragraph style, so 16 levels need the
// values 0 to 15, which is four bits.
constexpr size_t kMaxListLevels = 16;
// Counts the characters between "&" and ";". It also bounds how far a stray "&" makes parseEntity
// search.
constexpr uint32_t kMaxEntityLength = 17;

// The numbers matter, not just the names. Codes 3 to 11 are handled together as blocks, codes
// below 17 stop a style tag from closing past them, and h1 to h6 must stay consecutive because the
// heading size is looked up by tag - kTagH1. kTagMeta and kTagInert lie above 17 without being
// styles, so range tests have to exclude them by name.
enum Tag : uint32_t {
    kTagNone = 0,
    kTagP = 1,
    kTagLi = 2,
    kTagH1 = 3,
    kTagH6 = 8,
    kTagBlockquote = 9,
    kTagDt = 10,
    kTagDd = 11,
    kTagBr = 12,
    kTagHr = 13,
    kTagOl = 14,
    kTagUl = 15,
    kTagPre = 16,
    kTagA = 18,
    kTagImg = 19,
    kTagFont = 20,
    kTagB = 21,
    kTagI = 22,
    kTagU = 23,
    kTagStrike = 24,
    kTagCondensed = 25,
    kTagExpanded = 26,
    kTagBox = 27,
    kTagThreeDBox = 28,
    kTagSub = 29,
    kTagSup = 30,
    kTagSpan = 31,
    kTagMeta = 34,
    kTagEm = 43,
    kTagStrong = 45,
    kTagInert = 100,
};

// Codes below this are block entries of the style stack.
constexpr uint32_t kFirstStyleTag = 17;

// Keys are lower case because tag() lowers the name before looking it up. An inert tag has no
// effect on styles or paragraphs but still counts as known: a line break right after an opening
// one is dropped, which is not so for a tag missing here. "b" and "strong" have separate codes, so
// neither closes the other.
const std::unordered_map<std::string_view, Tag> &TagTable() {
    static const std::unordered_map<std::string_view, Tag> kTable = {
        {"p", kTagP},         {"li", kTagLi},           {"h1", kTagH1},
        {"h2", Tag(4)},       {"h3", Tag(5)},           {"h4", Tag(6)},
        {"h5", Tag(7)},       {"h6", kTagH6},           {"blockquote", kTagBlockquote},
        {"dt", kTagDt},       {"dd", kTagDd},           {"br", kTagBr},
        {"hr", kTagHr},       {"ol", kTagOl},           {"ul", kTagUl},
        {"pre", kTagPre},     {"a", kTagA},             {"img", kTagImg},
        {"font", kTagFont},   {"b", kTagB},             {"strong", kTagStrong},
        {"i", kTagI},         {"em", kTagEm},           {"u", kTagU},
        {"strike", kTagStrike}, {"condensed", kTagCondensed}, {"expanded", kTagExpanded},
        {"box", kTagBox},     {"threedbox", kTagThreeDBox}, {"sub", kTagSub},
        {"sup", kTagSup},     {"span", kTagSpan},       {"meta", kTagMeta},
        {"title", kTagInert}, {"head", kTagInert},      {"html", kTagInert},
        {"body", kTagInert},  {"address", kTagInert},   {"big", kTagInert},
        {"caption", kTagInert}, {"cite", kTagInert},    {"code", kTagInert},
        {"def", kTagInert},   {"small", kTagInert},     {"var", kTagInert},
        {"table", kTagInert}, {"td", kTagInert},        {"th", kTagInert},
        {"tr", kTagInert},    {"tt", kTagInert},
    };
    return kTable;
}

// The filter readAttributes applies. An attribute must be listed here before any tag handler can
// see it.
const char *const kAttributeNames[] = {
    "shift",      "face",       "size",       "color",       "bgcolor",    "href",        "name",
    "metadata",   "align",      "firstindent", "listindent", "leftindent", "rightindent", "spaceabove",
    "spacebelow", "tabstops",   "tabalign",   "borderwidth", "bordercolor", "padding",    "hgrid",
    "nohgrid",    "vgrid",      "novgrid",    "wrap",        "nowrap",     "hidden",      "src",
    "char",       "type",       "charset",    "content",     "value",      "start",
};

// Changes only the ASCII letters and does not depend on the locale; bytes above 127 pass through
// as they are.
std::string Lowercase(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower;
}

bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Text that style entries inherit, shared rather than copied: a long link
// must not be copied into every entry above it.
class SharedText {
public:
    SharedText() = default;
    // Always makes a new string and never alters the old one, so entries that share the earlier
    // text keep it.
    SharedText &operator=(const std::u16string &text) {
        m_text = std::make_shared<const std::u16string>(text);
        return *this;
    }
    const std::u16string &str() const {
        // Lets an unset text read as an empty one, so callers need no null test.
        static const std::u16string kEmpty;
        return m_text ? *m_text : kEmpty;
    }
    const char16_t *data() const { return str().data(); }
    size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }
    // Inherited texts share one pointer and compare at once; the characters are compared only when
    // the pointers differ.
    bool operator==(const SharedText &other) const { return m_text == other.m_text || str() == other.str(); }

private:
    std::shared_ptr<const std::u16string> m_text;
};

// A run's attributes while reading; strings owned here.
struct RunAttrs {
    // The flags say which of the fields below count; flush makes strings only for the texts whose
    // flag is set.
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    uint32_t foreColor = 0;
    uint32_t backColor = 0;
    SharedText linkText, imageSource, metadata, fontName;
    uint16_t textStyle = 0;
    uint16_t textSize = 0;
    int16_t textShift = 0;

    // Decides whether new text may join the buffered run, so a field added to this struct takes
    // part in that test without further work.
    bool operator==(const RunAttrs &) const = default;
};

// Holds the complete attributes in force after the tag, not just what the tag changed. Closing a
// tag is therefore only a matter of dropping entries.
struct StyleEntry {
    uint32_t tag = 0;
    RunAttrs attrs;
};

// A paragraph's attributes while reading, arrays and metadata owned here.
struct ParagraphAttrs {
    // The array and metadata pointers inside style are set by makeParagraph alone. A copy of this
    // struct has vectors of its own, but its style would still point at the arrays of the source.
    KvParagraphStyle style;
    std::vector<uint16_t> tabStops;
    std::vector<int32_t> tabAligns;
    std::u16string metadata;
};

// start is the number for the first paragraph made in the list; 0 means none, and
// makeListParagraph clears it once used.
struct ListLevel {
    uint32_t tag = 0;
    uint32_t style = 0;
    uint32_t start = 0;
};

typedef std::vector<std::pair<std::string, std::u16string>> Attributes;

// With duplicates the last one wins. An attribute written without a value gives an empty string,
// and null means it was absent.
const std::u16string *Find(const Attributes &attributes, const char *name) {
    const std::u16string *found = nullptr;
    for (const auto &attribute : attributes) {
        if (attribute.first == name)
            found = &attribute.second;
    }
    return found;
}

// Gives one byte for each UTF-16 unit, so positions in the result match the source.
std::string Ascii(const std::u16string &text) {
    std::string ascii;
    for (char16_t c : text)
        ascii += c < 128 ? char(c) : '?';
    return ascii;
}

// A number as the text starts with one (sign and digits); 0 when it does not.
int64_t NumberOf(const std::u16string &text) {
    std::string ascii = Ascii(text);
    size_t i = ascii.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0;
    bool negative = ascii[i] == '-';
    if (ascii[i] == '-' || ascii[i] == '+')
        i++;
    int64_t value = 0;
    // Stops at the first character that is not a digit, so "12px" gives 12. The cap at 2^40 after
    // each digit keeps a long row of digits from overflowing; callers then clamp to the range of
    // their own field.
    for (; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; i++)
        value = std::min<int64_t>(value * 10 + (ascii[i] - '0'), int64_t(1) << 40);
    return negative ? -value : value;
}

// Keeps the high byte of each channel: red 0xFFFF, green 0x8000 and blue 0 give 0xFF8000. The
// output is untouched when the text is no colour.
bool ParseColor(const std::u16string &text, uint32_t &r_rgb) {
    KvAutoString string;
    if (!KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text.data()), uint32_t(text.size()),
                                 string.OutRef()))
        return false;
    KvColor color;
    if (!KvColorParse(string, color))
        return false;
    r_rgb = (uint32_t(color.red >> 8) << 16) | (uint32_t(color.green >> 8) << 8) | uint32_t(color.blue >> 8);
    return true;
}

bool MakeString(const std::u16string &text, KvStringRef &r_string) {
    return KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text.data()), uint32_t(text.size()), r_string);
}

// One pass over the bytes. Text gathers in m_buffer under the attributes it began with, and flush
// hands it to the builder as one run. The builder must get a paragraph before its runs, so most
// paragraphs are only marked as pending and are made when the first text for them is flushed. Open
// tags live on two stacks: m_styles for attributes and block markers, m_lists for list levels.
class HtmlReader {
public:
    HtmlReader(const uint8_t *bytes, uint32_t count, bool fixedUtf8, KvTextImportBuilder &builder)
        : m_bytes(bytes), m_end(count), m_utf8(fixedUtf8), m_fixedUtf8(fixedUtf8), m_builder(builder) {
        // The base entry with tag 0 and plain attributes. Every pop stops above it, so top()
        // always has something to return.
        m_styles.push_back(StyleEntry());
    }

    void read() {
        while (m_pos < m_end) {
            uint8_t c = m_bytes[m_pos];
            // A "<" or "&" before a space, or as the last byte, is plain text, so "a < b"
            // survives.
            if (c == '<' && startsMarkup()) {
                if (!tag())
                    break;
            } else if (c == '&' && startsMarkup()) {
                entity();
                m_afterOpeningTag = false;
            } else if (c == '\r' || c == '\n') {
                // m_afterOpeningTag is left alone here, so further line breaks after an opening
                // tag are dropped too, until text or another tag comes.
                lineBreak();
            } else {
                collectText();
                m_afterOpeningTag = false;
            }
        }
        // Text still waiting belongs in the result even when a tag was cut off. The test after it
        // gives empty input one paragraph.
        flush();
        if (!m_madeParagraph)
            makeParagraph(nullptr);
    }

private:
    bool startsMarkup() const { return m_pos + 1 < m_end && m_bytes[m_pos + 1] != ' '; }

    // --- text ---
    bool dropping() const { return !m_lists.empty() && !m_inItem; }
    const RunAttrs &top() const { return m_styles.back().attrs; }

    void appendNative(uint8_t byte) {
        // Inside a list but outside an item there is no paragraph for the text to go to, such as
        // the white space between "</li>" and "<li>".
        if (dropping())
            return;
        // A run has one encoding and one set of attributes. Images always force a new run, since
        // two equal images side by side would otherwise merge. After the flush m_bufferAttrs
        // equals top(), so the byte starts a run under the current style.
        if (m_bufferUtf16 || !m_bufferAttrs.imageSource.empty() || !top().imageSource.empty() ||
            !(m_bufferAttrs == top()))
            flush();
        m_bufferUtf16 = false;
        m_buffer.push_back(byte);
    }

    void appendUnits(KvCodepoint c) {
        if (dropping())
            return;
        if (!m_bufferUtf16 || !m_bufferAttrs.imageSource.empty() || !top().imageSource.empty() ||
            !(m_bufferAttrs == top()))
            flush();
        // Set after the flush, which still needs the old value for the text it writes out.
        m_bufferUtf16 = true;
        // Host order, as the builder takes UTF-16.
        auto push = [&](KvUnichar unit) {
            uint8_t bytes[2];
            memcpy(bytes, &unit, 2);
            m_buffer.insert(m_buffer.end(), bytes, bytes + 2);
        };
        if (c >= 0x10000) {
            // Splits the character into a surrogate pair: 0x1F600 leaves 0xF600, which gives
            // 0xD83D and 0xDE00.
            c -= 0x10000;
            push(KvUnichar(0xD800 + (c >> 10)));
            push(KvUnichar(0xDC00 + (c & 0x3FF)));
        } else {
            push(KvUnichar(c));
        }
    }

    // Prefers native bytes, so only characters the native set lacks switch the buffer to UTF-16.
    // Each switch ends a run, so mixed text becomes several runs with the same style.
    void appendCodepoint(KvCodepoint c) {
        uint8_t byte;
        if (c < 128)
            appendNative(uint8_t(c));
        else if (c < 0x10000 && KvNativeCharFromUnicode(c, byte))
            appendNative(byte);
        else
            appendUnits(c);
    }

    // Decodes one UTF-8 sequence at the cursor into units; malformed bytes
    // are skipped.
    void appendUtf8(uint32_t from, uint32_t to) {
        // UTF-8 never decodes to more UTF-16 units than it has bytes, so this is room enough; the
        // extra unit keeps the buffer from being empty.
        std::vector<KvUnichar> units(to - from + 1);
        uint32_t count = KvUtf8Decode(m_bytes + from, to - from, units.data(), uint32_t(units.size()));
        for (uint32_t i = 0; i < count; i++) {
            KvCodepoint c = units[i];
            // Joins the pair again before passing it on, so that both halves land in the same
            // UTF-16 run as one character.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                i++;
            }
            appendCodepoint(c);
        }
    }

    // The characters of an image go into one run, so that one image stays
    // one image.
    void appendImageText(const std::u16string &chars) {
        if (dropping())
            return;
        // The first flush writes out earlier text and takes up the image's attributes, which the
        // caller has already pushed. The units then go straight into the buffer, because
        // appendUnits would start a new run for each of them.
        flush();
        m_bufferUtf16 = true;
        for (char16_t unit : chars) {
            uint8_t bytes[2];
            memcpy(bytes, &unit, 2);
            m_buffer.insert(m_buffer.end(), bytes, bytes + 2);
        }
        flush();
    }

    // The bytes that stop the scan are all ASCII, and ASCII bytes never occur inside a longer
    // UTF-8 sequence. The span handed to the decoder therefore never cuts a character in two at
    // such a byte.
    void collectText() {
        uint32_t start = m_pos;
        while (m_pos < m_end) {
            uint8_t c = m_bytes[m_pos];
            if (((c == '<' || c == '&') && startsMarkup()) || c == '\r' || c == '\n')
                break;
            m_pos++;
        }
        if (m_utf8) {
            appendUtf8(start, m_pos);
            return;
        }
        if (start == m_pos)
            return;
        // The first byte settles the run the rest joins.
        appendNative(m_bytes[start]);
        // appendNative drops its byte without saying so, so the rest of the span needs the same
        // test.
        if (!dropping())
            m_buffer.insert(m_buffer.end(), m_bytes + start + 1, m_bytes + m_pos);
    }

    // "&#..;", "&#x..;" or a name; anything else leaves the "&" as text.
    bool parseEntity(uint32_t at, KvCodepoint &r_codepoint, uint32_t &r_next) const {
        // The ";" may stand at most 18 bytes after the "&", which leaves 17 for the body. For
        // "&amp;" at 0 the ";" is at 4, the body has 3 characters and r_next is 5.
        uint32_t limit = std::min(m_end, at + 1 + kMaxEntityLength + 1);
        uint32_t semicolon = at + 1;
        while (semicolon < limit && m_bytes[semicolon] != ';')
            semicolon++;
        if (semicolon >= limit || semicolon == at + 1)
            return false;
        const char *body = reinterpret_cast<const char *>(m_bytes + at + 1);
        uint32_t length = semicolon - at - 1;
        r_next = semicolon + 1;
        if (body[0] == '#') {
            // Only a small "x" starts a hexadecimal number, though its digits may have either
            // case.
            bool hex = length > 1 && body[1] == 'x';
            uint32_t i = hex ? 2 : 1;
            if (i >= length)
                return false;
            uint64_t value = 0;
            for (; i < length; i++) {
                int digit = -1;
                char c = body[i];
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                if (digit < 0)
                    return false;
                value = value * (hex ? 16 : 10) + uint64_t(digit);
                // Tested after every digit, so the value cannot overflow however many digits there
                // are.
                if (value > 0x10FFFF)
                    return false;
            }
            // 128 to 159 are read as native characters rather than as the control codes Unicode
            // has there.
            r_codepoint = value >= 128 && value <= 159 ? KvUnicodeMapFromNativeChar(uint8_t(value))
                                                       : KvCodepoint(value);
            return true;
        }
        // r_next is already set at this point, so callers may use it only when the result is true.
        return KvHtmlEntityLookup(body, length, r_codepoint);
    }

    void entity() {
        KvCodepoint c = 0;
        uint32_t next = 0;
        // A decoded character goes straight to the text and is not scanned again, so "&lt;b&gt;"
        // yields the text "<b>" and no tag. On failure only the "&" is consumed, and what follows
        // it is read as usual.
        if (parseEntity(m_pos, c, next)) {
            m_pos = next;
            appendCodepoint(c);
        } else {
            m_pos++;
            appendNative('&');
        }
    }

    void lineBreak() {
        uint32_t breaks = 0;
        do {
            // CR LF counts as one break. Outside "pre" the loop swallows a whole row of breaks,
            // while inside it takes one at a time, because each may start a paragraph.
            if (m_bytes[m_pos] == '\r' && m_pos + 1 < m_end && m_bytes[m_pos + 1] == '\n')
                m_pos++;
            m_pos++;
            breaks++;
        } while (!m_pre && m_pos < m_end && (m_bytes[m_pos] == '\r' || m_bytes[m_pos] == '\n'));
        // A break next to a tag is layout of the source: after an opening tag, before a closing
        // tag or at the end of the input it leaves no trace.
        bool closingNext = m_pos + 1 < m_end && m_bytes[m_pos] == '<' && m_bytes[m_pos + 1] == '/';
        if (m_afterOpeningTag || closingNext || m_pos >= m_end)
            return;
        if (!m_pre) {
            // The break becomes a single space, but only behind text still in the buffer, so a
            // paragraph does not begin with one.
            if (!m_buffer.empty())
                appendNative(' ');
            return;
        }
        // The waiting text must go out first, as it belongs to the paragraph before the break. All
        // open styles end here, the "pre" entry among them, while m_pre stays set; closeTag allows
        // for the missing entry.
        flush();
        m_styles.resize(1);
        makeParagraph(nullptr);
    }

    // --- runs and paragraphs ---
    void flush() {
        if (!m_buffer.empty()) {
            // This is where a pending paragraph comes into being, just before its first run.
            if (m_paragraphPending)
                makeListParagraph(nullptr);
            KvRunStyle style;
            // Owns the strings made for this run until addRun has returned, since style itself
            // holds only plain references.
            std::vector<KvAutoString> strings;
            auto string = [&](const SharedText &text) {
                strings.emplace_back();
                MakeString(text.str(), strings.back().OutRef());
                return strings.back().Get();
            };
            const RunAttrs &a = m_bufferAttrs;
            style.flags = a.flags;
            style.flags2 = a.flags2;
            style.foreColor = a.foreColor;
            style.backColor = a.backColor;
            if (a.flags & kKvRunStyleLinkText)
                style.linkText = string(a.linkText);
            if (a.flags & kKvRunStyleImageSource)
                style.imageSource = string(a.imageSource);
            if (a.flags & kKvRunStyleMetadata)
                style.metadata = string(a.metadata);
            if (a.flags & kKvRunStyleFontName)
                style.fontName = fontNameOf(a.fontName);
            style.textStyle = a.textStyle;
            style.textSize = a.textSize;
            style.textShift = a.textShift;
            m_builder.addRun(style, m_buffer.data(), uint32_t(m_buffer.size()), m_bufferUtf16);
            m_buffer.clear();
        }
        // Also done when the buffer is empty, so a flush serves to take up the current style as
        // well.
        m_bufferAttrs = top();
    }

    // Runs mostly share their font: its name is made once, not per run, as
    // a long name over many runs would cost their product.
    KvNameRef fontNameOf(const SharedText &text) {
        // The cached name stays owned by m_madeFont, so the result is good until a run with
        // another font asks.
        if (m_madeFont.Get() == nullptr || !(m_madeFontText == text)) {
            KvNameCreateWithChars(reinterpret_cast<const KvUnichar *>(text.data()), uint32_t(text.size()),
                                  m_madeFont.OutRef());
            m_madeFontText = text;
        }
        return m_madeFont.Get();
    }

    void makeParagraph(const ParagraphAttrs *attrs) {
        // Works on a copy, because the pointers in style must refer to arrays that live through
        // the call to the builder.
        ParagraphAttrs made = attrs != nullptr ? *attrs : ParagraphAttrs();
        KvAutoString metadata;
        if (made.style.flags3 & kKvParagraphStyleMetadata) {
            MakeString(made.metadata, metadata.OutRef());
            made.style.metadata = metadata;
        }
        made.style.tabStops = made.tabStops.data();
        made.style.tabStopCount = uint16_t(made.tabStops.size());
        made.style.tabAligns = made.tabAligns.data();
        made.style.tabAlignCount = uint16_t(made.tabAligns.size());
        // A paragraph with no attribute at all is passed as null. The booleans count as well,
        // because "hidden" sets one without any flag.
        bool any = (made.style.flags | made.style.flags2 | made.style.flags3 | made.style.booleans) != 0;
        m_builder.addParagraph(any ? &made.style : nullptr);
        // Kept for "br" and "hr", which repeat these attributes in the paragraph they start.
        m_previous = made;
        m_hasPrevious = true;
        m_madeParagraph = true;
        m_paragraphPending = false;
    }

    // A paragraph inside an open list takes its place in the item.
    void makeListParagraph(const ParagraphAttrs *attrs) {
        ParagraphAttrs made = attrs != nullptr ? *attrs : ParagraphAttrs();
        if (!m_lists.empty()) {
            ListLevel &level = m_lists.back();
            // Only the first paragraph of an item shows the marker; later ones get the skip style,
            // keeping the depth without a new marker. Style 0, from an empty type, sets no list
            // style at all.
            uint32_t style = m_itemParagraphs == 0 ? level.style : kKvListStyleSkip;
            uint32_t depth = uint32_t(m_lists.size());
            if (style != 0) {
                made.style.flags |= kKvParagraphStyleListStyle;
                // Bits 0 and 1 keep the alignment, the list style starts at bit 2 and the depth at
                // bit 6. A centred paragraph (1) with type "1" (style 4) at depth 2 gives 1 + 16 +
                // 64 = 81.
                made.style.packed = (made.style.packed & 3) | (style << 2) | ((depth - 1) << 6);
            }
            // A number on the item wins over the list's start, and the start is spent on the first
            // paragraph either way.
            uint32_t index = m_itemValue != 0 ? m_itemValue : level.start;
            level.start = 0;
            if (index != 0) {
                made.style.flags3 |= kKvParagraphStyleListIndex;
                made.style.listIndex = uint16_t(std::min<uint32_t>(index, 65535));
            }
            m_itemParagraphs++;
        }
        makeParagraph(&made);
    }

    void endParagraph() {
        // With a paragraph already pending and no text for it there is nothing to end. This makes
        // "</p><p>" start one new paragraph: the closing tag marks it as pending and the opening
        // tag finds it so.
        if (m_paragraphPending && m_buffer.empty())
            return;
        flush();
        // Style tags left open end with the paragraph. Block entries such as headings stay until
        // their own closing tag, so text after an inner "p" keeps the heading's look.
        while (m_styles.size() > 1 && m_styles.back().tag >= kFirstStyleTag)
            m_styles.pop_back();
        m_bufferAttrs = top();
        m_paragraphPending = true;
    }

    // --- the style stack ---
    RunAttrs &pushStyle(uint32_t tag) {
        // The entry starts from the attributes now on top, which is how nested tags add up. The
        // reference returned points into the vector and dies with the next push.
        StyleEntry entry;
        entry.tag = tag;
        entry.attrs = top();
        m_styles.push_back(entry);
        return m_styles.back().attrs;
    }

    void setStyleBits(RunAttrs &a, uint16_t set, uint16_t weight, uint16_t width) {
        // The first style tag starts from plain, so the weight and width fields hold proper values
        // before bits are changed.
        if ((a.flags & kKvRunStyleTextStyle) == 0) {
            a.textStyle = kKvTextStylePlain;
            a.flags |= kKvRunStyleTextStyle;
        }
        a.textStyle |= set;
        // Weight sits in bits 0 to 3 and width in bits 4 to 7. Each replaces the old value instead
        // of being combined with it; 0 means leave it alone.
        if (weight != 0)
            a.textStyle = uint16_t((a.textStyle & ~0xFu) | weight);
        if (width != 0)
            a.textStyle = uint16_t((a.textStyle & ~0xF0u) | (width << 4));
    }

    // Down to and including the matching entry; a style tag stops at the
    // first block entry.
    void popTo(uint32_t tag) {
        // Everything above the match goes too, so "<b><i></b>" also ends the italics, and a later
        // "</i>" finds nothing. In "<b><pre></b>" the search stops at "pre" and the bold stays.
        // The base entry at index 0 is never reached.
        for (size_t i = m_styles.size(); i-- > 1;) {
            if (m_styles[i].tag == tag) {
                m_styles.resize(i);
                return;
            }
            if (tag >= kFirstStyleTag && m_styles[i].tag < kFirstStyleTag)
                return;
        }
    }

    // --- tags ---
    bool tag() {
        uint32_t p = m_pos + 1;
        bool closing = p < m_end && m_bytes[p] == '/';
        if (closing)
            p++;
        uint32_t nameStart = p;
        while (p < m_end && !IsSpace(m_bytes[p]) && m_bytes[p] != '>')
            p++;
        std::string name = Lowercase(std::string_view(reinterpret_cast<const char *>(m_bytes + nameStart),
                                                      p - nameStart));
        Attributes attributes;
        // Closing tags go through this as well, since it is what finds the ">". On failure m_pos
        // has not moved, and read() ends the scan.
        if (!readAttributes(p, attributes))
            return false;
        m_pos = p;
        const auto &table = TagTable();
        auto found = table.find(name);
        if (found == table.end()) {
            m_afterOpeningTag = false;
            return true;
        }
        if (closing)
            closeTag(found->second);
        else
            openTag(found->second, attributes);
        // Set for every known opening tag, so a line break straight after "<br>" adds no space.
        m_afterOpeningTag = !closing;
        return true;
    }

    // Attributes up to ">" (or "/>"); false when the input ends first.
    bool readAttributes(uint32_t &x_pos, Attributes &r_attributes) {
        uint32_t p = x_pos;
        for (;;) {
            while (p < m_end && IsSpace(m_bytes[p]))
                p++;
            if (p >= m_end)
                return false;
            if (m_bytes[p] == '>') {
                x_pos = p + 1;
                return true;
            }
            if (m_bytes[p] == '/' && p + 1 < m_end && m_bytes[p + 1] == '>') {
                x_pos = p + 2;
                return true;
            }
            uint32_t nameStart = p;
            while (p < m_end && !IsSpace(m_bytes[p]) && m_bytes[p] != '>' && m_bytes[p] != '=' &&
                   !(m_bytes[p] == '/' && p + 1 < m_end && m_bytes[p + 1] == '>'))
                p++;
            // Only an "=" with no name before it gets here, and taking it as a name keeps the loop
            // moving.
            if (p == nameStart)
                p++;
            std::string name = Lowercase(std::string_view(reinterpret_cast<const char *>(m_bytes + nameStart),
                                                          p - nameStart));
            std::u16string value;
            // A second cursor looks past the spaces for an "=". Without one, p stays behind the
            // name, and the attribute is kept with an empty value, as "nowrap" and "hidden" need.
            uint32_t q = p;
            while (q < m_end && IsSpace(m_bytes[q]))
                q++;
            if (q < m_end && m_bytes[q] == '=') {
                q++;
                while (q < m_end && IsSpace(m_bytes[q]))
                    q++;
                if (q >= m_end)
                    return false;
                uint32_t valueStart, valueEnd;
                // Quoted values may hold spaces and ">". An unquoted one runs to the next space or
                // ">", so a "/" just before the ">" belongs to the value.
                if (m_bytes[q] == '"' || m_bytes[q] == '\'') {
                    uint8_t quote = m_bytes[q];
                    valueStart = ++q;
                    while (q < m_end && m_bytes[q] != quote)
                        q++;
                    // A quote that is never closed swallows the rest of the input, which counts as
                    // a tag cut off by its end.
                    if (q >= m_end)
                        return false;
                    valueEnd = q++;
                } else {
                    valueStart = q;
                    while (q < m_end && !IsSpace(m_bytes[q]) && m_bytes[q] != '>')
                        q++;
                    valueEnd = q;
                }
                value = decodeValue(valueStart, valueEnd);
                p = q;
            }
            // Duplicates are all kept, in order, so whatever is applied last wins.
            if (std::find_if(std::begin(kAttributeNames), std::end(kAttributeNames),
                             [&](const char *known) { return name == known; }) != std::end(kAttributeNames))
                r_attributes.emplace_back(name, value);
        }
    }

    // An attribute value with its entities decoded.
    std::u16string decodeValue(uint32_t from, uint32_t to) const {
        std::u16string value;
        auto append = [&](KvCodepoint c) {
            if (c >= 0x10000) {
                c -= 0x10000;
                value += char16_t(0xD800 + (c >> 10));
                value += char16_t(0xDC00 + (c & 0x3FF));
            } else {
                value += char16_t(c);
            }
        };
        uint32_t i = from;
        while (i < to) {
            KvCodepoint c = 0;
            uint32_t next = 0;
            // An entity counts only if its ";" lies inside the value; parseEntity itself looks as
            // far as the end of the input.
            if (m_bytes[i] == '&' && parseEntity(i, c, next) && next <= to) {
                append(c);
                i = next;
                continue;
            }
            // Starts one past i, so an "&" that begins no entity is taken as text and the loop
            // advances.
            uint32_t runEnd = i + 1;
            while (runEnd < to && m_bytes[runEnd] != '&')
                runEnd++;
            // Follows the same encoding as the body text, including a change made by an earlier
            // "meta".
            if (m_utf8) {
                std::vector<KvUnichar> units(runEnd - i + 1);
                uint32_t count = KvUtf8Decode(m_bytes + i, runEnd - i, units.data(), uint32_t(units.size()));
                value.append(reinterpret_cast<const char16_t *>(units.data()), count);
            } else {
                for (uint32_t k = i; k < runEnd; k++)
                    value += char16_t(KvUnicodeCharFromNative(m_bytes[k]));
            }
            i = runEnd;
        }
        return value;
    }

    void openList(uint32_t tag, const Attributes &attributes) {
        if (m_lists.size() >= kMaxListLevels)
            return;
        ListLevel level;
        level.tag = tag;
        level.style = tag == kTagUl ? kKvListStyleDisc : kKvListStyleDecimal;
        if (const std::u16string *type = Find(attributes, "type")) {
            static const char16_t *const kTypes[] = {u"", u"disc", u"circle", u"square", u"1",
                                                     u"a", u"A",   u"i",      u"I"};
            // The position in the table is the style number itself, so the order must match the
            // list style constants. Case is respected because "a" and "A", like "i" and "I", are
            // different styles. An unknown type keeps the default of the tag.
            for (uint32_t i = 0; i < std::size(kTypes); i++) {
                if (*type == kTypes[i])
                    level.style = i;
            }
        }
        if (const std::u16string *start = Find(attributes, "start"))
            level.start = uint32_t(std::clamp<int64_t>(NumberOf(*start), 0, 65535));
        m_lists.push_back(level);
        // Text is dropped from here until the first "li".
        m_inItem = false;
        m_itemParagraphs = 0;
    }

    void paragraphAttributes(const Attributes &attributes, ParagraphAttrs &r_attrs) {
        KvParagraphStyle &s = r_attrs.style;
        for (const auto &[name, value] : attributes) {
            // Worked out for every attribute, whether its value is a number or not; text that does
            // not start with one gives 0.
            int64_t number = NumberOf(value);
            // Clamped before narrowing, so 40000 becomes 32767 instead of wrapping to a negative
            // indent.
            auto i16 = [&] { return int16_t(std::clamp<int64_t>(number, -32768, 32767)); };
            auto u8 = [&] { return uint8_t(std::clamp<int64_t>(number, 0, 255)); };
            if (name == "align") {
                static const char *const kAligns[] = {"left", "center", "right", "justify"};
                std::string lower = Lowercase(Ascii(value));
                for (uint32_t k = 0; k < 4; k++) {
                    if (lower == kAligns[k]) {
                        s.flags |= kKvParagraphStyleTextAlign;
                        // The alignment takes the two low bits; the rest of packed belongs to the
                        // list style and depth.
                        s.packed = (s.packed & ~3u) | k;
                    }
                }
            } else if (name == "firstindent") {
                s.flags |= kKvParagraphStyleFirstIndent;
                s.firstIndent = i16();
            } else if (name == "listindent") {
                s.flags2 |= kKvParagraphStyleListIndent;
                s.listIndent = i16();
            } else if (name == "leftindent") {
                s.flags |= kKvParagraphStyleLeftIndent;
                s.leftIndent = i16();
            } else if (name == "rightindent") {
                s.flags |= kKvParagraphStyleRightIndent;
                s.rightIndent = i16();
            } else if (name == "spaceabove") {
                s.flags |= kKvParagraphStyleSpaceAbove;
                s.spaceAbove = i16();
            } else if (name == "spacebelow") {
                s.flags |= kKvParagraphStyleSpaceBelow;
                s.spaceBelow = i16();
            } else if (name == "borderwidth") {
                s.flags2 |= kKvParagraphStyleBorderWidth;
                s.borderWidth = u8();
            } else if (name == "padding") {
                s.flags3 |= kKvParagraphStylePadding;
                s.padding = u8();
            } else if (name == "tabstops") {
                if (parseTabStops(value, r_attrs.tabStops))
                    s.flags |= kKvParagraphStyleTabStops;
            } else if (name == "tabalign") {
                KvAutoString text;
                int32_t *aligns = nullptr;
                uint16_t count = 0;
                if (MakeString(value, text.OutRef()) && KvParseTabAlignments(text, aligns, count)) {
                    r_attrs.tabAligns.assign(aligns, aligns + count);
                    s.flags2 |= kKvParagraphStyleTabAlign;
                }
                // Reached on failure too, which is why aligns starts as null.
                delete[] aligns;
            } else if (name == "bgcolor" || name == "bordercolor") {
                uint32_t rgb = 0;
                if (ParseColor(value, rgb)) {
                    // Paragraph colours are stored as plain RGB, whereas the run colours of "font"
                    // get 0xFF in the top byte.
                    bool back = name == "bgcolor";
                    s.flags2 |= back ? kKvParagraphStyleBackColor : kKvParagraphStyleBorderColor;
                    (back ? s.backColor : s.borderColor) = rgb;
                }
            } else if (name == "metadata") {
                s.flags3 |= kKvParagraphStyleMetadata;
                r_attrs.metadata = value;
            } else if (name == "hgrid" || name == "nohgrid") {
                // The flag is set for both spellings, so an explicit "nohgrid" differs from saying
                // nothing. The vgrid and wrap pairs work the same way.
                s.flags2 |= kKvParagraphStyleHGrid;
                s.booleans = uint8_t(name == "hgrid" ? s.booleans | kKvParagraphHGrid : s.booleans & ~kKvParagraphHGrid);
            } else if (name == "vgrid" || name == "novgrid") {
                s.flags2 |= kKvParagraphStyleVGrid;
                s.booleans = uint8_t(name == "vgrid" ? s.booleans | kKvParagraphVGrid : s.booleans & ~kKvParagraphVGrid);
            } else if (name == "wrap" || name == "nowrap") {
                s.flags2 |= kKvParagraphStyleDontWrap;
                s.booleans = uint8_t(name == "nowrap" ? s.booleans | kKvParagraphDontWrap
                                                      : s.booleans & ~kKvParagraphDontWrap);
            } else if (name == "hidden") {
                // Has no flag of its own here; makeParagraph looks at the booleans so that it is
                // not lost.
                s.booleans |= kKvParagraphHidden;
            }
        }
    }

    // Comma-separated stops; one below the stop before it adds to it.
    static bool parseTabStops(const std::u16string &value, std::vector<uint16_t> &r_stops) {
        std::string text = Ascii(value);
        r_stops.clear();
        // A blank value is a valid list with no stops, so its flag still gets set.
        if (text.find_first_not_of(" ") == std::string::npos)
            return true;
        size_t start = 0;
        int64_t previous = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            size_t digits = item.find_first_not_of(' ');
            // One empty item or one character other than a digit or space rejects the whole list,
            // so "10,,20" and "10," both fail.
            if (digits == std::string::npos || item.find_first_not_of("0123456789 ") != std::string::npos)
                return false;
            int64_t stop = std::min<int64_t>(NumberOf(std::u16string(item.begin(), item.end())), 65535);
            // "50,100,30" gives 50, 100 and 130. A further 20 would become 150, as previous holds
            // the stop after the addition.
            if (!r_stops.empty() && stop < previous)
                stop += previous;
            if (stop > 65535)
                return false;
            r_stops.push_back(uint16_t(stop));
            previous = stop;
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return true;
    }

    // A plain number is the size itself. With a sign it is a step from the middle of the table:
    // "+1" gives index 5 and size 17, "-1" gives index 3 and size 12.
    static uint16_t FontSize(const std::u16string &value) {
        int64_t n = NumberOf(value);
        std::string text = Ascii(value);
        size_t first = text.find_first_not_of(" \t");
        bool relative = first != std::string::npos && (text[first] == '+' || text[first] == '-');
        if (!relative)
            return uint16_t(std::clamp<int64_t>(n, 0, 65535));
        static const uint16_t kSizes[] = {14, 8, 10, 12, 14, 17, 20, 25};
        int64_t k = n + 4;
        if (k >= 0 && k <= 7)
            return kSizes[k];
        return uint16_t(std::clamp<int64_t>(k, 0, 65535));
    }

    void openTag(Tag tag, const Attributes &attributes) {
        // "meta" and the inert tags push nothing, so the limit does not concern them.
        if (tag >= kFirstStyleTag && tag != kTagMeta && tag != kTagInert && m_styles.size() > kMaxStyleEntries)
            return;
        switch (tag) {
        case kTagP: {
            endParagraph();
            if (!m_lists.empty() && !m_inItem)
                return;
            ParagraphAttrs attrs;
            paragraphAttributes(attributes, attrs);
            flush();
            // Made at once instead of left pending, so the attributes are kept and an empty
            // "<p></p>" still gives a paragraph.
            makeListParagraph(&attrs);
            return;
        }
        case kTagLi:
            // The item's own paragraph waits for its text, so an item without any makes none.
            // Resetting the count below is what gives the next paragraph its marker.
            endParagraph();
            m_inItem = true;
            m_itemValue = 0;
            if (const std::u16string *value = Find(attributes, "value"))
                m_itemValue = uint32_t(std::clamp<int64_t>(NumberOf(*value), 0, 65535));
            m_itemParagraphs = 0;
            return;
        case kTagBr:
        case kTagHr: {
            // No endParagraph here, so open styles carry on across the break.
            flush();
            ParagraphAttrs attrs;
            if (m_hasPrevious) {
                attrs = m_previous;
                // Clears bits 2 to 5 only: alignment and depth stay, but the line gets no second
                // marker. The number goes as well, since the item has already shown it.
                if (attrs.style.flags & kKvParagraphStyleListStyle)
                    attrs.style.packed = (attrs.style.packed & ~(0xFu << 2)) | (kKvListStyleSkip << 2);
                attrs.style.flags3 &= uint8_t(~kKvParagraphStyleListIndex);
                attrs.style.listIndex = 0;
            }
            makeParagraph(&attrs);
            return;
        }
        case kTagOl:
        case kTagUl:
            endParagraph();
            openList(tag, attributes);
            return;
        case kTagPre:
            // The entry changes no attributes. It serves as a block marker that style closing tags
            // cannot search past.
            m_pre = true;
            pushStyle(tag);
            return;
        case kTagMeta:
            // Only input whose encoding is not already settled obeys this, and only for the bytes
            // still to come. Each "meta" decides afresh, so one that does not mention utf-8 sets
            // reading back to native.
            if (!m_fixedUtf8) {
                bool utf8 = false;
                for (const char *name : {"charset", "content"}) {
                    if (const std::u16string *value = Find(attributes, name))
                        utf8 = utf8 || Lowercase(Ascii(*value)).find("utf-8") != std::string::npos;
                }
                m_utf8 = utf8;
            }
            return;
        case kTagInert:
            return;
        default:
            break;
        }
        if (tag >= kTagH1 && tag <= kTagDd) {
            // The order matters: the old paragraph ends under its own style, the new one is made,
            // and only then does the block's entry go on the stack for the text that follows.
            endParagraph();
            flush();
            makeListParagraph(nullptr);
            RunAttrs &a = pushStyle(tag);
            if (tag <= kTagH6) {
                // Indexed from h1, so h4 (code 6) takes entry 3, size 14. Code 7 is h5, the one
                // heading that is also italic.
                static const uint16_t kHeadingSizes[] = {34, 24, 18, 14, 12, 10};
                a.flags |= kKvRunStyleTextStyle | kKvRunStyleTextSize;
                a.textStyle = uint16_t((kKvTextStylePlain & ~0xFu) | kKvTextWeightBold);
                if (tag == 7)
                    a.textStyle |= kKvTextStyleItalic;
                a.textSize = kHeadingSizes[tag - kTagH1];
            }
            return;
        }
        openStyleTag(tag, attributes);
    }

    void openStyleTag(Tag tag, const Attributes &attributes) {
        // Pushed even if no attribute turns out to apply, so that the closing tag finds its own
        // entry and not an outer one.
        RunAttrs &a = pushStyle(tag);
        switch (tag) {
        case kTagA: {
            // Of "href" and "name" the later one supplies the text and decides the look: ending on
            // "name" gives link text without the link style.
            bool hrefLast = true;
            for (const auto &[name, value] : attributes) {
                if (name == "href" || name == "name") {
                    a.linkText = value;
                    a.flags |= kKvRunStyleLinkText;
                    hrefLast = name == "href";
                }
            }
            if (hrefLast)
                setStyleBits(a, kKvTextStyleLink, 0, 0);
            return;
        }
        case kTagImg: {
            if (const std::u16string *src = Find(attributes, "src")) {
                a.imageSource = *src;
                a.flags |= kKvRunStyleImageSource;
            }
            const std::u16string *text = Find(attributes, "char");
            // A run needs at least one character to carry the image, so a space stands in when
            // none is given.
            std::u16string chars = text != nullptr && !text->empty() ? *text : u" ";
            appendImageText(chars);
            // An image has no closing tag, so its entry ends here, and closeTag ignores "</img>".
            // The text after it starts a new run, because appendNative and appendUnits see the
            // image source still in m_bufferAttrs.
            popTo(tag);
            return;
        }
        case kTagFont:
            for (const auto &[name, value] : attributes) {
                uint32_t rgb = 0;
                if (name == "face") {
                    a.fontName = value;
                    a.flags |= kKvRunStyleFontName;
                } else if (name == "size") {
                    // A value that is 0 or no number leaves the inherited size alone.
                    if (uint16_t size = FontSize(value); NumberOf(value) != 0) {
                        a.textSize = size;
                        a.flags |= kKvRunStyleTextSize;
                    }
                } else if (name == "color" && ParseColor(value, rgb)) {
                    a.foreColor = 0xFF000000u | rgb;
                    a.flags |= kKvRunStyleForeColor;
                } else if (name == "bgcolor" && ParseColor(value, rgb)) {
                    a.backColor = 0xFF000000u | rgb;
                    a.flags |= kKvRunStyleBackColor;
                }
            }
            return;
        case kTagB:
        case kTagStrong:
            setStyleBits(a, 0, kKvTextWeightBold, 0);
            return;
        case kTagI:
        case kTagEm:
            setStyleBits(a, kKvTextStyleItalic, 0, 0);
            return;
        case kTagU:
            setStyleBits(a, kKvTextStyleUnderline, 0, 0);
            return;
        case kTagStrike:
            setStyleBits(a, kKvTextStyleStrikeout, 0, 0);
            return;
        case kTagCondensed:
            setStyleBits(a, 0, 0, kKvTextWidthCondensed);
            return;
        case kTagExpanded:
            setStyleBits(a, 0, 0, kKvTextWidthExpanded);
            return;
        case kTagBox:
            setStyleBits(a, kKvTextStyleBox, 0, 0);
            return;
        case kTagThreeDBox:
            setStyleBits(a, kKvTextStyleThreeDBox, 0, 0);
            return;
        case kTagSub:
        case kTagSup: {
            const std::u16string *shift = Find(attributes, "shift");
            // Positive moves down and negative up, as the defaults show. An explicit shift
            // replaces the default with its own sign, whichever of the two tags it is on.
            a.textShift = shift != nullptr ? int16_t(std::clamp<int64_t>(NumberOf(*shift), -32768, 32767))
                                           : int16_t(tag == kTagSub ? 4 : -4);
            a.flags2 |= kKvRunStyleTextShift;
            return;
        }
        case kTagSpan:
            if (const std::u16string *metadata = Find(attributes, "metadata")) {
                a.metadata = *metadata;
                a.flags |= kKvRunStyleMetadata;
            }
            return;
        default:
            return;
        }
    }

    void closeTag(Tag tag) {
        if (tag == kTagP) {
            endParagraph();
        } else if (tag == kTagLi) {
            endParagraph();
            m_inItem = false;
        } else if (tag >= kTagH1 && tag <= kTagDd) {
            // endParagraph clears the style entries above the block first; popTo then removes the
            // block itself. A block tag may search the whole stack, as only style tags stop at
            // block entries.
            endParagraph();
            popTo(tag);
        } else if (tag == kTagOl || tag == kTagUl) {
            // An item left open ends with its list, inside it.
            endParagraph();
            m_inItem = false;
            // Closes the innermost list of this kind together with any lists inside it. With no
            // match the levels stay as they are.
            for (size_t i = m_lists.size(); i-- > 0;) {
                if (m_lists[i].tag == tag) {
                    m_lists.resize(i);
                    break;
                }
            }
        } else if (tag == kTagPre) {
            m_pre = false;
            while (m_styles.size() > 1 && m_styles.back().tag >= kFirstStyleTag)
                m_styles.pop_back();
            // A line break inside "pre" may already have removed the entry, so it is popped only
            // if it is really on top.
            if (m_styles.size() > 1 && m_styles.back().tag == kTagPre)
                m_styles.pop_back();
        } else if (tag >= kFirstStyleTag && tag != kTagImg && tag != kTagMeta && tag != kTagInert) {
            popTo(tag);
        }
    }

    // Borrowed from the caller and read throughout, so the bytes must outlive the reader.
    const uint8_t *m_bytes;
    uint32_t m_end;
    uint32_t m_pos = 0;
    // Whether bytes are read as UTF-8 now; a "meta" can change it only while m_fixedUtf8 is false.
    bool m_utf8;
    bool m_fixedUtf8;
    KvTextImportBuilder &m_builder;
    std::vector<StyleEntry> m_styles;
    std::vector<ListLevel> m_lists;
    bool m_inItem = false;
    uint32_t m_itemValue = 0;
    // Paragraphs made in the current item; zero means the next one takes the marker.
    uint32_t m_itemParagraphs = 0;
    bool m_pre = false;
    // True at the start, so the first text makes the first paragraph without needing a tag.
    bool m_paragraphPending = true;
    bool m_madeParagraph = false;
    // True at the start as well, which drops line breaks at the head of the input.
    bool m_afterOpeningTag = true;
    std::vector<uint8_t> m_buffer;
    bool m_bufferUtf16 = false;
    // The style of the text in m_buffer. It may lag behind top() after a tag, and that difference
    // is what starts a new run.
    RunAttrs m_bufferAttrs;
    SharedText m_madeFontText;
    KvAutoName m_madeFont;
    ParagraphAttrs m_previous;
    bool m_hasPrevious = false;
};

} // namespace

void KvHtmlRead(const uint8_t *bytes, uint32_t count, bool fixedUtf8, KvTextImportBuilder &builder) {
    HtmlReader reader(bytes, count, fixedUtf8, builder);
    reader.read();
}

KvParagraph *KvHtmlToParagraphs(KvObject *owner, KvValueRef value) {
    KvParagraphListBuilder builder(owner);
    uint32_t type = value != nullptr ? KvValueGetTypeCode(value) : kKvValueTypeCodeNull;
    KvStringRef text = type == kKvValueTypeCodeString ? KvStringRef(value)
                       : type == kKvValueTypeCodeName ? KvNameGetString(KvNameRef(value))
                                                      : nullptr;
    // Data and native strings are read as native bytes until a "meta" says otherwise. Other
    // strings are encoded as UTF-8 here with the encoding fixed, so a "meta" inside them cannot
    // change how they are read.
    if (type == kKvValueTypeCodeData) {
        KvDataRef data = KvDataRef(value);
        KvHtmlRead(KvDataGetBytePtr(data), KvDataGetLength(data), false, builder);
    } else if (text != nullptr && KvStringIsNative(text)) {
        uint32_t length = 0;
        const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(text, length);
        KvHtmlRead(reinterpret_cast<const uint8_t *>(chars), length, false, builder);
    } else if (text != nullptr) {
        uint32_t length = KvStringGetLength(text);
        std::vector<KvUnichar> units(length);
        if (length > 0)
            KvStringGetChars(text, KvIndexRange{0, length}, units.data());
        // The first call only measures and the second writes. The extra byte keeps the vector from
        // being empty when size is 0.
        uint32_t size = KvUtf8Encode(units.data(), length, nullptr, 0);
        std::vector<uint8_t> utf8(size + 1);
        KvUtf8Encode(units.data(), length, utf8.data(), size);
        KvHtmlRead(utf8.data(), size, true, builder);
    } else {
        // Any other kind of value reads as empty input, which gives a single empty paragraph.
        KvHtmlRead(nullptr, 0, false, builder);
    }
    return builder.take();
}

// Always reads UTF-8 and ignores any charset in the text. A null string or a failed conversion
// gives one empty paragraph, as empty input does.
KvParagraph *KvHtmlTextToParagraphs(KvObject *owner, KvStringRef text) {
    KvParagraphListBuilder builder(owner);
    char *bytes = nullptr;
    uint32_t count = 0;
    if (text != nullptr && KvStringConvertToUTF8(text, bytes, count))
        KvHtmlRead(reinterpret_cast<const uint8_t *>(bytes), count, true, builder);
    else
        KvHtmlRead(nullptr, 0, false, builder);
    KvMemoryDeallocate(bytes);
    return builder.take();
}
