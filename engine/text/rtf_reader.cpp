// The RTF reader: a tokenizer and a state machine over groups that hands
// paragraph and run records to a callback. Unknown words and destinations
// are skipped; a malformed escape or a group past the depth kept stops it.
#include <algorithm>
#include <climits>
#include <memory>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/text/rich_text.h"
#include "engine/text/text_style.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// Turns RTF bytes into paragraph and run records. A tokenizer splits the input into braces,
// characters and words, and the reader keeps a stack of group states and sends each token to the
// handler of the current group's destination. Text is gathered until a property change or a break
// flushes it as a run, and a paragraph's record goes out before its first run. Font and color
// words are resolved when they are read, so those tables must come before the text that uses them;
// lists are resolved when a paragraph is made. The last function builds a paragraph list from the
// records.
constexpr size_t kMaxOpenGroups = 256;
// Code pages are passed as a Windows code page number added to a base constant.
constexpr uint32_t kWindows1252 = kKvCodepageWindows + 1252;

// Words with the same effect share one value: "dn" and "sub" both give kWordLowered. kWordSkip
// covers the destinations whose content is dropped, such as "info" and "pict".
enum Word : uint32_t {
    kWordUnknown,
    kWordLine,
    kWordBin,
    kWordTab,
    kWordU,
    kWordPar,
    kWordPard,
    kWordUc,
    kWordSkip,
    kWordDeff,
    kWordFonttbl,
    kWordF,
    kWordFcharset,
    kWordFs,
    kWordCpg,
    kWordFname,
    kWordColortbl,
    kWordRed,
    kWordGreen,
    kWordBlue,
    kWordB,
    kWordLowered,
    kWordI,
    kWordPlain,
    kWordStrike,
    kWordUl,
    kWordUlnone,
    kWordRaised,
    kWordNosupersub,
    kWordCf,
    kWordBackground,
    kWordAnsi,
    kWordMac,
    kWordPc,
    kWordPca,
    kWordAnsicpg,
    kWordCell,
    kWordRow,
    kWordBullet,
    kWordLquote,
    kWordRquote,
    kWordLdblquote,
    kWordRdblquote,
    kWordPn,
    kWordPnlvl,
    kWordPnlvlblt,
    kWordPnlvlbody,
    kWordPndec,
    kWordPnlcltr,
    kWordPnlcrm,
    kWordPnucltr,
    kWordPnucrm,
    kWordPntxtb,
    kWordPntxta,
    kWordList,
    kWordListtext,
    kWordListtable,
    kWordListid,
    kWordListlevel,
    kWordLevelnfc,
    kWordLeveltext,
    kWordListoverridetable,
    kWordListoverride,
    kWordLs,
    kWordIlvl,
    kWordCbpat,
    kWordBrdrw,
    kWordBrdrcf,
    kWordBrdsp,
    kWordFi,
    kWordLi,
    kWordRi,
    kWordSb,
    kWordSa,
    kWordQl,
    kWordQc,
    kWordQr,
    kWordTx,
    kWordFldinst,
    kWordField,
    kWordStar,
};

// Built once, on the first call. The keys are views of string literals, which live as long as the
// program. Matching is case-sensitive, and the "\n" key makes a backslash before a line feed act
// as a line break.
const std::unordered_map<std::string_view, Word> &WordTable() {
    static const std::unordered_map<std::string_view, Word> kTable = {
        {"\n", kWordLine},
        {"line", kWordLine},
        {"bin", kWordBin},
        {"tab", kWordTab},
        {"u", kWordU},
        {"par", kWordPar},
        {"pard", kWordPard},
        {"uc", kWordUc},
        {"*", kWordStar},
        {"header", kWordSkip},
        {"stylesheet", kWordSkip},
        {"info", kWordSkip},
        {"object", kWordSkip},
        {"pict", kWordSkip},
        {"pntext", kWordSkip},
        {"deff", kWordDeff},
        {"fonttbl", kWordFonttbl},
        {"f", kWordF},
        {"fcharset", kWordFcharset},
        {"fs", kWordFs},
        {"cpg", kWordCpg},
        {"fname", kWordFname},
        {"colortbl", kWordColortbl},
        {"red", kWordRed},
        {"green", kWordGreen},
        {"blue", kWordBlue},
        {"b", kWordB},
        {"dn", kWordLowered},
        {"sub", kWordLowered},
        {"i", kWordI},
        {"plain", kWordPlain},
        {"strike", kWordStrike},
        {"ul", kWordUl},
        {"ulnone", kWordUlnone},
        {"up", kWordRaised},
        {"super", kWordRaised},
        {"nosupersub", kWordNosupersub},
        {"cf", kWordCf},
        {"cb", kWordBackground},
        {"chcbpat", kWordBackground},
        {"highlight", kWordBackground},
        {"ansi", kWordAnsi},
        {"mac", kWordMac},
        {"pc", kWordPc},
        {"pca", kWordPca},
        {"ansicpg", kWordAnsicpg},
        {"cell", kWordCell},
        {"row", kWordRow},
        {"bullet", kWordBullet},
        {"lquote", kWordLquote},
        {"rquote", kWordRquote},
        {"ldblquote", kWordLdblquote},
        {"rdblquote", kWordRdblquote},
        {"pn", kWordPn},
        {"pnlvl", kWordPnlvl},
        {"pnlvlblt", kWordPnlvlblt},
        {"pnlvlbody", kWordPnlvlbody},
        {"pndec", kWordPndec},
        {"pnlcltr", kWordPnlcltr},
        {"pnlcrm", kWordPnlcrm},
        {"pnucltr", kWordPnucltr},
        {"pnucrm", kWordPnucrm},
        {"pntxtb", kWordPntxtb},
        {"pntxta", kWordPntxta},
        {"list", kWordList},
        {"listtext", kWordListtext},
        {"listtable", kWordListtable},
        {"listid", kWordListid},
        {"listlevel", kWordListlevel},
        {"levelnfc", kWordLevelnfc},
        {"leveltext", kWordLeveltext},
        {"listoverridetable", kWordListoverridetable},
        {"listoverride", kWordListoverride},
        {"ls", kWordLs},
        {"ilvl", kWordIlvl},
        {"cbpat", kWordCbpat},
        {"brdrw", kWordBrdrw},
        {"brdrcf", kWordBrdrcf},
        {"brdsp", kWordBrdsp},
        {"fi", kWordFi},
        {"li", kWordLi},
        {"ri", kWordRi},
        {"sb", kWordSb},
        {"sa", kWordSa},
        {"ql", kWordQl},
        {"qc", kWordQc},
        {"qr", kWordQr},
        {"tx", kWordTx},
        {"fldinst", kWordFldinst},
        {"field", kWordField},
    };
    return kTable;
}

