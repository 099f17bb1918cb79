// Names to representations: prefixes, URLs, relative paths and density sets.
#include "engine/media/image_sources.h"

#include <string>
#include <vector>

#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "engine/media/image_rep.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"
#include "modules/extensions/loaded_extensions.h"
#include "modules/kv_script.h"

namespace {

struct DensityRow {
    float scale;
    const char *suffixes[2];
};

// Scales in pixels per logical pixel; the first suffix names the key.
const DensityRow kDensityRows[] = {
    {0.25f, {"@ultra-low", nullptr}}, {0.5f, {"@extra-low", nullptr}}, {0.75f, {"@low", nullptr}},
    {1.0f, {"@medium", ""}},          {1.5f, {"@high", nullptr}},      {2.0f, {"@extra-high", "@2x"}},
    {4.0f, {"@ultra-high", nullptr}},
};

// base + suffix + extension.
bool Joined(KvStringRef base, const char *suffix, KvStringRef extension, KvStringRef &r_name) {
    KvStringRef name = nullptr;
    if (!KvStringMutableCopySubstring(base, KvIndexRange{0, KvStringGetLength(base)}, name))
        return false;
    bool done = KvStringAppendNativeChars(name, reinterpret_cast<const KvNativeChar *>(suffix),
                                          uint32_t(std::char_traits<char>::length(suffix))) &&
                KvStringAppend(name, extension);
    // r_name is written only when each append worked, so a failed call releases the half-built
    // copy here and leaves the caller nothing to free.
    if (!done) {
        KvValueRelease(name);
        return false;
    }
    r_name = name;
    return true;
}

bool FileExists(KvStringRef path) { return KvSysFileOrFolderExists(path, true); }

} // namespace

bool KvImageParseDensityName(KvStringRef name, KvImageDensityName &r_parts) {
    uint32_t length = name != nullptr ? KvStringGetLength(name) : 0;
    if (length == 0)
        return false;
    uint32_t start = 0;
    // i stays one above the index it reads, so the unsigned counter can run down to 0 without
    // wrapping. A name without "/" keeps start at 0.
    for (uint32_t i = length; i > 0; i--)
        if (KvStringGetCharAtIndex(name, i - 1) == '/') {
            start = i;
            break;
        }
    uint32_t end = length;
    for (uint32_t i = start; i < length; i++)
        if (KvStringGetCharAtIndex(name, i) == '.') {
            end = i;
            break;
        }
    uint32_t base_end = end;
    bool tagged = false;
    float scale = 1.0f;
    for (uint32_t i = end; i > start; i--) {
        if (KvStringGetCharAtIndex(name, i - 1) != '@')
            continue;
        KvIndexRange suffix{i - 1, end - (i - 1)};
        for (const DensityRow &row : kDensityRows)
            for (const char *text : row.suffixes)
                if (text != nullptr && text[0] != 0 && !tagged) {
                    KvAutoString candidate;
                    if (KvStringCreateWithCString(text, candidate.OutRef()) &&
                        KvStringSubstringIsEqualTo(name, suffix, candidate, kKvCompareExact)) {
                        tagged = true;
                        scale = row.scale;
                        base_end = i - 1;
                    }
                }
        break;
    }
    KvStringRef base = nullptr, extension = nullptr;
    if (!KvStringCopySubstring(name, KvIndexRange{0, base_end}, base))
        return false;
    // Both references are handed over or neither is: if the second copy fails, the first is
    // released and r_parts stays as it was.
    if (!KvStringCopySubstring(name, KvIndexRange{end, length - end}, extension)) {
        KvValueRelease(base);
        return false;
    }
    r_parts = KvImageDensityName{base, extension, tagged, scale};
    return true;
}

void KvImageDensityNameFree(KvImageDensityName &x_parts) {
    KvValueRelease(x_parts.base);
    KvValueRelease(x_parts.extension);
    x_parts.base = x_parts.extension = nullptr;
}

bool KvImageRepCreateForScale(KvStringRef base, KvStringRef extension, float scale, KvCachedImageRep *&r_rep) {
    r_rep = nullptr;
    const DensityRow *row = nullptr;
    // Exact float comparison works here because the table's scales are all exact in binary, and
    // both callers in this file pass scales taken from the table.
    for (const DensityRow &candidate : kDensityRows)
        if (candidate.scale == scale)
            row = &candidate;
    if (row == nullptr)
        return false;
    KvAutoString key;
    if (!Joined(base, row->suffixes[0], extension, key.OutRef()))
        return false;
    if (KvCachedImageRep *found = KvImageRepCacheFind(key)) {
        // The caller receives a reference of its own, which the density set code below drops again
        // with KvImageRepRelease.
        found->retain();
        r_rep = found;
        return true;
    }
    if (FileExists(key))
        return KvImageRepCreateWithFile(key, key, r_rep);
    // Slot 0 was already tried as the key, so only the alternative suffix is left.
    for (uint32_t i = 1; i < 2; i++) {
        if (row->suffixes[i] == nullptr)
            continue;
        KvAutoString path;
        if (!Joined(base, row->suffixes[i], extension, path.OutRef()))
            return false;
        if (FileExists(path))
            return KvImageRepCreateWithFile(path, key, r_rep);
    }
    return true;
}

