// The import statement: snapshots of the screen, a window or an object,
// files of a format (images with a mask file, clips, EPS, stacks) and
// widgets from arrays, made into new objects.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

class KvChunk;
class KvObject;

enum : uint32_t {
    kKvStatementCodeImport = 53,
};

class KvImportStatement : public KvStatementNode {
public:
    KvImportStatement() = default;
    ~KvImportStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    // A format word's code, or 28 for widgets.
    uint32_t kind = 0;
    // The path, or a snapshot's rectangle, or the widget's array.
    KvExpressionNode *pathOrRectangle = nullptr;
    // The mask path, or a snapshot's window.
    KvExpressionNode *maskOrWindow = nullptr;
    KvExpressionNode *display = nullptr;
    // The container, or a snapshot's object.
    KvChunk *container = nullptr;
    KvExpressionNode *size = nullptr;
    // Bit 0: with effects.
    uint8_t flags = 0;

private:
    bool parseSnapshot(KvScriptLexer &lexer);
    bool parseSource(KvScriptLexer &lexer);
    void execSnapshot(KvExecutionContext &context);
    bool resolveContainer(KvExecutionContext &context, KvObject *&r_container);
};

// The import node for its code, else none.
KvStatementNode *KvImportStatementCreate(uint32_t code);