enum TokenKind { kTokenEnd, kTokenError, kTokenOpen, kTokenClose, kTokenChar, kTokenWord };

// ch has a meaning for kTokenChar; word, hasParam and param have one for kTokenWord. A missing
// parameter leaves param at 0, so hasParam must be tested where a given 0 differs from none. The
// default kind is the end of input.
struct Token {
    TokenKind kind = kTokenEnd;
    uint8_t ch = 0;
    Word word = kWordUnknown;
    bool hasParam = false;
    int32_t param = 0;
};

bool IsLetter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the caller's bytes in place, so they must outlive it. m_pos does not pass m_end.
class Tokenizer {
public:
    Tokenizer(const uint8_t *bytes, uint32_t count) : m_bytes(bytes), m_end(count) {}

    // Makes the next count bytes come back as plain characters, so braces and backslashes in
    // binary data keep no special meaning. A count beyond the input is cut: 10 with 4 bytes left
    // gives 4. Zero and negative counts do nothing.
    void enterBinary(int32_t count) {
        if (count > 0)
            m_binary = std::min<uint32_t>(uint32_t(count), m_end - m_pos);
    }

    Token next() {
        Token token;
        // Binary data is served before line ends are dropped below, because its CR and LF bytes
        // count towards its length.
        if (m_binary > 0) {
            m_binary--;
            token.kind = kTokenChar;
            token.ch = m_bytes[m_pos++];
            return token;
        }
        // Bare line ends in RTF source are layout of the source, not text.
        while (m_pos < m_end && (m_bytes[m_pos] == '\r' || m_bytes[m_pos] == '\n'))
            m_pos++;
        if (m_pos >= m_end)
            return token;
        uint8_t c = m_bytes[m_pos++];
        if (c == '{' || c == '}') {
            token.kind = c == '{' ? kTokenOpen : kTokenClose;
            return token;
        }
        if (c != '\\') {
            token.kind = kTokenChar;
            token.ch = c;
            return token;
        }
        // From here the token is an error until a branch succeeds, so each early return below
        // reports malformed input.
        token.kind = kTokenError;
        if (m_pos >= m_end || m_bytes[m_pos] == 0)
            return token;
        c = m_bytes[m_pos];
        if (c == '\'') {
            // The quote and two hex digits must all be left in the input. The digits give one
            // byte: e9 is 14 * 16 + 9 = 233.
            if (m_end - m_pos < 3)
                return token;
            int high = HexValue(m_bytes[m_pos + 1]);
            int low = HexValue(m_bytes[m_pos + 2]);
            if (high < 0 || low < 0)
                return token;
            m_pos += 3;
            token.kind = kTokenChar;
            token.ch = uint8_t(high * 16 + low);
            return token;
        }
        if (c == '\\' || c == '{' || c == '}') {
            m_pos++;
            token.kind = kTokenChar;
            token.ch = c;
            return token;
        }
        // A word made of one symbol ends right there: it takes no parameter, and a space after it
        // stays text.
        if (!IsLetter(c)) {
            m_pos++;
            token.kind = kTokenWord;
            token.word = lookup(std::string_view(reinterpret_cast<const char *>(m_bytes + m_pos - 1), 1));
            return token;
        }
        uint32_t start = m_pos;
        while (m_pos < m_end && IsLetter(m_bytes[m_pos]))
            m_pos++;
        // Names of 32 or more letters are refused, and so is a word that ends at a zero byte or at
        // the end of the input. Past this check m_bytes[m_pos] can be read.
        if (m_pos - start >= 32 || m_pos >= m_end || m_bytes[m_pos] == 0)
            return token;
        token.word = lookup(std::string_view(reinterpret_cast<const char *>(m_bytes + start), m_pos - start));
        uint32_t paramStart = m_pos;
        // A minus sign belongs to the parameter just when a digit follows; otherwise it is left to
        // be read as text.
        bool negative = m_bytes[m_pos] == '-' && m_pos + 1 < m_end && m_bytes[m_pos + 1] >= '0' &&
                        m_bytes[m_pos + 1] <= '9';
        if (negative || (m_bytes[m_pos] >= '0' && m_bytes[m_pos] <= '9')) {
            if (negative)
                m_pos++;
            int64_t value = 0;
            while (m_pos < m_end && m_bytes[m_pos] >= '0' && m_bytes[m_pos] <= '9') {
                // Capping at INT_MAX + 1 at each digit keeps the 64-bit value from overflowing
                // however long the number is. The extra one lets a negated value reach INT_MIN,
                // while the clamp below brings a positive one back to INT_MAX.
                value = std::min<int64_t>(value * 10 + (m_bytes[m_pos] - '0'), int64_t(INT_MAX) + 1);
                m_pos++;
            }
            // The length is measured from before the minus sign, so the sign counts as one of the
            // characters.
            if (m_pos - paramStart >= 20)
                return token;
            if (negative)
                value = -value;
            token.hasParam = true;
            token.param = int32_t(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
            if (m_pos >= m_end || m_bytes[m_pos] == 0)
                return token.kind = kTokenError, token;
        }
        // One space after a word is its delimiter and is eaten; a second one is text.
        if (m_bytes[m_pos] == ' ')
            m_pos++;
        token.kind = kTokenWord;
        return token;
    }

private:
    static Word lookup(std::string_view name) {
        const auto &table = WordTable();
        auto found = table.find(name);
        return found != table.end() ? found->second : kWordUnknown;
    }

    const uint8_t *m_bytes;
    uint32_t m_end;
    uint32_t m_pos = 0;
    // Raw bytes still to be served. enterBinary limits it to what is left, so next() needs no end
    // check while it is above 0.
    uint32_t m_binary = 0;
};

// Decides which handler gets the tokens of a group. A new group inherits it from its parent, so
// nested groups stay in the same destination until a word changes it.
enum Destination {
    kDestText,
    kDestSkip,
    kDestFontTable,
    kDestColorTable,
    kDestNumbering,
    kDestBulletText,
    kDestListTable,
    kDestLevelText,
    kDestListOverrides,
    kDestListLabel,
    kDestFieldInstruction,
};

enum : uint32_t {
    kCharItalic = 0x1,
    kCharBold = 0x2,
    kCharUnderline = 0x4,
    kCharRaised = 0x8,
    kCharLowered = 0x10,
    kCharStrikeout = 0x20,
    kCharLink = 0x40,
};

// Text that groups inherit from their parents, shared rather than copied:
// a long field argument must not be copied at every group that opens.
class SharedText {
public:
    SharedText() = default;
    // The string is const because copies share it: changing a property means assigning a new
    // SharedText, which leaves the parent groups' text as it was.
    explicit SharedText(std::string text) : m_text(std::make_shared<const std::string>(std::move(text))) {}
    // Gives an empty string instead of null when nothing is held. The pointer lasts as long as
    // some copy still holds the text.
    const char *data() const { return m_text ? m_text->data() : ""; }
    const char *c_str() const { return data(); }
    size_t size() const { return m_text ? m_text->size() : 0; }
    bool empty() const { return size() == 0; }
    void clear() { m_text.reset(); }
    // Copies of one text compare equal by pointer at once; the bytes are compared just for
    // separate strings of the same size.
    bool operator==(const SharedText &other) const {
        return m_text == other.m_text || (size() == other.size() && memcmp(data(), other.data(), size()) == 0);
    }

private:
    std::shared_ptr<const std::string> m_text;
};

// The properties in force inside one brace group. An open brace copies the whole state and a close
// brace drops it, which is how changes end with their group. Lengths are kept as read, in
// twentieths of a point, and a color of -1 means none.
struct GroupState {
    Destination kind = kDestText;
    uint32_t codepage = 0;
    // How many fallback characters follow each "u" word; RTF sets it to 1 until "uc" changes it.
    int32_t unicodeSkip = 1;
    bool starred = false;
    bool hasFont = false;
    SharedText fontName;
    uint32_t charFlags = 0;
    int32_t size = 0;
    int32_t foreColor = -1;
    int32_t backColor = -1;
    // Counted from 0 here, while the paragraph record gets a depth counted from 1.
    int32_t listLevel = 0;
    int32_t listOverride = 0;
    int32_t listStyle = 0;
    int32_t alignment = 0;
    int32_t borderWidth = 0, padding = 0, firstIndent = 0, leftIndent = 0, rightIndent = 0, spaceBefore = 0,
            spaceAfter = 0;
    int32_t paragraphBackColor = -1;
    int32_t borderColor = -1;
    SharedText runMetadata;
    SharedText paragraphMetadata;
    SharedText linkText;

