// Tokens of one line of module text.
#pragma once

#include <string>
#include <vector>

enum class KvModuleTokenKind {
    Word,   // a bare name or keyword
    Number, // integer or real text, as written
    String, // "..." with its escapes decoded into bytes
    Hex,    // <...> decoded into bytes
    Punct,  // one of ( ) [ ] { } , : =
    Raw,    // #N: an operand or index as written (the digits)
};

struct KvModuleToken {
    KvModuleTokenKind kind;
    std::string text; // the word, number text, punctuation or decoded bytes
};

// Splits a line; "#" outside a string starts a comment, unless a digit
// follows it (#N). False with a
// message on a malformed token.
bool KvModuleTokenizeLine(const std::string &line, std::vector<KvModuleToken> &r_tokens, std::string &r_error);

// A bare word may stand for a name when it matches this shape.
bool KvModuleIsBareWord(const std::string &text);
