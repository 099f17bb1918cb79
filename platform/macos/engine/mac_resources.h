// Resource files and resource forks of halvex-mac over the Resource Manager
// stand-in: the opener the resource operations and the HyperCard import
// share, the operations behind the script's resource commands and
// functions, and the whole-fork reads and writes behind "resfile:" URLs.
// Errors come back as texts; the Resource Manager's error goes to errno.
#pragma once

#include "foundation/kv_base.h"
#include "platform/macos/standin/rm_standin.h"

struct KvHyperCardReader;

// Opens the file's resources with the permission (1 read, 2 write, 3 both),
// making a resource map first when create is set and it has none. True
// unless the error text could not be made; r_error is null on success and
// then r_file is open (close it with KvMacCloseResourceFile).
bool KvMacOpenResourceFile(KvStringRef path, int8_t permission, bool create, ResFileRefNum &r_file,
                           KvStringRef &r_error);
// Closes it; the Resource Manager's error of the close.
OSErr KvMacCloseResourceFile(ResFileRefNum file);

bool KvMacSetResource(KvStringRef file, KvStringRef type, KvStringRef id, KvStringRef name, KvStringRef flags,
                      KvStringRef value, KvStringRef &r_error);
bool KvMacGetResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_value,
                      KvStringRef &r_error);
bool KvMacListResources(KvStringRef file, KvStringRef type, KvListRef &r_list, KvStringRef &r_error);
bool KvMacCopyResource(KvStringRef source, KvStringRef destination, KvStringRef type, KvStringRef idOrName,
                       KvStringRef newId, KvStringRef &r_error);
bool KvMacDeleteResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_error);

// Whole forks; the errors go to the engine's result (copies report none).
void KvMacCopyResourceFork(KvStringRef source, KvStringRef destination);
void KvMacReadResourceFork(KvStringRef file, KvStringRef &r_text);
// The icons, cursors and sounds of a HyperCard stack file's resources
// into the import's reader; a file whose resources do not open adds none.
// False only when no error text could be made.
bool KvMacHyperCardReadResources(KvHyperCardReader &reader, KvStringRef path);
void KvMacWriteResourceFork(KvStringRef file, KvDataRef data);