    // Tells closeGroup whether waiting text must go out before the group's paragraph properties
    // are lost. A new paragraph property has to be compared here too, or text in a group that
    // closes before its paragraph break would get the parent's value.
    bool sameParagraphProperties(const GroupState &o) const {
        return listStyle == o.listStyle && listLevel == o.listLevel && listOverride == o.listOverride &&
               alignment == o.alignment && borderWidth == o.borderWidth && padding == o.padding &&
               firstIndent == o.firstIndent && leftIndent == o.leftIndent && rightIndent == o.rightIndent &&
               spaceBefore == o.spaceBefore && spaceAfter == o.spaceAfter &&
               paragraphBackColor == o.paragraphBackColor && borderColor == o.borderColor &&
               paragraphMetadata == o.paragraphMetadata;
    }
};

// Character properties in the form the run record needs. The defaulted comparison covers each
// field, so a field added here splits runs where it changes.
struct RunState {
    int32_t foreColor = -1;
    int32_t backColor = -1;
    bool hasFont = false;
    SharedText fontName;
    int32_t size = 0;
    int32_t style = 0;
    int32_t shift = 0;
    SharedText linkText;
    SharedText metadata;

    bool operator==(const RunState &) const = default;
};

// Charset 1 is the default charset and names no code page, so text in such a font uses the
// document's.
struct FontEntry {
    SharedText name;
    int32_t charset = 1;
};

// styles holds one list style for each of the nine levels; 0 means not set yet.
struct ListEntry {
    int32_t id = 0;
    uint8_t styles[9] = {};
};

// Returns 0 for a charset it does not know, which makes characterCodepage fall back to the
// document's code page. Charset 204 gives the Windows base plus 1251.
uint32_t CodepageOfCharset(int32_t charset) {
    static const std::unordered_map<int32_t, uint32_t> kCharsets = {
        {0, 1252}, {128, 932}, {129, 949}, {130, 1361}, {134, 936},  {136, 950},  {161, 1253}, {162, 1254},
        {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874}, {238, 1250}, {254, 437},
    };
    if (charset == 2)
        return kKvCodepageSymbol;
    if (charset == 77)
        return kKvCodepageMacRoman;
    auto found = kCharsets.find(charset);
    return found != kCharsets.end() ? kKvCodepageWindows + found->second : 0;
}

// Keeps each component within its byte, so the shifts that pack a color cannot run into each
// other.
int32_t ClampColorComponent(int32_t value) {
    return std::clamp(value, 0, 255);
}

// One 8-bit value in a code page; 0 when it gives nothing.
KvUnichar DecodeByte(uint32_t codepage, uint8_t byte) {
    KvUnichar units[4];
    uint32_t written = 0;
    // written counts bytes, so less than 2 means that not even one unit came out. The buffer has
    // room for several units, but just the first is used.
    if (!KvTextDecodeCodepage(codepage, &byte, 1, units, sizeof units, written) || written < 2)
        return 0;
    return units[0];
}

class RtfReader {
public:
    RtfReader(const uint8_t *bytes, uint32_t count, KvRtfImportCallback callback, void *context)
        : m_tokens(bytes, count), m_callback(callback), m_context(context) {
        // The root state stands for text outside any brace. closeGroup leaves it in place, so
        // group() has a state to return at any time.
        m_groups.emplace_back();
    }

    // Runs until the input ends, a token is malformed or a handler fails. At the end the waiting
    // text is flushed; after a failure it is dropped, while records already handed out stand.
    bool read() {
        for (;;) {
            Token token = m_tokens.next();
            if (token.kind == kTokenError)
                return false;
            if (token.kind == kTokenEnd)
                return emit(true);
            if (m_skipCounter > 0 && (token.kind == kTokenChar || token.kind == kTokenWord)) {
                m_skipCounter--;
                // Even a skipped "bin" must switch the tokenizer over, or its data would be parsed
                // as braces and words.
                if (token.kind == kTokenWord && token.word == kWordBin && token.hasParam)
                    m_tokens.enterBinary(token.param);
                continue;
            }
            // A brace ends the skip early, so a short fallback cannot swallow text outside its
            // group.
            m_skipCounter = 0;
            if (!handle(token))
                return false;
        }
    }

private:
    // The reference is good until a group is pushed or popped.
    GroupState &group() { return m_groups.back(); }

