/*
 * Parses and runs a switch block, comparing one value as text with each case in written order.
 * Parsing gathers the body into a single statement list and records for each case the index at
 * which it starts, so running from a case falls through into the statements of later ones. Once
 * the body is read, literal cases get their text prepared and the indexes become direct statement
 * pointers. Running obtains the value, finds the first matching case or else the default, lets go
 * of the value and runs the list from there. A value may be borrowed from an array element instead
 * of owned, so it must not be used once the body starts.
 */
#include <new>

#include "engine/script/statements/control_structures.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/expression_parser.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/statement_lists.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

enum : uint16_t {
    kErrorBadCase = 409,
    kErrorBadExpression = 410,
    kErrorBadStatement = 411,
    kErrorLexer = 412,
    kErrorNotAStatement = 413,
    kErrorBadEnd = 414,
    kErrorSwitchValue = 585,
    kErrorCaseValue = 586,
    kErrorBodyFailed = 587,
};

// Most cases one switch can hold (its indexes are 16-bit).
constexpr uint32_t kMaximumCases = 0x7FFF;

// A value as the switch compares it, as text: a text or a name as it is,
// anything else converted the way evaluating it as text would. Takes the
// value's reference.
bool TextOfValue(KvExecutionContext &context, KvTaggedValue &x_value, KvStringRef &r_text) {
    if (x_value.kind == kKvTaggedValueKindString) {
        // The reference moves to r_text without a retain, so the caller must not release x_value
        // afterwards.
        r_text = static_cast<KvStringRef>(x_value.slot.valueRef);
        return true;
    }
    if (x_value.kind == kKvTaggedValueKindName) {
        // The string is retained before the name is released, because the name may be all that
        // keeps it alive.
        r_text = KvRetain(KvNameGetString(static_cast<KvNameRef>(x_value.slot.valueRef)));
        KvTaggedValueRelease(x_value);
        return true;
    }
    KvTaggedValueSlot text;
    text.bits = 0;
    if (!context.coerceTaggedValue(x_value.kind, x_value.slot, kKvTaggedValueKindString, text)) {
        context.throwError(kErrorSwitchValue);
        return false;
    }
    r_text = static_cast<KvStringRef>(text.valueRef);
    return true;
}

// Unsure means the quick comparison cannot decide, so findCase must ask the general one. Equal and
// Different are final.
enum class AsciiMatch { Equal, Different, Unsure };

// ASCII letters lowered; every other byte as it is.
constexpr struct AsciiFold {
    uint8_t lower[256];
    constexpr AsciiFold() : lower() {
        for (int c = 0; c < 256; c++)
            lower[c] = uint8_t(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    }
} kAsciiFold;

// A native value against a plain ASCII literal of the same length, compared
// the way the caseless or exact comparison compares native text: ASCII
// letters equal their other case caselessly, any other byte only itself. A
// byte of the value beyond ASCII leaves the answer to the general
// comparison.
AsciiMatch MatchAscii(const KvNativeChar *value, const KvSwitchStatement::CaseText &literal, bool caseless) {
    // The caller must have checked that both lengths are equal, as the loops are bounded by the
    // literal's length alone.
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(value);
    const uint8_t *exact = reinterpret_cast<const uint8_t *>(literal.chars);
    if (caseless) {
        // The lowered copy lies behind the exact characters and their closing zero, as
        // makeCaseTexts lays it out.
        const uint8_t *lowered = exact + literal.length + 1;
        for (uint32_t i = 0; i < literal.length; i++)
            if (kAsciiFold.lower[bytes[i]] != lowered[i])
                return bytes[i] >= 0x80 ? AsciiMatch::Unsure : AsciiMatch::Different;
    } else {
        for (uint32_t i = 0; i < literal.length; i++)
            if (bytes[i] != exact[i])
                return bytes[i] >= 0x80 ? AsciiMatch::Unsure : AsciiMatch::Different;
    }
    return AsciiMatch::Equal;
}

} // namespace

// defaultIndex is -1 while there is no default, because 0 is a valid start.
KvSwitchStatement::KvSwitchStatement()
    : switchExpression(nullptr), cases(nullptr), caseStarts(nullptr), caseBodies(nullptr), caseCount(0),
      defaultIndex(-1), defaultBody(nullptr), statements(nullptr), caseTexts(nullptr),
      literalCases(false) {}

// Each case owns its expression, while caseBodies and defaultBody only point into statements and
// are not deleted through. caseTexts is null if parsing failed before the texts were made.
KvSwitchStatement::~KvSwitchStatement() {
    delete switchExpression;
    for (uint16_t i = 0; i < caseCount; i++)
        delete cases[i];
    KvMemoryDeallocate(cases);
    KvMemoryDeallocate(caseStarts);
    KvMemoryDeallocate(caseBodies);
    KvStatementListDelete(statements);
    if (caseTexts != nullptr)
        for (uint16_t i = 0; i < caseCount; i++) {
            KvValueRelease(caseTexts[i].text);
            KvMemoryDeallocate(caseTexts[i].chars);
        }
    KvMemoryDeallocate(caseTexts);
}

