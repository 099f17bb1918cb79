/*
 * Answers script queries about fonts and text measurements, and loads or unloads font files.
 * Names, sizes and styles come from the dispatcher's font list, with a plain answer when there is
 * none; the language comes from the screen's character set and measurements from the object
 * itself. Failed queries set the context's status to error, while the font file commands report
 * through the result instead.
 */
#include "engine/script/exec/text_font_exec.h"

#include <cmath>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/url_path.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/property_table.h"
#include "engine/script/core/execution_context.h"
#include "engine/text/font_cache.h"
#include "engine/text/platform_font_list.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// Ends in a line feed so the platform's names can be appended directly after it; without a font
// list this text is the whole answer.
const char kPseudoFontNames[] = "(Default)\n(Styled Text)\n(Menu)\n(Text)\n(Message)\n(Tooltip)\n(System)\n";

// Character-set codes of the display device to language names.
const struct {
    uint8_t charset;
    const char *language;
} kCharsetLanguages[] = {
    {0, "ansi"},     {5, "arabic"},      {9, "bulgarian"},      {3, "chinese"}, {12, "greek"},
    {6, "hebrew"},   {2, "japanese"},    {4, "korean"},         {16, "lithuanian"},
    {11, "polish"},  {1, "roman"},       {7, "russian"},        {13, "simpleChinese"},
    {14, "thai"},    {8, "turkish"},     {10, "ukrainian"},     {17, "unicode"},
    {18, "utf8"},    {15, "vietnamese"},
};

void Fail(KvExecutionContext &context) {
    context.status = kKvEngineStatusError;
}

// The platform's lists come from the dispatcher's font list, and only with
// a window system.
KvFontList *PlatformFontList() {
    if (g_noUi || g_dispatcher == nullptr)
        return nullptr;
    return g_dispatcher->getFontList();
}

// The part of a font name before its first comma, as a name.
bool FaceName(KvStringRef font, KvNameRef &r_name) {
    // "Name,Bold" gives the face "Name", the comma's index serving as the length to copy, and
    // ",Bold" gives an empty face. Without a comma the font string itself is retained, so both
    // branches leave a reference for the KvAutoString to release.
    uint32_t comma;
    KvAutoString face;
    if (KvStringFirstIndexOfChar(font, ',', 0, kKvCompareExact, comma)) {
        if (!KvStringCopySubstring(font, KvIndexRange{0, comma}, face.OutRef()))
            return false;
    } else {
        face = KvAutoString(static_cast<KvStringRef>(KvValueRetain(font)));
    }
    return KvNameCreate(face, r_name);
}

// Retains the shared empty string because the caller receives a reference of its own, just as with
// a newly made string.
bool EmptyString(KvStringRef &r_string) {
    r_string = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    return true;
}

// Falls back to the path as given when resolving fails, so there is always a string to pass on and
// the load or unload call decides whether it is usable.
bool ResolvedPath(KvStringRef path, KvStringRef &r_path) {
    if (KvSysResolvePathFully(path, r_path))
        return true;
    r_path = static_cast<KvStringRef>(KvValueRetain(path));
    return true;
}

} // namespace

// Builds the list in a string of its own and hands it over only at the end, so a failure leaves
// r_names untouched.
void KvTextEvalFontNames(KvExecutionContext &context, KvStringRef, KvStringRef &r_names) {
    KvAutoString names;
    if (!KvStringCreateMutable(0, names.OutRef()) ||
        !KvStringAppendNativeChars(names, reinterpret_cast<const KvNativeChar *>(kPseudoFontNames),
                                   uint32_t(sizeof kPseudoFontNames - 1))) {
        Fail(context);
        return;
    }
    if (KvFontList *list = PlatformFontList()) {
        KvAutoString platform;
        if (!list->getFontNames(platform.OutRef()) || !KvStringAppend(names, platform)) {
            Fail(context);
            return;
        }
    }
    r_names = names.Take();
}

void KvTextEvalFontSizes(KvExecutionContext &context, KvStringRef font, KvStringRef &r_sizes) {
    KvFontList *list = PlatformFontList();
    // Having no font list is a normal state, answered with an empty string and no error; only a
    // failed face name or list query sets the error status.
    if (list == nullptr) {
        EmptyString(r_sizes);
        return;
    }
    KvAutoName name;
    if (!FaceName(font, name.OutRef()) || !list->getFontSizes(name, r_sizes))
        Fail(context);
}

