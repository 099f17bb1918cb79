// The pieces of halvex-win's file dialogs that need no dialog: the filter
// strings (label and pattern pairs, each NUL-ended, an extra NUL at the
// end) and the starting folder and file name of an initial path.
#pragma once

#include <string>
#include <vector>

#include "foundation/kv_base.h"

// One filter text of a script: "Text,*.txt", two lines, or a pattern alone.
std::u16string KvWinPlainFilter(const std::u16string &filter);
// Types "label|ext,ext|...": a pattern "*.ext;*.ext" each, "*.*" without.
std::u16string KvWinTypesFilter(const std::vector<std::u16string> &types);
// The NUL-separated strings of a filter (label, pattern, label ...).
std::vector<std::u16string> KvWinFilterStrings(const std::u16string &filter);

// Where a file dialog starts: the folder as an engine path (empty for
// none) and the file name (save dialogs only).
struct KvWinDialogStart {
    std::u16string folder, fileName;
};
// False when the path cannot be processed.
bool KvWinDialogStartOf(KvStringRef initial, bool save, KvWinDialogStart &r_start);