// A literal's text does not depend on the running context: a quoted word,
// a constant or a number token as it was spelled.
bool KvSwitchStatement::makeCaseTexts() {
    // Assumed true until a case without literal text is met, so a switch with no cases counts as
    // literal too.
    literalCases = true;
    if (caseCount == 0)
        return true;
    void *block;
    if (!KvMemoryReallocate(caseTexts, caseCount * sizeof(CaseText), &block))
        return false;
    caseTexts = static_cast<CaseText *>(block);
    // Every entry is made empty first. If an allocation fails partway, the destructor still walks
    // all caseCount entries and must find no stray pointers.
    for (uint16_t i = 0; i < caseCount; i++)
        caseTexts[i] = CaseText{nullptr, nullptr, kGeneralLength};
    for (uint16_t i = 0; i < caseCount; i++) {
        KvLiteralNode *literal = dynamic_cast<KvLiteralNode *>(cases[i]);
        uint32_t type = literal != nullptr && literal->value != nullptr ? KvValueGetTypeCode(literal->value) : 0;
        CaseText &text = caseTexts[i];
        if (type == kKvValueTypeCodeString)
            text.text = static_cast<KvStringRef>(KvValueRetain(literal->value));
        else if (type == kKvValueTypeCodeName)
            text.text = KvRetain(KvNameGetString(static_cast<KvNameRef>(literal->value)));
        if (text.text == nullptr) {
            // The case keeps a null text and the general length, so it is evaluated each time the
            // search reaches it.
            literalCases = false;
            continue;
        }
        uint32_t length = KvStringGetLength(text.text);
        const KvNativeChar *chars = KvStringGetNativeCharPtr(text.text);
        // kGeneralLength is the mark for "no ASCII copy", so a text of exactly that length cannot
        // use the quick form.
        bool ascii = chars != nullptr && length != kGeneralLength;
        for (uint32_t k = 0; ascii && k < length; k++)
            ascii = uint8_t(chars[k]) < 0x80;
        if (!ascii)
            continue;
        // The characters, then their lowered form, each ending in a zero.
        if (!KvMemoryAllocate(2 * (size_t(length) + 1), &block))
            return false;
        text.chars = static_cast<KvNativeChar *>(block);
        text.length = length;
        for (uint32_t k = 0; k <= length; k++) {
            uint8_t c = k < length ? uint8_t(chars[k]) : 0;
            text.chars[k] = KvNativeChar(c);
            text.chars[length + 1 + k] = KvNativeChar(kAsciiFold.lower[c]);
        }
    }
    return true;
}

// A pass of the switch goes straight to the statement it starts at instead
// of counting its way down the body.
bool KvSwitchStatement::resolveCaseBodies() {
    // Must run after the statement list has been taken from the builder, since the pointers are
    // looked up in statements.
    if (defaultIndex >= 0)
        defaultBody = KvStatementListAt(statements, uint32_t(defaultIndex));
    if (caseCount == 0)
        return true;
    void *block;
    if (!KvMemoryReallocate(caseBodies, caseCount * sizeof(KvStatementNode *), &block))
        return false;
    caseBodies = static_cast<KvStatementNode **>(block);
    for (uint16_t i = 0; i < caseCount; i++)
        caseBodies[i] = KvStatementListAt(statements, caseStarts[i]);
    return true;
}

// Takes ownership of the expression only when it returns true; on false the caller still has to
// delete it.
bool KvSwitchStatement::addCase(KvExpressionNode *expression, uint16_t start) {
    void *grownCases, *grownStarts;
    // The two arrays grow one after the other. If the second cannot grow, caseCount is unchanged
    // and the extra slot in the first is simply not used.
    if (caseCount >= kMaximumCases ||
        !KvMemoryReallocate(cases, (caseCount + 1) * sizeof(KvExpressionNode *), &grownCases))
        return false;
    cases = static_cast<KvExpressionNode **>(grownCases);
    if (!KvMemoryReallocate(caseStarts, (caseCount + 1) * sizeof(uint16_t), &grownStarts))
        return false;
    caseStarts = static_cast<uint16_t *>(grownStarts);
    cases[caseCount] = expression;
    caseStarts[caseCount] = start;
    caseCount += 1;
    return true;
}

