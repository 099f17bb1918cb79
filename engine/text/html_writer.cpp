// The HTML text writer: one "p" per paragraph with its attributes, lists as
// "ul"/"ol" and "li", character attributes as nested inline tags; pure
// ASCII, everything else as entities.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/text/html_entities.h"
#include "engine/text/rich_text_walk.h"
#include "engine/text/tab_lists.h"
#include "engine/text/text_style.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// The nesting level read from a paragraph is a four-bit field plus one, so it runs from 1 to 16,
// which this limit matches.
constexpr uint32_t kMaxLists = 16;
constexpr int kKindCount = 13;

// The order is the nesting order for tags opened by one run, with links outermost and fonts
// innermost. The values also index kTagNames, the states and m_open, so a new kind has to be added
// to the name table and to kKindCount as well.
enum Kind { kLinkTag, kSpan, kItalic, kBold, kStrike, kUnderline, kSup, kSub, kCondensed, kExpanded,
            kThreeDBox, kBox, kFontTag };

const char *const kTagNames[kKindCount] = {"a",         "span",     "i",         "b",   "strike", "u",   "sup",
                                           "sub",       "condensed", "expanded", "threedbox", "box", "font"};

// What one tag kind stands for; equal states need no tag change.
struct TagState {
    // While this is false the other fields carry no meaning, and SameState ignores them.
    bool active = false;
    bool href = false;
    KvStringRef linkText = nullptr;
    KvValueRef metadata = nullptr;
    int16_t shift = 0;
    KvNameRef fontName = nullptr;
    uint16_t size = 0;
    bool hasColor = false;
    uint32_t color = 0;
    bool hasBackColor = false;
    uint32_t backColor = 0;
};

// Null equals only null. The pointer test settles shared objects cheaply, and KvValueIsEqualTo
// lets separate but equal values count as the same, so neighbouring runs with equal link text or
// metadata stay inside one tag.
bool SameValue(KvValueRef a, KvValueRef b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    return a == b || KvValueIsEqualTo(a, b);
}

bool SameState(const TagState &a, const TagState &b) {
    if (a.active != b.active)
        return false;
    if (!a.active)
        return true;
    // The font name is compared by reference, while link text and metadata are compared by
    // content.
    return a.href == b.href && SameValue(KvValueRef(a.linkText), KvValueRef(b.linkText)) &&
           SameValue(a.metadata, b.metadata) && a.shift == b.shift && a.fontName == b.fontName &&
           a.size == b.size && a.hasColor == b.hasColor && a.color == b.color && a.hasBackColor == b.hasBackColor &&
           a.backColor == b.backColor;
}

// Gives the text of a string or name, and null for null or a value of another type. openTag then
// leaves the attribute out.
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

// Turns the events of a rich text walk into markup in one pass. Two things last from event to
// event: the lists still open, which may span paragraphs, and the inline tags still open, which
// may span runs but not paragraphs. In effective mode the run styles and most paragraph attributes
// are written in full; otherwise just what a run or paragraph sets itself is written.
class HtmlWriter : public KvRichTextVisitor {
public:
    explicit HtmlWriter(bool effective) : m_effective(effective) {}
    std::string out;

    // Lists come first because the "p" has to land inside the "li" that writeLists opens or
    // continues.
    void paragraphBegin(const KvRichTextParagraphEvent &event) override {
        writeLists(event);
        writeParagraphTag(event);
    }

    void run(const KvRichTextParagraphEvent &, const KvRichTextRunEvent &event) override {
        // The states start inactive, so outside effective mode a run with no style of its own
        // closes whatever the previous run left open.
        TagState states[kKindCount];
        if (m_effective || event.hasOwn)
            computeStates(event, states);
        // All closing happens before any opening, since closing a tag also closes those nested in
        // it. With "b" and "u" open and a run that is just underlined, this loop writes the ends
        // of "u" and "b", and the next loop opens "u" again. A changed link or span closes the
        // whole stack.
        for (int kind = 0; kind < kKindCount; kind++) {
            if (!SameState(states[kind], m_open[kind]) && m_open[kind].active)
                closeThrough(kind <= kSpan ? -1 : kind);
        }
        for (int kind = 0; kind < kKindCount; kind++) {
            if (!SameState(states[kind], m_open[kind]) && states[kind].active)
                openTag(kind, states[kind]);
        }
        const KvRunStyle &style = m_effective ? event.effective : event.own;
        // For an image the run's characters go into the "char" attribute instead of the text, so
        // they are still kept. The character tags opened above enclose the "img" too.
        if ((style.flags & kKvRunStyleImageSource) && style.imageSource != nullptr) {
            out += "<img src=\"";
            appendString(style.imageSource, true);
            out += "\" char=\"";
            appendUnits(event.units, event.count, true);
            out += "\">";
        } else {
            appendUnits(event.units, event.count, false);
        }
    }

