// The print statement: cards, a card or a stack, an area into a page
// rectangle, page breaks, anchors, links and bookmarks, each added to the
// current print job.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

class KvChunk;

enum : uint32_t {
    kKvStatementCodePrint = 82,
};

enum : uint32_t {
    kKvPrintFormAllCards = 1,
    kKvPrintFormBreak = 2,
    kKvPrintFormCard = 3,
    kKvPrintFormMarkedCards = 4,
    kKvPrintFormSomeCards = 5,
    kKvPrintFormAnchor = 6,
    kKvPrintFormLink = 7,
    kKvPrintFormBookmark = 8,
    kKvPrintFormUnicodeBookmark = 9,
    kKvPrintFormAnchorLink = 10,
    kKvPrintFormUrlLink = 11,
};

class KvPrintStatement : public KvStatementNode {
public:
    KvPrintStatement();
    ~KvPrintStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t form;
    // The card or stack, or the card count.
    KvChunk *target;
    // The from point; the anchor name; the bookmark title.
    KvExpressionNode *first;
    // The to point; the link target; the bookmark level.
    KvExpressionNode *second;
    // The into rectangle; the anchor point; the link rectangle; the bookmark
    // point.
    KvExpressionNode *third;
    KvExpressionNode *initialState;
    bool closed;

private:
    uint32_t parseAnchor(KvScriptLexer &lexer);
    uint32_t parseLink(KvScriptLexer &lexer);
    uint32_t parseBookmark(KvScriptLexer &lexer);
    uint32_t parseCards(KvScriptLexer &lexer);
    void execCards(KvExecutionContext &context);
    void execBookmark(KvExecutionContext &context);
};