uint32_t KvSwitchStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    // The token was read only to see whether an expression follows, so it is put back for the
    // expression parser. An empty line is valid and leaves switchExpression null.
    if (result == kKvLexerToken) {
        lexer.ungetToken();
        if (lexer.parseExpression(false, true, switchExpression) != 1) {
            g_parseErrors->addAtToken(kErrorBadExpression, lexer);
            return 0;
        }
    } else if (result != kKvLexerEndOfLine) {
        g_parseErrors->addAtToken(kErrorBadEnd, lexer);
        return 0;
    }
    KvStatementListBuilder body;
    // Every exit after this point goes through here, so the statements read so far belong to the
    // switch even on failure. The case tables are built only for a successful parse.
    auto finish = [&](uint32_t parsed) {
        statements = body.take();
        return parsed == 1 && (!makeCaseTexts() || !resolveCaseBodies()) ? 0 : parsed;
    };
    for (;;) {
        result = lexer.nextToken(type);
        if (result == kKvLexerEndOfScript)
            return finish(1);
        if (result == kKvLexerError) {
            g_parseErrors->addAtToken(kErrorLexer, lexer);
            return finish(0);
        }
        if (result == kKvLexerEndOfLine) {
            if (lexer.skipLine() == kKvLexerEndOfScript) {
                g_parseErrors->addAtToken(kErrorBadEnd, lexer);
                return finish(0);
            }
            continue;
        }
        // The number of statements so far is the index of the next one. Two case lines in a row
        // get the same start and share a body: after 3 statements both would start at 3.
        uint16_t position = uint16_t(body.getCount() < UINT16_MAX ? body.getCount() : UINT16_MAX);
        if (KvTokenIsBlockKeyword(lexer, kKvKeywordKindCase)) {
            KvExpressionNode *expression = nullptr;
            if (lexer.parseExpression(false, true, expression) != 1) {
                g_parseErrors->addAtToken(kErrorBadCase, lexer);
                return finish(0);
            }
            result = lexer.nextToken(type);
            // Nothing may follow the case expression on its line. addCase is tried last, so on
            // either failure the expression is still owned here.
            if ((result != kKvLexerEndOfLine && result != kKvLexerEndOfScript) || !addCase(expression, position)) {
                delete expression;
                g_parseErrors->addAtToken(kErrorBadCase, lexer);
                return finish(0);
            }
            if (result == kKvLexerEndOfScript)
                return finish(1);
            continue;
        }
        if (KvTokenIsBlockKeyword(lexer, kKvKeywordKindDefault)) {
            // Kept within 16 signed bits so that it cannot turn negative, which would mean no
            // default. A later default line replaces an earlier one.
            defaultIndex = int16_t(position < kMaximumCases ? position : kMaximumCases);
            continue;
        }
        if (KvTokenIsBlockKeyword(lexer, kKvKeywordKindEnd)) {
            if (lexer.nextToken(type) == kKvLexerToken && lexer.tokenIs("switch"))
                return finish(1);
            g_parseErrors->addAtToken(kErrorBadEnd, lexer);
            return finish(0);
        }
        // Tested after case, default and end, so those three are not refused here.
        if (KvTokenIsBlockKeyword(lexer, 0)) {
            g_parseErrors->addAtToken(kErrorBadCase, lexer);
            return finish(0);
        }
        KvStatementNode *statement = KvParseBlockBodyStatement(lexer, type, kErrorBadStatement, kErrorNotAStatement);
        if (statement == nullptr)
            return finish(0);
        body.append(statement);
    }
}

// `switch a[k]` over literal cases compares the element where it is,
// without copying it; anything else is evaluated to a value of its own.
bool KvSwitchStatement::evaluateValue(KvExecutionContext &context, KvStringRef &r_held, KvStringRef &r_value) {
    // On success r_value is the text to compare, and r_held is the reference the caller must
    // release, or null when the text is borrowed.
    r_held = nullptr;
    if (switchExpression == nullptr) {
        // A switch without an expression compares its cases with the text "true", so the first
        // case whose condition gives true is chosen.
        if (!KvStringCreateWithCString("true", r_held)) {
            context.status = kKvEngineStatusError;
            return false;
        }
        r_value = r_held;
        return true;
    }
    // Borrowing needs literal cases: evaluating some other case could change the variable and free
    // the element while it is still being compared.
    if (literalCases && switchExpression->shape == KvNodeShape::VariableReference) {
        auto *reference = static_cast<KvVariableReferenceNode *>(switchExpression);
        if (reference->hasOneSubscript())
            return borrowElementValue(context, reference, r_held, r_value);
    }
    KvTaggedValue value;
    if (!context.evaluateNode(switchExpression, kErrorSwitchValue, value) || !TextOfValue(context, value, r_held))
        return false;
    r_value = r_held;
    return true;
}

