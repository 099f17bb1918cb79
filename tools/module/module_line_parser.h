// One line of module text, consumed token by token; a mismatch throws a
// KvModuleTextFailure, which the assembler turns into "FILE:LINE: message".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/module/module_encoder.h"
#include "tools/module/module_text_lexer.h"

// Walks through the tokens of one line with a single position that only moves forward. The Peek
// methods look without moving, the Take methods move on a match and return false otherwise, and
// the remaining readers demand their token and throw this failure if it is absent or of another
// kind. Callers choose between forms by peeking or taking, read the parts they need, and finish
// with ExpectEnd. A failure carries just the message, without a line number.
struct KvModuleTextFailure {
    std::string message;
};

// The parameter mode words, by mode number.
extern const char *const kKvModuleModeWords[4];

// One line's tokens, consumed front to back; a mismatch throws a failure,
// caught once per line.
class KvModuleLineParser {
public:
    explicit KvModuleLineParser(std::vector<KvModuleToken> tokens) : m_tokens(std::move(tokens)) {}

    bool AtEnd() const { return m_at >= m_tokens.size(); }
    // Call this once a line has been read; without it, leftover tokens would go unnoticed.
    void ExpectEnd() const {
        if (!AtEnd())
            Fail("unexpected '" + m_tokens[m_at].text + "'");
    }
    // Being noreturn, it lets a reader end in Fail with no return value after it.
    [[noreturn]] static void Fail(const std::string &message) { throw KvModuleTextFailure{message}; }

    // Null at the end of the line, so test the result before using it. The pointer refers to the
    // parser's own tokens and must not outlive it.
    const KvModuleToken *Peek() const { return AtEnd() ? nullptr : &m_tokens[m_at]; }
    bool PeekWord(const char *word) const {
        const KvModuleToken *token = Peek();
        // The kind counts as well as the text: a quoted "local" is a string and does not match the
        // word.
        return token != nullptr && token->kind == KvModuleTokenKind::Word && token->text == word;
    }
    bool PeekPunct(char c) const {
        const KvModuleToken *token = Peek();
        return token != nullptr && token->kind == KvModuleTokenKind::Punct && token->text[0] == c;
    }
    bool TakeWord(const char *word) {
        if (!PeekWord(word))
            return false;
        ++m_at;
        return true;
    }
    void Word(const char *word) {
        if (!TakeWord(word))
            Fail(std::string("expected '") + word + "'");
    }
    std::string AnyWord() {
        const KvModuleToken &token = Next("a word");
        // Stricter than Name, which takes a quoted string too.
        if (token.kind != KvModuleTokenKind::Word)
            Fail("expected a word, found '" + token.text + "'");
        return token.text;
    }
    bool TakePunct(char c) {
        if (!PeekPunct(c))
            return false;
        ++m_at;
        return true;
    }
    void Punct(char c) {
        if (!TakePunct(c))
            Fail(std::string("expected '") + c + "'");
    }
    // A bare word or a quoted string.
    std::string Name() {
        const KvModuleToken &token = Next("a name");
        if (token.kind != KvModuleTokenKind::Word && token.kind != KvModuleTokenKind::String)
            Fail("expected a name, found '" + token.text + "'");
        return token.text;
    }
    std::string String() {
        const KvModuleToken &token = Next("a string");
        if (token.kind != KvModuleTokenKind::String)
            Fail("expected a string");
        return token.text;
    }
    std::string Hex() {
        const KvModuleToken &token = Next("<hex bytes>");
        if (token.kind != KvModuleTokenKind::Hex)
            Fail("expected <hex bytes>");
        // Returned as the token carries it; the callers here use it directly as bytes.
        return token.text;
    }
    uint32_t Unsigned() {
        const KvModuleToken &token = Next("a number");
        const std::string &text = token.text;
        // The digits are checked first because strtoull itself would accept a sign and turn "-1"
        // into a large positive number.
        if (token.kind != KvModuleTokenKind::Number || text.find_first_not_of("0123456789") != std::string::npos)
            Fail("expected an unsigned number, found '" + text + "'");
        // Cleared so that a nonzero value afterwards can only come from this conversion.
        errno = 0;
        unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (errno != 0 || value > UINT32_MAX)
            Fail("number out of range: " + text);
        return uint32_t(value);
    }
    // A word from the table, or a number.
    uint32_t WordOrNumber(const char *const *words, uint32_t count, const char *what) {
        const KvModuleToken *token = Peek();
        if (token != nullptr && token->kind == KvModuleTokenKind::Word) {
            for (uint32_t i = 0; i < count; ++i)
                if (token->text == words[i]) {
                    ++m_at;
                    return i;
                }
            // A word has to be in the table. A number is not compared with count, so the caller
            // must check its range, as TypeInfo does with 255 for modes.
            Fail(std::string("unknown ") + what + " '" + token->text + "'");
        }
        return Unsigned();
    }
    // "(" item ("," item)* ")" or "()".
    template <typename Item>
    void List(Item item) {
        Punct('(');
        if (TakePunct(')'))
            return;
        do
            item();
        while (TakePunct(','));
        Punct(')');
    }

    KvModuleTextValue Value();
    // The number after "#".
    uint32_t RawNumber();
    bool PeekRaw() const {
        const KvModuleToken *token = Peek();
        return token != nullptr && token->kind == KvModuleTokenKind::Raw;
    }
    bool PeekKind(KvModuleTokenKind kind) const {
        // Null-safe like the other peeks: at the end of the line it is false for every kind.
        const KvModuleToken *token = Peek();
        return token != nullptr && token->kind == kind;
    }
    // The token after the next, or null.
    const KvModuleToken *PeekSecond() const { return m_at + 1 < m_tokens.size() ? &m_tokens[m_at + 1] : nullptr; }

    // Moves past the token before the caller has checked its kind, so a reader that might not want
    // the token should peek first. The text in what completes the message, as in "expected a word
    // at the end of the line".
    const KvModuleToken &Next(const char *what) {
        if (AtEnd())
            Fail(std::string("expected ") + what + " at the end of the line");
        return m_tokens[m_at++];
    }

private:
    KvModuleTextValue Number(const std::string &text);
    KvModuleTextValue TypeInfo();

    std::vector<KvModuleToken> m_tokens;
    // Index of the next unread token; it never goes beyond the token count, because each step
    // forward follows a check that a token is there.
    size_t m_at = 0;
};
