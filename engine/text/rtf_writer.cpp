// The RTF writer: a first walk collects the font, colour and list tables, a
// second writes the document with effective character formatting.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/text/list_labels.h"
#include "engine/text/rich_text_walk.h"
#include "engine/text/text_style.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_text_filter.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"

namespace {

// Bits of CharFormat::flags. writeChange turns the first six into RTF words, while kLink has no
// word of its own and only decides which field keyword writeRun uses.
enum : uint32_t {
    kItalic = 0x1,
    kBold = 0x2,
    kStrike = 0x4,
    kUnderline = 0x8,
    kLowered = 0x10,
    kRaised = 0x20,
    kLink = 0x40,
};

// Only the base level and one each for a link, metadata and background.
constexpr size_t kMaxLevels = 4;

// The state a reader holds at one group level. The -1 defaults differ from every index formatOf
// can produce, so a writeChange from a fresh CharFormat always writes font, size and text colour.
// For background, -1 stays a real value meaning no background.
struct CharFormat {
    uint32_t flags = 0;
    int32_t font = -1;
    int32_t size = -1;
    int32_t color = -1;
    int32_t background = -1;
    KvStringRef linkText = nullptr;
    KvValueRef metadata = nullptr;
};

// A null matches only another null and never reaches KvValueIsEqualTo. Identical pointers are
// accepted before the comparison by content.
bool SameValue(KvValueRef a, KvValueRef b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    return a == b || KvValueIsEqualTo(a, b);
}

// The text of a metadata or link value; none for anything else.
KvStringRef StringOf(KvValueRef value) {
    if (value == nullptr)
        return nullptr;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeString:
        return KvStringRef(value);
    case kKvValueTypeCodeName:
        return KvNameGetString(KvNameRef(value));
    default:
        return nullptr;
    }
}

// A value that is neither string nor name counts as empty here, so such metadata gets no field.
bool IsEmptyValue(KvValueRef value) {
    KvStringRef text = StringOf(value);
    return text == nullptr || KvStringIsEmpty(text);
}

void AppendHex(std::string &out, uint8_t byte) {
    char buffer[8];
    snprintf(buffer, sizeof buffer, "\\'%02X", byte);
    out += buffer;
}

// Text inside a destination (font names, field instructions): anything that
// could end the group or the word goes out as a hex escape.
void AppendQuotedNative(std::string &out, KvStringRef text) {
    if (text == nullptr)
        return;
    uint32_t length = KvStringGetLength(text);
    for (uint32_t i = 0; i < length; i++) {
        uint8_t byte = uint8_t(KvStringGetNativeCharAtIndex(text, i));
        // Tested as an unsigned byte, so 0xE9 counts as 233, lies above 126 and goes out as \'E9.
        if (byte < 32 || byte > 126 || byte == '\\' || byte == '{' || byte == '}')
            AppendHex(out, byte);
        else
            out += char(byte);
    }
}

void AppendNativeByte(std::string &out, uint8_t byte) {
    // The gaps are 92, 123 and 125, the backslash and the two braces, which RTF would read as
    // syntax. They fall through to the hex escape, as do control bytes other than 11.
    bool plain = (byte >= 32 && byte <= 91) || (byte >= 93 && byte <= 122) || byte == 124 || byte == 126 ||
                 byte == 127;
    if (plain)
        out += char(byte);
    else if (byte == 11)
        out += "\\line ";
    else
        AppendHex(out, byte);
}

// One object serves both walks, with collecting choosing the branch in each callback. The tables
// filled by the first walk give the indexes the second one writes, so both walks must visit the
// same paragraphs in the same order. During writing, m_levels mirrors the groups open in out, and
// each run is written as the difference from the innermost level.
class RtfWriter : public KvRichTextVisitor {
public:
    explicit RtfWriter(bool mac) : m_mac(mac) {}

    bool collecting = true;
    std::string out;