bool KvImageRepCreateWithDensityPath(KvStringRef path, KvCachedImageRep *&r_rep) {
    KvImageDensityName parts{};
    if (!KvImageParseDensityName(path, parts))
        return false;
    bool done;
    if (parts.tagged) {
        done = KvImageRepCreateForScale(parts.base, parts.extension, parts.scale, r_rep);
    } else if (KvCachedImageRep *found = KvImageRepCacheFind(path)) {
        found->retain();
        r_rep = found;
        done = true;
    } else {
        // Parallel arrays: scales[i] belongs to members[i], so both must be pushed together.
        std::vector<KvCachedImageRep *> members;
        std::vector<float> scales;
        done = true;
        for (const DensityRow &row : kDensityRows) {
            KvCachedImageRep *member = nullptr;
            if (!KvImageRepCreateForScale(parts.base, parts.extension, row.scale, member)) {
                done = false;
                break;
            }
            if (member != nullptr) {
                members.push_back(member);
                scales.push_back(row.scale);
            }
        }
        done = done && !members.empty() &&
               KvImageRepCreateDensitySet(path, members.data(), scales.data(), uint32_t(members.size()), r_rep);
        // Runs on success and failure alike, so members found before a failing density are
        // released too.
        for (KvCachedImageRep *member : members)
            KvImageRepRelease(member);
    }
    KvImageDensityNameFree(parts);
    return done;
}

bool KvImageRepCreateWithPath(KvStringRef path, KvStack *stack, KvCachedImageRep *&r_rep) {
    r_rep = nullptr;
    if (KvPathIsAbsolute(path))
        return KvImageRepCreateWithDensityPath(path, r_rep);
    KvAutoString resolved;
    // The stack-relative path wins only if each condition holds; otherwise the search goes on
    // below. The null test is needed because a tagged lookup can succeed without a representation.
    if (stack != nullptr && stack->resolveRelativePath(path, resolved.OutRef()) && FileExists(resolved) &&
        KvImageRepCreateWithDensityPath(resolved, r_rep) && r_rep != nullptr)
        return true;
    KvAutoString full;
    if (!KvSysResolvePathFully(path, full.OutRef()))
        return true;
    // No file there is no picture, not a failure.
    if (!KvImageRepCreateWithDensityPath(full, r_rep))
        r_rep = nullptr;
    return true;
}

bool KvImageRepCreateWithResourceFile(KvStringRef path, KvCachedImageRep *&r_rep) {
    r_rep = nullptr;
    KvScriptModuleRef module = KvScriptGetCurrentModule();
    KvStringRef folder = nullptr;
    if (module == nullptr || !KvExtensionGetResourcePath(module, folder))
        return false;
    // The null stack switches off the stack-relative attempt, so the resource folder is not mixed
    // with the stack's.
    KvAutoString joined;
    return KvPathAppend(folder, path, joined.OutRef()) && KvImageRepCreateWithPath(joined, nullptr, r_rep);
}

bool KvImageRepCreateWithName(KvStringRef name, KvStack *stack, KvCachedImageRep *&r_rep) {
    r_rep = nullptr;
    KvAutoString rest;
    rest.Retain(name);
    // At most one prefix is removed: file:logo.png skips 5 characters and leaves logo.png. The URL
    // tests then look at the remainder, so a prefixed URL is also treated as a network one.
    uint32_t skip = KvStringBeginsWithCString(name, "file:", kKvCompareCaseless)      ? 5
                    : KvStringBeginsWithCString(name, "binfile:", kKvCompareCaseless) ? 8
                                                                                       : 0;
    if (skip > 0 && !KvStringCopySubstring(name, KvIndexRange{skip, KvStringGetLength(name) - skip}, rest.OutRef()))
        return false;
    if (KvStringBeginsWithCString(rest, "http://", kKvCompareCaseless) ||
        KvStringBeginsWithCString(rest, "https://", kKvCompareCaseless) ||
        KvStringBeginsWithCString(rest, "ftp://", kKvCompareCaseless))
        return KvImageRepFindOrCreateWithFile(rest, r_rep);
    if (KvStringGetLength(rest) == 0)
        return true;
    return KvImageRepCreateWithPath(rest, stack, r_rep);
}
