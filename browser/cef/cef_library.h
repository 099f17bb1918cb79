// The CEF library bound at run time: all 197 entry points or none. The
// program's entry points of the same names (hidden, so that the library's
// own calls never reach them) forward to the bound addresses.
#pragma once

// The path names the library without its extension.
bool KvCefLibraryBind(const char *path);
// From "./Externals/CEF/libcef".
bool KvCefLibraryBindDefault();
void KvCefLibraryUnbind();
// For tests: the address bound to the name, or null.
void *KvCefLibraryBoundAddress(const char *name);