    bool handle(const Token &token) {
        switch (token.kind) {
        case kTokenOpen:
            // The root state counts as well, so 256 braces may be open at once and the next one
            // fails.
            if (m_groups.size() > kMaxOpenGroups)
                return false;
            m_groups.push_back(m_groups.back());
            // A star applies to the word after it in the same group and must not reach into a
            // child group.
            m_groups.back().starred = false;
            return true;
        case kTokenClose:
            return closeGroup();
        case kTokenWord:
            // Handled ahead of the destinations, because binary data has to be taken as raw bytes
            // in each of them.
            if (token.word == kWordBin) {
                if (token.hasParam)
                    m_tokens.enterBinary(token.param);
                return true;
            }
            break;
        default:
            break;
        }
        switch (group().kind) {
        case kDestText:
            return text(token);
        case kDestSkip:
            skipped(token);
            return true;
        case kDestFontTable:
            fontTable(token);
            return true;
        case kDestColorTable:
            colorTable(token);
            return true;
        case kDestNumbering:
            numbering(token);
            return true;
        case kDestBulletText:
            bulletText(token);
            return true;
        case kDestListTable:
            listTable(token);
            return true;
        case kDestLevelText:
            levelText(token);
            return true;
        case kDestListOverrides:
            listOverrides(token);
            return true;
        case kDestListLabel:
            listLabel(token);
            return true;
        case kDestFieldInstruction:
            // Characters of nested groups are added too, since they inherit this destination. The
            // instruction is parsed when the outermost such group closes.
            if (token.kind == kTokenChar)
                m_instruction += char(token.ch);
            return true;
        }
        return true;
    }

    bool closeGroup() {
        // A close brace without an open one is ignored instead of removing the root state.
        if (m_groups.size() <= 1)
            return true;
        // A copy, because the pop destroys the state that the code after it still reads.
        GroupState closing = m_groups.back();
        const GroupState &parent = m_groups[m_groups.size() - 2];
        // makeParagraph reads the top group, so text under differing paragraph properties must be
        // sent before the pop. If just character properties differ, the text can wait, since m_run
        // already describes it.
        if (!closing.sameParagraphProperties(parent) && !emit(true))
            return false;
        m_groups.pop_back();
        GroupState &now = group();
        // When the outermost group of a destination closes, what it collected is handed to the
        // parent group. Comparing both kinds keeps an inner close from doing this too early. The
        // level turns from 1-based to 0-based here.
        if (closing.kind == kDestNumbering && now.kind != kDestNumbering) {
            now.listStyle = m_numberingStyle;
            now.listLevel = m_numberingLevel - 1;
        } else if (closing.kind == kDestListLabel && now.kind != kDestListLabel && m_emptyLabel) {
            now.listStyle = kKvListStyleSkip;
        } else if (closing.kind == kDestFieldInstruction && now.kind != kDestFieldInstruction) {
            parseInstruction(now);
        }
        // The parent's character properties are in force again and may differ from those of the
        // gathered run, so the next text must compare them.
        m_propertiesChanged = true;
        return true;
    }

    // Words that open a destination wherever they stand.
    bool enterDestination(Word word) {
        GroupState &g = group();
        switch (word) {
        case kWordFonttbl:
            g.kind = kDestFontTable;
            return true;
        case kWordColortbl:
            g.kind = kDestColorTable;
            return true;
        case kWordListtable:
            g.kind = kDestListTable;
            // From here on paragraphs take their list style from the list tables, and the older
            // "pn" groups are ignored.
            m_listTableRead = true;
            return true;
        case kWordListoverridetable:
            g.kind = kDestListOverrides;
            return true;
        case kWordFldinst:
            g.kind = kDestFieldInstruction;
            m_instruction.clear();
            return true;
        case kWordListtext:
            g.kind = kDestListLabel;
            // The label counts as empty until listLabel sees something other than a space in it.
            m_emptyLabel = true;
            return true;
        case kWordStar:
        case kWordSkip:
            g.kind = kDestSkip;
            return true;
        default:
            return false;
        }
    }

    // A star first marks its group as skipped. The few starred destinations that are understood
    // switch the group back here, when their word follows.
    void skipped(const Token &token) {
        if (token.kind != kTokenWord)
            return;
        switch (token.word) {
        case kWordPn:
            if (!m_listTableRead) {
                group().kind = kDestNumbering;
                m_numberingStyle = 0;
                m_numberingLevel = 1;
            }
            return;
        case kWordListtable:
        case kWordListoverridetable:
        case kWordFldinst:
            enterDestination(token.word);
            return;
        default:
            return;
        }
    }

    // The selected font's code page wins; 0 means the font gives none.
    uint32_t characterCodepage() {
        uint32_t codepage = group().codepage;
        return codepage != 0 ? codepage : m_documentCodepage;
    }

    // The tab of a cell is held back until more content follows, so the last cell of a row gets
    // none: "a", cell, "b", cell, row becomes "a", tab, "b".
    void pendingCellTab() {
        if (m_cellPending) {
            m_cellPending = false;
            appendUnit(u'\t');
        }
    }

    // Bytes are gathered and converted together, because in code pages such as 932 one character
    // can take two bytes that arrive as separate tokens. A change of code page converts the older
    // bytes first, with their own page.
    void appendByte(uint8_t byte, uint32_t codepage) {
        if (!m_pendingBytes.empty() && m_pendingCodepage != codepage)
            convertPendingBytes();
        m_pendingCodepage = codepage;
        m_pendingBytes.push_back(byte);
    }

    // Bytes still waiting came earlier in the text, so they are converted before the unit is
    // added.
    void appendUnit(KvUnichar unit) {
        convertPendingBytes();
        m_text.push_back(unit);
    }

    // A conversion that still fails with the size it asked for gives no text.
    void convertPendingBytes() {
        if (m_pendingBytes.empty())
            return;
        uint32_t count = uint32_t(m_pendingBytes.size());
        std::vector<KvUnichar> units(size_t(count) * 2);
        uint32_t written = 0;
        bool done = KvTextDecodeCodepage(m_pendingCodepage, m_pendingBytes.data(), count, units.data(),
                                         uint32_t(units.size() * 2), written);
        // A failed call may report in written, in bytes, how much room it needs. The buffer is
        // then enlarged and the conversion tried once more.
        if (!done && written / 2 > units.size()) {
            units.resize(written / 2 + 1);
            done = KvTextDecodeCodepage(m_pendingCodepage, m_pendingBytes.data(), count, units.data(),
                                        uint32_t(units.size() * 2), written);
        }
        if (done)
            m_text.insert(m_text.end(), units.begin(), units.begin() + std::min<size_t>(written / 2, units.size()));
        // Cleared on failure too, so bytes that cannot be converted do not hold up or repeat in
        // later text.
        m_pendingBytes.clear();
    }

    // Ends the current paragraph. If emit had text to send, the paragraph record went out with it;
    // if not, it is still pending and an empty paragraph is made here. "a", par, par, "b" gives
    // "a", an empty paragraph and "b", while a trailing par adds no further one.
    bool paragraphBreak() {
        if (!emit(true))
            return false;
        if (m_paragraphPending && !makeParagraph())
            return false;
        m_paragraphPending = true;
        return true;
    }

