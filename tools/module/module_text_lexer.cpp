// The lexer of the module text form.
#include "tools/module/module_text_lexer.h"

#include <cctype>

namespace {

// Cuts one line of module text into tokens in a single left-to-right pass. The tokenizer picks a
// branch from the current character, with one of lookahead for signs and "#", and hands strings,
// hex runs and numbers to a reader that moves the shared position past what it consumed. Strings
// and hex come out as decoded bytes, while numbers keep their spelling. The first malformed token
// ends the pass with a message that carries no position.
bool IsWordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsWordPart(char c) {
    // The cast matters: passing a negative char to the ctype functions is undefined, and bytes of
    // UTF-8 text can be negative.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// Gives -1 for a character that is no hex digit; both readers test for a negative value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Enters with x_at on the opening quote and leaves it just past the closing one. Decoded bytes are
// appended as they come, so a failure leaves a partial r_bytes.
bool ReadString(const std::string &line, size_t &x_at, std::string &r_bytes, std::string &r_error) {
    ++x_at;
    while (x_at < line.size() && line[x_at] != '"') {
        char c = line[x_at++];
        if (c != '\\') {
            r_bytes += c;
            continue;
        }
        // A backslash ending the line leaves the loop here and is reported below as an
        // unterminated string.
        if (x_at >= line.size())
            break;
        char escape = line[x_at++];
        switch (escape) {
        case 'n': r_bytes += '\n'; break;
        case 'r': r_bytes += '\r'; break;
        case 't': r_bytes += '\t'; break;
        // Takes a single digit: \012 is a zero byte followed by the characters 1 and 2.
        case '0': r_bytes += '\0'; break;
        case '\\': r_bytes += '\\'; break;
        case '"': r_bytes += '"'; break;
        case 'x': {
            // A digit past the end of the line counts as -1, so a short escape and a bad one give
            // the same error. \x41 yields 4 * 16 + 1 = 65.
            int high = x_at < line.size() ? HexDigit(line[x_at]) : -1;
            int low = x_at + 1 < line.size() ? HexDigit(line[x_at + 1]) : -1;
            if (high < 0 || low < 0) {
                r_error = "\\x needs two hex digits";
                return false;
            }
            r_bytes += char(high * 16 + low);
            x_at += 2;
            break;
        }
        default:
            r_error = std::string("unknown escape \\") + escape;
            return false;
        }
    }
    if (x_at >= line.size()) {
        r_error = "unterminated string";
        return false;
    }
    ++x_at;
    return true;
}

bool ReadHex(const std::string &line, size_t &x_at, std::string &r_bytes, std::string &r_error) {
    ++x_at;
    // The high digit waiting for its partner, or -1. Blanks don't reset it, so <4 1> is the one
    // byte 0x41.
    int pending = -1;
    while (x_at < line.size() && line[x_at] != '>') {
        char c = line[x_at++];
        if (c == ' ' || c == '\t') {
            continue;
        }
        int digit = HexDigit(c);
        if (digit < 0) {
            r_error = "bad hex digit in <...>";
            return false;
        }
        if (pending < 0) {
            pending = digit;
        } else {
            r_bytes += char(pending * 16 + digit);
            pending = -1;
        }
    }
    if (x_at >= line.size() || pending >= 0) {
        r_error = x_at >= line.size() ? "unterminated <...>" : "odd number of hex digits";
        return false;
    }
    ++x_at;
    return true;
}

// Expects a digit at x_at, or a sign with a digit, inf or nan after it. Only the extent is found
// here, not the validity: 1.2.3 comes out as one number.
void ReadNumber(const std::string &line, size_t &x_at, std::string &r_text) {
    size_t start = x_at;
    if (line[x_at] == '-' || line[x_at] == '+')
        ++x_at;
    if (line.compare(x_at, 3, "inf") == 0 || line.compare(x_at, 3, "nan") == 0) {
        x_at += 3;
    } else {
        // A sign continues the number only right after an exponent letter: 1e-5 is one token, 1-5
        // is two, "1" and "-5".
        while (x_at < line.size() &&
               (std::isdigit(static_cast<unsigned char>(line[x_at])) || line[x_at] == '.' || line[x_at] == 'e' ||
                line[x_at] == 'E' ||
                ((line[x_at] == '-' || line[x_at] == '+') && (line[x_at - 1] == 'e' || line[x_at - 1] == 'E'))))
            ++x_at;
    }
    r_text = line.substr(start, x_at - start);
}

} // namespace

// Accepts just the text that the tokenizer would give back as a single Word; inf and nan are
// excluded because they become Numbers.
bool KvModuleIsBareWord(const std::string &text) {
    if (text.empty() || !IsWordStart(text[0]) || text == "inf" || text == "nan")
        return false;
    for (char c : text)
        if (!IsWordPart(c))
            return false;
    return true;
}

bool KvModuleTokenizeLine(const std::string &line, std::vector<KvModuleToken> &r_tokens, std::string &r_error) {
    r_tokens.clear();
    size_t at = 0;
    while (at < line.size()) {
        char c = line[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            // Has to be tested before the comment branch: #12 is a Raw token "12", while "# 12"
            // starts a comment.
            ++at;
        } else if (c == '#' && at + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[at + 1]))) {
            size_t start = ++at;
            while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
                ++at;
            r_tokens.push_back({KvModuleTokenKind::Raw, line.substr(start, at - start)});
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            KvModuleToken token{KvModuleTokenKind::String, {}};
            if (!ReadString(line, at, token.text, r_error))
                return false;
            r_tokens.push_back(token);
        } else if (c == '<') {
            KvModuleToken token{KvModuleTokenKind::Hex, {}};
            if (!ReadHex(line, at, token.text, r_error))
                return false;
            r_tokens.push_back(token);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '+') && at + 1 < line.size() &&
                    (std::isdigit(static_cast<unsigned char>(line[at + 1])) || line.compare(at + 1, 3, "inf") == 0 ||
                     line.compare(at + 1, 3, "nan") == 0))) {
            KvModuleToken token{KvModuleTokenKind::Number, {}};
            ReadNumber(line, at, token.text);
            r_tokens.push_back(token);
        } else if (IsWordStart(c)) {
            size_t start = at;
            while (at < line.size() && IsWordPart(line[at]))
                ++at;
            std::string word = line.substr(start, at - start);
            // Unsigned inf and nan arrive here because they start with a letter. The whole word is
            // compared, so "info" stays a Word.
            bool number = word == "inf" || word == "nan";
            r_tokens.push_back({number ? KvModuleTokenKind::Number : KvModuleTokenKind::Word, word});
        } else if (std::string("()[]{},:=").find(c) != std::string::npos) {
            r_tokens.push_back({KvModuleTokenKind::Punct, std::string(1, c)});
            ++at;
        } else {
            r_error = std::string("unexpected character '") + c + "'";
            return false;
        }
    }
    return true;
}