    void paragraphBegin(const KvRichTextParagraphEvent &event) override {
        if (collecting)
            collectParagraph(event);
        else
            writeParagraph(event);
    }

    void run(const KvRichTextParagraphEvent &, const KvRichTextRunEvent &event) override {
        if (collecting) {
            const KvRunStyle &s = event.effective;
            addFont(s.fontName);
            addColor(s.foreColor);
            // The same flag is tested in formatOf, so a background is looked up only if it was
            // collected here. The text colour is looked up for each run and is therefore added
            // without a test.
            if (s.flags & kKvRunStyleBackColor)
                addColor(s.backColor);
            return;
        }
        writeRun(event);
    }

    void paragraphEnd(const KvRichTextParagraphEvent &event) override {
        if (collecting)
            return;
        // Run groups are nested inside the paragraph's metadata field, so they have to be closed
        // before the field's own two braces.
        closeLevels();
        if (m_paragraphField) {
            out += "}}";
            // Closing the field makes a reader drop the formatting changed inside it. Restoring
            // the saved levels keeps later differences measured from what the reader really has.
            m_levels = m_levelsBeforeField;
            m_paragraphField = false;
        }
        if (!event.last)
            out += "\n";
    }

    void finishCollecting(const KvRichTextDefaults &defaults) {
        // A list is stored when the next one starts or a paragraph without a list follows. One
        // that runs to the end of the text is still open here and would otherwise be absent from
        // the list table.
        if (m_signature != 0)
            m_lists.push_back(m_signature);
        // formatOf looks up font and colour indexes, so this must wait until the first walk has
        // filled those tables.
        m_listDefault = formatOf(KvRichTextOverlayRun(defaults.run, KvRunStyle()));
        collecting = false;
    }

    void finish() { out += "\n}"; }

private:
    // --- tables ---
    void addFont(KvNameRef name) {
        if (name == nullptr)
            return;
        // The search key ignores case, so names differing only in case share one entry, spelled as
        // first met.
        uintptr_t key = KvNameGetCaselessSearchKey(name);
        // The map value is the position the name is about to take in m_fonts. emplace leaves an
        // existing key alone, so map and vector stay in step.
        if (m_fontIndex.emplace(key, int32_t(m_fonts.size())).second)
            m_fonts.push_back(name);
    }
    int32_t fontIndex(KvNameRef name) const {
        if (name == nullptr)
            return 0;
        auto found = m_fontIndex.find(KvNameGetCaselessSearchKey(name));
        // A name that was not collected falls back to entry 0.
        return found != m_fontIndex.end() ? found->second : 0;
    }
    void addColor(uint32_t argb) {
        // The top byte is dropped, so 0xFF112233 and 0x80112233 share one table entry. colorIndex
        // applies the same mask.
        uint32_t rgb = argb & 0xFFFFFF;
        if (m_colorIndex.emplace(rgb, int32_t(m_colors.size())).second)
            m_colors.push_back(rgb);
    }
    int32_t colorIndex(uint32_t argb) const {
        auto found = m_colorIndex.find(argb & 0xFFFFFF);
        return found != m_colorIndex.end() ? found->second : 0;
    }

    // The packed word holds the alignment in bits 0 and 1, the list style in bits 2 to 5 and the
    // depth in bits 6 to 9.
    static uint32_t ListStyleOf(const KvParagraphStyle &style) { return (style.packed >> 2) & 0xF; }
    static uint32_t StoredDepthOf(const KvParagraphStyle &style) {
        // The cap at 8 gives nine levels and keeps the highest shift in collectParagraph at 4 + 3
        // * 8 = 28, so its three bits still fit in 32.
        return std::min((style.packed >> 6) & 0xF, 8u);
    }