    // Handles a token of the document's text. Character words just change the group and raise
    // m_propertiesChanged; the comparison waits for the next text, so bold switched on and off
    // with nothing between splits no run.
    bool text(const Token &token) {
        GroupState &g = group();
        if (token.kind == kTokenChar) {
            uint32_t codepage = characterCodepage();
            // The held-back tab goes in before the property check, so it joins the run gathered so
            // far and not the one that starts with this character.
            pendingCellTab();
            if (m_propertiesChanged && !emit(false))
                return false;
            appendByte(token.ch, codepage);
            return true;
        }
        if (token.kind != kTokenWord || enterDestination(token.word))
            return true;
        // A bare toggle word means on, as does any parameter but 0: "b" and "b1" switch bold on,
        // "b0" switches it off.
        bool on = !token.hasParam || token.param != 0;
        switch (token.word) {
        case kWordTab:
            pendingCellTab();
            if (m_propertiesChanged && !emit(false))
                return false;
            appendUnit(u'\t');
            return true;
        case kWordU: {
            if (!token.hasParam)
                return true;
            // The parameter is a signed 16-bit number, so units from 0x8000 up may arrive
            // negative: -10179 becomes 0xD83D. A character outside the basic plane comes as two
            // such words, one for each surrogate.
            KvUnichar unit = KvUnichar(uint32_t(token.param) & 0xFFFF);
            pendingCellTab();
            // Set before the separator check, so the fallback is dropped for a paragraph break as
            // well.
            m_skipCounter = g.unicodeSkip;
            if (unit == 0x2028 || unit == 0x2029)
                return paragraphBreak();
            if (m_propertiesChanged && !emit(false))
                return false;
            appendUnit(unit);
            return true;
        }
        case kWordUc:
            if (token.hasParam)
                g.unicodeSkip = std::max(token.param, 0);
            return true;
        case kWordPar:
        case kWordLine:
            return paragraphBreak();
        case kWordRow:
            // The row's end takes the place of the last cell's tab.
            m_cellPending = false;
            return paragraphBreak();
        case kWordCell:
            pendingCellTab();
            if (m_propertiesChanged && !emit(false))
                return false;
            m_cellPending = true;
            return true;
        case kWordBullet:
            appendUnit(0x2022);
            return true;
        case kWordLquote:
            appendUnit(0x2018);
            return true;
        case kWordRquote:
            appendUnit(0x2019);
            return true;
        case kWordLdblquote:
            appendUnit(0x201C);
            return true;
        case kWordRdblquote:
            appendUnit(0x201D);
            return true;
        // Resets paragraph properties and leaves character ones alone. m_propertiesChanged is not
        // raised, as it concerns runs; makeParagraph reads paragraph values straight from the
        // group.
        case kWordPard:
            g.listStyle = g.listLevel = g.listOverride = 0;
            g.borderWidth = g.padding = g.firstIndent = g.leftIndent = g.rightIndent = 0;
            g.spaceBefore = g.spaceAfter = 0;
            g.paragraphBackColor = g.borderColor = -1;
            g.alignment = 0;
            return true;
        case kWordPlain:
            g.hasFont = false;
            g.fontName.clear();
            g.charFlags = 0;
            g.size = 0;
            m_propertiesChanged = true;
            return true;
        case kWordB:
            return setCharFlag(kCharBold, on);
        case kWordI:
            return setCharFlag(kCharItalic, on);
        case kWordUl:
            return setCharFlag(kCharUnderline, on);
        case kWordStrike:
            return setCharFlag(kCharStrikeout, on);
        // Raised and lowered exclude each other, as the writer expects when
        // it goes from one straight to the other.
        case kWordRaised:
            setCharFlag(kCharLowered, false);
            return setCharFlag(kCharRaised, on);
        case kWordLowered:
            setCharFlag(kCharRaised, false);
            return setCharFlag(kCharLowered, on);
        case kWordUlnone:
            return setCharFlag(kCharUnderline, false);
        case kWordNosupersub:
            return setCharFlag(kCharRaised | kCharLowered, false);
        case kWordF:
            if (token.hasParam)
                selectFont(token.param);
            return true;
        case kWordFs:
            if (token.hasParam) {
                g.size = std::max(token.param, 0);
                m_propertiesChanged = true;
            }
            return true;
        case kWordCf:
            if (token.hasParam) {
                // Resolved now, not when the run is sent, so a color table that comes later has no
                // effect on it.
                g.foreColor = colorEntry(token.param);
                m_propertiesChanged = true;
            }
            return true;
        case kWordBackground:
            if (token.hasParam) {
                g.backColor = colorEntry(token.param);
                m_propertiesChanged = true;
            }
            return true;
        case kWordAnsi:
            // The document code page serves text whose font names none. The last of these words
            // read wins.
            m_documentCodepage = kWindows1252;
            return true;
        case kWordMac:
            m_documentCodepage = kKvCodepageMacRoman;
            return true;
        case kWordPc:
            m_documentCodepage = kKvCodepageWindows + 437;
            return true;
        case kWordPca:
            m_documentCodepage = kKvCodepageWindows + 850;
            return true;
        case kWordAnsicpg:
            if (token.hasParam && token.param > 0 && token.param < 0x10000)
                m_documentCodepage = kKvCodepageWindows + uint32_t(token.param);
            return true;
        case kWordQl:
        case kWordQc:
        case kWordQr:
            g.alignment = token.word == kWordQl ? 0 : token.word == kWordQc ? 1 : 2;
            return true;
        case kWordFi:
        case kWordLi:
        case kWordRi:
        case kWordSb:
        case kWordSa:
        case kWordBrdrw:
        case kWordBrdsp:
            if (token.hasParam)
                setLength(token.word, token.param);
            return true;
        case kWordCbpat:
            if (token.hasParam)
                g.paragraphBackColor = colorEntry(token.param);
            return true;
        case kWordBrdrcf:
            if (token.hasParam)
                g.borderColor = colorEntry(token.param);
            return true;
        case kWordLs:
            if (token.hasParam)
                g.listOverride = token.param;
            return true;
        case kWordIlvl:
            // Limited to 0 to 8, the range of the nine level slots in ListEntry; other values
            // leave the level as it was.
            if (token.hasParam && token.param >= 0 && token.param <= 8)
                g.listLevel = token.param;
            return true;
        default:
            return true;
        }
    }

    // Returns true in each case, so that text() can return its result directly.
    bool setCharFlag(uint32_t flag, bool on) {
        GroupState &g = group();
        g.charFlags = on ? (g.charFlags | flag) : (g.charFlags & ~flag);
        m_propertiesChanged = true;
        return true;
    }

