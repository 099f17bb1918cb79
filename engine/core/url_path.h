// Engine paths ("/" separators on every platform): tests, joins, splits and
// normalisation; URLs that name local files or go to the script library;
// native libraries, including "./name" resolved through the project's
// library mappings and the engine's folder.
#pragma once

#include "foundation/kv_base.h"
#include "foundation/kv_system.h"

class KvExecutionContext;

bool KvPathBeginsWithSlash(KvStringRef path);
bool KvPathHasDriveLetter(KvStringRef path);
bool KvPathIsAbsolute(KvStringRef path);
// Ends with "/", or is a bare drive such as "C:".
bool KvPathEndsWithSeparator(KvStringRef path);
// a + b gives a/b, a/ + /b gives a/b, C: + x gives C:x.
bool KvPathAppend(KvStringRef base, KvStringRef relative, KvStringRef &r_path);
// Folds "/./", "//" (not at the start) and "x/../" without touching the disk.
bool KvPathNormalize(KvStringRef path, KvStringRef &r_path);
// Drops "." segments and folds "x/.." without touching the disk; doubled
// separators stay.
bool KvPathCanonicalise(KvStringRef path, KvStringRef &r_path);
// Either out may be null. The platform form knows //server/share and drive
// roots.
bool KvPathSplit(KvStringRef path, KvStringRef *r_folder, KvStringRef *r_leaf, bool platformRoots);
bool KvPathSplitPlatform(KvStringRef path, KvStringRef *r_folder, KvStringRef *r_leaf);
bool KvPathSplitPlain(KvStringRef path, KvStringRef *r_folder, KvStringRef *r_leaf);
bool KvPathGetFolder(KvStringRef path, KvStringRef &r_folder, KvStringRef &r_leaf);
// "/" and "\" trade places.
bool KvPathSwapSeparators(KvStringRef string, KvStringRef &r_string);
void KvCPathSwapSeparators(char *path);
// Absolute and normalised, through the system interface; the out value is
// untouched on failure.
bool KvSysResolvePathFully(KvStringRef path, KvStringRef &r_path);

bool KvUrlIsNetwork(KvStringRef text);
bool KvUrlHasScheme(KvStringRef text);

// How the URL operations send "getURL" and "putURL" to scripts; the script
// core installs it. sendMessage answers false when the message ended in
// error; setContextError marks the context's status as error.
struct KvUrlScriptBridge {
    bool (*sendMessage)(KvExecutionContext *context, const char *message, const KvValueRef *parameters,
                        uint32_t count);
    void (*setContextError)(KvExecutionContext *context);
};
extern const KvUrlScriptBridge *g_urlScriptBridge;

// "file:", "binfile:" and "resfile:" read or write local files; other URLs
// with a scheme go to the script library; anything else sets the result to
// "invalid URL: <url>". A get always gives a value (the empty string when
// nothing was produced).
bool KvUrlGetContents(KvExecutionContext *context, KvStringRef url, KvValueRef &r_value);
bool KvUrlPutContents(KvExecutionContext *context, KvStringRef url, KvValueRef value);

// The one array of library mappings (g_libraryMappings), caseless names:
// the project's library-mapping sections, the zorLibraryMapping property,
// the library loader and the extensions' resolver all use it. Fetch is
// false for a missing, empty or non-text entry (the path is borrowed).
bool KvLibraryMappingFetch(KvStringRef name, KvStringRef &r_path);
bool KvLibraryMappingStore(KvStringRef name, KvStringRef path);
// "./name" becomes the mapped path or a path in the engine's folder.
bool KvLibraryResolvePath(KvStringRef path, KvStringRef &r_resolved);
// Null on failure; never leaves an error pending.
KvSLibraryRef KvLibraryLoad(KvStringRef path);
KvSLibraryRef KvLibraryLoadWithCString(const char *name);
void *KvLibraryLookupSymbol(KvSLibraryRef library, KvStringRef name);
void *KvLibraryLookupSymbolWithCString(KvSLibraryRef library, const char *name);
// A newly allocated UTF-8 C string (free it), or null.
char *KvLibraryCopyNativePathAsCString(KvSLibraryRef library);
void KvLibraryUnload(KvSLibraryRef library);
