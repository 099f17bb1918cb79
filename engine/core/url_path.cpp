/*
 * Edits paths written with "/", reads and writes the contents of URLs, and finds and loads shared
 * libraries. The path functions copy a string into UTF-16 text, edit that and build a new string
 * from the result. A URL is sorted by its prefix: file, binfile and resfile go to the system
 * wrappers, other schemes become a script message through g_urlScriptBridge. Library loading turns
 * a "./" name into a full path through g_libraryMappings and the engine folder, then tries
 * suffixes. Results belong to the caller, except the path from KvLibraryMappingFetch, which is
 * borrowed.
 */
#include "engine/core/url_path.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/engine_result.h"
#include "engine/core/path_text.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/value_helpers.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"

// While this is null, URL messages are not sent and SendUrlMessage still reports success.
const KvUrlScriptBridge *g_urlScriptBridge = nullptr;

std::u16string KvPathTextFromString(KvStringRef string) {
    std::u16string text(KvStringGetLength(string), u'\0');
    if (!text.empty())
        KvStringGetChars(string, KvIndexRange{0, static_cast<uint32_t>(text.size())}, text.data());
    return text;
}

bool KvPathTextToString(const std::u16string &text, KvStringRef &r_string) {
    return KvStringCreateWithChars(text.data(), static_cast<uint32_t>(text.size()), r_string);
}

bool KvPathBeginsWithSlash(KvStringRef path) {
    return KvStringGetLength(path) > 0 && KvStringGetCharAtIndex(path, 0) == u'/';
}

// Only the second character is tested, so "c:" and "c:/x" pass while "c" does not.
bool KvPathHasDriveLetter(KvStringRef path) {
    return KvStringGetLength(path) > 1 && KvStringGetCharAtIndex(path, 1) == u':';
}

bool KvPathIsAbsolute(KvStringRef path) {
    return KvPathBeginsWithSlash(path) || KvPathHasDriveLetter(path);
}

// A bare drive counts as ending in a separator, so KvPathAppend joins "c:" and "x" to "c:x"
// without adding a slash.
bool KvPathEndsWithSeparator(KvStringRef path) {
    uint32_t length = KvStringGetLength(path);
    if (length == 0)
        return false;
    if (KvStringGetCharAtIndex(path, length - 1) == u'/')
        return true;
    return length == 2 && KvStringGetCharAtIndex(path, 1) == u':';
}

// Joins with a single slash at the seam, however many the relative part starts with: "/a" and
// "//b" give "/a/b", and so do "/a/" and "//b". A relative part that starts with a slash is still
// placed below the base. When either part is empty, the other is returned unchanged.
bool KvPathAppend(KvStringRef base, KvStringRef relative, KvStringRef &r_path) {
    if (KvStringIsEmpty(relative))
        return KvStringCopy(base, r_path);
    if (KvStringIsEmpty(base))
        return KvStringCopy(relative, r_path);
    std::u16string tail = KvPathTextFromString(relative);
    size_t slashes = 0;
    while (slashes < tail.size() && tail[slashes] == u'/')
        slashes++;
    std::u16string text = KvPathTextFromString(base);
    if (!KvPathEndsWithSeparator(base)) {
        // One leading slash of the tail is kept to serve as the separator; only a tail without any
        // needs one added.
        if (slashes >= 1)
            slashes--;
        else
            text.push_back(u'/');
    }
    text.append(tail, slashes, std::u16string::npos);
    return KvPathTextToString(text, r_path);
}

// The position must not be past the end of the text, or compare throws. A pattern longer than the
// remaining text simply does not match.
static bool TextAt(const std::u16string &text, size_t at, const char16_t *pattern) {
    return text.compare(at, std::char_traits<char16_t>::length(pattern), pattern) == 0;
}

