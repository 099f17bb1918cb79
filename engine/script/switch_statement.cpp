#include <new>

#include "engine/script/control_structures.h"
#include "engine/script/execution_context.h"
#include "engine/script/expression_parser.h"
#include "engine/script/keyword_tables.h"
#include "engine/script/lexer.h"
#include "engine/script/script_errors.h"
#include "engine/script/script_state.h"
#include "engine/script/statement_lists.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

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

// The switch's value as text: a text or a name as it is, anything else
// converted the way evaluating it as text would.
bool EvaluateSwitchValue(KvExecutionContext &context, KvExpressionNode *expression, KvStringRef &r_value) {
    KvTaggedValue value;
    if (!context.evaluateNode(expression, kErrorSwitchValue, value))
        return false;
    if (value.kind == kKvTaggedValueKindString) {
        r_value = static_cast<KvStringRef>(value.slot.valueRef);
        return true;
    }
    if (value.kind == kKvTaggedValueKindName) {
        r_value = KvRetain(KvNameGetString(static_cast<KvNameRef>(value.slot.valueRef)));
        KvTaggedValueRelease(value);
        return true;
    }
    KvTaggedValueSlot text;
    text.bits = 0;
    if (!context.coerceTaggedValue(value.kind, value.slot, kKvTaggedValueKindString, text)) {
        context.throwError(kErrorSwitchValue);
        return false;
    }
    r_value = static_cast<KvStringRef>(text.valueRef);
    return true;
}

enum class AsciiMatch { Equal, Different, Unsure };

// Two native texts of one length compared the way the caseless or exact
// comparison compares native text, as long as both are plain ASCII; a byte
// beyond it leaves the answer to the general comparison.
AsciiMatch MatchAscii(const KvNativeChar *value, const KvNativeChar *literal, uint32_t length, bool caseless) {
    for (uint32_t i = 0; i < length; i++) {
        uint8_t a = uint8_t(value[i]), b = uint8_t(literal[i]);
        if ((a | b) >= 0x80)
            return AsciiMatch::Unsure;
        if (a == b)
            continue;
        uint8_t lower = uint8_t(a | 0x20);
        if (!caseless || (a ^ b) != 0x20 || lower < 'a' || lower > 'z')
            return AsciiMatch::Different;
    }
    return AsciiMatch::Equal;
}

} // namespace

KvSwitchStatement::KvSwitchStatement()
    : switchExpression(nullptr), cases(nullptr), caseStarts(nullptr), caseBodies(nullptr), caseCount(0),
      defaultIndex(-1), defaultBody(nullptr), statements(nullptr), caseTexts(nullptr) {}

KvSwitchStatement::~KvSwitchStatement() {
    delete switchExpression;
    for (uint16_t i = 0; i < caseCount; i++)
        delete cases[i];
    KvMemoryDeallocate(cases);
    KvMemoryDeallocate(caseStarts);
    KvMemoryDeallocate(caseBodies);
    KvStatementListDelete(statements);
    if (caseTexts != nullptr)
        for (uint16_t i = 0; i < caseCount; i++)
            KvValueRelease(caseTexts[i]);
    KvMemoryDeallocate(caseTexts);
}

// A literal's text does not depend on the running context: a quoted word,
// a constant or a number token as it was spelled.
bool KvSwitchStatement::makeCaseTexts() {
    if (caseCount == 0)
        return true;
    void *block;
    if (!KvMemoryReallocate(caseTexts, caseCount * sizeof(KvStringRef), &block))
        return false;
    caseTexts = static_cast<KvStringRef *>(block);
    for (uint16_t i = 0; i < caseCount; i++) {
        caseTexts[i] = nullptr;
        KvLiteralNode *literal = dynamic_cast<KvLiteralNode *>(cases[i]);
        if (literal == nullptr || literal->value == nullptr)
            continue;
        uint32_t type = KvValueGetTypeCode(literal->value);
        if (type == kKvValueTypeCodeString)
            caseTexts[i] = static_cast<KvStringRef>(KvValueRetain(literal->value));
        else if (type == kKvValueTypeCodeName)
            caseTexts[i] = KvRetain(KvNameGetString(static_cast<KvNameRef>(literal->value)));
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
        uint16_t position = uint16_t(body.getCount() < UINT16_MAX ? body.getCount() : UINT16_MAX);
        if (KvTokenIsBlockKeyword(lexer, kKvKeywordKindCase)) {
            KvExpressionNode *expression = nullptr;
            if (lexer.parseExpression(false, true, expression) != 1) {
                g_parseErrors->addAtToken(kErrorBadCase, lexer);
                return finish(0);
            }
            result = lexer.nextToken(type);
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

void KvSwitchStatement::exec(KvExecutionContext &context) {
    KvAutoString value;
    if (switchExpression != nullptr) {
        if (!EvaluateSwitchValue(context, switchExpression, value.OutRef()))
            return;
    } else if (!KvStringCreateWithCString("true", value.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    bool matched = defaultIndex >= 0;
    KvStatementNode *start = defaultBody;
    // Two native texts of different lengths are never equal, under any
    // comparison option: most literal cases are passed over on that alone.
    uint32_t valueLength = KvStringGetLength(value);
    const KvNativeChar *valueChars = KvStringGetNativeCharPtr(value);
    bool caseless = (context.stringOptions & kKvStringOptionCaseless) != 0;
    for (uint16_t i = 0; i < caseCount; i++) {
        if (caseTexts != nullptr && caseTexts[i] != nullptr) {
            uint32_t caseLength = KvStringGetLength(caseTexts[i]);
            const KvNativeChar *caseChars = KvStringGetNativeCharPtr(caseTexts[i]);
            if (valueChars != nullptr && caseChars != nullptr) {
                if (caseLength != valueLength)
                    continue;
                AsciiMatch quick = MatchAscii(valueChars, caseChars, caseLength, caseless);
                if (quick == AsciiMatch::Different)
                    continue;
                if (quick == AsciiMatch::Equal) {
                    matched = true;
                    start = caseBodies[i];
                    break;
                }
            }
            if (KvStringIsEqualTo(value, caseTexts[i], KvCompareOption(context.stringOptions))) {
                matched = true;
                start = caseBodies[i];
                break;
            }
            continue;
        }
        KvAutoString candidate;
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
    context.status = status == kKvEngineStatusBreak ? kKvEngineStatusNormal : status;
}
