// Paragraph lists for the RTF and HTML suites: built from a few lines of
// code, and described as text (own paragraph attributes, effective run
// attributes) so that a table row states a whole list.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "engine/text/text_block.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_text_filter.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "foundation/string_internal.h"
#include "tests/support/object_double.h"

// Turns UTF-16 units into the UTF-8 that the descriptions below are made of. Four bytes for each
// unit is more than UTF-8 can need, since a unit takes at most three, and the extra byte keeps the
// buffer from being empty when count is 0. The string is then cut to the length the encoder
// returns.
inline std::string Utf8(const KvUnichar *units, uint32_t count) {
    std::string bytes(size_t(count) * 4 + 1, '\0');
    bytes.resize(KvUtf8Encode(units, count, reinterpret_cast<uint8_t *>(bytes.data()), uint32_t(bytes.size())));
    return bytes;
}

inline std::string Utf8(KvStringRef string) {
    // A missing string reads differently from an empty one, so that a table row can tell them
    // apart.
    if (string == nullptr)
        return "<none>";
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, uint32_t(units.size())}, reinterpret_cast<KvUnichar *>(units.data()));
    return Utf8(reinterpret_cast<const KvUnichar *>(units.data()), uint32_t(units.size()));
}

inline KvAutoString Str(const std::u16string &text) {
    KvAutoString string;
    KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text.data()), uint32_t(text.size()),
                            string.OutRef());
    return string;
}

inline KvAutoName Name(const char *text) {
    KvAutoName name;
    KvNameCreateWithNativeChars(text, uint32_t(strlen(text)), name.OutRef());
    return name;
}

inline KvColor Rgb(uint32_t rgb) {
    // Multiplying by 257 puts the byte in both halves of the 16-bit component: 0xAB becomes 0xABAB
    // and 0xFF becomes 0xFFFF. The high byte is therefore the original value again.
    return KvColor{uint16_t(((rgb >> 16) & 0xFF) * 257), uint16_t(((rgb >> 8) & 0xFF) * 257),
                   uint16_t((rgb & 0xFF) * 257)};
}

// A list being built; deleted with the holder.
struct ParagraphList {
    KvParagraph *head = nullptr;
    ParagraphList() = default;
    explicit ParagraphList(KvParagraph *list) : head(list) {}
    // The holder deletes its whole list, so a copy would delete the same paragraphs a second time.
    ParagraphList(const ParagraphList &) = delete;
    ParagraphList &operator=(const ParagraphList &) = delete;
    ~ParagraphList() { KvParagraphListDelete(head); }

    // The list owns the new paragraph, and the pointer returned is only for filling it in.
    KvParagraph *add() {
        KvParagraph *paragraph = new KvParagraph();
        paragraph->resetBlocks();
        KvDLListAppend(paragraph, head);
        return paragraph;
    }
    // A paragraph of one plain run.
    KvParagraph *add(const std::u16string &text) {
        KvParagraph *paragraph = add();
        run(paragraph, text);
        return paragraph;
    }
    // Adds the text as a run of its own and returns that run, so the caller can set attributes on
    // it alone.
    static KvBlock *run(KvParagraph *paragraph, const std::u16string &text) {
        KvAutoString string(Str(text));
        return paragraph->appendTextAsBlock(string);
    }
};

// The field stand-in of the writers: Helvetica 12, plain, black.
struct TestDefaults {
    // Keeps the font name alive for as long as the defaults, which are given it in the
    // constructor.
    KvAutoName font = Name("Helvetica");
    KvRichTextDefaults defaults;
    TestDefaults() {
        defaults.run.fontName = font;
        defaults.run.textSize = 12;
        defaults.run.textStyle = 0x55;
        defaults.run.foreColor = 0xFF000000;
    }
};

// Upper case without leading zeros, so blue, 0x0000FF, reads FF and not 0000FF.
inline std::string Hex(uint32_t value) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%X", value);
    return buffer;
}

inline std::string ValueText(KvValueRef value) {
    if (value == nullptr)
        return "<none>";
    if (KvValueGetTypeCode(value) == kKvValueTypeCodeName)
        return Utf8(KvNameGetString(KvNameRef(value)));
    // Anything that is not a name is read as a string, so callers must pass no other kind of
    // value.
    return Utf8(KvStringRef(value));
}