// Folds the text in place with one moving position. The patterns need a slash on both sides, so a
// final "/.." stays as it is, unlike in KvPathCanonicalise.
bool KvPathNormalize(KvStringRef path, KvStringRef &r_path) {
    std::u16string text = KvPathTextFromString(path);
    size_t p = 0;
    while (p < text.size()) {
        if (TextAt(text, p, u"/../")) {
            // Nothing lies above the root, so the step up is dropped: "/../a" becomes "/a".
            if (p == 0) {
                text.erase(0, 3);
                continue;
            }
            size_t q = text.rfind(u'/', p - 1);
            if (q != std::u16string::npos) {
                // The segment before is itself a kept "..", so it cannot be cancelled and both
                // stay. The position moves on to the slash after this one.
                if (p - q - 1 == 2 && TextAt(text, q + 1, u"..")) {
                    p += 3;
                } else {
                    // Removes the parent segment and the "..", leaving the slash that follows them
                    // at q. Going back to q lets that slash match again: "/a/b/../../c" becomes
                    // "/a/../c" and then "/c".
                    text.erase(q, p + 3 - q);
                    p = q;
                }
            } else if (p == 2 && TextAt(text, 0, u"..")) {
                // A relative path that starts with ".." keeps it: in "../../a" the position goes
                // from 2 to 5.
                p += 3;
            } else {
                // The first segment has no slash before it, so the slash after ".." goes too and
                // the path stays relative: "a/../b" becomes "b".
                text.erase(0, p + 4);
                p = 0;
            }
        } else if (TextAt(text, p, u"/./")) {
            // The position stays, because the slash left behind may begin another pattern with
            // what follows it.
            text.erase(p, 2);
        } else if (p != 0 && TextAt(text, p, u"//")) {
            // A double slash at the very start is kept, since KvPathSplit reads it as the start of
            // a server root.
            text.erase(p, 1);
        } else {
            p++;
        }
    }
    return KvPathTextToString(text, r_path);
}

// Works on whole segments rather than patterns, so a final "." or ".." is resolved as well:
// "/a/.." gives "/". Empty segments are kept, which preserves a trailing slash: "a/b/" comes back
// unchanged.
bool KvPathCanonicalise(KvStringRef path, KvStringRef &r_path) {
    std::u16string text = KvPathTextFromString(path);
    bool absolute = !text.empty() && text[0] == u'/';
    std::vector<std::u16string> segments;
    size_t start = absolute ? 1 : 0;
    for (;;) {
        size_t slash = text.find(u'/', start);
        std::u16string segment = text.substr(start, slash == std::u16string::npos ? std::u16string::npos : slash - start);
        bool last = slash == std::u16string::npos;
        if (segment == u"..") {
            // A ".." removes the named segment before it. With none to remove, an absolute path
            // drops the ".." and a relative one keeps it: "/a/../../b" gives "/b", but "a/../../b"
            // gives "../b".
            if (!segments.empty() && segments.back() != u".." && !segments.back().empty())
                segments.pop_back();
            else if (!absolute)
                segments.push_back(segment);
        } else if (segment != u".") {
            segments.push_back(segment);
        }
        if (last)
            break;
        start = slash + 1;
    }
    std::u16string result = absolute ? u"/" : u"";
    for (size_t i = 0; i < segments.size(); i++) {
        if (i != 0)
            result += u'/';
        result += segments[i];
    }
    return KvPathTextToString(result, r_path);
}