    // Each list gets its own entry; a paragraph that changes the style of
    // its level starts the next list, at its level.
    void collectParagraph(const KvRichTextParagraphEvent &event) {
        const KvParagraphStyle &p = event.effective;
        if (p.flags2 & kKvParagraphStyleBorderColor)
            addColor(p.borderColor);
        if (p.flags2 & kKvParagraphStyleBackColor)
            addColor(p.backColor);
        // Without the flag the style bits are ignored and the paragraph counts as having no list.
        // writeParagraph decides the same way.
        uint32_t s = (p.flags & kKvParagraphStyleListStyle) ? ListStyleOf(p) : 0;
        uint32_t d = StoredDepthOf(p);
        if (s == kKvListStyleNone) {
            if (m_signature != 0)
                m_lists.push_back(m_signature);
            m_signature = 0;
        } else if (s != kKvListStyleSkip) {
            // m_signature packs the open list: the low four bits count its levels, and each level
            // then has three bits holding style - 1. Style 1 at depth 0 gives 1; style 4 at depth
            // 1 then makes it 2 | (3 << 7) = 0x182.
            uint32_t levels = m_signature & 0xF;
            uint32_t shift = 4 + 3 * d;
            // Only a level the list already has can conflict. After 0x182, style 5 at depth 1
            // finds 3 where it needs 4, so that list is stored and a new one starts as 2 | (4 <<
            // 7) = 0x202.
            if (levels >= d + 1 && ((m_signature >> shift) & 7) != s - 1) {
                m_lists.push_back(m_signature);
                m_signature = 0;
                levels = 0;
            }
            // The count grows only for a deeper level. A level that was jumped over keeps zero
            // bits, which read back as style 1.
            if (levels < d + 1)
                m_signature = (m_signature & ~0xFu & ~(7u << shift)) | (d + 1) | ((s - 1) << shift);
        }
        // The open list is not in m_lists yet, so its 1-based id is the size plus one: with two
        // stored lists it is 3. Zero marks a paragraph without a list.
        m_listIds.push_back(s != 0 ? int32_t(m_lists.size()) + 1 : 0);
    }

    CharFormat formatOf(const KvRunStyle &s) const {
        CharFormat f;
        uint16_t style = s.textStyle;
        if (style & (kKvTextStyleItalic | kKvTextStyleOblique))
            f.flags |= kItalic;
        if (KvTextStyleGetWeight(style) == kKvTextWeightBold)
            f.flags |= kBold;
        if (style & kKvTextStyleStrikeout)
            f.flags |= kStrike;
        if (style & kKvTextStyleUnderline)
            f.flags |= kUnderline;
        if (s.textShift > 0)
            f.flags |= kLowered;
        if (s.textShift < 0)
            f.flags |= kRaised;
        if (style & kKvTextStyleLink)
            f.flags |= kLink;
        f.font = fontIndex(s.fontName);
        // RTF sizes are half-points. A size of 12 becomes 18, which is 9 points; odd sizes round
        // down, so 13 gives 19.
        f.size = s.textSize * 3 / 2;
        f.color = colorIndex(s.foreColor);
        f.background = (s.flags & kKvRunStyleBackColor) ? colorIndex(s.backColor) : -1;
        // An empty link text is left as null, so writeRun opens no field for it.
        if ((s.flags & kKvRunStyleLinkText) && s.linkText != nullptr && !KvStringIsEmpty(s.linkText))
            f.linkText = s.linkText;
        if ((s.flags & kKvRunStyleMetadata) && !IsEmptyValue(s.metadata))
            f.metadata = s.metadata;
        return f;
    }