// "[own attributes]" then each run as 'text'{effective attributes}; runs
// that match the defaults show only what differs from them.
inline std::string DescribeParagraph(KvParagraph *p, const KvRichTextDefaults &defaults) {
    std::string out;
    KvParagraphStyle s;
    p->exportStyle(s);
    std::string attrs;
    auto add = [&](const std::string &item) { attrs += (attrs.empty() ? "" : " ") + item; };
    if (s.flags & kKvParagraphStyleTextAlign)
        add("align=" + std::to_string(s.packed & 3));
    // packed holds the alignment in bits 0 and 1, the list style in the four bits from 2, and a
    // further four-bit value from 6 that is shown plus one. A packed value of 4 therefore reads
    // list=1.1.
    if (s.flags & kKvParagraphStyleListStyle)
        add("list=" + std::to_string((s.packed >> 2) & 0xF) + "." + std::to_string(((s.packed >> 6) & 0xF) + 1));
    if (s.flags3 & kKvParagraphStyleListIndex)
        add("index=" + std::to_string(s.listIndex));
    // The export gives the absolute value, so an indent of -24 shows as 24.
    if (s.flags2 & kKvParagraphStyleListIndent)
        add("listindent=" + std::to_string(s.listIndent));
    if (s.flags & kKvParagraphStyleFirstIndent)
        add("first=" + std::to_string(s.firstIndent));
    if (s.flags & kKvParagraphStyleLeftIndent)
        add("left=" + std::to_string(s.leftIndent));
    if (s.flags & kKvParagraphStyleRightIndent)
        add("right=" + std::to_string(s.rightIndent));
    if (s.flags & kKvParagraphStyleSpaceAbove)
        add("above=" + std::to_string(s.spaceAbove));
    if (s.flags & kKvParagraphStyleSpaceBelow)
        add("below=" + std::to_string(s.spaceBelow));
    if (s.flags & kKvParagraphStyleTabStops) {
        std::string stops;
        for (uint16_t i = 0; i < s.tabStopCount; i++)
            stops += (i ? "," : "") + std::to_string(s.tabStops[i]);
        add("tabs=" + stops);
    }
    if (s.flags2 & kKvParagraphStyleTabAlign) {
        std::string aligns;
        for (uint16_t i = 0; i < s.tabAlignCount; i++)
            aligns += (i ? "," : "") + std::to_string(s.tabAligns[i]);
        add("tabalign=" + aligns);
    }
    if (s.flags2 & kKvParagraphStyleBackColor)
        add("back=" + Hex(s.backColor));
    if (s.flags2 & kKvParagraphStyleBorderWidth)
        add("border=" + std::to_string(s.borderWidth));
    if (s.flags2 & kKvParagraphStyleBorderColor)
        add("bordercolor=" + Hex(s.borderColor));
    if (s.flags3 & kKvParagraphStylePadding)
        add("padding=" + std::to_string(s.padding));
    // The flag says that the paragraph sets the grid at all and the boolean says which way, so a
    // grid turned off reads nohgrid, while one never set is left out.
    if (s.flags2 & kKvParagraphStyleHGrid)
        add(std::string(s.booleans & kKvParagraphHGrid ? "" : "no") + "hgrid");
    if (s.flags2 & kKvParagraphStyleVGrid)
        add(std::string(s.booleans & kKvParagraphVGrid ? "" : "no") + "vgrid");
    // The boolean has the opposite sense here: when it is set the item is nowrap, otherwise wrap.
    if (s.flags2 & kKvParagraphStyleDontWrap)
        add(std::string(s.booleans & kKvParagraphDontWrap ? "no" : "") + "wrap");
    if (s.booleans & kKvParagraphHidden)
        add("hidden");
    if (s.flags3 & kKvParagraphStyleMetadata)
        add("meta=" + Utf8(s.metadata));
    out += "[" + attrs + "]";
    // An empty paragraph ends with its brackets; attributes on its empty run are not shown.
    if (p->getLength() == 0)
        return out;
    std::u16string text(uint32_t(p->getLength()), u'\0');
    KvStringGetChars(p->peekText(), KvIndexRange{0, uint32_t(text.size())}, reinterpret_cast<KvUnichar *>(text.data()));
    KvBlock *blocks = p->getBlocks();
    KvBlock *b = blocks;
    do {
        if (b->getLength() > 0) {
            KvRunStyle own;
            b->exportStyle(own);
            std::string run;
            auto item = [&](const std::string &i) { run += (run.empty() ? "" : " ") + i; };
            // An attribute equal to the default is left out even when the run sets it, so a run
            // with an explicit size of 12 reads like a plain one under TestDefaults. Background,
            // link and image have no default to compare with and show whenever they are set.
            if ((own.flags & kKvRunStyleFontName) && own.fontName != defaults.run.fontName)
                item("font=" + Utf8(KvNameGetString(own.fontName)));
            if ((own.flags & kKvRunStyleTextSize) && own.textSize != defaults.run.textSize)
                item("size=" + std::to_string(own.textSize));
            if ((own.flags & kKvRunStyleTextStyle) && own.textStyle != defaults.run.textStyle)
                item("style=" + Hex(own.textStyle));
            // The comparison covers all 32 bits, but the alpha byte is dropped from the text:
            // 0xFFFF0000 shows as FF0000.
            if ((own.flags & kKvRunStyleForeColor) && own.foreColor != defaults.run.foreColor)
                item("fg=" + Hex(own.foreColor & 0xFFFFFF));
            if (own.flags & kKvRunStyleBackColor)
                item("bg=" + Hex(own.backColor & 0xFFFFFF));
            if ((own.flags2 & kKvRunStyleTextShift) && own.textShift != 0)
                item("shift=" + std::to_string(own.textShift));
            if (own.flags & kKvRunStyleLinkText)
                item("link=" + Utf8(own.linkText));
            // Metadata set to an empty string is treated as if there were none.
            if ((own.flags & kKvRunStyleMetadata) && !ValueText(own.metadata).empty())
                item("meta=" + ValueText(own.metadata));
            if (own.flags & kKvRunStyleImageSource)
                item("img=" + Utf8(own.imageSource));
            // Run indexes count from the start of the paragraph, so they point straight into the
            // text copied above. A bold word of style 0x57 and a plain rest give
            // []'bold'{style=57}' plain' with TestDefaults.
            out += "'" + Utf8(reinterpret_cast<const KvUnichar *>(text.data()) + b->getIndex(), uint32_t(b->getLength())) + "'";
            if (!run.empty())
                out += "{" + run + "}";
        }
        b = b->next();
    } while (b != blocks);
    return out;
}