// Cuts at the last slash but never inside a root, which stays whole in the folder. Either output
// may be null when it is not wanted. With platformRoots, "//server/share" and drive roots are
// known as well as "/".
bool KvPathSplit(KvStringRef path, KvStringRef *r_folder, KvStringRef *r_leaf, bool platformRoots) {
    std::u16string text = KvPathTextFromString(path);
    size_t last = text.rfind(u'/');
    size_t folderEnd, leafStart;
    auto plain = [&]() {
        if (last == std::u16string::npos) {
            folderEnd = 0;
            leafStart = 0;
        } else if (last == 0) {
            folderEnd = 1;
            leafStart = 1;
        } else {
            // Repeated slashes before the leaf are dropped from the folder: "/a//b" gives "/a" and
            // "b". Stopping at 1 keeps the root slash.
            folderEnd = last;
            leafStart = last + 1;
            while (folderEnd > 1 && text[folderEnd - 1] == u'/')
                folderEnd--;
        }
    };
    // The root runs up to the slash after the second name. In "//server/share/dir/x" that slash is
    // at 14 and the last one at 18, giving "//server/share/dir" and "x".
    if (platformRoots && TextAt(text, 0, u"//")) {
        size_t serverEnd = text.find(u'/', 2);
        size_t rootEnd = serverEnd == std::u16string::npos ? std::u16string::npos : text.find(u'/', serverEnd + 1);
        // The path is no more than the root, so all of it is the folder and the leaf is empty.
        if (rootEnd == std::u16string::npos) {
            folderEnd = text.size();
            leafStart = text.size();
        } else if (last <= rootEnd) {
            folderEnd = rootEnd;
            leafStart = rootEnd + 1;
        } else {
            folderEnd = last;
            leafStart = last + 1;
            while (folderEnd > rootEnd && text[folderEnd - 1] == u'/')
                folderEnd--;
        }
    } else if (platformRoots && text.size() > 1 && text[1] == u':') {
        // "c:a" splits into "c:" and "a", while "c:/a" gives "c:/" and "a": the slash after the
        // colon belongs to the root. The loop below stops at 3 for the same reason.
        if (last == std::u16string::npos) {
            folderEnd = 2;
            leafStart = 2;
        } else if (last == 2) {
            folderEnd = 3;
            leafStart = 3;
        } else {
            folderEnd = last;
            leafStart = last + 1;
            while (folderEnd > 3 && text[folderEnd - 1] == u'/')
                folderEnd--;
        }
    } else {
        plain();
    }
    if (r_folder != nullptr && !KvPathTextToString(text.substr(0, folderEnd), *r_folder))
        return false;
    if (r_leaf != nullptr && !KvPathTextToString(text.substr(leafStart), *r_leaf)) {
        // On failure the folder made above is released and set to null, so the caller is not left
        // owning half a result.
        if (r_folder != nullptr) {
            KvValueRelease(*r_folder);
            *r_folder = nullptr;
        }
        return false;
    }
    return true;
}

bool KvPathSplitPlatform(KvStringRef path, KvStringRef *r_folder, KvStringRef *r_leaf) {
    return KvPathSplit(path, r_folder, r_leaf, true);
}

bool KvPathSplitPlain(KvStringRef path, KvStringRef *r_folder, KvStringRef *r_leaf) {
    return KvPathSplit(path, r_folder, r_leaf, false);
}

bool KvPathGetFolder(KvStringRef path, KvStringRef &r_folder, KvStringRef &r_leaf) {
    return KvPathSplit(path, &r_folder, &r_leaf, true);
}

// Swaps both ways, so a second call restores the original text.
bool KvPathSwapSeparators(KvStringRef string, KvStringRef &r_string) {
    std::u16string text = KvPathTextFromString(string);
    for (char16_t &unit : text) {
        if (unit == u'/')
            unit = u'\\';
        else if (unit == u'\\')
            unit = u'/';
    }
    return KvPathTextToString(text, r_string);
}

void KvCPathSwapSeparators(char *path) {
    for (; path != nullptr && *path != '\0'; path++) {
        if (*path == '/')
            *path = '\\';
        else if (*path == '\\')
            *path = '/';
    }
}

// The system interface works on native paths, so the path is converted, resolved, converted back
// and then normalized. r_path is written only when all four steps succeed.
bool KvSysResolvePathFully(KvStringRef path, KvStringRef &r_path) {
    if (g_systemInterface == nullptr)
        return false;
    KvAutoString native, absolute, engine, normalized;
    if (!g_systemInterface->pathToNative(path, native.OutRef()) ||
        !g_systemInterface->resolvePath(native, absolute.OutRef()) ||
        !g_systemInterface->pathFromNative(absolute, engine.OutRef()) || !KvPathNormalize(engine, normalized.OutRef()))
        return false;
    r_path = normalized.Take();
    return true;
}

bool KvUrlIsNetwork(KvStringRef text) {
    return KvStringBeginsWithCString(text, "http://", kKvCompareCaseless) ||
           KvStringBeginsWithCString(text, "https://", kKvCompareCaseless) ||
           KvStringBeginsWithCString(text, "ftp://", kKvCompareCaseless);
}