    // Writes only the words that differ between the two formats and leaves the caller to record
    // the new state. Links and metadata are not handled here, since they are groups rather than
    // words.
    void writeChange(const CharFormat &from, const CharFormat &to) {
        struct Word {
            uint32_t flag;
            const char *on, *off;
        } static const kWords[] = {{kItalic, "\\i ", "\\i0 "},
                                   {kBold, "\\b ", "\\b0 "},
                                   {kStrike, "\\strike ", "\\strike0 "},
                                   {kUnderline, "\\ul ", "\\ul0 "}};
        for (const Word &word : kWords) {
            if ((from.flags ^ to.flags) & word.flag)
                out += (to.flags & word.flag) ? word.on : word.off;
        }
        // Raised and lowered are one setting in RTF. Going from raised to lowered writes just
        // \sub, and the off word appears only when neither is wanted.
        if ((from.flags ^ to.flags) & (kRaised | kLowered))
            out += (to.flags & kRaised) ? "\\super " : (to.flags & kLowered) ? "\\sub " : "\\nosupersub ";
        char buffer[64];
        if (from.font != to.font) {
            snprintf(buffer, sizeof buffer, "\\f%d ", to.font);
            out += buffer;
        }
        if (from.size != to.size) {
            snprintf(buffer, sizeof buffer, "\\fs%d ", to.size);
            out += buffer;
        }
        if (from.color != to.color) {
            // The colour table starts with an empty entry for the automatic colour, so index 0 in
            // m_colors is \cf1.
            snprintf(buffer, sizeof buffer, "\\cf%d ", to.color + 1);
            out += buffer;
        }
        // There is no word for switching a background off. writeRun closes the group that set it
        // instead.
        if (from.background != to.background && to.background != -1) {
            snprintf(buffer, sizeof buffer, "\\cb%d\\chcbpat%d ", to.background + 1, to.background + 1);
            out += buffer;
        }
    }

    // Closes every group above the base level, innermost first. Neighbouring levels differ in the
    // attribute that opened the upper one, which tells how many braces it needs: two for a field,
    // one for a background. The base level always stays, so m_levels.back() is valid everywhere.
    void closeLevels() {
        while (m_levels.size() > 1) {
            const CharFormat &top = m_levels.back();
            const CharFormat &below = m_levels[m_levels.size() - 2];
            if (!SameValue(top.metadata, below.metadata))
                out += "}}";
            if (!SameValue(KvValueRef(top.linkText), KvValueRef(below.linkText)))
                out += "}}";
            if (top.background != below.background)
                out += "}";
            m_levels.pop_back();
        }
    }

    // Leaves two groups open, the field and its result. Whoever calls this must later write "}}",
    // as closeLevels and paragraphEnd do.
    void openField(const char *word, KvStringRef argument) {
        out += "{\\field{\\*\\fldinst ";
        out += word;
        out += " \"";
        AppendQuotedNative(out, argument);
        out += "\"}{\\fldrslt ";
    }

    void writeHeader() {
        out += m_mac ? "{\\rtf1\\mac " : "{\\rtf1\\ansi ";
        char buffer[96];
        if (!m_fonts.empty()) {
            out += "{\\fonttbl";
            for (size_t i = 0; i < m_fonts.size(); i++) {
                snprintf(buffer, sizeof buffer, "{\\f%zu\\fnil \\fcharset%d ", i, m_mac ? 77 : 0);
                out += buffer;
                AppendQuotedNative(out, KvNameGetString(m_fonts[i]));
                out += ";}";
            }
            out += "}\n";
        }
        if (!m_colors.empty()) {
            // The lone semicolon is the automatic entry that shifts all colour numbers by one.
            out += "{\\colortbl;";
            for (uint32_t rgb : m_colors) {
                snprintf(buffer, sizeof buffer, "\\red%u\\green%u\\blue%u;", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF,
                         rgb & 0xFF);
                out += buffer;
            }
            out += "}\n";
        }
        if (!m_lists.empty())
            writeListTables();
    }

