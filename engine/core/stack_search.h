// Finding a stack file: the path as given, its leaf name in the current
// folder, in the folders of "KvPATH" and "PATH", and under "HOME".
#pragma once

#include "engine/core/io_handle.h"
#include "foundation/kv_base.h"

// Opens the first candidate that opens for reading; gives the handle and
// the path that opened (fully resolved for the path itself and its leaf in
// the current folder). False when none opens.
bool KvStackSearchOpenFile(KvStringRef path, KvIoHandle *&r_handle, KvStringRef &r_openedPath);

// The file stem a stack name is looked for under: lowercased, with line
// ends, tabs, spaces, * ? < > / \ ( ) [ ] { } | ' ` and " made "_".
bool KvStackSearchFileStem(KvStringRef name, KvStringRef &r_stem);

// The extensions tried after the stem, in order.
extern const char *const kKvStackFileExtensions[2];