    void paragraphEnd(const KvRichTextParagraphEvent &event) override {
        // Closes the inline tags while the "p" is still open, so that none of them crosses its
        // end. The next paragraph's first run opens what it needs afresh.
        closeThrough(-1);
        // Lists are left open here because the next paragraph decides whether they go on. The walk
        // must therefore mark its final paragraph as last, or the end tags of open lists would be
        // missing.
        if (!event.last) {
            out += "</p>\n";
            return;
        }
        if (m_lists.empty()) {
            out += "</p>";
            return;
        }
        out += "</p>\n</li>\n";
        while (!m_lists.empty())
            closeList();
    }

private:
    // --- lists ---
    void closeList() {
        // The style is read before the pop, as it decides between "ul" and "ol". The test must
        // agree with the one that chose the start tag in writeLists.
        uint32_t style = m_lists.back();
        m_lists.pop_back();
        out += style >= 1 && style <= 3 ? "</ul>" : "</ol>";
    }

    // Moves from the lists of the previous paragraph to those of this one. s is the list style, d
    // the depth and v the item number. A paragraph without a list style of its own has depth 0,
    // which closes every list.
    void writeLists(const KvRichTextParagraphEvent &event) {
        uint32_t s = 0, d = 0, v = 0;
        if (event.hasOwn && (event.own.flags & kKvParagraphStyleListStyle)) {
            // In the packed word bits 0 and 1 hold the alignment, bits 2 to 5 the list style and
            // bits 6 to 9 the depth less one. A depth field of 2 thus means three nested lists.
            s = (event.own.packed >> 2) & 0xF;
            d = std::min(((event.own.packed >> 6) & 0xF) + 1, kMaxLists);
            if (event.own.flags3 & kKvParagraphStyleListIndex)
                v = event.own.listIndex;
        }
        // The item ends when the depth changes or a new item starts. A skip paragraph at the same
        // depth is left inside the current item. Since the item is closed before a deeper list
        // opens, nested lists stand directly in the outer list, and one "li" at most is open at a
        // time.
        if (!m_lists.empty() && (m_lists.size() != d || s != kKvListStyleSkip)) {
            out += "</li>\n";
            m_itemOpen = false;
        }
        while (m_lists.size() > d)
            closeList();
        if (d == 0)
            return;
        // Same depth but another style: the innermost list is replaced. With styles 1, 1 open and
        // a paragraph of depth 2 and style 4, one "ul" is closed and the loop below opens an "ol"
        // of type "1".
        if (m_lists.size() == d && s != kKvListStyleSkip && m_lists.back() != s)
            closeList();
        static const char *const kTypes[] = {"disc", "circle", "square", "1", "a", "A", "i", "I"};
        // Opens each level up to the new depth with the same style, so going from no list to depth
        // 3 with style 5 gives three nested "ol" of type "a". Styles outside 1 to 8 get an "ol"
        // without a type.
        while (m_lists.size() < d) {
            bool bullets = s >= 1 && s <= 3;
            out += bullets ? "<ul" : "<ol";
            if (s >= 1 && s <= 8) {
                out += " type=\"";
                out += kTypes[s - 1];
                out += "\"";
            }
            out += ">\n";
            m_lists.push_back(s);
            m_itemOpen = false;
        }
        // A continuation paragraph with no item to continue opens one, so
        // that its text is read back.
        if (s != kKvListStyleSkip || !m_itemOpen) {
            // Zero stands for no explicit number, and the "value" attribute is left out.
            if (v != 0) {
                char buffer[32];
                snprintf(buffer, sizeof buffer, "<li value=\"%u\">", v);
                out += buffer;
            } else {
                out += "<li>\n";
            }
            m_itemOpen = true;
        }
    }

