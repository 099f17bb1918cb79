/*
 * Parses and runs two script statements, one that evaluates an expression and passes it to
 * KvEngineExecGet, and one that passes a property and a value to KvEngineExecSet. Parsing stores
 * the expression nodes in the statement, which owns them until it is destroyed, and exec only
 * reads them. A parse that returns 0 has added an entry to g_parseErrors first.
 */
#include <new>

#include "engine/script/exec/engine_value_exec.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/objects/model/property_node.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/value_statements.h"

KvGetStatement::KvGetStatement() : value(nullptr) {}

KvGetStatement::~KvGetStatement() {
    delete value;
}

uint32_t KvGetStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, value) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorGetValue, lexer);
        return 0;
    }
    return 1;
}

void KvGetStatement::exec(KvExecutionContext &context) {
    KvTaggedValue evaluated = KvTaggedValueNone();
    if (!context.evaluateNode(value, kKvScriptErrorGetValue, evaluated))
        return;
    KvEngineExecGet(context, evaluated);
    KvTaggedValueRelease(evaluated);
}

KvSetStatement::KvSetStatement() : property(nullptr), value(nullptr) {}

KvSetStatement::~KvSetStatement() {
    delete property;
    delete value;
}

uint32_t KvSetStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // The article is optional: only a lexer error stops the parse here, so "set the x to 5" and
    // "set x to 5" both reach the property. The "to" further down is required.
    if (lexer.skipKeyword(kKvKeywordTableFactors, kKvKeywordKindThe, 0) == kKvLexerError) {
        g_parseErrors->addAtToken(kKvParseErrorSetThe, lexer);
        return 0;
    }
    property = new (std::nothrow) KvProperty();
    // The node is already in the member when its parse fails, so the destructor frees it.
    if (property == nullptr || property->parse(lexer, true) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorSetProperty, lexer);
        return 0;
    }
    if (lexer.skipKeyword(kKvKeywordTableFactors, kKvKeywordKindTo, 0) != kKvLexerToken) {
        g_parseErrors->addAtToken(kKvParseErrorSetTo, lexer);
        return 0;
    }
    if (lexer.parseExpression(false, true, value) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorSetValue, lexer);
        return 0;
    }
    return 1;
}

void KvSetStatement::exec(KvExecutionContext &context) {
    KvValueRef evaluated = nullptr;
    if (!context.evaluateNodeAsValue(value, kKvScriptErrorSetValue, evaluated))
        return;
    KvTaggedValue tagged = KvTaggedValueNone();
    // The tagged value takes over the evaluated reference, so the one release at the end covers
    // both.
    tagged.kind = kKvTaggedValueKindValue;
    tagged.slot.valueRef = evaluated;
    KvEngineExecSet(context, *property, tagged);
    KvTaggedValueRelease(tagged);
}
