#include "engine/script/exec/string_format.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_index.h"

namespace {

enum : uint16_t {
    kErrorFailure = 1,
    kErrorFormat = 218,
};

// Widths and precisions beyond this cannot be built into a conversion: the
// text would not fit a string.
constexpr uint32_t kMaximumWidth = 1u << 24;

// The backslash escapes that stand for one control character or themselves.
const struct {
    char letter;
    KvNativeChar code;
} kEscapes[] = {
    {'"', '"'}, {'\'', '\''}, {'?', '?'}, {'\\', '\\'}, {'a', 7},  {'b', 8},
    {'f', 12},  {'n', 10},    {'r', 13},  {'t', 9},     {'v', 11},
};

bool IsHexDigit(KvUnichar c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked IsHexDigit. Digits sort below letters, so one comparison separates
// them; setting 0x20 folds case, so "F" becomes "f" and gives 15.
uint32_t HexValue(KvUnichar c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool IsDigit(KvUnichar c) {
    return c >= '0' && c <= '9';
}

// Reads the format text unit by unit; past the end it answers 0.
class Reader {
public:
    explicit Reader(KvStringRef text) : m_text(text), m_length(KvStringGetLength(text)) {}
    bool atEnd() const { return m_position >= m_length; }
    // Lookahead needs no length check from the caller. A 0 can also be a real NUL in the text,
    // which is why loops test atEnd as well.
    KvUnichar peek(uint32_t ahead = 0) const {
        return m_position + ahead < m_length ? KvStringGetCharAtIndex(m_text, m_position + ahead) : 0;
    }
    bool has(uint32_t ahead) const { return m_position + ahead < m_length; }
    // Does not stop at the end; callers skip units they have already looked at.
    void skip(uint32_t count = 1) { m_position += count; }
    uint32_t position() const { return m_position; }

private:
    // Held without a retain, so the string must outlive the reader.
    KvStringRef m_text;
    uint32_t m_length;
    uint32_t m_position = 0;
};

// The character after a backslash, the backslash already read. A backslash
// at the very end stands for itself.
KvNativeChar Escape(Reader &reader) {
    if (reader.atEnd())
        return '\\';
    KvUnichar c = reader.peek();
    for (const auto &escape : kEscapes) {
        if (c == KvUnichar(escape.letter)) {
            reader.skip();
            return escape.code;
        }
    }
    if (c == 'x' && IsHexDigit(reader.peek(1))) {
        // Two hexadecimal digits, or one when the text ends or the next is none.
        uint32_t value = HexValue(reader.peek(1));
        // This skip takes the second digit and the one below takes the "x" and the first: \x41
        // gives 4 * 16 + 1 = 65 and consumes three units.
        if (IsHexDigit(reader.peek(2))) {
            value = value * 16 + HexValue(reader.peek(2));
            reader.skip();
        }
        reader.skip(2);
        return KvNativeChar(value);
    }
    if (IsDigit(c)) {
        uint32_t value = 0;
        // At most three digits are read in base 8, so \101 is 65 and a fourth digit is ordinary
        // text. The mask keeps one byte: \777 would be 511 and becomes 255.
        for (uint32_t i = 0; i < 3 && IsDigit(reader.peek()); i++) {
            value = (value * 8 + (reader.peek() - '0')) & 0xFF;
            reader.skip();
        }
        return KvNativeChar(value);
    }
    // Any other character (an x without a digit among them) gives 0.
    reader.skip();
    return 0;
}

// One parsed "%" sequence, filled by parse and read by cFormat, convert and appendString.
struct Conversion {
    std::string flags;
    // True when "0" is the last flag directly before a width written in digits. Just appendString
    // needs it; numbers get their zeros from the flags text.
    bool zeroBeforeWidth = false;
    // Records a "-" written in the format. A negative width from an argument does not set it.
    bool leftFlag = false;
    bool widthFromArgument = false;
    bool hasWidth = false;
    // Can be negative when it came from "*".
    int32_t width = 0;
    // Kept apart from the value because a lone "." means a precision of zero, which differs from
    // having none.
    bool hasPrecision = false;
    uint32_t precision = 0;
    bool half = false;
    char letter = 0;
};

// Good for a single run, since the reader and the value index move forward and are never reset.
// Context, format and values are borrowed and must outlive it.
class Formatter {
public:
    Formatter(KvExecutionContext &context, KvStringRef format, const KvValueRef *values, uint32_t count)
        : m_context(context), m_format(format), m_reader(format), m_values(values), m_count(count) {}

    bool run(KvStringRef &r_result) {
        KvAutoString result;
        if (!KvStringCreateMutable(0, result.OutRef()))
            return fail(kErrorFailure);
        // Borrowed from the local owner, so m_result is usable just while run is active.
        m_result = result;
        while (!m_reader.atEnd()) {
            KvUnichar c = m_reader.peek();
            if (c == '\\') {
                m_reader.skip();
                if (!KvStringAppendNativeChar(m_result, Escape(m_reader)))
                    return fail(kErrorFailure);
            } else if (c == '%' && m_reader.peek(1) == '%') {
                // Tested before the single "%", because convert would take the second "%" for a
                // conversion letter and throw.
                m_reader.skip(2);
                if (!KvStringAppendChar(m_result, '%'))
                    return fail(kErrorFailure);
            } else if (c == '%') {
                // convert has already thrown its error, so nothing is added here.
                if (!convert())
                    return false;
            } else if (!copyRun()) {
                return fail(kErrorFailure);
            }
        }
        return KvStringCopy(m_result, r_result) || fail(kErrorFailure);
    }

private:
    // The false result lets callers write "return fail(...)" or "ok || fail(...)". The hint is the
    // value that could not be converted.
    bool fail(uint16_t code, KvValueRef hint = nullptr) {
        m_context.throwError(code, hint);
        return false;
    }

    // Text up to the next "%" or backslash (a run above U+00FF stops only
    // there too, so both runs are copied alike).
    bool copyRun() {
        uint32_t start = m_reader.position();
        // run gets here on a unit that is neither "%" nor a backslash, so at least one unit is
        // consumed and the main loop cannot stall.
        while (!m_reader.atEnd() && m_reader.peek() != '%' && m_reader.peek() != '\\')
            m_reader.skip();
        return KvStringAppendSubstring(m_result, m_format, {start, m_reader.position() - start});
    }

    bool nextValue(KvValueRef &r_value) {
        if (m_next >= m_count)
            return fail(kErrorFormat);
        // The value is borrowed from the caller's array, not retained.
        r_value = m_values[m_next++];
        return true;
    }

    bool nextInteger(int32_t &r_value) {
        KvValueRef value;
        if (!nextValue(value))
            return false;
        if (!m_context.coerceToInteger(value, r_value))
            return fail(kErrorFormat, value);
        return true;
    }

    // Decimal digits into a width or precision; false when too large.
    bool readNumber(uint32_t &r_value) {
        r_value = 0;
        while (IsDigit(m_reader.peek()) && m_reader.has(0)) {
            r_value = r_value * 10 + (m_reader.peek() - '0');
            m_reader.skip();
            // Checked after each digit, so the product stays below 2^32 however many digits
            // follow: at most 16777216 * 10 + 9. A width of 16777216 passes and 16777217 fails.
            if (r_value > kMaximumWidth)
                return false;
        }
        return true;
    }

    // The next unit of the conversion text (which holds units up to U+00FF).
    KvUnichar conversionChar() const {
        // The 0 matches no flag, digit or letter, so an early end or a wide character reaches the
        // letter check and fails there. The limit also makes the later casts to char lossless.
        return !m_reader.atEnd() && m_reader.peek() <= 0xFF ? m_reader.peek() : 0;
    }

    // Reads flags, width, precision, length modifier and letter in that order. "*" values are
    // taken on the way, before the value to print: "%*d" with 5 and 42 uses 5 as the width.
    bool parse(Conversion &r) {
        m_reader.skip(); // "%"
        for (;;) {
            KvUnichar c = conversionChar();
            if (c != '-' && c != '#' && c != '0' && c != '+' && c != ' ')
                break;
            // Order and repeats are kept, as cFormat copies the flags unchanged.
            r.flags.push_back(char(c));
            if (c == '-')
                r.leftFlag = true;
            m_reader.skip();
        }
        KvUnichar c = conversionChar();
        if (c == '*') {
            m_reader.skip();
            int32_t width;
            if (!nextInteger(width))
                return false;
            if (width > int32_t(kMaximumWidth) || width < -int32_t(kMaximumWidth))
                return fail(kErrorFailure);
            r.width = width;
            r.hasWidth = r.widthFromArgument = true;
        } else if (IsDigit(c)) {
            // The flag loop has already consumed leading zeros, so "%05s" arrives here with flags
            // "0" and width 5. For "%0-5s" the last flag is "-" and this stays false.
            r.zeroBeforeWidth = !r.flags.empty() && r.flags.back() == '0';
            uint32_t width;
            if (!readNumber(width))
                return fail(kErrorFailure);
            r.width = int32_t(width);
            r.hasWidth = true;
        }
        if (conversionChar() == '.') {
            m_reader.skip();
            // Set before any digits are seen, so "%.f" prints with precision zero.
            r.hasPrecision = true;
            if (conversionChar() == '*') {
                m_reader.skip();
                KvValueRef value;
                if (!nextValue(value))
                    return false;
                if (!m_context.coerceToUnsigned(value, r.precision))
                    return fail(kErrorFormat, value);
                if (r.precision > kMaximumWidth)
                    return fail(kErrorFailure);
            } else if (IsDigit(conversionChar()) && !readNumber(r.precision)) {
                return fail(kErrorFailure);
            }
        }
        c = conversionChar();
        if (c == 'l') {
            // Dropped because integers are passed as plain int or unsigned; keeping the "l" would
            // make snprintf expect another type. One modifier is accepted, so the second "l" of
            // "%lld" fails as an unknown letter.
            m_reader.skip();
        } else if (c == 'h') {
            r.half = true;
            m_reader.skip();
        }
        c = conversionChar();
        // The test for 0 is needed because strchr also finds the terminating NUL.
        if (c == 0 || !strchr("diouxXceEfgGs", char(c)))
            return fail(kErrorFormat);
        r.letter = char(c == 'i' ? 'd' : c);
        m_reader.skip();
        return true;
    }

    // The conversion as a C format.
    std::string cFormat(const Conversion &conversion) const {
        std::string format = "%" + conversion.flags;
        // A zero is left out because C would read it as a flag. A negative width such as -8 comes
        // out as "-8", which C takes as the "-" flag and width 8.
        if (conversion.width != 0)
            format += std::to_string(conversion.width);
        if (conversion.hasPrecision) {
            format += ".";
            // A bare "." already means zero in C.
            if (conversion.precision != 0)
                format += std::to_string(conversion.precision);
        }
        // "h" narrows integers only; the C library gives it no meaning elsewhere.
        if (conversion.half && !strchr("ceEfgG", conversion.letter))
            format += "h";
        format += conversion.letter;
        return format;
    }

    // T must match the letter in the format: double for real conversions, int for "d" and "c",
    // unsigned for the rest. snprintf cannot check a format built at run time.
    template <typename T>
    bool appendPrinted(const std::string &format, T value) {
        // The first call just measures; the second prints into a buffer with one extra byte for
        // the terminator.
        int length = snprintf(nullptr, 0, format.c_str(), value);
        if (length < 0)
            return fail(kErrorFailure);
        std::string text(size_t(length) + 1, '\0');
        if (snprintf(text.data(), text.size(), format.c_str(), value) != length)
            return fail(kErrorFailure);
        // The length, not the first NUL: "%c" of 0 keeps its byte.
        return KvStringAppendNativeChars(m_result, reinterpret_cast<const KvNativeChar *>(text.data()),
                                         uint32_t(length)) ||
               fail(kErrorFailure);
    }

    // Strings do not go through snprintf because the width counts graphemes, not bytes.
    bool appendString(const Conversion &conversion) {
        KvValueRef value;
        if (!nextValue(value))
            return false;
        KvAutoString text;
        if (!m_context.coerceToString(value, text.OutRef()))
            return fail(kErrorFormat, value);
        KvIndexRange characters = {0, 0};
        uint32_t units = KvStringGetLength(text);
        if (units > 0 && !KvStringUnmapIndices(text, kKvStringIndexUnitGrapheme, {0, units}, characters))
            return fail(kErrorFailure);
        // The sign is tested before the cast, which would turn a negative width into a huge one.
        // Width 5 with "abc" gives a pad of 2; a negative width gives none.
        uint32_t pad = conversion.width > 0 && uint32_t(conversion.width) > characters.length
                           ? uint32_t(conversion.width) - characters.length
                           : 0;
        bool zero = conversion.zeroBeforeWidth && !conversion.widthFromArgument;
        bool ok = true;
        // Zeros are not put after the text, so "%-05s" with "ab" appends just "ab".
        if (pad == 0 || (zero && conversion.leftFlag)) {
            ok = KvStringAppend(m_result, text);
        } else if (zero) {
            // One insertion: a width in the millions would take as many appends.
            KvAutoString digit;
            ok = KvStringCreateWithCString("0", digit.OutRef()) &&
                 KvStringPad(m_result, KvStringGetLength(m_result), pad, digit) && KvStringAppend(m_result, text);
        } else if (conversion.leftFlag) {
            // Padding goes in at the current end of the result, so the order of these two calls
            // decides the alignment.
            ok = KvStringAppend(m_result, text) && KvStringPad(m_result, KvStringGetLength(m_result), pad, nullptr);
        } else {
            ok = KvStringPad(m_result, KvStringGetLength(m_result), pad, nullptr) && KvStringAppend(m_result, text);
        }
        return ok || fail(kErrorFailure);
    }

    bool convert() {
        Conversion conversion;
        if (!parse(conversion))
            return false;
        if (conversion.letter == 's')
            return appendString(conversion);
        std::string format = cFormat(conversion);
        if (strchr("eEfgG", conversion.letter)) {
            KvValueRef value;
            double real;
            if (!nextValue(value))
                return false;
            if (!m_context.coerceToReal(value, real))
                return fail(kErrorFormat, value);
            return appendPrinted(format, real);
        }
        int32_t integer;
        if (!nextInteger(integer))
            return false;
        // 40000 becomes -25536. For "%hu" the "h" kept in the format turns that back into 40000;
        // without it the output would be 4294941760.
        if (conversion.half)
            integer = int16_t(integer & 0xFFFF);
        if (conversion.letter == 'd' || conversion.letter == 'c')
            return appendPrinted(format, int(integer));
        // A negative number shows its 32-bit pattern: -1 with "%x" prints ffffffff.
        return appendPrinted(format, unsigned(integer));
    }

    KvExecutionContext &m_context;
    KvStringRef m_format;
    Reader m_reader;
    const KvValueRef *m_values;
    uint32_t m_count;
    // Index of the next unread value, shared by "*" sizes and conversions.
    uint32_t m_next = 0;
    KvStringRef m_result = nullptr;
};

} // namespace

void KvStringsEvalFormat(KvExecutionContext &context, KvStringRef format, const KvValueRef *values, uint32_t count,
                         KvStringRef &r_result) {
    Formatter formatter(context, format, values, count);
    // A separate local keeps the caller's result untouched when the run fails.
    KvStringRef result = nullptr;
    if (formatter.run(result))
        r_result = result;
}