    // --- paragraph attributes ---
    void attribute(const char *name, const std::string &value) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
    }
    void bare(const char *name) {
        out += ' ';
        out += name;
    }
    // Keeps the low 24 bits, two digits per channel: 0x00800A gives "#00800A".
    static std::string Color(uint32_t rgb) {
        char buffer[16];
        snprintf(buffer, sizeof buffer, "#%2.2X%2.2X%2.2X", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        return buffer;
    }
    // Borrows out as the target of appendString. The first swap parks the markup written so far in
    // saved and leaves out empty; the second puts the markup back and leaves the escaped text in
    // saved. With "<p" in out and the text A&B, it returns "A&amp;B" and out is "<p" again.
    std::string escaped(KvStringRef text) {
        std::string saved;
        saved.swap(out);
        appendString(text, true);
        saved.swap(out);
        return saved;
    }

    // The paragraph's own flags choose the attributes and the effective style supplies most
    // values. In effective mode most flags are ignored and the attribute is written regardless.
    // Metadata, list indent, background colour and "hidden" depend on the own style in both modes.
    void writeParagraphTag(const KvRichTextParagraphEvent &event) {
        if (!m_effective && !event.hasOwn) {
            out += "<p>";
            return;
        }
        const KvParagraphStyle &own = event.own;
        const KvParagraphStyle &p = event.effective;
        bool e = m_effective;
        out += "<p";
        if ((own.flags3 & kKvParagraphStyleMetadata) && own.metadata != nullptr)
            attribute("metadata", escaped(own.metadata));
        static const char *const kAligns[] = {"left", "center", "right", "justify"};
        // The mask limits the index to 0 to 3, the four entries of kAligns.
        if (e || (own.flags & kKvParagraphStyleTextAlign))
            attribute("align", kAligns[p.packed & 3]);
        // A list indent of the paragraph's own takes the place of the first indent, in effective
        // mode too, so the two attributes do not appear together.
        bool listIndent = (own.flags2 & kKvParagraphStyleListIndent) != 0;
        if (!listIndent && (e || (own.flags & kKvParagraphStyleFirstIndent)))
            attribute("firstindent", std::to_string(p.firstIndent));
        if (listIndent)
            attribute("listindent", std::to_string(own.listIndent));
        const struct {
            const char *name;
            uint8_t flag;
            int16_t value;
        } lengths[] = {{"leftindent", kKvParagraphStyleLeftIndent, p.leftIndent},
                       {"rightindent", kKvParagraphStyleRightIndent, p.rightIndent},
                       {"spaceabove", kKvParagraphStyleSpaceAbove, p.spaceAbove},
                       {"spacebelow", kKvParagraphStyleSpaceBelow, p.spaceBelow}};
        for (const auto &length : lengths) {
            if (e || (own.flags & length.flag))
                attribute(length.name, std::to_string(length.value));
        }
        if (e || (own.flags & kKvParagraphStyleTabStops)) {
            std::string stops;
            // Stops at 72 and 144 become "72,144". A null array gives an empty value, whatever the
            // count says.
            for (uint16_t i = 0; i < p.tabStopCount && p.tabStops != nullptr; i++) {
                if (i != 0)
                    stops += ',';
                stops += std::to_string(p.tabStops[i]);
            }
            attribute("tabstops", stops);
        }
        if (e || (own.flags2 & kKvParagraphStyleTabAlign)) {
            KvAutoString aligns;
            // If formatting reports failure, the attribute is left out.
            if (KvFormatTabAlignments(p.tabAligns, p.tabAlignCount, aligns.OutRef()))
                attribute("tabalign", escaped(aligns));
        }
        if (own.flags2 & kKvParagraphStyleBackColor)
            attribute("bgcolor", Color(own.backColor));
        if (e || (own.flags2 & kKvParagraphStyleBorderWidth))
            attribute("borderwidth", std::to_string(p.borderWidth));
        if (e || (own.flags2 & kKvParagraphStyleBorderColor))
            attribute("bordercolor", Color(p.borderColor));
        if (e || (own.flags3 & kKvParagraphStylePadding))
            attribute("padding", std::to_string(p.padding));
        // Both settings have a word of their own, so a grid switched off explicitly can be told
        // from one that is not set.
        if (e || (own.flags2 & kKvParagraphStyleHGrid))
            bare((p.booleans & kKvParagraphHGrid) ? "hgrid" : "nohgrid");
        if (e || (own.flags2 & kKvParagraphStyleVGrid))
            bare((p.booleans & kKvParagraphVGrid) ? "vgrid" : "novgrid");
        if (e || (own.flags2 & kKvParagraphStyleDontWrap))
            bare((p.booleans & kKvParagraphDontWrap) ? "nowrap" : "wrap");
        if (own.booleans & kKvParagraphHidden)
            bare("hidden");
        out += '>';
    }

    // --- character tags ---
    void computeStates(const KvRichTextRunEvent &event, TagState *states) {
        const KvRunStyle &s = m_effective ? event.effective : event.own;
        bool styleSet = m_effective || (s.flags & kKvRunStyleTextStyle);
        uint16_t style = styleSet ? s.textStyle : 0;
        bool hasLink = (s.flags & kKvRunStyleLinkText) && s.linkText != nullptr;
        // Either link text or the link style bit is enough for an "a". With the bit the text
        // becomes "href", without it "name", and the bit alone gives an "a" with no attribute.
        if (hasLink || (style & kKvTextStyleLink)) {
            states[kLinkTag].active = true;
            states[kLinkTag].href = (style & kKvTextStyleLink) != 0;
            states[kLinkTag].linkText = hasLink ? s.linkText : nullptr;
        }
        if ((s.flags & kKvRunStyleMetadata) && s.metadata != nullptr) {
            states[kSpan].active = true;
            states[kSpan].metadata = s.metadata;
        }
        if (styleSet) {
            // Italic and oblique share the "i" tag, so the markup does not tell them apart.
            states[kItalic].active = (style & (kKvTextStyleItalic | kKvTextStyleOblique)) != 0;
            // Weight is compared with one exact value, as are the widths below; other weights and
            // widths have no tag here.
            states[kBold].active = KvTextStyleGetWeight(style) == kKvTextWeightBold;
            states[kStrike].active = (style & kKvTextStyleStrikeout) != 0;
            states[kUnderline].active = (style & kKvTextStyleUnderline) != 0;
            states[kCondensed].active = KvTextStyleGetWidth(style) == kKvTextWidthCondensed;
            states[kExpanded].active = KvTextStyleGetWidth(style) == kKvTextWidthExpanded;
            states[kThreeDBox].active = (style & kKvTextStyleThreeDBox) != 0;
            states[kBox].active = (style & kKvTextStyleBox) != 0;
        }
        if (m_effective || (s.flags2 & kKvRunStyleTextShift)) {
            // Negative shifts are "sup"; positive ones and zero are "sub". The amount is part of
            // the state, so a change from 3 to 5 closes the tag and opens a new one.
            Kind kind = s.textShift < 0 ? kSup : kSub;
            states[kind].active = true;
            states[kind].shift = s.textShift;
        }
        TagState &font = states[kFontTag];
        font.hasColor = m_effective || (s.flags & kKvRunStyleForeColor);
        font.color = s.foreColor & 0xFFFFFF;
        font.hasBackColor = (s.flags & kKvRunStyleBackColor) != 0;
        font.backColor = s.backColor & 0xFFFFFF;
        if (m_effective || (s.flags & kKvRunStyleFontName))
            font.fontName = s.fontName;
        if (m_effective || (s.flags & kKvRunStyleTextSize))
            font.size = s.textSize;
        // One "font" tag carries face, size and both colours, so a change in any of them replaces
        // the whole tag. A null name and a size of 0 count as unset.
        font.active = font.hasColor || font.hasBackColor || font.fontName != nullptr || font.size != 0;
        // The colours were copied above without regard to their flags; this clears them from an
        // unused state.
        if (!font.active)
            font = TagState();
    }

    // Closes tags from the innermost outwards until the kind is closed; -1
    // closes them all.
    void closeThrough(int kind) {
        while (!m_stack.empty()) {
            // Each popped kind is also reset in m_open, which is how the opening loop in run
            // notices tags that were closed just because they were nested. Kinds start at 0, so -1
            // matches none and the stack is emptied.
            int top = m_stack.back();
            m_stack.pop_back();
            out += "</";
            out += kTagNames[top];
            out += '>';
            m_open[top] = TagState();
            if (top == kind)
                return;
        }
    }

    void openTag(int kind, const TagState &state) {
        out += '<';
        out += kTagNames[kind];
        switch (kind) {
        case kLinkTag:
            if (state.linkText != nullptr)
                attribute(state.href ? "href" : "name", escaped(state.linkText));
            break;
        case kSpan:
            // Metadata that is neither a string nor a name still gets its "span", but without the
            // attribute.
            if (KvStringRef text = StringOf(state.metadata))
                attribute("metadata", escaped(text));
            break;
        case kSup:
        case kSub:
            attribute("shift", std::to_string(state.shift));
            break;
        case kFontTag:
            if (state.fontName != nullptr)
                attribute("face", escaped(KvNameGetString(state.fontName)));
            if (state.size != 0)
                attribute("size", std::to_string(state.size));
            if (state.hasColor)
                attribute("color", Color(state.color));
            if (state.hasBackColor)
                attribute("bgcolor", Color(state.backColor));
            break;
        default:
            break;
        }
        out += '>';
        // m_open and m_stack must change together: a kind is active in m_open exactly while it is
        // on the stack.
        m_open[kind] = state;
        m_stack.push_back(kind);
    }

    // --- escaping ---
    void appendCodepoint(KvCodepoint c, bool inAttribute) {
        // The ampersand, semicolon and terminator leave 21 characters for an entity name; snprintf
        // would cut a longer one. The longest number for a code point, 1114111, fits easily.
        char buffer[24];
        if (c >= 32 && c <= 126) {
            // Markup characters are escaped in attribute values too, so that
            // the reader's entity decoding gives them back unchanged.
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '"' && inAttribute)
                out += "&quot;";
            else
                out += char(c);
            return;
        }
        // Control characters and 127 to 159 skip the name lookup and are written as numbers, a tab
        // as "&#9;".
        const char *name = c >= 160 ? KvHtmlEntityName(c) : nullptr;
        if (name != nullptr)
            snprintf(buffer, sizeof buffer, "&%s;", name);
        else
            snprintf(buffer, sizeof buffer, "&#%u;", unsigned(c));
        out += buffer;
    }

    void appendUnits(const KvUnichar *units, uint32_t count, bool inAttribute) {
        for (uint32_t i = 0; i < count; i++) {
            KvCodepoint c = units[i];
            // Joins a high and a low surrogate into one code point: 0xD83D and 0xDE00 give 0x10000
            // + 0xF400 + 0x200 = 0x1F600. The bound on i + 1 keeps a high surrogate at the end
            // from reading past the units. An unpaired surrogate goes on as its own value.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                i++;
            }
            appendCodepoint(c, inAttribute);
        }
    }

    void appendString(KvStringRef text, bool inAttribute) {
        // Null text adds nothing, just like an empty string.
        if (text == nullptr)
            return;
        uint32_t length = KvStringGetLength(text);
        std::vector<KvUnichar> units(length);
        if (length > 0)
            KvStringGetChars(text, KvIndexRange{0, length}, units.data());
        appendUnits(units.data(), length, inAttribute);
    }

    bool m_effective;
    // The style of each open list, outermost first, so the size is the current depth.
    std::vector<uint32_t> m_lists;
    // Whenever writeLists returns, this is true exactly if a list is open.
    bool m_itemOpen = false;
    TagState m_open[kKindCount];
    // Open kinds in the order they were opened, innermost last. This can differ from the enum
    // order, as a later run may open "i" inside a "b" that stayed open.
    std::vector<int> m_stack;
};

} // namespace

// The writer lives for one call, so no list or tag state carries over between calls. The result
// tells whether the string could be created.
bool KvHtmlWrite(KvParagraph *paragraphs, int32_t start, int32_t end, bool effective,
                 const KvRichTextDefaults &defaults, KvStringRef &r_html) {
    HtmlWriter writer(effective);
    KvRichTextWalk(paragraphs, start, end, defaults, writer);
    return KvStringCreateWithNativeChars(writer.out.data(), uint32_t(writer.out.size()), r_html);
}