    void writeListTables() {
        static const char *const kMarkers[] = {"disc", "circle", "square"};
        static const int kBullets[] = {8226, 9702, 9642};
        static const int kNumberFormats[] = {0, 4, 3, 2, 1};
        char buffer[256];
        out += "{\\*\\listtable";
        for (size_t i = 0; i < m_lists.size(); i++) {
            uint32_t signature = m_lists[i];
            out += "{\\list\n";
            for (uint32_t k = 0; k < (signature & 0xF); k++) {
                // Undoes the packing of collectParagraph. For 0x182, level 0 yields 0 + 1 = style
                // 1 and level 1 yields 3 + 1 = style 4.
                uint32_t style = ((signature >> (4 + 3 * k)) & 7) + 1;
                // Styles 1 to 3 are bullets whose level text is one character long. Later styles
                // have two, the level's number and a full stop, and since k is at most 8 it fits
                // the single digit after \'0.
                if (style <= 3)
                    snprintf(buffer, sizeof buffer,
                             "{\\listlevel\\levelnfc23\\leveljc0\\levelstartat1\\levelfollow0{\\*\\levelmarker "
                             "\\{%s\\}}{\\leveltext\\'01\\u%d.;}{\\levelnumbers;}",
                             kMarkers[style - 1], kBullets[style - 1]);
                else
                    snprintf(buffer, sizeof buffer,
                             "{\\listlevel\\levelnfc%d\\leveljc0\\levelstartat1\\levelfollow0{\\leveltext\\'02\\'0%u."
                             ";}{\\levelnumbers\\'01;}",
                             kNumberFormats[style - 4], k);
                out += buffer;
                // Starting from a fresh CharFormat spells out font, size and colour in full, as
                // the level inherits none that could be relied on.
                writeChange(CharFormat(), m_listDefault);
                out += "}\n";
            }
            // These ids count from 1 to match the values in m_listIds, and the override table
            // below maps each \ls number to the list of the same number.
            snprintf(buffer, sizeof buffer, "\\listid%zu}\n", i + 1);
            out += buffer;
        }
        out += "}\n{\\*\\listoverridetable";
        for (size_t i = 0; i < m_lists.size(); i++) {
            snprintf(buffer, sizeof buffer, "{\\listoverride\\listid%zu\\listoverridecount0\\ls%zu}\n", i + 1, i + 1);
            out += buffer;
        }
        out += "}\n";
    }

