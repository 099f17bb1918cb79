/*
 * Cuts UTF-16 script text into tokens on demand, without copying them: a token is a pointer and
 * length into a buffer that the lexer holds by reference. Each nextToken call passes blanks and
 * comments in skipSpace, picks a type from the class of the first character, then consumes what
 * belongs to that type. The decoded current character, line and column move along with the read
 * position. Line ends and semicolons are reported but not consumed, so a caller goes past them
 * with skipLine. The last two token starts are kept for ungetToken, and the keyword and constant
 * searches work on the latest token's text.
 */
#include "engine/script/core/lexer.h"

#include <array>
#include <cstring>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_text_filter.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"

namespace {

// Indexed by code points 0x00 to 0xFF. Classes are stored as single bytes, which holds as long as
// every KvCharClass value stays below 256.
typedef std::array<uint8_t, 256> ClassTable;

constexpr void SetRange(ClassTable &table, unsigned first, unsigned last, KvCharClass value) {
    // The counter is wider than a byte, so a range ending at 0xFF would still terminate instead of
    // wrapping to 0.
    for (unsigned c = first; c <= last; c++)
        table[c] = uint8_t(value);
}

constexpr void SetChars(ClassTable &table, const char *chars, KvCharClass value) {
    // The cast to uint8_t matters where char is signed: a character above 0x7F would otherwise
    // become a huge index.
    for (; *chars != 0; chars++)
        table[uint8_t(*chars)] = uint8_t(value);
}

// Evaluated at compile time for kLatin1Classes. Entries that no line sets keep 0,
// kKvCharClassUnclassified, and a later assignment to the same entry would replace an earlier one.
constexpr ClassTable MakeClassTable() {
    ClassTable table{};
    SetRange(table, 0x01, 0x08, kKvCharClassWord);
    SetRange(table, 0x0B, 0x0C, kKvCharClassWord);
    SetRange(table, 0x0E, 0x1F, kKvCharClassWord);
    table[0x00] = kKvCharClassEndOfScript;
    table['\n'] = kKvCharClassEndOfLine;
    table['\r'] = kKvCharClassEndOfLine;
    table['\t'] = kKvCharClassBlank;
    table[' '] = kKvCharClassBlank;
    table[0xA0] = kKvCharClassBlank;
    table['#'] = kKvCharClassComment;
    SetChars(table, "!%&*+/:<=>^~|", kKvCharClassOperator);
    table['-'] = kKvCharClassMinus;
    SetChars(table, ".0123456789", kKvCharClassNumber);
    table['('] = kKvCharClassLeftParen;
    table[')'] = kKvCharClassRightParen;
    table['['] = kKvCharClassLeftBracket;
    table[']'] = kKvCharClassRightBracket;
    table[','] = kKvCharClassComma;
    table[';'] = kKvCharClassSemicolon;
    SetChars(table, "$'@_`", kKvCharClassWord);
    SetRange(table, 'A', 'Z', kKvCharClassWord);
    SetRange(table, 'a', 'z', kKvCharClassWord);
    table[0x7F] = kKvCharClassWord;
    table['\\'] = kKvCharClassContinuation;
    table[0xA8] = kKvCharClassContinuation;
    table[0xAC] = kKvCharClassContinuation;
    table['"'] = kKvCharClassQuote;
    table['{'] = kKvCharClassLeftBrace;
    table['}'] = kKvCharClassRightBrace;
    table['?'] = kKvCharClassQuestion;
    SetRange(table, 0xA1, 0xA3, kKvCharClassWord);
    table[0xA5] = kKvCharClassWord;
    table[0xA7] = kKvCharClassWord;
    SetRange(table, 0xA9, 0xAB, kKvCharClassWord);
    SetRange(table, 0xAE, 0xB1, kKvCharClassWord);
    SetRange(table, 0xB4, 0xB8, kKvCharClassWord);
    SetRange(table, 0xBA, 0xBB, kKvCharClassWord);
    SetRange(table, 0xBF, 0xCF, kKvCharClassWord);
    SetRange(table, 0xD1, 0xD6, kKvCharClassWord);
    SetRange(table, 0xD8, 0xDC, kKvCharClassWord);
    SetRange(table, 0xDF, 0xEF, kKvCharClassWord);
    SetRange(table, 0xF1, 0xFC, kKvCharClassWord);
    table[0xFF] = kKvCharClassWord;
    return table;
}

// 0 entries (other than U+0000) send the search on to the pair table.
constexpr ClassTable kLatin1Classes = MakeClassTable();

struct ClassPair {
    KvCodepoint codepoint;
    KvCharClass charClass;
};

// Must stay in ascending code point order, because KvScriptLexerClassifyChar searches it by
// halving. An entry out of order could be missed without any error.
const ClassPair kClassPairs[] = {
    {0x0131, kKvCharClassWord}, {0x0152, kKvCharClassWord}, {0x0153, kKvCharClassWord},
    {0x0178, kKvCharClassWord}, {0x0192, kKvCharClassWord}, {0x02C6, kKvCharClassWord},
    {0x02C7, kKvCharClassWord}, {0x02D8, kKvCharClassWord}, {0x02D9, kKvCharClassWord},
    {0x02DA, kKvCharClassWord}, {0x02DB, kKvCharClassWord}, {0x02DC, kKvCharClassWord},
    {0x02DD, kKvCharClassWord}, {0x03A9, kKvCharClassWord}, {0x03C0, kKvCharClassWord},
    {0x2013, kKvCharClassWord}, {0x2014, kKvCharClassWord}, {0x2018, kKvCharClassWord},
    {0x2019, kKvCharClassWord}, {0x201A, kKvCharClassWord}, {0x201C, kKvCharClassWord},
    {0x201D, kKvCharClassWord}, {0x201E, kKvCharClassWord}, {0x2020, kKvCharClassWord},
    {0x2021, kKvCharClassWord}, {0x2022, kKvCharClassWord}, {0x2026, kKvCharClassWord},
    {0x2030, kKvCharClassWord}, {0x2039, kKvCharClassWord}, {0x203A, kKvCharClassWord},
    {0x2044, kKvCharClassWord}, {0x20AC, kKvCharClassWord}, {0x2122, kKvCharClassWord},
    {0x2202, kKvCharClassWord}, {0x2206, kKvCharClassWord}, {0x220F, kKvCharClassWord},
    {0x2211, kKvCharClassWord}, {0x221A, kKvCharClassWord}, {0x221E, kKvCharClassWord},
    {0x222B, kKvCharClassWord}, {0x2248, kKvCharClassWord}, {0x2260, kKvCharClassOperator},
    {0x2264, kKvCharClassOperator}, {0x2265, kKvCharClassOperator}, {0x25CA, kKvCharClassWord},
    {0xF8FF, kKvCharClassWord}, {0xFB01, kKvCharClassWord}, {0xFB02, kKvCharClassWord},
};
static_assert(sizeof kClassPairs / sizeof kClassPairs[0] == 48, "48 class pairs");

bool IsHighSurrogate(KvUnichar unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(KvUnichar unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code point at a position and its width in code units.
KvCodepoint Decode(const KvUnichar *position, const KvUnichar *end, uint8_t &r_width) {
    // Width 0 marks the end of the text. A 0 unit inside the text also decodes to 0 but has width
    // 1, so the width tells the two apart.
    if (position >= end) {
        r_width = 0;
        return 0;
    }
    // A pair is joined only when both halves lie before the end. D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600 with width 2. A lone surrogate falls through and is returned as
    // itself with width 1.
    if (IsHighSurrogate(position[0]) && position + 1 < end && IsLowSurrogate(position[1])) {
        r_width = 2;
        return 0x10000 + ((KvCodepoint(position[0]) - 0xD800) << 10) + (KvCodepoint(position[1]) - 0xDC00);
    }
    r_width = 1;
    return position[0];
}

bool IsLineEnd(KvCodepoint c) {
    return c == '\n' || c == '\r';
}

bool IsNumberLetter(KvCodepoint c) {
    // Covers the x of a hexadecimal prefix, the hexadecimal digits, and with them the e of an
    // exponent. Digits and the point are not tested here because they already have the number
    // class.
    return c == 'x' || c == 'X' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Class of a character that begins a token. The tables come first; the Unicode identifier rule
// only decides for non-ASCII characters they leave unclassified, so letters of other scripts can
// begin a word.
KvCharClass StartClass(KvCodepoint c) {
    KvCharClass char_class = KvScriptLexerClassifyChar(c);
    if (char_class == kKvCharClassUnclassified && c > 0x7F && KvUnicodeIsIdentifierInitial(c))
        return kKvCharClassWord;
    return char_class;
}

// Wider than StartClass: digits, the point and the question mark may continue a word although they
// cannot begin one. So "size2?" is one word, while "2size" gives the number "2" and then the word
// "size".
bool ContinuesWord(KvCodepoint c) {
    KvCharClass char_class = KvScriptLexerClassifyChar(c);
    if (char_class == kKvCharClassNumber || char_class == kKvCharClassWord || char_class == kKvCharClassQuestion)
        return true;
    return char_class == kKvCharClassUnclassified && c > 0x7F && KvUnicodeIsIdentifierContinue(c);
}

} // namespace

KvCharClass KvScriptLexerClassifyChar(KvCodepoint c) {
    if (c <= 0xFF) {
        KvCharClass char_class = KvCharClass(kLatin1Classes[c]);
        if (char_class != kKvCharClassUnclassified || c == 0)
            return c == 0 ? kKvCharClassEndOfScript : char_class;
    }
    uint32_t low = 0;
    uint32_t high = sizeof kClassPairs / sizeof kClassPairs[0];
    // The candidates are the entries from low up to but not including high. Looking for 0x2260
    // probes entries 24, 36, 42, 39 and 41, and finds it at 41 as an operator. A code point that
    // is absent ends with low equal to high and stays unclassified.
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (kClassPairs[middle].codepoint == c)
            return kClassPairs[middle].charClass;
        if (kClassPairs[middle].codepoint < c)
            low = middle + 1;
        else
            high = middle;
    }
    return kKvCharClassUnclassified;
}

// --- construction ----------------------------------------------------------

void KvScriptLexer::adoptText(KvDataRef text) {
    // Leaves m_text holding one reference that the destructor releases, or null if no copy could
    // be made. m_text is overwritten without a release, so this must run only once per lexer, from
    // a constructor.
    m_text = nullptr;
    uint32_t bytes = text != nullptr ? KvDataGetLength(text) : 0;
    const KvUnichar *units = bytes >= 2 ? reinterpret_cast<const KvUnichar *>(KvDataGetBytePtr(text)) : nullptr;
    // Data is shared as it stands only if it has a whole number of units and the last one is 0.
    // Anything else, null included, goes through the copy below.
    if (units != nullptr && bytes % 2 == 0 && units[bytes / 2 - 1] == 0) {
        m_text = static_cast<KvDataRef>(KvValueRetain(text));
    } else {
        // Not terminated as the lexer needs: a terminated copy of the whole units.
        uint32_t count = bytes / 2;
        // Five bytes hold two whole units, so the copy gets four bytes plus the terminator and the
        // odd byte is dropped. Null or empty data gives a copy with the terminator alone.
        KvDataRef copy;
        if (KvDataCreateMutable(0, copy)) {
            if (count > 0)
                KvDataAppendBytes(copy, KvDataGetBytePtr(text), count * 2);
            const uint8_t terminator[2] = {0, 0};
            KvDataAppendBytes(copy, terminator, 2);
            m_text = copy;
        }
    }
    // Stands in when there is no buffer, so that m_position and m_end are valid pointers to an
    // empty text and the reading code needs no null test. It is static because the pointers
    // outlive this call.
    static const KvUnichar kEmpty[1] = {0};
    const KvUnichar *start = kEmpty;
    m_length = 0;
    if (m_text != nullptr && KvDataGetLength(m_text) >= 2) {
        start = reinterpret_cast<const KvUnichar *>(KvDataGetBytePtr(m_text));
        // The terminator is not counted, so m_end points at it. Data of six bytes ending in a 0
        // unit has length 2.
        m_length = KvDataGetLength(m_text) / 2 - 1;
    }
    m_position = start;
    m_end = start + m_length;
}

void KvScriptLexer::adoptString(KvStringRef text) {
    KvUnichar *units = nullptr;
    uint32_t count = 0;
    KvDataRef data = nullptr;
    if (text != nullptr && KvStringConvertToUnicode(text, units, count)) {
        // On success the new data object takes over the units, so they are freed here by hand only
        // on failure. The length of count + 1 units includes the terminator, which lets adoptText
        // share the buffer instead of copying it again.
        if (!KvDataCreateWithBytesAndRelease(reinterpret_cast<uint8_t *>(units), (count + 1) * 2, data)) {
            KvMemoryDeallocate(units);
            data = nullptr;
        }
    }
    adoptText(data);
    // Drops the local reference. By now adoptText has either retained the data or made its own
    // copy.
    KvValueRelease(data);
}

// Completes construction and must follow adoptText, which sets m_position. The token name is set
// to null without a release because the constructors that call this have not initialised it.
void KvScriptLexer::startAt(uint16_t line, uint16_t column) {
    m_token_start = m_position;
    m_previous_token_start = m_position;
    m_token_chars = m_position;
    m_token_length = 0;
    m_token_name = nullptr;
    m_token_type = 0;
    m_allow_escapes = false;
    m_line = line;
    m_column = column;
    m_token_line = m_previous_token_line = line;
    m_token_column = m_previous_token_column = column;
    // Must come after m_position is set, since it fills the current character and width that every
    // reading step relies on.
    decodeCurrent();
}

KvScriptLexer::KvScriptLexer(KvObject *object, KvParsedScript *handlerList, KvDataRef text)
    : m_object(object), m_handler_list(handlerList), m_handler(nullptr) {
    adoptText(text);
    startAt(1, 1);
}

KvScriptLexer::KvScriptLexer(KvObject *object, KvParsedScript *handlerList, KvStringRef text)
    : m_object(object), m_handler_list(handlerList), m_handler(nullptr) {
    adoptString(text);
    startAt(1, 1);
}

KvScriptLexer::KvScriptLexer(KvExecutionContext &context)
    : m_object(context.object), m_handler_list(context.handlerList), m_handler(context.handler) {
    adoptText(nullptr);
    startAt(0, 0);
}

KvScriptLexer::KvScriptLexer(KvExecutionContext &context, KvStringRef text)
    : m_object(context.object), m_handler_list(context.handlerList), m_handler(context.handler) {
    adoptString(text);
    startAt(0, 0);
}

KvScriptLexer::KvScriptLexer(KvStringRef text) : m_object(nullptr), m_handler_list(nullptr), m_handler(nullptr) {
    adoptString(text);
    startAt(0, 0);
}

// The retained text keeps the copied pointers valid even if the other lexer is destroyed first. A
// copy can therefore save a place, to be given back later through restoreState.
KvScriptLexer::KvScriptLexer(const KvScriptLexer &other)
    : m_text(static_cast<KvDataRef>(KvValueRetain(other.m_text))), m_length(other.m_length), m_object(other.m_object),
      m_handler_list(other.m_handler_list), m_handler(other.m_handler), m_end(other.m_end),
      m_token_name(nullptr) {
    restoreState(other);
}

KvScriptLexer::~KvScriptLexer() {
    KvValueRelease(m_token_name);
    KvValueRelease(m_text);
}

// Copies raw pointers but neither m_text nor m_end, so both lexers must share one buffer. Object,
// script and handler also stay as they are. The cached name is dropped, and getTokenName rebuilds
// it from the copied token text when asked.
void KvScriptLexer::restoreState(const KvScriptLexer &other) {
    m_position = other.m_position;
    m_token_start = other.m_token_start;
    m_previous_token_start = other.m_previous_token_start;
    m_token_chars = other.m_token_chars;
    m_token_length = other.m_token_length;
    KvValueRelease(m_token_name);
    m_token_name = nullptr;
    m_line = other.m_line;
    m_column = other.m_column;
    m_allow_escapes = other.m_allow_escapes;
    m_token_type = other.m_token_type;
    m_current_char = other.m_current_char;
    m_current_char_width = other.m_current_char_width;
    m_token_line = other.m_token_line;
    m_token_column = other.m_token_column;
    m_previous_token_line = other.m_previous_token_line;
    m_previous_token_column = other.m_previous_token_column;
}

// --- reading ---------------------------------------------------------------

void KvScriptLexer::decodeCurrent() {
    // Keeps the rule that m_current_char and its width describe m_position. Each method that moves
    // the position directly has to call this before anything reads the current character.
    m_current_char = Decode(m_position, m_end, m_current_char_width);
}

// Counts code points and stops at the end of the text. The column grows by code units, so a
// surrogate pair adds 2. The line number is untouched, which is why line ends must go through
// passLineEnd instead.
void KvScriptLexer::advance(uint32_t count) {
    for (uint32_t i = 0; i < count && m_position < m_end; i++) {
        m_position += m_current_char_width;
        m_column += m_current_char_width;
        decodeCurrent();
    }
}

KvCodepoint KvScriptLexer::peekChar() const {
    return peekCharAt(1);
}

// Looks ahead without moving; a count of 0 gives the current character. The result is 0 past the
// end of the text as well as for a 0 unit in it.
KvCodepoint KvScriptLexer::peekCharAt(uint32_t count) const {
    const KvUnichar *position = m_position;
    uint8_t width;
    KvCodepoint c = Decode(position, m_end, width);
    for (uint32_t i = 0; i < count; i++) {
        if (width == 0)
            return 0;
        position += width;
        c = Decode(position, m_end, width);
    }
    return c;
}

// Leaves line and column alone, so a caller that jumps has to set them itself, as skipSpace does
// after an unclosed comment.
void KvScriptLexer::setPosition(const KvUnichar *position) {
    m_position = position;
    decodeCurrent();
}

void KvScriptLexer::passLineEnd() {
    // Call only while standing on a line end. CR LF takes two steps here but adds one line, so a
    // file with either convention gets the same line numbers.
    if (m_current_char == '\r' && peekChar() == '\n')
        m_position += 1;
    m_position += 1;
    m_line += 1;
    m_column = 1;
    decodeCurrent();
}

void KvScriptLexer::skipToLineEnd() {
    while (m_position < m_end && m_current_char != 0 && !IsLineEnd(m_current_char))
        advance(1);
}

void KvScriptLexer::clearToken() {
    m_token_length = 0;
    KvValueRelease(m_token_name);
    m_token_name = nullptr;
}

// Stops at the first character of a token, or on the line end, semicolon or end that prevents one,
// without consuming it. A 0 unit inside the text counts as the end of the script.
KvLexerResult KvScriptLexer::skipSpace() {
    for (;;) {
        KvCodepoint c = m_current_char;
        KvCharClass char_class = m_position < m_end ? KvScriptLexerClassifyChar(c) : kKvCharClassEndOfScript;
        switch (char_class) {
        case kKvCharClassBlank:
            advance(1);
            continue;
        case kKvCharClassEndOfScript:
            return kKvLexerEndOfScript;
        case kKvCharClassEndOfLine:
        case kKvCharClassSemicolon:
            return kKvLexerEndOfLine;
        case kKvCharClassComment:
            skipToLineEnd();
            return m_position < m_end && m_current_char != 0 ? kKvLexerEndOfLine : kKvLexerEndOfScript;
        case kKvCharClassMinus:
            // A single minus is a token, while two in a row open a comment that runs to the line
            // end.
            if (peekChar() != '-')
                return kKvLexerToken;
            skipToLineEnd();
            return m_position < m_end && m_current_char != 0 ? kKvLexerEndOfLine : kKvLexerEndOfScript;
        case kKvCharClassOperator: {
            if (c != '/')
                return kKvLexerToken;
            KvCodepoint next = peekChar();
            if (next == '/') {
                skipToLineEnd();
                return m_position < m_end && m_current_char != 0 ? kKvLexerEndOfLine : kKvLexerEndOfScript;
            }
            if (next != '*')
                return kKvLexerToken;
            // Remembered so that an unclosed comment can be reported where it opens and not at the
            // end of the script.
            const KvUnichar *start = m_position;
            uint16_t start_line = m_line;
            uint16_t start_column = m_column;
            advance(2);
            for (;;) {
                if (m_position >= m_end || m_current_char == 0) {
                    setPosition(start);
                    m_line = start_line;
                    m_column = start_column;
                    return kKvLexerError;
                }
                if (m_current_char == '*' && peekChar() == '/') {
                    advance(2);
                    break;
                }
                // Line ends inside the comment still have to be counted, or all later line numbers
                // would be too low.
                if (IsLineEnd(m_current_char))
                    passLineEnd();
                else
                    advance(1);
            }
            continue;
        }
        case kKvCharClassContinuation:
            // The rest of the line after the continuation character is ignored, whatever it holds.
            // Scanning then goes on in the next line, so the caller sees no line end between the
            // two.
            skipToLineEnd();
            if (m_position >= m_end || m_current_char == 0)
                return kKvLexerEndOfScript;
            passLineEnd();
            continue;
        default:
            return kKvLexerToken;
        }
    }
}

// r_type is written only when kKvLexerToken is returned. At a line end or semicolon the read
// position stays there, so calling again gives the same answer until skipLine moves on.
KvLexerResult KvScriptLexer::nextToken(uint32_t &r_type) {
    clearToken();
    KvLexerResult skipped = skipSpace();
    if (skipped != kKvLexerToken) {
        m_token_chars = m_position;
        if (skipped == kKvLexerError) {
            // The comment's start becomes the token, so the error sits there.
            m_previous_token_start = m_token_start;
            m_token_start = m_position;
            g_parseErrors->addAtToken(kKvScriptErrorUnclosedComment, *this);
        }
        return skipped;
    }

    KvCharClass type = StartClass(m_current_char);
    if (type == kKvCharClassEndOfLine || type == kKvCharClassSemicolon)
        return kKvLexerEndOfLine;
    if (type == kKvCharClassEndOfScript)
        return kKvLexerEndOfScript;

    // The old token start moves down one place before the new one is stored. This order gives
    // ungetToken its second step back.
    m_previous_token_start = m_token_start;
    m_previous_token_line = m_token_line;
    m_previous_token_column = m_token_column;
    m_token_start = m_position;
    m_token_line = m_line;
    m_token_column = m_column;
    // The token start stays on the opening quote, so ungetToken returns to the whole literal,
    // while the token text begins after the quote.
    if (type == kKvCharClassQuote)
        advance(1);
    m_token_chars = m_position;

    switch (type) {
    case kKvCharClassOperator:
        advance(1);
        // Takes the longest run of operator characters, so "<=" is one token. The minus has a
        // class of its own and ends the run: "*-" gives two tokens.
        while (m_position < m_end && KvScriptLexerClassifyChar(m_current_char) == kKvCharClassOperator)
            advance(1);
        break;
    case kKvCharClassNumber:
        advance(1);
        while (m_position < m_end) {
            KvCodepoint c = m_current_char;
            if (KvScriptLexerClassifyChar(c) == kKvCharClassNumber || IsNumberLetter(c)) {
                bool exponent = c == 'e' || c == 'E';
                advance(1);
                // A sign belongs to the number only directly after an e. "1e-5" is therefore one
                // token, while "3-2" stops before the minus.
                if (exponent && (m_current_char == '+' || m_current_char == '-'))
                    advance(1);
            } else {
                break;
            }
        }
        break;
    case kKvCharClassWord:
        // These two characters form a complete token of type word; what follows them starts a new
        // one.
        if (m_current_char == '$' && peekChar() == '#') {
            advance(2);
            break;
        }
        advance(1);
        while (m_position < m_end && ContinuesWord(m_current_char))
            advance(1);
        break;
    case kKvCharClassQuote:
        for (;;) {
            if (m_position >= m_end || m_current_char == 0 || IsLineEnd(m_current_char)) {
                // Length and type are set before reporting because the error list receives this
                // lexer and can read the token from it.
                m_token_length = uint32_t(m_position - m_token_chars);
                m_token_type = type;
                g_parseErrors->addAtToken(kKvScriptErrorUnterminatedLiteral, *this);
                return kKvLexerError;
            }
            if (m_current_char == '"')
                break;
            // With escapes allowed, the backslash and the next character are passed together, so
            // an escaped quote does not end the literal. A line end is not passed this way and
            // still gives the error above. The backslashes remain in the token text.
            if (m_allow_escapes && m_current_char == '\\') {
                advance(1);
                if (m_position < m_end && m_current_char != 0 && !IsLineEnd(m_current_char))
                    advance(1);
                continue;
            }
            advance(1);
        }
        // Measured before the closing quote is passed: "abc" in quotes has length 3, and reading
        // continues after the second quote.
        m_token_length = uint32_t(m_position - m_token_chars);
        advance(1);
        m_token_type = type;
        r_type = type;
        return kKvLexerToken;
    default:
        // Everything else is a token of one character: brackets, comma, minus, question mark and
        // unclassified characters.
        advance(1);
        break;
    }
    m_token_length = uint32_t(m_position - m_token_chars);
    m_token_type = type;
    r_type = type;
    return kKvLexerToken;
}

KvLexerResult KvScriptLexer::nextTokenSkippingLineEnds(uint32_t &r_type) {
    for (;;) {
        KvLexerResult result = nextToken(r_type);
        if (result != kKvLexerEndOfLine)
            return result;
        // nextToken does not consume line ends, so without this call the loop would never get past
        // one.
        if (skipLine() == kKvLexerEndOfScript)
            return kKvLexerEndOfScript;
    }
}

KvLexerResult KvScriptLexer::skipLine() {
    bool inside_literal = false;
    while (m_position < m_end && m_current_char != 0) {
        KvCodepoint c = m_current_char;
        // A literal never spans lines, so a line end always ends the skip.
        if (IsLineEnd(c)) {
            passLineEnd();
            // Both token starts move to the new line, so ungetToken cannot go back across a line
            // end passed here. Stopping at a semicolon leaves them unchanged.
            m_token_start = m_previous_token_start = m_position;
            m_token_line = m_previous_token_line = m_line;
            m_token_column = m_previous_token_column = m_column;
            return kKvLexerToken;
        }
        if (c == '"')
            inside_literal = !inside_literal;
        // The semicolon is consumed before the test below returns. In 'put "a;b"; c' the first one
        // lies inside the literal and is passed over, and the skip ends just after the second.
        advance(1);
        if (c == ';' && !inside_literal)
            return kKvLexerToken;
    }
    return kKvLexerEndOfScript;
}

void KvScriptLexer::ungetToken() {
    // The comparisons tell a first call from a second. After reading "x" in "set x" the position
    // is 5 and the starts are 4 and 0: the first call goes to 4, the second to 0, and a third does
    // not move.
    if (m_position > m_token_start) {
        m_position = m_token_start;
        m_line = m_token_line;
        m_column = m_token_column;
    } else if (m_position > m_previous_token_start) {
        m_position = m_previous_token_start;
        m_line = m_previous_token_line;
        m_column = m_previous_token_column;
    }
    decodeCurrent();
    clearToken();
}

uint16_t KvScriptLexer::getTokenColumn() const {
    uint32_t distance = uint32_t(m_position - m_token_start);
    // A token of three units at column 5 leaves the column at 8 and the distance at 3, which gives
    // 5. If the column is too small for the distance, the result is 1 and the subtraction cannot
    // wrap.
    return m_column > distance + 1 ? uint16_t(m_column - distance) : 1;
}

// --- the token's text ------------------------------------------------------

KvNameRef KvScriptLexer::getTokenName() {
    // The name is kept until the next token is read or ungotten, so a caller that needs it longer
    // must retain it. If creation fails, the shared empty name is returned and the next call tries
    // again.
    if (m_token_name == nullptr && !KvNameCreateWithChars(m_token_chars, m_token_length, m_token_name))
        m_token_name = nullptr;
    return m_token_name != nullptr ? m_token_name : kKvEmptyName;
}

KvStringRef KvScriptLexer::getTokenString() {
    return KvNameGetString(getTokenName());
}

bool KvScriptLexer::tokenIs(const char *text) const {
    size_t length = strlen(text);
    if (length != m_token_length)
        return false;
    // Only the ASCII letters A to Z are folded; other characters must be equal. The length test
    // above keeps the index within the token.
    for (size_t i = 0; i < length; i++) {
        KvUnichar left = m_token_chars[i];
        KvUnichar right = KvUnichar(uint8_t(text[i]));
        if (left >= 'A' && left <= 'Z')
            left += 'a' - 'A';
        if (right >= 'A' && right <= 'Z')
            right += 'a' - 'A';
        if (left != right)
            return false;
    }
    return true;
}

bool KvScriptLexer::nativeToken(KvNativeChar (&r_chars)[kKvLexerLongestKeyword], uint32_t &r_length) const {
    // The upper limit also protects r_chars, which has exactly that many places. No terminator is
    // written, so callers must use r_length.
    if (m_token_length == 0 || m_token_length > kKvLexerLongestKeyword)
        return false;
    // Each unit as the token's string would give it: '?' where no native
    // byte. ASCII, as nearly every token is, reads the same in both native sets.
    uint32_t at = 0;
    while (at < m_token_length && m_token_chars[at] < 0x80) {
        r_chars[at] = KvNativeChar(m_token_chars[at]);
        at++;
    }
    uint32_t rest = 0;
    if (at < m_token_length)
        KvNativeCharsFromUnicode(m_token_chars + at, m_token_length - at, reinterpret_cast<uint8_t *>(r_chars) + at,
                                 rest, '?');
    r_length = m_token_length;
    return true;
}

KvLexerResult KvScriptLexer::lookupKeyword(uint32_t table, const KvKeywordRow *&r_row) {
    // A quoted word is text and never a keyword, even when it is spelled like one. r_row is
    // written only on success.
    if (isQuotedLiteral())
        return kKvLexerNotFound;
    KvNativeChar chars[kKvLexerLongestKeyword];
    uint32_t length;
    if (!nativeToken(chars, length))
        return kKvLexerNotFound;
    const KvKeywordRow *row = KvKeywordTableFind(table, chars, length);
    if (row == nullptr)
        return kKvLexerNotFound;
    r_row = row;
    return kKvLexerToken;
}

KvLexerResult KvScriptLexer::skipKeyword(uint32_t table, uint32_t kind, uint32_t code) {
    uint32_t type;
    KvLexerResult result = nextToken(type);
    if (result != kKvLexerToken)
        return result;
    // Tokens of other types, such as numbers, commas and quoted literals, are put back without a
    // search.
    if (type == kKvCharClassOperator || type == kKvCharClassMinus || type == kKvCharClassLeftParen ||
        type == kKvCharClassRightParen || type == kKvCharClassWord) {
        const KvKeywordRow *row;
        // A code of 0 accepts any row of the kind. Otherwise only the low 16 bits of both codes
        // are compared.
        if (lookupKeyword(table, row) == kKvLexerToken && row->kind == kind &&
            (code == 0 || uint16_t(code) == uint16_t(row->code)))
            return kKvLexerToken;
    }
    ungetToken();
    return kKvLexerNotFound;
}

KvLexerResult KvScriptLexer::findConstant(uint32_t &r_index) {
    if (isQuotedLiteral())
        return kKvLexerNotFound;
    KvNativeChar chars[kKvLexerLongestKeyword];
    uint32_t length;
    if (!nativeToken(chars, length))
        return kKvLexerNotFound;
    bool found = KvScriptConstantTableFind(chars, length, r_index);
    return found ? kKvLexerToken : kKvLexerNotFound;
}

KvLexerResult KvScriptLexer::lookupConstantValue(KvValueRef &r_value) {
    uint32_t index;
    if (findConstant(index) != kKvLexerToken)
        return kKvLexerNotFound;
    KvValueRef value = KvScriptConstantGetValue(index);
    if (value == nullptr)
        return kKvLexerNotFound;
    r_value = value;
    return kKvLexerToken;
}

// Tells whether the token is spelled exactly like the constant's own text. Unlike tokenIs, the
// comparison respects case. String constants are compared with their value, the three kinds below
// with their name, and other kinds answer false.
bool KvScriptLexer::isLiteralConstant() {
    uint32_t index;
    if (findConstant(index) != kKvLexerToken)
        return false;
    const KvScriptConstant &constant = KvScriptConstantTableGet(index);
    const char *expected = nullptr;
    switch (constant.kind) {
    case kKvScriptConstantString:
        expected = constant.string;
        break;
    case kKvScriptConstantTrue:
    case kKvScriptConstantFalse:
    case kKvScriptConstantInfinity:
        expected = constant.name;
        break;
    default:
        return false;
    }
    size_t length = strlen(expected);
    if (length != m_token_length)
        return false;
    for (size_t i = 0; i < length; i++) {
        if (m_token_chars[i] != KvUnichar(uint8_t(expected[i])))
            return false;
    }
    return true;
}

bool KvLexerSkipWord(KvScriptLexer &lexer, const char *word) {
    uint32_t type;
    // No ungetToken here: at a line end no new token start was recorded, so it would step back
    // over an earlier token.
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    if (!lexer.isQuotedLiteral() && lexer.tokenIs(word))
        return true;
    lexer.ungetToken();
    return false;
}

bool KvLexerAtLineEnd(KvScriptLexer &lexer) {
    uint32_t type;
    // Any result but a token counts as the end, including an error, which nextToken has already
    // reported. Blanks and comments before the line end stay skipped.
    if (lexer.nextToken(type) != kKvLexerToken)
        return true;
    lexer.ungetToken();
    return false;
}
