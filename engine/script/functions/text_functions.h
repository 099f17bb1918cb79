// The built-in functions that search, match, replace and format text: the
// offset family, "matchText" and "matchChunk", "replaceText" and "format".
// Each parses its parenthesised arguments and evaluates to one call of the
// strings operations.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

class KvArgumentNode;

// "offset", "lineOffset" ... "byteOffset": needle, text, optional skip count.
class KvOffsetFunction : public KvExpressionNode {
public:
    explicit KvOffsetFunction(uint32_t chunkType);
    ~KvOffsetFunction() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

private:
    uint32_t m_chunkType;
    KvExpressionNode *m_needle;
    KvExpressionNode *m_text;
    KvExpressionNode *m_skip;
};

// "matchText" and "matchChunk": text, pattern, then the variables to fill.
class KvMatchFunction : public KvExpressionNode {
public:
    explicit KvMatchFunction(bool chunk);
    ~KvMatchFunction() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

private:
    bool m_chunk;
    KvArgumentNode *m_arguments;
};

class KvReplaceTextFunction : public KvExpressionNode {
public:
    KvReplaceTextFunction();
    ~KvReplaceTextFunction() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

private:
    KvExpressionNode *m_text;
    KvExpressionNode *m_pattern;
    KvExpressionNode *m_replacement;
};

// "format": the format text, then the values it converts.
class KvFormatFunction : public KvExpressionNode {
public:
    KvFormatFunction();
    ~KvFormatFunction() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

private:
    KvArgumentNode *m_arguments;
};
