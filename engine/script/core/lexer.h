// The script lexer: turns UTF-16 script text into tokens, tracks line and
// column, and owns the keyword and constant searches every parser uses.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvExpressionNode;
class KvObject;
class KvParsedScript;
class KvScriptHandler;
struct KvKeywordRow;

// Results of nextToken and of the keyword and constant searches.
enum KvLexerResult : uint32_t {
    kKvLexerError = 0,
    kKvLexerToken = 1,
    kKvLexerEndOfLine = 2,
    kKvLexerEndOfScript = 3,
    kKvLexerNotFound = 4,
};

// Character classes; a token's type is the class of its first character.
enum KvCharClass : uint32_t {
    kKvCharClassUnclassified = 0,
    kKvCharClassEndOfScript = 2,
    kKvCharClassEndOfLine = 3,
    kKvCharClassBlank = 4,
    kKvCharClassComment = 5,
    kKvCharClassOperator = 6,
    kKvCharClassMinus = 7,
    kKvCharClassNumber = 8,
    kKvCharClassLeftParen = 9,
    kKvCharClassRightParen = 10,
    kKvCharClassLeftBracket = 11,
    kKvCharClassRightBracket = 12,
    kKvCharClassComma = 13,
    kKvCharClassSemicolon = 14,
    kKvCharClassWord = 15,
    kKvCharClassContinuation = 16,
    kKvCharClassQuote = 17,
    kKvCharClassLeftBrace = 18,
    kKvCharClassRightBrace = 19,
    kKvCharClassQuestion = 21,
};

KvCharClass KvScriptLexerClassifyChar(KvCodepoint c);

// Longer tokens cannot be keywords or constants.
constexpr uint32_t kKvLexerLongestKeyword = 64;

class KvScriptLexer {
public:
    // Object scripts: UTF-16 data ending in one 0 unit; line 1, column 1.
    KvScriptLexer(KvObject *object, KvParsedScript *handlerList, KvDataRef text);
    KvScriptLexer(KvObject *object, KvParsedScript *handlerList, KvStringRef text);
    // Run-time text: object, script and handler from the context; line 0.
    explicit KvScriptLexer(KvExecutionContext &context);
    KvScriptLexer(KvExecutionContext &context, KvStringRef text);
    // Free text: no object, script or handler; line 0.
    explicit KvScriptLexer(KvStringRef text);
    // Shares the text; the token name starts empty.
    KvScriptLexer(const KvScriptLexer &other);
    KvScriptLexer &operator=(const KvScriptLexer &) = delete;
    ~KvScriptLexer();

    // Takes position, token and line state of a lexer over the same text.
    void restoreState(const KvScriptLexer &other);

    KvLexerResult nextToken(uint32_t &r_type);
    KvLexerResult nextTokenSkippingLineEnds(uint32_t &r_type);
    // Past the next line end or ";" outside a literal: 1, or 3 at the end.
    KvLexerResult skipLine();
    // Back to the token start; a second call in a row goes one token further.
    void ungetToken();

    // The token text as a name, made on first request; borrowed.
    KvNameRef getTokenName();
    KvStringRef getTokenString();
    // Caseless comparison of the token text.
    bool tokenIs(const char *text) const;

    KvLexerResult lookupKeyword(uint32_t table, const KvKeywordRow *&r_row);
    KvLexerResult skipKeyword(uint32_t table, uint32_t kind, uint32_t code);
    KvLexerResult findConstant(uint32_t &r_index);
    // The built-in constant's value for the token (not a quoted literal): a
    // number, a name, or the shared true, false and empty; borrowed.
    KvLexerResult lookupConstantValue(KvValueRef &r_value);
    // Declared constants of the handler first, then the built-in table, as a
    // literal node (defined with the literal node).
    KvLexerResult parseConstant(KvExpressionNode *&r_node);
    bool isLiteralConstant();

    // The expression parser (defined with it).
    uint32_t parseExpression(bool singleFactor, bool commaJoins, KvExpressionNode *&r_root);

    void advance(uint32_t count);
    KvCodepoint peekChar() const;
    KvCodepoint peekCharAt(uint32_t count) const;
    void setPosition(const KvUnichar *position);

    uint16_t getLine() const { return m_line; }
    uint16_t getColumn() const { return m_column; }
    void setLine(uint16_t line) { m_line = line; }
    uint32_t getTokenType() const { return m_token_type; }
    uint32_t getTokenLength() const { return m_token_length; }
    const KvUnichar *getTokenChars() const { return m_token_chars; }
    const KvUnichar *getTokenStart() const { return m_token_start; }
    const KvUnichar *getPreviousTokenStart() const { return m_previous_token_start; }
    const KvUnichar *getPosition() const { return m_position; }
    KvCodepoint getCurrentChar() const { return m_current_char; }
    bool isQuotedLiteral() const { return m_token_type == kKvCharClassQuote; }
    void setAllowEscapes(bool allow) { m_allow_escapes = allow; }
    KvObject *getObject() const { return m_object; }
    KvParsedScript *getHandlerList() const { return m_handler_list; }
    KvScriptHandler *getHandler() const { return m_handler; }
    void setHandler(KvScriptHandler *handler) { m_handler = handler; }
    // The column rule of node and error positions: the column less the
    // distance from the start of the previous token to the read position,
    // at least 1.
    uint16_t getTokenColumn() const;

private:
    void adoptText(KvDataRef text);
    void adoptString(KvStringRef text);
    void startAt(uint16_t line, uint16_t column);
    void decodeCurrent();
    void clearToken();
    KvLexerResult skipSpace();
    void skipToLineEnd();
    // Passes one line end (CR LF as one) at the read position.
    void passLineEnd();
    // The token text in the native encoding; false when it has no text or
    // is too long for a keyword or constant.
    bool nativeToken(KvNativeChar (&r_chars)[kKvLexerLongestKeyword], uint32_t &r_length) const;

    KvDataRef m_text;
    uint32_t m_length;
    KvObject *m_object;
    KvParsedScript *m_handler_list;
    KvScriptHandler *m_handler;
    const KvUnichar *m_position;
    const KvUnichar *m_token_start;
    const KvUnichar *m_previous_token_start;
    const KvUnichar *m_end;
    const KvUnichar *m_token_chars;
    uint32_t m_token_length;
    KvNameRef m_token_name;
    uint16_t m_line;
    uint16_t m_column;
    bool m_allow_escapes;
    uint32_t m_token_type;
    KvCodepoint m_current_char;
    uint8_t m_current_char_width;
    // Line and column at the token starts, restored by ungetToken.
    uint16_t m_token_line;
    uint16_t m_token_column;
    uint16_t m_previous_token_line;
    uint16_t m_previous_token_column;
};

// Statement parsing helpers over the token stream. SkipWord consumes the next
// token when it is the unquoted word and answers true; anything else is left
// unread. AtLineEnd is true when no token is left on the line (nothing is
// consumed).
bool KvLexerSkipWord(KvScriptLexer &lexer, const char *word);
bool KvLexerAtLineEnd(KvScriptLexer &lexer);
