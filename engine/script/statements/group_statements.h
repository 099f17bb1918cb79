// group [chunks] and ungroup [group]: the selection when no object is
// named. Both lists are parsed quietly; one that does not parse is dropped.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

class KvChunk;

class KvGroupStatement : public KvStatementNode {
public:
    KvGroupStatement() : targets(nullptr) {}
    ~KvGroupStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *targets;
};

class KvUngroupStatement : public KvStatementNode {
public:
    KvUngroupStatement() : group(nullptr) {}
    ~KvUngroupStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *group;
};

// The group and ungroup nodes; null for any other code.
KvStatementNode *KvGroupStatementCreate(uint32_t code);