    // Stores the value as read; makeParagraph converts it. The default branch takes "brdsp", so
    // callers must pass just the words grouped in text().
    void setLength(Word word, int32_t value) {
        GroupState &g = group();
        int32_t GroupState::*member = nullptr;
        switch (word) {
        case kWordFi: member = &GroupState::firstIndent; break;
        case kWordLi: member = &GroupState::leftIndent; break;
        case kWordRi: member = &GroupState::rightIndent; break;
        case kWordSb: member = &GroupState::spaceBefore; break;
        case kWordSa: member = &GroupState::spaceAfter; break;
        case kWordBrdrw: member = &GroupState::borderWidth; break;
        default: member = &GroupState::padding; break;
        }
        g.*member = value;
    }

    void selectFont(int32_t number) {
        GroupState &g = group();
        auto found = m_fonts.find(number);
        // A number not in the table leaves charset at 0, which selects Windows 1252. Charset 1
        // instead stores 0, so the document code page applies.
        int32_t charset = 0;
        if (found != m_fonts.end()) {
            g.hasFont = true;
            g.fontName = found->second.name;
            charset = found->second.charset;
        } else {
            g.hasFont = false;
            g.fontName.clear();
        }
        g.codepage = charset == 1 ? 0 : CodepageOfCharset(charset);
        m_propertiesChanged = true;
    }

    // Gives -1, no color, for an index outside the table. An entry may hold -1 itself, as an empty
    // one does.
    int32_t colorEntry(int32_t index) const {
        if (index < 0 || size_t(index) >= m_colors.size())
            return -1;
        return m_colors[size_t(index)];
    }

    // Builds one font at a time: an "f" word starts an entry, characters add to its name and a
    // semicolon stores it. A later entry with the same number replaces the earlier one.
    void fontTable(const Token &token) {
        GroupState &g = group();
        if (token.kind == kTokenChar) {
            if (token.ch == ';') {
                if (m_fontCollecting) {
                    m_font.second.name = SharedText(m_fontName);
                    m_fonts[m_font.first] = m_font.second;
                }
                m_fontCollecting = false;
            } else if (m_fontCollecting) {
                m_fontName += char(token.ch);
            }
            return;
        }
        if (token.kind != kTokenWord)
            return;
        // After a star, "fname" is the one word that keeps the group readable. With another word
        // this group is skipped, so its characters do not end up in the font name.
        if (g.starred) {
            g.starred = false;
            if (token.word != kWordFname) {
                g.kind = kDestSkip;
                return;
            }
        }
        if (token.word == kWordStar) {
            g.starred = true;
        } else if (token.word == kWordF && token.hasParam) {
            m_font = {token.param, FontEntry()};
            m_fontName.clear();
            m_fontCollecting = true;
        } else if (token.word == kWordFcharset && token.hasParam && m_fontCollecting) {
            m_font.second.charset = token.param;
        }
    }

    void colorTable(const Token &token) {
        if (token.kind == kTokenChar) {
            if (token.ch == ';') {
                // An entry with no components is stored as -1 and still takes an index, so that
                // the numbers of later colors stay right. Red sits in the low byte: red 255, green
                // 128, blue 0 gives 0x0080FF.
                m_colors.push_back(m_componentGiven ? (m_red | (m_green << 8) | (m_blue << 16)) : -1);
                m_componentGiven = false;
            }
            return;
        }
        if (token.kind != kTokenWord)
            return;
        if (token.word == kWordStar) {
            group().kind = kDestSkip;
            return;
        }
        int32_t *component = token.word == kWordRed     ? &m_red
                             : token.word == kWordGreen ? &m_green
                             : token.word == kWordBlue  ? &m_blue
                                                        : nullptr;
        if (component != nullptr && token.hasParam) {
            *component = ClampColorComponent(token.param);
            m_componentGiven = true;
        }
    }

    // Collects style and level in members, not in the group, because nested groups are dropped on
    // closing. closeGroup copies the result to the parent.
    void numbering(const Token &token) {
        if (token.kind != kTokenWord)
            return;
        switch (token.word) {
        case kWordPnlvl:
            if (token.hasParam)
                m_numberingLevel = std::clamp(token.param, 1, 9);
            break;
        case kWordPnlvlblt:
            m_numberingStyle = kKvListStyleDisc;
            m_numberingLevel = 1;
            break;
        case kWordPnlvlbody:
            m_numberingStyle = kKvListStyleDecimal;
            m_numberingLevel = 1;
            break;
        case kWordPndec: m_numberingStyle = kKvListStyleDecimal; break;
        case kWordPnlcltr: m_numberingStyle = kKvListStyleLowerLatin; break;
        case kWordPnlcrm: m_numberingStyle = kKvListStyleLowerRoman; break;
        case kWordPnucltr: m_numberingStyle = kKvListStyleUpperLatin; break;
        case kWordPnucrm: m_numberingStyle = kKvListStyleUpperRoman; break;
        // Just the group that holds this word changes destination; when it closes, the parent goes
        // on with numbering.
        case kWordPntxtb: group().kind = kDestBulletText; break;
        case kWordPntxta: group().kind = kDestSkip; break;
        default: break;
        }
    }

    // A unit of bullet or level text from a character or a "u" word; 0 for none.
    KvUnichar unitOf(const Token &token) {
        if (token.kind == kTokenChar)
            return DecodeByte(characterCodepage(), token.ch);
        if (token.kind == kTokenWord && token.word == kWordU && token.hasParam)
            return KvUnichar(uint32_t(token.param) & 0xFFFF);
        return 0;
    }

    // U+25AA gives a square and U+25E6 a circle; every other unit counts as a disc.
    static int32_t BulletStyle(KvUnichar unit) {
        return unit == 0x25AA ? kKvListStyleSquare : unit == 0x25E6 ? kKvListStyleCircle : kKvListStyleDisc;
    }

    void bulletText(const Token &token) {
        KvUnichar unit = unitOf(token);
        if (unit != 0)
            m_numberingStyle = BulletStyle(unit);
    }

    // Lists and their levels come in order, so words apply to the last list added and to its
    // current level. m_levelCount is 0 before a list's first level and counts from 1 after that.
    void listTable(const Token &token) {
        if (token.kind != kTokenWord)
            return;
        switch (token.word) {
        case kWordList:
            m_lists.emplace_back();
            m_levelCount = 0;
            break;
        case kWordListid:
            if (token.hasParam && !m_lists.empty())
                m_lists.back().id = token.param;
            break;
        case kWordListlevel:
            m_levelCount++;
            break;
        case kWordLevelnfc:
            if (token.hasParam)
                setLevelStyle(NumberFormatStyle(token.param));
            break;
        case kWordLeveltext:
            group().kind = kDestLevelText;
            break;
        default:
            break;
        }
    }

