/*
 * Parses and runs a script's `switch`. Parsing gathers the statements of the body in one list and
 * records, for each case, its expression and the index of the statement it starts at; when the
 * body ends, literal cases get their texts stored and the indexes become statement pointers.
 * Running reduces the switch value to text, compares it with the cases in source order, and runs
 * the list from the matching case's statement, or from the default's when none matches. The list
 * is not divided by case, so control falls through into the next case until something such as a
 * break stops it. exec relies on what a successful parse prepared.
 */
#include <new>

#include "engine/script/control_structures.h"
#include "engine/script/execution_context.h"
#include "engine/script/expression_parser.h"
#include "engine/script/keyword_tables.h"
#include "engine/script/lexer.h"
#include "engine/script/script_errors.h"
#include "engine/script/script_state.h"
#include "engine/script/statement_lists.h"
#include "engine/script/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Codes 409 to 414 are reported while parsing; 585 to 587 are raised while the switch runs.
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
    // The reference moves into r_text, so nothing is retained or released here.
    if (x_value.kind == kKvTaggedValueKindString) {
        r_text = static_cast<KvStringRef>(x_value.slot.valueRef);
        return true;
    }
    if (x_value.kind == kKvTaggedValueKindName) {
        // The string belongs to the name, so it is retained before the name is released; the other
        // order could free the text in between.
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

enum class AsciiMatch { Equal, Different, Unsure };

// Two native texts of one length compared the way the caseless or exact
// comparison compares native text, as long as both are plain ASCII; a byte
// beyond it leaves the answer to the general comparison.
AsciiMatch MatchAscii(const KvNativeChar *value, const KvNativeChar *literal, uint32_t length, bool caseless) {
    // Stops at the first pair that settles the answer, so Unsure comes back only when no
    // difference was found before the non-ASCII byte. Two empty texts are Equal.
    for (uint32_t i = 0; i < length; i++) {
        uint8_t a = uint8_t(value[i]), b = uint8_t(literal[i]);
        if ((a | b) >= 0x80)
            return AsciiMatch::Unsure;
        if (a == b)
            continue;
        // ASCII letters differ from their other case only in bit 0x20. 'K' (0x4B) and 'k' (0x6B)
        // pass as equal when caseless; '@' (0x40) and '`' (0x60) also differ by 0x20, but 0x60
        // lies below 'a', so they are Different.
        uint8_t lower = uint8_t(a | 0x20);
        if (!caseless || (a ^ b) != 0x20 || lower < 'a' || lower > 'z')
            return AsciiMatch::Different;
    }
    return AsciiMatch::Equal;
}

} // namespace

// defaultIndex starts at -1 to mean no default, because 0 is a valid start index. The null arrays
// let the first reallocation and the destructor work on a switch that was never parsed.
KvSwitchStatement::KvSwitchStatement()
    : switchExpression(nullptr), cases(nullptr), caseStarts(nullptr), caseBodies(nullptr), caseCount(0),
      defaultIndex(-1), defaultBody(nullptr), statements(nullptr), caseTexts(nullptr),
      literalCases(false) {}

