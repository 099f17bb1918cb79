// group [chunks] and ungroup [group]: the selection when no object is
// named. Both lists are parsed quietly; one that does not parse is dropped.
// relayer moves a control to another layer or owner.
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

// relayer object [before | after | to (front | back) of] (layer n | owner |
// object).
class KvRelayerStatement : public KvStatementNode {
public:
    KvRelayerStatement() = default;
    ~KvRelayerStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *object = nullptr;
    // 0 none, 1 before, 2 after, 3 to front, 4 to back.
    uint8_t relation = 0;
    // 1 a layer number, 2 another object, 3 the object's owner.
    uint8_t form = 0;
    KvExpressionNode *layer = nullptr;
    KvChunk *target = nullptr;
};

// The group, ungroup and relayer nodes; null for any other code.
KvStatementNode *KvGroupStatementCreate(uint32_t code);