// Works like the sizes query, except that the size goes along, narrowed to 16 bits.
void KvTextEvalFontStyles(KvExecutionContext &context, KvStringRef font, uint32_t size, KvStringRef &r_styles) {
    KvFontList *list = PlatformFontList();
    if (list == nullptr) {
        EmptyString(r_styles);
        return;
    }
    KvAutoName name;
    if (!FaceName(font, name.OutRef()) || !list->getFontStyles(name, uint16_t(size), r_styles))
        Fail(context);
}

void KvTextEvalFontLanguage(KvExecutionContext &context, KvStringRef font, KvNameRef &r_language) {
    // With no screen the code is 0, which the table maps to "ansi". A code without a row leaves
    // the language empty, and the result is then the empty name.
    uint8_t charset = g_screen != nullptr ? g_screen->fontNameToCharset(font) : 0;
    const char *language = "";
    for (const auto &row : kCharsetLanguages) {
        if (row.charset == charset) {
            language = row.language;
            break;
        }
    }
    KvAutoString text;
    if (!KvStringCreateWithCString(language, text.OutRef()) || !KvNameCreate(text, r_language))
        Fail(context);
}

void KvTextEvalMeasureText(KvExecutionContext &context, KvObject *object, KvStringRef text, KvStringRef mode,
                           bool, KvStringRef &r_result) {
    KvGRectangle rect;
    object->measureText(text, rect);
    // The rectangle is relative to the baseline, with y negative above it. For width 40.7, y -11.2
    // and height 14.6, the width is 40, the ascent 12 and the descent ceil(3.4) = 4, so "size"
    // gives "40,16" and "bounds" gives "0,-12,40,4". Ascent and descent are rounded separately, so
    // their sum can exceed the rounded height: 16 here, not 15.
    int32_t width = int32_t(std::floor(rect.width));
    int32_t ascent = int32_t(std::ceil(-rect.y));
    int32_t descent = int32_t(std::ceil(rect.height + rect.y));
    bool made;
    if (mode == nullptr || KvStringIsEqualToCString(mode, "width", kKvCompareCaseless))
        made = KvStringFormat(r_result, "%d", width);
    else if (KvStringIsEqualToCString(mode, "size", kKvCompareCaseless))
        made = KvStringFormat(r_result, "%d,%d", width, ascent + descent);
    else if (KvStringIsEqualToCString(mode, "bounds", kKvCompareCaseless))
        made = KvStringFormat(r_result, "%d,%d,%d,%d", 0, -ascent, width, descent);
    else
        made = false;
    if (!made)
        Fail(context);
}

// A file that cannot be loaded is reported in the result only; the context's status is left alone.
void KvTextExecStartUsingFontFile(KvExecutionContext &context, KvStringRef path, bool globally) {
    KvAutoString resolved;
    ResolvedPath(path, resolved.OutRef());
    if (KvFontLoadFile(resolved, globally))
        context.clearResult();
    else
        context.storeResultCString("can't load font file");
}

void KvTextExecStopUsingFontFile(KvExecutionContext &context, KvStringRef path) {
    KvAutoString resolved;
    // Goes through the same path resolution as loading, so the unload call gets its path in the
    // same form.
    ResolvedPath(path, resolved.OutRef());
    if (KvFontUnloadFile(resolved))
        context.clearResult();
    else
        context.storeResultCString("can't unload font file");
}

void KvTextGetFontFilesInUse(KvExecutionContext &context, KvStringRef &r_paths) {
    uint32_t count;
    KvStringRef *paths;
    KvAutoString list;
    if (!KvFontListLoadedFiles(count, paths) || !KvStringCreateMutable(0, list.OutRef())) {
        Fail(context);
        return;
    }
    // Once an append fails no more text is added, but the loop runs on, because each path
    // reference must still be released before the array is freed. The line feed goes before every
    // path but the first, so the list has no trailing one.
    bool appended = true;
    for (uint32_t i = 0; i < count; i++) {
        appended = appended && (i == 0 || KvStringAppendChar(list, '\n')) && KvStringAppend(list, paths[i]);
        KvValueRelease(paths[i]);
    }
    KvMemoryDeallocate(paths);
    if (!appended) {
        Fail(context);
        return;
    }
    r_paths = list.Take();
}

void KvTextFontFilesInUseGetter(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // Stays null when the query fails, so the storage is written only on success and then takes
    // over the reference.
    KvStringRef paths = nullptr;
    KvTextGetFontFilesInUse(context, paths);
    if (paths != nullptr)
        *static_cast<KvValueRef *>(storage) = paths;
}