// Has to cope with a parse that stopped at any point: caseCount covers only completed cases, and
// caseTexts is still null when parsing failed before the texts were made.
KvSwitchStatement::~KvSwitchStatement() {
    delete switchExpression;
    for (uint16_t i = 0; i < caseCount; i++)
        delete cases[i];
    KvMemoryDeallocate(cases);
    KvMemoryDeallocate(caseStarts);
    // Only the array goes; its pointers lead into the statement list, which is deleted next.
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
    literalCases = true;
    if (caseCount == 0)
        return true;
    void *block;
    if (!KvMemoryReallocate(caseTexts, caseCount * sizeof(CaseText), &block))
        return false;
    caseTexts = static_cast<CaseText *>(block);
    // Every entry is cleared before any is filled, because an allocation failing further down
    // leaves the array to the destructor, which walks all caseCount entries.
    for (uint16_t i = 0; i < caseCount; i++)
        caseTexts[i] = CaseText{nullptr, nullptr, 0};
    for (uint16_t i = 0; i < caseCount; i++) {
        KvLiteralNode *literal = dynamic_cast<KvLiteralNode *>(cases[i]);
        uint32_t type = literal != nullptr && literal->value != nullptr ? KvValueGetTypeCode(literal->value) : 0;
        CaseText &text = caseTexts[i];
        if (type == kKvValueTypeCodeString)
            text.text = static_cast<KvStringRef>(KvValueRetain(literal->value));
        else if (type == kKvValueTypeCodeName)
            text.text = KvRetain(KvNameGetString(static_cast<KvNameRef>(literal->value)));
        // A single case without a fixed text clears literalCases for the whole switch. The null
        // text also tells exec to evaluate that case's expression on each run.
        if (text.text == nullptr) {
            literalCases = false;
            continue;
        }
        text.length = KvStringGetLength(text.text);
        const KvNativeChar *chars = KvStringGetNativeCharPtr(text.text);
        // Such a case still counts as literal; with null chars, exec compares it through
        // KvStringIsEqualTo.
        if (chars == nullptr)
            continue;
        // The extra byte keeps the request above zero for an empty text. No terminator is written,
        // so the copy must be read by its length.
        if (!KvMemoryAllocate(text.length + 1, &block))
            return false;
        text.chars = static_cast<KvNativeChar *>(block);
        for (uint32_t k = 0; k < text.length; k++)
            text.chars[k] = chars[k];
    }
    return true;
}