inline std::string Describe(KvParagraph *list, const KvRichTextDefaults &defaults) {
    std::string out;
    if (list == nullptr)
        return "<no list>";
    KvParagraph *p = list;
    do {
        // A description has at least its brackets, so out is empty only before the first paragraph
        // and each later one starts on a new line.
        out += (out.empty() ? "" : "\n") + DescribeParagraph(p, defaults);
        p = p->next();
    } while (p != list);
    return out;
}

// Gives the string in its native character set, without the conversion Utf8 makes. The length is
// passed on, so zero bytes are kept, and the result is a copy that may outlive the string.
inline std::string Bytes(KvStringRef string) {
    uint32_t length = 0;
    const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(string, length);
    return std::string(chars, length);
}

// The system interface with its code-page converters released at the end.
struct TextConvertSystem : TestSystemInterface {
    // Runs before the destructor of the base, while the test system interface is still whole.
    ~TextConvertSystem() { g_systemInterface->finalize(); }
};

// Switches the native character set for one test.
struct PlatformRecordScope {
    explicit PlatformRecordScope(const KvPlatformRecord &record) { Install(record); }
    // Goes back to the Mac record and not to whichever was installed before, so one scope inside
    // another does not restore the outer one.
    ~PlatformRecordScope() { Install(kKvPlatformRecordMac); }
    static void Install(const KvPlatformRecord &record) {
        KvPlatformRecordInstall(record);
        // The character set has to be loaded again after the record is installed, or strings would
        // go on using the previous one.
        kv_string::LoadNativeCharset();
    }
};
