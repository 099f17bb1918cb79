// The clauses import and export share.
#include "engine/script/statements/image_transfer_parsing.h"

#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/stream_statements.h"

namespace {

enum : uint32_t {
    kTableFormats = 7,
    kChunkWindow = 41,
};

// An object-class word that names a window (stack, window, project, wd);
// it is consumed.
bool SkipWindowWord(KvScriptLexer &lexer) {
    // Any other token is put back, so that the caller can go on to read it as an object or as the
    // end of the clause.
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    const KvKeywordRow *row = nullptr;
    if (lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken && row->kind == kKvKeywordKindChunk &&
        row->code == kChunkWindow)
        return true;
    lexer.ungetToken();
    return false;
}

// Takes at most one of the two words, and neither has to be there.
void SkipOfOrOn(KvScriptLexer &lexer) {
    if (!KvLexerSkipWord(lexer, "of"))
        KvLexerSkipWord(lexer, "on");
}

} // namespace

// Keeps the error report in one place, so callers can return its result directly.
bool KvTransferParseExpression(KvScriptLexer &lexer, KvExpressionNode *&r_node, uint16_t code) {
    if (lexer.parseExpression(false, true, r_node) != 1) {
        g_parseErrors->addAtToken(code, lexer);
        return false;
    }
    return true;
}

bool KvTransferParseFileAndMask(KvScriptLexer &lexer, KvExpressionNode *&r_path, KvExpressionNode *&r_maskPath,
                                uint16_t pathCode, uint16_t maskFormatCode, uint16_t maskPathCode) {
    if (!KvTransferParseExpression(lexer, r_path, pathCode))
        return false;
    // Without "with" the file stands alone: the call succeeds and r_maskPath is left untouched.
    if (!KvLexerSkipWord(lexer, "with"))
        return true;
    // The format word must be present, but its code is dropped; only the mask's path is kept.
    uint32_t maskWord = 0;
    if (!KvStreamNextInTable(lexer, kTableFormats, maskWord)) {
        g_parseErrors->addAtToken(maskFormatCode, lexer);
        return false;
    }
    return KvTransferParseExpression(lexer, r_maskPath, maskPathCode);
}

bool KvTransferParseSnapshotArea(KvScriptLexer &lexer, KvExpressionNode *&r_rectangle, KvExpressionNode *&r_window,
                                 KvExpressionNode *&r_display, uint16_t areaCode, uint16_t windowCode,
                                 bool &r_hasWindow) {
    // Set before anything can fail, so the caller reads a defined value on every return.
    r_hasWindow = false;
    // In "rect r of window w on display d", r goes to r_rectangle, "of" is skipped, w goes to
    // r_window and d to r_display.
    if (KvLexerSkipWord(lexer, "rect")) {
        if (!KvTransferParseExpression(lexer, r_rectangle, areaCode))
            return false;
        SkipOfOrOn(lexer);
    }
    // No window word is no error. The token stays in the lexer, and a rectangle already read is
    // kept.
    if (!SkipWindowWord(lexer))
        return true;
    r_hasWindow = true;
    if (!KvTransferParseExpression(lexer, r_window, windowCode))
        return false;
    SkipOfOrOn(lexer);
    // Succeeds when no "display" follows; a display that does not parse is reported with the
    // area's code, not the window's.
    return !KvLexerSkipWord(lexer, "display") || KvTransferParseExpression(lexer, r_display, areaCode);
}

bool KvTransferParseEffects(KvScriptLexer &lexer, uint8_t &x_flags, uint16_t code) {
    // "without" is only tried when "with" is absent, so one of them at most is consumed. With
    // neither, nothing is read and the flags stay as they were.
    bool with = KvLexerSkipWord(lexer, "with");
    if (!with && !KvLexerSkipWord(lexer, "without"))
        return true;
    if (!KvLexerSkipWord(lexer, "effects")) {
        g_parseErrors->addAtToken(code, lexer);
        return false;
    }
    if (with)
        x_flags |= 1;
    return true;
}

bool KvTransferParseAtSize(KvScriptLexer &lexer, KvExpressionNode *&r_size, uint16_t code) {
    if (!KvLexerSkipWord(lexer, "at"))
        return true;
    // Once "at" is consumed there is no way back: a missing "size" and a bad point both give the
    // same error.
    if (!KvLexerSkipWord(lexer, "size") || lexer.parseExpression(false, true, r_size) != 1) {
        g_parseErrors->addAtToken(code, lexer);
        return false;
    }
    return true;
}