// A pass of the switch goes straight to the statement it starts at instead
// of counting its way down the body.
bool KvSwitchStatement::resolveCaseBodies() {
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

// Takes ownership of the expression only when it returns true; after false the caller still has to
// delete it. caseCount rises last, so a failure of the second reallocation leaves a larger but
// unused slot in cases.
bool KvSwitchStatement::addCase(KvExpressionNode *expression, uint16_t start) {
    void *grownCases, *grownStarts;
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
    // The token was read only to learn whether an expression follows on the line, so it is put
    // back for the expression parser. With nothing there, switchExpression stays null and the
    // cases are compared with "true".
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
    // Each way out of the body loop goes through here. The statements are taken over even after a
    // failure, so that the destructor frees them, and they must be in place before
    // resolveCaseBodies looks into them. Running out of memory there turns a good parse into 0.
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
        // The count of statements so far is the index of the next one. In `case "a"`, `case "b"`,
        // then one statement, both cases get 0 and share that body; a case following it gets 1.
        uint16_t position = uint16_t(body.getCount() < UINT16_MAX ? body.getCount() : UINT16_MAX);
        if (KvTokenIsBlockKeyword(lexer, kKvKeywordKindCase)) {
            KvExpressionNode *expression = nullptr;
            if (lexer.parseExpression(false, true, expression) != 1) {
                g_parseErrors->addAtToken(kErrorBadCase, lexer);
                return finish(0);
            }
            result = lexer.nextToken(type);
            // Nothing else may follow the case expression on its line. The expression is still
            // owned here whether the line or addCase failed, hence the delete.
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
            // A later default replaces an earlier one. Its place among the cases does not matter
            // for matching, as exec falls back to it only after trying them all.
            defaultIndex = int16_t(position < kMaximumCases ? position : kMaximumCases);
            continue;
        }
        if (KvTokenIsBlockKeyword(lexer, kKvKeywordKindEnd)) {
            if (lexer.nextToken(type) == kKvLexerToken && lexer.tokenIs("switch"))
                return finish(1);
            g_parseErrors->addAtToken(kErrorBadEnd, lexer);
            return finish(0);
        }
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
    // r_value is the text to compare; r_held is set only when the caller receives a reference to
    // release. Clearing it first leaves the caller's holder empty on the borrowing path.
    r_held = nullptr;
    if (switchExpression == nullptr) {
        if (!KvStringCreateWithCString("true", r_held)) {
            context.status = kKvEngineStatusError;
            return false;
        }
        r_value = r_held;
        return true;
    }
    // Borrowing requires every case to be literal: exec then evaluates no case expression, and so
    // runs no script code, while it still uses the borrowed text.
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

// fetchOneSubscript yields either the element in place or, with a null element, a value in
// `value`. A text or name element is lent out without a reference and r_held stays null; anything
// else is converted and held.
bool KvSwitchStatement::borrowElementValue(KvExecutionContext &context, KvVariableReferenceNode *reference,
                                           KvStringRef &r_held, KvStringRef &r_value) {
    KvValueRef element;
    KvTaggedValue value = KvTaggedValueNone();
    if (!reference->fetchOneSubscript(context, element, value) || context.isFailed()) {
        KvTaggedValueRelease(value);
        context.throwError(kErrorSwitchValue);
        return false;
    }
    if (element != nullptr) {
        uint32_t type = KvValueGetTypeCode(element);
        if (type == kKvValueTypeCodeString) {
            r_value = static_cast<KvStringRef>(element);
            return true;
        }
        if (type == kKvValueTypeCodeName) {
            r_value = KvNameGetString(static_cast<KvNameRef>(element));
            return true;
        }
        KvValueRef copy;
        // TextOfValue consumes the reference it is given, and the element is only borrowed, so it
        // gets a copy.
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

void KvSwitchStatement::exec(KvExecutionContext &context) {
    // Releases the text when exec returns; it stays empty when `value` is borrowed.
    KvAutoString held;
    KvStringRef value;
    if (!evaluateValue(context, held.OutRef(), value))
        return;
    // The default is chosen in advance and any match overrides it. `matched` is kept apart from
    // `start`, so the pointer alone never decides whether the body runs.
    bool matched = defaultIndex >= 0;
    KvStatementNode *start = defaultBody;
    // Two native texts of different lengths are never equal, under any
    // comparison option: most literal cases are passed over on that alone.
    uint32_t valueLength = KvStringGetLength(value);
    const KvNativeChar *valueChars = KvStringGetNativeCharPtr(value);
    bool caseless = (context.stringOptions & kKvStringOptionCaseless) != 0;
    // The first equal case wins, and the expressions of later cases are not evaluated.
    for (uint16_t i = 0; i < caseCount; i++) {
        const CaseText *literal = caseTexts != nullptr && caseTexts[i].text != nullptr ? &caseTexts[i] : nullptr;
        if (literal != nullptr) {
            if (valueChars != nullptr && literal->chars != nullptr) {
                if (literal->length != valueLength)
                    continue;
                AsciiMatch quick = MatchAscii(valueChars, literal->chars, valueLength, caseless);
                if (quick == AsciiMatch::Different)
                    continue;
                if (quick == AsciiMatch::Equal) {
                    matched = true;
                    start = caseBodies[i];
                    break;
                }
            }
            // Reached when either text has no native characters or MatchAscii met a non-ASCII
            // byte; the context's string options then decide.
            if (KvStringIsEqualTo(value, literal->text, KvCompareOption(context.stringOptions))) {
                matched = true;
                start = caseBodies[i];
                break;
            }
            continue;
        }
        KvAutoString candidate;
        // A case that cannot be evaluated ends the switch without running any body, not even the
        // default's.
        if (!context.evaluateNodeAsString(cases[i], kErrorCaseValue, candidate.OutRef()))
            return;
        if (KvStringIsEqualTo(value, candidate, KvCompareOption(context.stringOptions))) {
            matched = true;
            start = caseBodies[i];
            break;
        }
    }
    if (!matched)
        return;
    KvEngineStatus status = KvStatementListRun(context, start, kErrorBodyFailed);
    // A break ends only this switch, so it is turned back to normal here; any other status passes
    // on to the enclosing code.
    context.status = status == kKvEngineStatusBreak ? kKvEngineStatusNormal : status;
}