    void writeParagraph(const KvRichTextParagraphEvent &event) {
        // The header has to wait for the second walk because it prints the finished tables. \par
        // separates paragraphs, so the first one has none before it.
        if (event.first)
            writeHeader();
        else
            out += "\\par ";
        // Clears the paragraph settings of the one before, which is why the code below writes only
        // values that are set.
        out += "\\pard ";
        const KvParagraphStyle &p = event.effective;
        char buffer[128];
        if (p.flags2 & kKvParagraphStyleBackColor) {
            snprintf(buffer, sizeof buffer, "\\cbpat%d ", colorIndex(p.backColor) + 1);
            out += buffer;
        }
        if (p.borderWidth != 0) {
            snprintf(buffer, sizeof buffer, "\\box\\brdrw%d\\brdrcf%d\\brdsp%d ", p.borderWidth * 20,
                     colorIndex(p.borderColor) + 1, p.padding * 20);
            out += buffer;
        }
        uint32_t style = (p.flags & kKvParagraphStyleListStyle) ? ListStyleOf(p) : 0;
        uint32_t depth = StoredDepthOf(p);
        int32_t left = p.leftIndent;
        int32_t first = p.firstIndent;
        if (style != 0 && (p.flags2 & kKvParagraphStyleListIndent)) {
            // The list indent is added once per level, and the first line is pulled back by one
            // step to make room for the label. With left 10, list indent 18 and depth 1, left
            // becomes 46 and first -18.
            left = p.leftIndent + p.listIndent * int32_t(depth + 1);
            first = -std::abs(int32_t(p.listIndent));
        } else if (style != 0) {
            // Forced to zero or below, so the label hangs to the left of the text whatever the
            // sign of the stored indent.
            first = -std::abs(int32_t(p.firstIndent));
        }
        const struct {
            const char *word;
            int32_t value;
        } indents[] = {{"fi", first}, {"li", left}, {"ri", p.rightIndent}};
        for (const auto &indent : indents) {
            if (indent.value != 0) {
                // RTF measures in twentieths of a point, so 36 is written as 720.
                snprintf(buffer, sizeof buffer, "\\%s%d ", indent.word, indent.value * 20);
                out += buffer;
            }
        }
        // Paired with collectParagraph by position only, so m_paragraph must advance once for each
        // paragraph, in a list or not.
        int32_t listId = m_paragraph < m_listIds.size() ? m_listIds[m_paragraph] : 0;
        m_paragraph++;
        if (listId != 0) {
            // first is zero or negative in a list, so the tab stop comes out as a positive
            // distance: -18 gives \tx360. The group opened here is closed by writeLabel.
            snprintf(buffer, sizeof buffer, "\\tx%d\\ls%d\\ilvl%u{\\listtext\\tab", -first * 20, listId, depth);
            out += buffer;
            // The change lasts only until the label's group ends, so m_levels is deliberately not
            // updated.
            writeChange(m_levels.back(), m_listDefault);
            writeLabel(style, event.listNumber);
        }
        uint32_t align = p.packed & 3;
        if (align == 1)
            out += "\\qc ";
        else if (align == 2)
            out += "\\qr ";
        if (p.spaceAbove != 0) {
            snprintf(buffer, sizeof buffer, "\\sb%d ", p.spaceAbove * 20);
            out += buffer;
        }
        if (p.spaceBelow != 0) {
            snprintf(buffer, sizeof buffer, "\\sa%d ", p.spaceBelow * 20);
            out += buffer;
        }
        // Paragraph metadata wraps the content, outside the run levels; what
        // the runs change inside it ends with the group.
        if ((p.flags3 & kKvParagraphStyleMetadata) && !IsEmptyValue(KvValueRef(p.metadata))) {
            openField("OXLINEMETADATA", p.metadata);
            // Saved before any run changes the base level, and put back by paragraphEnd once the
            // field is closed.
            m_levelsBeforeField = m_levels;
            m_paragraphField = true;
        }
    }

    // Every branch ends with the brace that closes the \listtext group, including the last one,
    // which writes no label.
    void writeLabel(uint32_t style, uint32_t number) {
        static const int kBullets[] = {8226, 9702, 9642};
        char buffer[64];
        if (style >= 1 && style <= 3) {
            snprintf(buffer, sizeof buffer, "\\u%d.\\tab}", kBullets[style - 1]);
            out += buffer;
        } else if (style >= 4 && style <= 8) {
            char label[32];
            uint32_t start = 0, length = 0;
            KvListFormatNumber(style, number, label, start, length);
            out += ' ';
            // The label does not have to begin at the start of the buffer, so both the offset and
            // the length are needed.
            out.append(label + start, length);
            out += "\\tab}";
        } else {
            out += "\\tab}";
        }
    }

    void writeRun(const KvRichTextRunEvent &event) {
        CharFormat format = formatOf(event.effective);
        CharFormat *top = &m_levels.back();
        // Groups can only be closed from the inside out, so a change in any of the three closes
        // them all. If a linked run with a background is followed by one with the same link and no
        // background, the link's field is closed and opened again.
        if (!SameValue(KvValueRef(format.linkText), KvValueRef(top->linkText)) ||
            !SameValue(format.metadata, top->metadata) || format.background != top->background)
            closeLevels();
        // closeLevels may have removed the level top pointed to. The pointer is likewise fetched
        // again after each push, which can move the vector's storage.
        top = &m_levels.back();
        if (!SameValue(KvValueRef(format.linkText), KvValueRef(top->linkText)) && format.linkText != nullptr &&
            m_levels.size() < kMaxLevels) {
            openField((format.flags & kLink) ? "HYPERLINK" : "OXANCHOR", format.linkText);
            // A new group starts with the formatting around it, so the new level copies the outer
            // one and changes only the attribute that opened it.
            CharFormat level = *top;
            level.linkText = format.linkText;
            m_levels.push_back(level);
            top = &m_levels.back();
        }
        if (!SameValue(format.metadata, top->metadata) && format.metadata != nullptr &&
            m_levels.size() < kMaxLevels) {
            openField("OXMETADATA", StringOf(format.metadata));
            CharFormat level = *top;
            level.metadata = format.metadata;
            m_levels.push_back(level);
            top = &m_levels.back();
        }
        if (format.background != top->background && format.background != -1 && m_levels.size() < kMaxLevels) {
            out += "{";
            // The copy still has the old background, which makes writeChange emit the new one
            // inside the brace. Storing format in it afterwards gives closeLevels the difference
            // it looks for.
            m_levels.push_back(*top);
            top = &m_levels.back();
        }
        writeChange(*top, format);
        *top = format;
        writeText(event.units, event.count);
    }

