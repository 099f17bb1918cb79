// The export statement: snapshots of the screen, a window or an object,
// images and widgets, encoded to a file (with a mask file), to a container
// or, for widgets, to an array.
#pragma once

#include <cstdint>

#include "engine/script/exec/interface_export.h"
#include "engine/script/core/syntax_nodes.h"

class KvChunk;
class KvObject;

enum : uint32_t {
    kKvStatementCodeExport = 40,
};

// The export's source kinds besides the format words.
enum : uint32_t {
    kKvExportSourceSnapshot = 8,
    kKvExportSourceArray = 28,
};

class KvExportStatement : public KvStatementNode {
public:
    KvExportStatement() = default;
    ~KvExportStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t format = 0;
    uint32_t sourceKind = 0;
    KvExpressionNode *rectangle = nullptr;
    KvExpressionNode *window = nullptr;
    KvExpressionNode *display = nullptr;
    KvExpressionNode *path = nullptr;
    KvExpressionNode *maskPath = nullptr;
    uint32_t paletteKind = 0;
    KvExpressionNode *palette = nullptr;
    KvExpressionNode *colorCount = nullptr;
    KvChunk *source = nullptr;
    KvChunk *destination = nullptr;
    KvExpressionNode *size = nullptr;
    // Bit 0: with effects.
    uint8_t flags = 0;
    KvExpressionNode *metadata = nullptr;

private:
    bool parseSnapshot(KvScriptLexer &lexer);
    bool parseDestination(KvScriptLexer &lexer);
    bool parseFormat(KvScriptLexer &lexer);
    bool parsePalette(KvScriptLexer &lexer);
    void execArray(KvExecutionContext &context);
    void execWithPalette(KvExecutionContext &context, KvObject *object, KvStringRef pathText, KvStringRef maskText,
                         const KvExportPalette &exportPalette, KvImageMetadata &imageMetadata);
};