bool KvUrlHasScheme(KvStringRef text) {
    uint32_t length = 0;
    const KvNativeChar *chars = nullptr;
    KvAutoString native;
    if (!KvStringNativeCopy(text, native.OutRef()))
        return false;
    // The character tests work on single bytes, hence the native copy. The casts to unsigned char
    // matter because isalpha and isalnum are undefined for negative values other than EOF.
    chars = KvStringGetNativeCharPtrAndLength(native, length);
    if (length == 0 || chars == nullptr || !isalpha(static_cast<unsigned char>(chars[0])))
        return false;
    uint32_t index = 0;
    while (index < length) {
        unsigned char c = static_cast<unsigned char>(chars[index]);
        if (!isalnum(c) && c != '+' && c != '-' && c != '.')
            break;
        index++;
    }
    if (index == length)
        return true;
    // At least two characters must stand before the colon, so the drive in "c:/x" is not taken for
    // a scheme. Something must also follow it: "http:" alone is refused.
    return chars[index] == ':' && index + 1 < length && index >= 2;
}

// The rest of the URL after a prefix matched without regard to case.
static bool UrlRest(KvStringRef url, const char *prefix, KvStringRef &r_rest) {
    // The URL must already be known to start with the prefix, as the callers check; otherwise the
    // unsigned subtraction below could wrap round.
    uint32_t length = static_cast<uint32_t>(strlen(prefix));
    return KvStringCopySubstring(url, KvIndexRange{length, KvStringGetLength(url) - length}, r_rest);
}

// With checkLength, a URL that is only the prefix is refused. Reading "file:" therefore ends as an
// invalid URL, while writing to it goes on with an empty path.
static bool UrlHasPrefix(KvStringRef url, const char *prefix, bool checkLength) {
    if (checkLength && KvStringGetLength(url) <= strlen(prefix))
        return false;
    return KvStringBeginsWithCString(url, prefix, kKvCompareCaseless);
}

static bool SendUrlMessage(KvExecutionContext *context, const char *message, const KvValueRef *parameters,
                           uint32_t count) {
    if (g_urlScriptBridge == nullptr)
        return true;
    bool locked = g_lockMessages;
    // The message must get through even when the running script has locked messages. The lock is
    // put back as it was, whatever the handler did to it.
    g_lockMessages = false;
    bool done = g_urlScriptBridge->sendMessage(context, message, parameters, count);
    g_lockMessages = locked;
    if (!done)
        g_urlScriptBridge->setContextError(context);
    return done;
}

static void SetInvalidUrl(KvStringRef url) {
    KvAutoString message;
    if (KvStringFormat(message.OutRef(), "invalid URL: %@", url))
        KvEngineResultSet(message);
}

// r_value is set even on failure, to the empty string if nothing was loaded, so the caller owns a
// value in either case and the return tells whether the read worked.
bool KvUrlGetContents(KvExecutionContext *context, KvStringRef url, KvValueRef &r_value) {
    KvAutoValue value;
    KvAutoString rest;
    bool done = false;
    // The file prefixes must come before the general test, since "file:x" would also pass
    // KvUrlHasScheme and be sent to scripts.
    if (UrlHasPrefix(url, "file:", true)) {
        KvAutoString text;
        done = UrlRest(url, "file:", rest.OutRef()) && KvSysLoadTextFile(rest, text.OutRef());
        value.Reset(text.Take());
    } else if (UrlHasPrefix(url, "binfile:", true)) {
        KvAutoData data;
        done = UrlRest(url, "binfile:", rest.OutRef()) && KvSysLoadBinaryFile(rest, data.OutRef());
        value.Reset(data.Take());
    } else if (UrlHasPrefix(url, "resfile:", true)) {
        KvAutoString text;
        done = UrlRest(url, "resfile:", rest.OutRef()) && KvSysLoadResourceFile(rest, text.OutRef());
        value.Reset(text.Take());
    } else if (KvUrlHasScheme(url)) {
        KvValueRef parameter = url;
        done = SendUrlMessage(context, "getURL", &parameter, 1);
        // The handler leaves its answer in g_urlResult, not in the return value. It is retained
        // because value will release what it holds.
        if (g_urlResult != nullptr)
            value.Reset(KvValueRetain(g_urlResult));
    } else {
        SetInvalidUrl(url);
    }
    if (value.Get() == nullptr)
        value.Reset(KvValueRetain(kKvEmptyString));
    r_value = value.Take();
    return done;
}