bool KvSwitchStatement::borrowElementValue(KvExecutionContext &context, KvVariableReferenceNode *reference,
                                           KvStringRef &r_held, KvStringRef &r_value) {
    KvValueRef element;
    KvTaggedValue value = KvTaggedValueNone();
    // The fetch yields either a pointer to the element in place or, with element null, a value of
    // its own. That value is released on failure.
    if (!reference->fetchOneSubscript(context, element, value) || context.isFailed()) {
        KvTaggedValueRelease(value);
        context.throwError(kErrorSwitchValue);
        return false;
    }
    if (element != nullptr) {
        uint32_t type = KvValueGetTypeCode(element);
        if (type == kKvValueTypeCodeString) {
            r_value = static_cast<KvStringRef>(element);
            // r_held stays null as evaluateValue set it, so exec does not release a string it does
            // not own.
            return true;
        }
        if (type == kKvValueTypeCodeName) {
            r_value = KvNameGetString(static_cast<KvNameRef>(element));
            return true;
        }
        KvValueRef copy;
        // TextOfValue consumes the reference it is given, so an element that is neither text nor
        // name is copied first and the array keeps its own.
        if (!KvValueCopy(element, copy)) {
            context.throwError(kErrorSwitchValue);
            return false;
        }
        KvTaggedValueSetFromValueRef(value, copy);
    }
    if (!TextOfValue(context, value, r_held))
        return false;
    r_value = r_held;
    return true;
}

// Case i against the value by the general comparison, evaluating the case
// when it is no literal; false when that evaluation failed.
bool KvSwitchStatement::matchesGenerally(KvExecutionContext &context, KvStringRef value, uint16_t i,
                                         bool &r_equal) {
    // Read on each run, so the prepared texts serve both caseless and exact comparison.
    KvCompareOption option = KvCompareOption(context.stringOptions);
    if (caseTexts[i].text != nullptr) {
        r_equal = KvStringIsEqualTo(value, caseTexts[i].text, option);
        return true;
    }
    KvAutoString candidate;
    if (!context.evaluateNodeAsString(cases[i], kErrorCaseValue, candidate.OutRef()))
        return false;
    r_equal = KvStringIsEqualTo(value, candidate, option);
    return true;
}

// Returns false only when evaluating a case failed. No match is a success with r_found at -1.
bool KvSwitchStatement::findCase(KvExecutionContext &context, KvStringRef value, int32_t &r_found) {
    r_found = -1;
    if (caseCount == 0)
        return true;
    const KvNativeChar *valueChars = KvStringGetNativeCharPtr(value);
    // Two native texts of different lengths are never equal, under any
    // comparison option: most literal cases are passed over on that alone.
    // Cases without a copy of ASCII characters carry kGeneralLength, which
    // no native value has.
    uint32_t valueLength = valueChars != nullptr ? KvStringGetLength(value) : 0;
    bool caseless = (context.stringOptions & kKvStringOptionCaseless) != 0;
    for (uint16_t i = 0; i < caseCount; i++) {
        const CaseText &literal = caseTexts[i];
        // Must be tested first: valueLength is 0 for such a value, which would otherwise pass for
        // an empty literal's length and match it.
        if (valueChars == nullptr) {
            // A value beyond native text: every case the general way.
        } else if (literal.length == valueLength) {
            AsciiMatch quick = MatchAscii(valueChars, literal, caseless);
            if (quick == AsciiMatch::Different)
                continue;
            // For the value "12" and the cases "1", "two" and "12", the first two are skipped on
            // length and the third gives index 2.
            if (quick == AsciiMatch::Equal) {
                r_found = i;
                return true;
            }
        } else if (literal.length != kGeneralLength) {
            continue;
        }
        bool equal;
        // Reached by cases without an ASCII copy, by Unsure results and by non-native values. The
        // search stops at the first match, so later cases are not evaluated.
        if (!matchesGenerally(context, value, i, equal))
            return false;
        if (equal) {
            r_found = i;
            return true;
        }
    }
    return true;
}

void KvSwitchStatement::exec(KvExecutionContext &context) {
    KvStringRef held, value;
    int32_t found = -1;
    bool searched = evaluateValue(context, held, value) && findCase(context, value, found);
    // A borrowed value holds nothing; the case's statements need no value.
    if (held != nullptr)
        KvValueRelease(held);
    // After a failed search the status is left as the evaluation set it.
    if (!searched || (found < 0 && defaultIndex < 0))
        return;
    // A matching case wins over the default wherever the default stands in the body.
    KvStatementNode *start = found >= 0 ? caseBodies[found] : defaultBody;
    KvEngineStatus status = KvStatementListRun(context, start, kErrorBodyFailed);
    // A break ends only the switch, so it is turned to normal here and an enclosing loop does not
    // see it. Any other status is passed on.
    context.status = status == kKvEngineStatusBreak ? kKvEngineStatusNormal : status;
}
