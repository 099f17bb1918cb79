// The families of statements and functions. Each family makes the nodes of
// its own codes and answers null for any other, so the factories can ask
// them in turn.
#pragma once

#include <cstdint>

class KvExpressionNode;
class KvStatementNode;

// if, repeat, switch, try, throw, the declarations, the jumps and the
// handler call.
KvStatementNode *KvControlStatementCreate(uint32_t code);
// put, get and set.
KvStatementNode *KvValueStatementCreate(uint32_t code);
// send, call, dispatch, do, assert, include and quit.
KvStatementNode *KvMessageStatementCreate(uint32_t code);
// add ... divide, combine and split, the set operations, find, mark and
// unmark, sort and convert.
KvStatementNode *KvContainerStatementCreate(uint32_t code);
// choose, reset, wait, domenu, edit, resolve, insert, remove, start,
// library, stop, release and _internal.
KvStatementNode *KvEnvironmentStatementCreate(uint32_t code);
// open, close, read, write, seek, kill, launch, rename, cancel, beep, revert,
// compact, play, prepare, record and print.
KvStatementNode *KvStreamStatementCreate(uint32_t code);
// go, the window-mode statements, hide and show, lock and unlock, push and
// pop, save and visual effect.
KvStatementNode *KvNavigationStatementCreate(uint32_t code);

// create, clone, delete, define, select, undo, copy, cut, paste, group,
// ungroup and the statements that act as the user (enable ... focus,
// click, drag, type).
KvStatementNode *KvObjectStatementCreate(uint32_t code);

// accept, post, load, unload, reply and request.
KvStatementNode *KvNetworkStatementCreate(uint32_t code);

// import and export.
KvStatementNode *KvImportExportStatementCreate(uint32_t code);
// answer and ask.
KvStatementNode *KvDialogStatementCreate(uint32_t code);

// breakpoint.
KvStatementNode *KvDebuggingStatementCreate(uint32_t code);

// Functions that read chunks and objects.
KvExpressionNode *KvChunkFunctionCreate(uint32_t code);
// Functions that read properties and settings.
KvExpressionNode *KvPropertyFunctionCreate(uint32_t code);
// value, keys, the command line, script lists, files and folders,
// resources, the registry, media control, host names and proxies.
KvExpressionNode *KvEnvironmentFunctionCreate(uint32_t code);
// Built-in functions of no argument, one argument, statistics and two
// arguments, read from their rows.
KvExpressionNode *KvBuiltInFunctionCreate(uint32_t code);
// Encodings, conversions, digests and UUIDs.
KvExpressionNode *KvEncodingFunctionCreate(uint32_t code);
// exists, the mouse, the screenRect(s), the topStack, within and intersect.
KvExpressionNode *KvInterfaceFunctionCreate(uint32_t code);
// Functions that search, match, replace and format text.
KvExpressionNode *KvTextFunctionCreate(uint32_t code);
// fontNames, fontStyles and measureText.
KvExpressionNode *KvFontFunctionCreate(uint32_t code);
