// The font functions with their own nodes: fontNames, fontStyles and
// measureText (measureUnicodeText).
#include <new>

#include "engine/objects/model/object.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/exec/text_font_exec.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// These codes select the node in KvFontFunctionCreate(). The last two share one node type.
enum : uint32_t {
    kFunctionFontNames = 75,
    kFunctionFontStyles = 77,
    kFunctionMeasureText = 271,
    kFunctionMeasureUnicodeText = 272,
};

// Parse and execution errors stand in one enumeration but take different routes: the kParse codes
// go to the parse error list through FailAt(), the kExec codes to the execution context.
enum : uint16_t {
    kParseOpenParen = 124,
    kParseCloseParen = 125,
    kParseFontNames = 137,
    kParseFontStyles = 139,
    kParseMeasureObject = 531,
    kParseMeasureText = 532,
    kParseMeasureMode = 533,
    kExecMeasureArgument = 73,
    kExecFontNamesKind = 214,
    kExecFontStylesFont = 216,
    kExecFontStylesSize = 217,
    kExecMeasureObject = 797,
};

// Answers 0, the failure value of parse(), so that a caller can record the error and return in one
// statement.
uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

// Tests for a token of the given class and consumes it only when it matches. This lets a caller
// probe for an optional comma and carry on when there is none.
bool NextIs(KvScriptLexer &lexer, uint32_t charClass) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    if (type == charClass)
        return true;
    // Puts the token back, so the next test sees it again. When nextToken() yields no token at
    // all, the function returns earlier and puts nothing back.
    lexer.ungetToken();
    return false;
}

// Passes the caller's reference to the result, so the caller must not release the string
// afterwards.
void PutString(KvTaggedValue &r_value, KvStringRef string) {
    // The old content has to go first, because the next two lines overwrite the kind and the
    // reference needed to release it.
    KvTaggedValueRelease(r_value);
    r_value.kind = kKvTaggedValueKindString;
    r_value.slot.valueRef = string;
}

// fontNames([kind]): the kind is read and not used.
class KvFontNamesFunction : public KvExpressionNode {
public:
    ~KvFontNamesFunction() override { delete m_kind; }
    uint32_t parse(KvScriptLexer &lexer) override {
        return parseOneArgument(lexer, afterThe, m_kind) ? 1 : FailAt(lexer, kParseFontNames);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvAutoString kind;
        // An omitted kind is replaced by kKvEmptyString, so leaving it out is no error.
        if (!context.evaluateOptionalNodeAsString(m_kind, kKvEmptyString, kExecFontNamesKind, kind.OutRef()))
            return;
        KvStringRef names = nullptr;
        KvTextEvalFontNames(context, kind, names);
        // When the operation gives no string, the result is left as it was.
        if (names != nullptr)
            PutString(r_value, names);
    }

private:
    KvExpressionNode *m_kind = nullptr;
};

// fontStyles(font, size).
class KvFontStylesFunction : public KvExpressionNode {
public:
    ~KvFontStylesFunction() override {
        delete m_font;
        delete m_size;
    }
    uint32_t parse(KvScriptLexer &lexer) override {
        return parseTwoArguments(lexer, m_font, m_size) ? 1 : FailAt(lexer, kParseFontStyles);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvAutoString font;
        uint32_t size = 0;
        // The font comes first, so a bad font is reported before the size is evaluated.
        if (!context.evaluateNodeAsString(m_font, kExecFontStylesFont, font.OutRef()) ||
            !context.evaluateNodeAsUnsigned(m_size, kExecFontStylesSize, size))
            return;
        KvStringRef styles = nullptr;
        KvTextEvalFontStyles(context, font, size, styles);
        if (styles != nullptr)
            PutString(r_value, styles);
    }

private:
    KvExpressionNode *m_font = nullptr;
    KvExpressionNode *m_size = nullptr;
};

// measureText(text, object [, mode]).
class KvMeasureTextFunction : public KvExpressionNode {
public:
    // One class serves both measuring functions; the flag is fixed here and handed to the
    // operation at evaluation.
    explicit KvMeasureTextFunction(bool unicode) : m_unicode(unicode) {}
    ~KvMeasureTextFunction() override {
        delete m_text;
        delete m_object;
        delete m_mode;
    }
    // Reads the parentheses and commas itself, because the second argument is an object chunk and
    // not a plain expression. Operands parsed before a failure stay in their fields and are
    // deleted with the node.
    uint32_t parse(KvScriptLexer &lexer) override {
        initPosition(lexer);
        if (!NextIs(lexer, kKvCharClassLeftParen))
            return FailAt(lexer, kParseOpenParen);
        if (lexer.parseExpression(true, false, m_text) != 1)
            return FailAt(lexer, kParseMeasureText);
        // Allocated before the comma is checked. If the comma is missing, the unused chunk is
        // still freed by the destructor.
        m_object = new (std::nothrow) KvChunk(false);
        // The order of the tests matters: the comma must be consumed before the chunk is parsed,
        // and the null test must precede the call on it.
        if (!NextIs(lexer, kKvCharClassComma) || m_object == nullptr || m_object->parse(lexer) != 1)
            return FailAt(lexer, kParseMeasureObject);
        // Without a second comma the mode stays null and parsing goes on to the closing
        // parenthesis. Once the comma is there, an expression must follow it.
        if (NextIs(lexer, kKvCharClassComma) && lexer.parseExpression(true, false, m_mode) != 1)
            return FailAt(lexer, kParseMeasureMode);
        return NextIs(lexer, kKvCharClassRightParen) ? 1 : FailAt(lexer, kParseCloseParen);
    }
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        // The object is resolved before the text is evaluated, so its error comes first. The null
        // test on the chunk covers a node that was not parsed.
        if (m_object == nullptr || !m_object->resolveToObject(context, object, partId) || object == nullptr) {
            context.throwError(kExecMeasureObject);
            return;
        }
        KvAutoString text;
        KvAutoString mode;
        // The mode is evaluated only when the script gave one. The text and the mode share one
        // error code.
        if (!context.evaluateNodeAsString(m_text, kExecMeasureArgument, text.OutRef()) ||
            (m_mode != nullptr && !context.evaluateNodeAsString(m_mode, kExecMeasureArgument, mode.OutRef())))
            return;
        KvStringRef result = nullptr;
        KvTextEvalMeasureText(context, object, text, mode.Get(), m_unicode, result);
        if (result != nullptr)
            PutString(r_value, result);
    }

private:
    // Has no default, unlike the operands below, because the only constructor sets it.
    bool m_unicode;
    KvExpressionNode *m_text = nullptr;
    KvChunk *m_object = nullptr;
    KvExpressionNode *m_mode = nullptr;
};

} // namespace

// Answers a new node owned by the caller, or null for a code that is not handled here or when
// memory runs out.
KvExpressionNode *KvFontFunctionCreate(uint32_t code) {
    switch (code) {
    case kFunctionFontNames:
        return new (std::nothrow) KvFontNamesFunction();
    case kFunctionFontStyles:
        return new (std::nothrow) KvFontStylesFunction();
    case kFunctionMeasureText:
    case kFunctionMeasureUnicodeText:
        // The comparison yields the flag: code 272 gives true, code 271 false.
        return new (std::nothrow) KvMeasureTextFunction(code == kFunctionMeasureUnicodeText);
    default:
        return nullptr;
    }
}