// Data is passed on as it is, with only a reference added, so its bytes do not go through a
// string. Other values are converted to text first, and a missing text counts as empty. The caller
// owns r_data either way.
static bool ValueToData(KvValueRef value, KvDataRef &r_data) {
    if (value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeData) {
        r_data = static_cast<KvDataRef>(KvValueRetain(value));
        return true;
    }
    KvAutoString text;
    if (!KvValueCopyAsString(value, text.OutRef()))
        return false;
    if (text.Get() == nullptr)
        text.Reset(static_cast<KvStringRef>(KvValueRetain(kKvEmptyString)));
    return KvDataConvertStringToData(text, r_data);
}

bool KvUrlPutContents(KvExecutionContext *context, KvStringRef url, KvValueRef value) {
    KvAutoString rest;
    if (UrlHasPrefix(url, "file:", false)) {
        KvAutoString text;
        if (!KvValueCopyAsString(value, text.OutRef()))
            return false;
        if (text.Get() == nullptr)
            text.Reset(static_cast<KvStringRef>(KvValueRetain(kKvEmptyString)));
        return UrlRest(url, "file:", rest.OutRef()) && KvSysSaveTextFile(rest, text);
    }
    if (UrlHasPrefix(url, "binfile:", false) || UrlHasPrefix(url, "resfile:", false)) {
        bool binary = UrlHasPrefix(url, "binfile:", false);
        KvAutoData data;
        if (!ValueToData(value, data.OutRef()) || !UrlRest(url, binary ? "binfile:" : "resfile:", rest.OutRef()))
            return false;
        return binary ? KvSysSaveBinaryFile(rest, data) : KvSysSaveResourceFile(rest, data);
    }
    if (KvUrlHasScheme(url)) {
        // The value comes first and the URL second, the order in which a putURL handler receives
        // them.
        KvValueRef parameters[2] = {value, url};
        return SendUrlMessage(context, "putURL", parameters, 2);
    }
    SetInvalidUrl(url);
    return false;
}

// r_path is borrowed from g_libraryMappings and carries no reference of its own, so a caller that
// keeps it must retain it, as KvLibraryResolvePath does. An empty or non-string entry counts as no
// mapping.
bool KvLibraryMappingFetch(KvStringRef name, KvStringRef &r_path) {
    KvAutoName key;
    KvValueRef found = nullptr;
    if (g_libraryMappings == nullptr || !KvNameCreate(name, key.OutRef())) {
        KvErrorReset();
        return false;
    }
    if (!KvArrayFetchValue(g_libraryMappings, false, key, found) || found == nullptr || KvValueIsEmpty(found) ||
        KvValueGetTypeCode(found) != kKvValueTypeCodeString)
        return false;
    r_path = static_cast<KvStringRef>(found);
    return true;
}

// Builds a changed copy and swaps it in only once the store has worked, so a failure leaves the
// old table in use. Releasing that table can end the life of paths borrowed through
// KvLibraryMappingFetch.
bool KvLibraryMappingStore(KvStringRef name, KvStringRef path) {
    KvAutoName key;
    KvAutoArray mappings;
    bool copied = g_libraryMappings == nullptr ? KvArrayCreateMutable(mappings.OutRef())
                                               : KvArrayMutableCopy(g_libraryMappings, mappings.OutRef());
    if (!copied || !KvNameCreate(name, key.OutRef()) || !KvArrayStoreValue(mappings, false, key, path))
        return false;
    KvValueRelease(g_libraryMappings);
    g_libraryMappings = mappings.Take();
    return true;
}

bool KvLibraryResolvePath(KvStringRef path, KvStringRef &r_resolved) {
    // Other paths are returned unchanged, without being resolved or looked up.
    if (!KvStringBeginsWithCString(path, "./", kKvCompareExact))
        return KvStringCopy(path, r_resolved);
    KvAutoString mapped;
    KvAutoString name;
    if (!UrlRest(path, "./", name.OutRef()))
        return false;
    KvStringRef found = nullptr;
    if (KvLibraryMappingFetch(name, found))
        mapped.Retain(found);
    // Without a mapping the path stands for itself, so "./foo" goes on to be looked for in the
    // engine folder.
    if (mapped.Get() == nullptr)
        mapped.Retain(path);
    KvAutoString joined;
    // A mapping may itself start with "./" and is then placed below the engine folder too. With
    // the folder "/opt/app", "./foo" becomes "/opt/app/./foo", and the final normalizing removes
    // the "/./".
    if (KvStringBeginsWithCString(mapped, "./", kKvCompareExact)) {
        if (!KvStringFormat(joined.OutRef(), "%@/%@", g_engineFolder != nullptr ? g_engineFolder : kKvEmptyString,
                            mapped.Get()))
            return false;
    } else {
        joined.Retain(mapped.Get());
    }
    return KvSysResolvePathFully(joined, r_resolved);
}