    // Returns 0 for a format it does not map. setLevelStyle ignores that, which leaves the slot
    // open for a bullet from the level text.
    static int32_t NumberFormatStyle(int32_t format) {
        switch (format) {
        case 0:
        case 22: return kKvListStyleDecimal;
        case 1: return kKvListStyleUpperRoman;
        case 2: return kKvListStyleLowerRoman;
        case 3: return kKvListStyleUpperLatin;
        case 4: return kKvListStyleLowerLatin;
        default: return 0;
        }
    }

    // The first style of a level stays. A number format read before the level text is therefore
    // not replaced by the bullet style that the text would give.
    void setLevelStyle(int32_t style) {
        if (style == 0 || m_lists.empty() || m_levelCount < 1 || m_levelCount > 9)
            return;
        uint8_t &slot = m_lists.back().styles[m_levelCount - 1];
        if (slot == 0)
            slot = uint8_t(style);
    }

    void levelText(const Token &token) {
        KvUnichar unit = unitOf(token);
        // The closing semicolon and units below 32, which are the length and level placeholders,
        // are not bullets. In a text of byte 1, then U+25AA, then a semicolon, just the middle one
        // sets a style, the square.
        if (token.kind == kTokenChar && (token.ch == ';' || unit < 32))
            return;
        if (unit != 0)
            setLevelStyle(BulletStyle(unit));
    }

    // Each entry pairs the number that "ls" uses in paragraphs with the id of a list. The two
    // words may come in either order, as each fills its own half.
    void listOverrides(const Token &token) {
        if (token.kind != kTokenWord)
            return;
        if (token.word == kWordListoverride) {
            m_overrides.emplace_back(0, 0);
        } else if (!m_overrides.empty() && token.hasParam && token.word == kWordListid) {
            m_overrides.back().second = token.param;
            m_overrideIndexStale = true;
        } else if (!m_overrides.empty() && token.hasParam && token.word == kWordLs) {
            m_overrides.back().first = token.param;
            m_overrideIndexStale = true;
        }
    }

    void listLabel(const Token &token) {
        if (token.kind == kTokenChar) {
            KvUnichar unit = DecodeByte(characterCodepage(), token.ch);
            // Spaces and bytes that decode to nothing leave the label empty. closeGroup then gives
            // the parent group the skip style.
            if (unit != 0 && unit != u' ')
                m_emptyLabel = false;
        } else if (token.kind == kTokenWord && token.word == kWordU && token.hasParam) {
            if ((uint32_t(token.param) & 0xFFFF) != 32)
                m_emptyLabel = false;
        } else if (token.kind == kTokenWord) {
            enterDestination(token.word);
        }
    }

    // Reads a command word and its quoted argument: hyperlink "x y" gives HYPERLINK and x y. The
    // target is the group around the instruction, so groups opened after it, such as the field's
    // result, inherit the value, and it ends when that group closes.
    void parseInstruction(GroupState &target) {
        const std::string &text = m_instruction;
        size_t i = text.find_first_not_of(" \t\r\n");
        if (i == std::string::npos)
            return;
        size_t wordEnd = text.find(' ', i);
        if (wordEnd == std::string::npos)
            return;
        std::string word = text.substr(i, wordEnd - i);
        size_t open = text.find_first_not_of(' ', wordEnd);
        // The argument runs to the last quote of the instruction, so it may contain quotes itself.
        // A lone quote is found as both open and close and is refused.
        size_t close = text.rfind('"');
        if (open == std::string::npos || text[open] != '"' || close == open)
            return;
        std::string argument = text.substr(open + 1, close - open - 1);
        for (char &c : word)
            c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (word == "HYPERLINK") {
            target.linkText = SharedText(argument);
            // Just this command also sets the link flag, which gives the run its link style; the
            // next one stores its text without it.
            target.charFlags |= kCharLink;
        } else if (word == "OXANCHOR") {
            target.linkText = SharedText(argument);
        } else if (word == "OXMETADATA") {
            target.runMetadata = SharedText(argument);
        } else if (word == "OXLINEMETADATA") {
            target.paragraphMetadata = SharedText(argument);
        }
    }

    RunState runOfGroup() {
        const GroupState &g = group();
        RunState run;
        run.foreColor = g.foreColor;
        run.backColor = g.backColor;
        run.hasFont = g.hasFont;
        run.fontName = g.fontName;
        run.size = g.size;
        uint16_t style = kKvTextStylePlain;
        if (g.charFlags & kCharItalic)
            style |= kKvTextStyleItalic;
        // The low four bits are cleared first, so the bold weight replaces what stands there
        // instead of mixing with it.
        if (g.charFlags & kCharBold)
            style = uint16_t((style & ~0xFu) | kKvTextWeightBold);
        if (g.charFlags & kCharUnderline)
            style |= kKvTextStyleUnderline;
        if (g.charFlags & kCharStrikeout)
            style |= kKvTextStyleStrikeout;
        if (g.charFlags & kCharLink)
            style |= kKvTextStyleLink;
        run.style = style;
        // Raised text has a negative shift, lowered text a positive one.
        run.shift = (g.charFlags & kCharRaised) ? -4 : (g.charFlags & kCharLowered) ? 4 : 0;
        run.linkText = g.linkText;
        run.metadata = g.runMetadata;
        return run;
    }

    // Sends the gathered text as a run if the group's character properties differ from those of
    // the run, or in any case when force is set. With no text nothing is sent, but m_run still
    // takes over the new properties.
    bool emit(bool force) {
        bool differs = false;
        RunState next;
        if (m_propertiesChanged) {
            next = runOfGroup();
            differs = !(next == m_run);
        }
        // Waiting bytes belong to the old run, so they must be converted before the text is tested
        // and sent.
        convertPendingBytes();
        if (!m_text.empty() && (differs || force)) {
            // A run belongs to the last paragraph handed out, so a pending paragraph record has to
            // go first.
            if (m_paragraphPending && !makeParagraph())
                return false;
            if (!sendRun())
                return false;
            m_text.clear();
        }
        // Done after sending, because sendRun reads the properties of the old text from m_run.
        if (differs)
            m_run = next;
        if (m_propertiesChanged)
            m_propertiesChanged = false;
        return true;
    }