    // Clusters the native set holds go out as bytes, others as Unicode
    // escapes with a question mark for readers that skip them.
    void writeText(const KvUnichar *units, uint32_t count) {
        uint32_t i = 0;
        while (i < count) {
            uint32_t end = i + 1;
            if (units[i] >= 0xD800 && units[i] < 0xDC00 && end < count && units[end] >= 0xDC00 && units[end] < 0xE000)
                end++;
            while (end < count && units[end] >= 768 && KvUnicodeIsCombiningMark(units[end]))
                end++;
            uint8_t byte = 0;
            bool converts = false;
            if (end - i == 1)
                converts = KvNativeCharFromUnicode(units[i], byte);
            else if (end - i == 2 && ((units[i] >= 'A' && units[i] <= 'z')) && units[i + 1] >= 768 &&
                     units[i + 1] <= 807)
                converts = KvTextComposeToNativeChar(units[i], units[i + 1], byte);
            if (converts) {
                AppendNativeByte(out, byte);
            } else {
                char buffer[16];
                for (uint32_t k = i; k < end; k++) {
                    snprintf(buffer, sizeof buffer, "\\u%u?", unsigned(units[k]));
                    out += buffer;
                }
            }
            i = end;
        }
    }

    bool m_mac;
    std::vector<KvNameRef> m_fonts;
    std::unordered_map<uintptr_t, int32_t> m_fontIndex;
    std::vector<uint32_t> m_colors;
    std::unordered_map<uint32_t, int32_t> m_colorIndex;
    std::vector<uint32_t> m_lists;
    // The list being collected, packed as in collectParagraph; 0 means none is open.
    uint32_t m_signature = 0;
    std::vector<int32_t> m_listIds;
    size_t m_paragraph = 0;
    CharFormat m_listDefault;
    // Starts with one untouched level, so the first run writes its font, size and colour in full.
    std::vector<CharFormat> m_levels = {CharFormat()};
    std::vector<CharFormat> m_levelsBeforeField;
    bool m_paragraphField = false;
};

} // namespace

// The calls depend on their order: finishCollecting stores the last list and switches the writer
// over, so it must stand between the two walks. The result is that of creating the string, which
// takes the length explicitly.
bool KvRtfWrite(KvParagraph *paragraphs, int32_t start, int32_t end, const KvRichTextDefaults &defaults,
                KvStringRef &r_rtf) {
    // The native encoding picks the \mac or \ansi header and the font charset, which tell a reader
    // how to take the bytes written as hex escapes.
    RtfWriter writer(KvPlatformRecordGet().nativeEncoding == kKvTextEncodingMacRoman);
    KvRichTextWalk(paragraphs, start, end, defaults, writer);
    writer.finishCollecting(defaults);
    KvRichTextWalk(paragraphs, start, end, defaults, writer);
    writer.finish();
    return KvStringCreateWithNativeChars(writer.out.data(), uint32_t(writer.out.size()), r_rtf);
}