// The platform's shared-object suffixes, tried in order.
static const char *const kLibrarySuffixes[] = {"so"};

static KvSLibraryRef LoadLibraryPath(KvStringRef path) {
    KvSLibraryRef library = nullptr;
    if (!KvSLibraryCreateWithPath(path, library)) {
        // A failed load is an expected outcome while candidates are tried, so its error is cleared
        // and null alone reports it.
        KvErrorReset();
        return nullptr;
    }
    return library;
}

KvSLibraryRef KvLibraryLoad(KvStringRef path) {
    KvAutoString resolved;
    if (!KvLibraryResolvePath(path, resolved.OutRef())) {
        KvErrorReset();
        return nullptr;
    }
    uint32_t slash = 0, dot = 0;
    bool hasSlash = KvStringLastIndexOfChar(resolved, '/', UINT32_MAX, kKvCompareExact, slash);
    bool hasDot = KvStringLastIndexOfChar(resolved, '.', UINT32_MAX, kKvCompareExact, dot);
    // Only a dot after the last slash counts as a suffix. "/a/foo.so" is tried just as it is,
    // while "/a.b/foo" has its dot in a folder name and is tried as "/a.b/foo.so".
    if (hasDot && (!hasSlash || dot > slash))
        return LoadLibraryPath(resolved);
    for (const char *suffix : kLibrarySuffixes) {
        KvAutoString candidate;
        if (!KvStringFormat(candidate.OutRef(), "%@.%s", resolved.Get(), suffix)) {
            KvErrorReset();
            return nullptr;
        }
        if (KvSLibraryRef library = LoadLibraryPath(candidate))
            return library;
    }
    return nullptr;
}

// Tries the name as given first and then with "./" in front, which brings in the mappings and the
// engine folder. The name "foo" is thus tried as "foo.so" before the mapped or engine copy.
KvSLibraryRef KvLibraryLoadWithCString(const char *name) {
    KvAutoString path;
    if (!KvStringCreateWithCString(name, path.OutRef())) {
        KvErrorReset();
        return nullptr;
    }
    if (KvSLibraryRef library = KvLibraryLoad(path))
        return library;
    KvAutoString local;
    if (!KvStringFormat(local.OutRef(), "./%@", path.Get())) {
        KvErrorReset();
        return nullptr;
    }
    return KvLibraryLoad(local);
}

// A null library gives null, so the result of a failed load can be passed in directly.
void *KvLibraryLookupSymbol(KvSLibraryRef library, KvStringRef name) {
    if (library == nullptr)
        return nullptr;
    return KvSLibraryLookupSymbol(library, name);
}

void *KvLibraryLookupSymbolWithCString(KvSLibraryRef library, const char *name) {
    KvAutoString symbol;
    if (library == nullptr || !KvStringCreateWithCString(name, symbol.OutRef()))
        return nullptr;
    return KvSLibraryLookupSymbol(library, symbol);
}

// The new UTF-8 buffer belongs to the caller. Null means there was no library or system interface,
// or that a conversion failed.
char *KvLibraryCopyNativePathAsCString(KvSLibraryRef library) {
    KvAutoString path, native;
    if (library == nullptr || g_systemInterface == nullptr || !KvSLibraryCopyPath(library, path.OutRef()) ||
        !g_systemInterface->pathToNative(path, native.OutRef()))
        return nullptr;
    char *bytes = nullptr;
    if (!KvStringConvertToUTF8String(native, bytes))
        return nullptr;
    return bytes;
}

// Drops the caller's reference; the library must not be used through it afterwards.
void KvLibraryUnload(KvSLibraryRef library) {
    KvValueRelease(library);
}