    bool sendRun() {
        KvRtfRunRecord record;
        record.foreColor = m_run.foreColor;
        record.backColor = m_run.backColor;
        record.fontName = m_run.hasFont ? m_run.fontName.c_str() : nullptr;
        // The size is in half points, so 24, which is 12 points, gives 16. The product is taken in
        // 64 bits because a large parameter times 2 would not fit in 32.
        record.textSize = int32_t(std::min<int64_t>(int64_t(m_run.size) * 2 / 3, 65535));
        record.textStyle = m_run.style;
        record.textShift = m_run.shift;
        // link and metadata live until this function returns, so the record can refer to them
        // during the callback. The font name and the characters belong to m_run and m_text, which
        // change after it.
        KvAutoName link;
        if (!m_run.linkText.empty() &&
            !KvNameCreateWithNativeChars(m_run.linkText.data(), uint32_t(m_run.linkText.size()), link.OutRef()))
            return false;
        record.linkText = link;
        KvAutoString metadata;
        if (!m_run.metadata.empty() &&
            !KvStringCreateWithNativeChars(m_run.metadata.data(), uint32_t(m_run.metadata.size()), metadata.OutRef()))
            return false;
        record.metadata = metadata;
        record.native = false;
        record.characters = m_text.data();
        record.count = int32_t(std::min<size_t>(m_text.size(), INT32_MAX));
        return m_callback(m_context, nullptr, &record);
    }

    // Takes the list style from the tables once a list table was read, else from the group. The
    // skip style, set for an empty label, goes past the tables.
    void fillList(KvRtfParagraphRecord &record) {
        const GroupState &g = group();
        if (m_listTableRead && g.listStyle != kKvListStyleSkip) {
            // The lookup maps are rebuilt on the first use after an override was read, not for
            // each paragraph. emplace keeps the first entry when a number or id occurs twice.
            if (m_overrideIndexStale) {
                m_overrideIndex.clear();
                for (const auto &entry : m_overrides)
                    m_overrideIndex.emplace(entry.first, entry.second);
                m_listIndex.clear();
                for (size_t i = 0; i < m_lists.size(); i++)
                    m_listIndex.emplace(m_lists[i].id, i);
                m_overrideIndexStale = false;
            }
            // 0 means that the paragraph names no list. This return and the two below leave the
            // record's list fields at their defaults.
            if (g.listOverride == 0)
                return;
            auto override = m_overrideIndex.find(g.listOverride);
            if (override == m_overrideIndex.end())
                return;
            auto list = m_listIndex.find(override->second);
            if (list == m_listIndex.end())
                return;
            // Override 2 at level 1 looks up the list id for 2, then that list's index, and gives
            // styles[1] with depth 2.
            record.listStyle = m_lists[list->second].styles[std::clamp(g.listLevel, 0, 8)];
            record.listDepth = g.listLevel + 1;
            return;
        }
        record.listStyle = g.listStyle;
        record.listDepth = g.listLevel + 1;
    }

    // Hands out the record from the top group's properties at this moment, so it must run before
    // that group is popped. Lengths go from twentieths to whole points and lose the fraction: 720
    // gives 36, 30 gives 1.
    bool makeParagraph() {
        const GroupState &g = group();
        KvRtfParagraphRecord record;
        record.alignment = g.alignment;
        record.borderWidth = g.borderWidth / 20;
        record.padding = g.padding / 20;
        record.firstIndent = g.firstIndent / 20;
        record.leftIndent = g.leftIndent / 20;
        record.rightIndent = g.rightIndent / 20;
        record.spaceAbove = g.spaceBefore / 20;
        record.spaceBelow = g.spaceAfter / 20;
        record.backColor = g.paragraphBackColor;
        record.borderColor = g.borderColor;
        fillList(record);
        KvAutoString metadata;
        if (!g.paragraphMetadata.empty() &&
            !KvStringCreateWithNativeChars(g.paragraphMetadata.data(), uint32_t(g.paragraphMetadata.size()),
                                           metadata.OutRef()))
            return false;
        record.metadata = metadata;
        // Cleared before the callback; paragraphBreak sets it again for the next paragraph.
        m_paragraphPending = false;
        return m_callback(m_context, &record, nullptr);
    }

    Tokenizer m_tokens;
    KvRtfImportCallback m_callback;
    void *m_context;
    std::vector<GroupState> m_groups;
    uint32_t m_documentCodepage = kWindows1252;
    std::unordered_map<int32_t, FontEntry> m_fonts;
    // The font being read, moved into m_fonts at its semicolon.
    std::pair<int32_t, FontEntry> m_font;
    std::string m_fontName;
    bool m_fontCollecting = false;
    std::vector<int32_t> m_colors;
    int32_t m_red = 0, m_green = 0, m_blue = 0;
    // Whether the current color entry named a component; without one it is stored as -1.
    bool m_componentGiven = false;
    std::vector<ListEntry> m_lists;
    std::unordered_map<int32_t, size_t> m_listIndex;
    int32_t m_levelCount = 0;
    // Pairs of override number and list id, in the order read.
    std::vector<std::pair<int32_t, int32_t>> m_overrides;
    std::unordered_map<int32_t, int32_t> m_overrideIndex;
    bool m_overrideIndexStale = true;
    bool m_listTableRead = false;
    int32_t m_numberingStyle = 0;
    int32_t m_numberingLevel = 1;
    bool m_cellPending = false;
    // Starts true, so the first text or break makes the first paragraph, and input without either
    // makes none.
    bool m_paragraphPending = true;
    bool m_propertiesChanged = true;
    std::vector<uint8_t> m_pendingBytes;
    uint32_t m_pendingCodepage = 0;
    std::vector<KvUnichar> m_text;
    // The properties of the text in m_text, not those of the current group, which may have changed
    // since.
    RunState m_run;
    int32_t m_skipCounter = 0;
    std::string m_instruction;
    bool m_emptyLabel = false;
};

} // namespace

// False when the input is malformed, nests too deep or the callback returns false. Records given
// to the callback before that are not taken back.
bool KvRtfRead(const uint8_t *bytes, uint32_t count, KvRtfImportCallback callback, void *context) {
    RtfReader reader(bytes, count, callback, context);
    return reader.read();
}

KvParagraph *KvRtfToParagraphs(KvObject *owner, const uint8_t *bytes, uint32_t count) {
    KvParagraphListBuilder builder(owner);
    // The builder starts with an empty paragraph, so there is a list to return even when the input
    // yields no paragraph.
    if (!builder.addParagraph(nullptr))
        return nullptr;
    // The result is not used, so a document that breaks off keeps the paragraphs read up to that
    // point.
    KvRtfRead(bytes, count, KvParagraphListBuilder::rtfCallback, &builder);
    KvParagraph *head = builder.take();
    // The reader sends a paragraph before its first run, so the starting paragraph gets no text
    // and is dropped once others follow it. The next one is fetched before the delete, as head
    // cannot be read afterwards.
    if (head != nullptr && !head->IsLone()) {
        KvParagraph *rest = head->next();
        delete head;
        head = rest;
    }
    return head;
}
