// The clauses import and export share: a file with its mask file, and the
// area of a snapshot (a rectangle, a window, a display) with its size.
#pragma once

#include <cstdint>

class KvExpressionNode;
class KvScriptLexer;

// An expression; the error code goes to the parse errors when none parses.
bool KvTransferParseExpression(KvScriptLexer &lexer, KvExpressionNode *&r_node, uint16_t code);

// After the stream kind word: the path, then "with <format> <mask path>"
// when it follows. Errors: pathCode for the path, maskFormatCode when no
// format word follows "with", maskPathCode for the mask's path.
bool KvTransferParseFileAndMask(KvScriptLexer &lexer, KvExpressionNode *&r_path, KvExpressionNode *&r_maskPath,
                                uint16_t pathCode, uint16_t maskFormatCode, uint16_t maskPathCode);

// After "snapshot from": "rect <rectangle> [of|on]" and then
// "<window word> <window> [of|on] [display <display>]". r_hasWindow says
// whether the window clause was read; without one the caller reads an
// object (or nothing, after a rectangle).
bool KvTransferParseSnapshotArea(KvScriptLexer &lexer, KvExpressionNode *&r_rectangle, KvExpressionNode *&r_window,
                                 KvExpressionNode *&r_display, uint16_t areaCode, uint16_t windowCode,
                                 bool &r_hasWindow);

// After an object: "with effects" sets bit 0 of x_flags, "without effects"
// leaves it. False (code given) when "with" or "without" is not followed
// by "effects".
bool KvTransferParseEffects(KvScriptLexer &lexer, uint8_t &x_flags, uint16_t code);

// "at size <point>" when it follows.
bool KvTransferParseAtSize(KvScriptLexer &lexer, KvExpressionNode *&r_size, uint16_t code);
