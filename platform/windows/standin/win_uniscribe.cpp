/*
 * Splits UTF-16 text into runs, shapes and places them in a font, and writes mixed-font strings as
 * metafile records. The low-level path goes from ScriptItemize through ScriptShape to ScriptPlace,
 * joined by a Cache behind SCRIPT_CACHE that fixes face and size at first use and carries
 * positions between the calls. The string path stands apart: ScriptStringAnalyse itemizes, picks a
 * face per cluster and measures, ScriptStringOut replays the stored pieces, and ScriptStringFree
 * releases them. Both paths shape in function-static HarfBuzz buffers, so calls must not overlap
 * between threads. The caller holds caches and analyses through opaque handles and has to free
 * them.
 */
#include "platform/windows/standin/win_uniscribe.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_ADVANCES_H

#include "platform/shared/fonts/harfbuzz_library.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_gdi_metafile.h"
#include "platform/windows/standin/win_font_faces.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_registry.h"

namespace {

// A cache belongs to one realised font; it keeps the positions of its last
// shaping for ScriptPlace.
struct Cache {
    // Borrowed: deleting the cache leaves the face alone.
    KvFontFace *face = nullptr;
    double em = 0;
    // These three run in parallel, in the order ScriptShape handed the glyphs out.
    std::vector<WORD> glyphs;
    std::vector<int> advances;
    std::vector<GOFFSET> offsets;
};

// An existing cache is returned without looking at the DC, so after a font change the caller must
// free the cache or keep shaping in the old face. Null means no cache slot, no realised font or no
// HarfBuzz; callers turn it into E_INVALIDARG.
Cache *CacheFor(HDC dc, SCRIPT_CACHE *x_cache) {
    if (x_cache == nullptr)
        return nullptr;
    if (*x_cache != nullptr)
        return static_cast<Cache *>(*x_cache);
    const KvStandinRealizedFont *font = KvStandinFontRealize(KvStandinDcFont(dc));
    if (font == nullptr || KvHarfbuzzGet() == nullptr)
        return nullptr;
    auto *cache = new Cache();
    cache->face = font->file_face;
    cache->em = font->em_pixels;
    *x_cache = cache;
    return cache;
}

// At the lead of a surrogate pair this reads the whole character. At the trail it sees a lone
// surrogate, which has no real script, so ScriptItemize gives it the script of its lead.
UScriptCode ScriptAt(const WCHAR *text, int count, int index) {
    UChar32 c;
    int at = index;
    U16_NEXT(text, at, count, c);
    UErrorCode status = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(c, &status);
    return U_SUCCESS(status) ? script : USCRIPT_COMMON;
}

bool IsRealScript(UScriptCode script) {
    return script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN;
}

bool FaceHas(KvFontFace *face, UChar32 c) {
    return FT_Get_Char_Index(face->ft, FT_ULong(c)) != 0;
}

// Font units to whole DC units: 1024 units at 16 pixels per em in a 2048-unit face give 8. Halves
// round away from zero.
LONG Scaled(double units, const Cache &cache) {
    return LONG(std::lround(units * cache.em / double(cache.face->units_per_em)));
}

// Width in DC units of text shaped in a face at em pixels.
double ShapedWidth(KvFontFace *face, double em, const WCHAR *text, int count, bool rightToLeft) {
    const KvHarfbuzz &hb = *KvHarfbuzzGet();
    // Created once and reused. Clearing drops the text, direction and script of the previous call,
    // so direction has to be set again each time.
    static hb_buffer_t *buffer = hb.hb_buffer_create();
    hb.hb_buffer_clear_contents(buffer);
    hb.hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(text), count, 0, count);
    hb.hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb.hb_buffer_guess_segment_properties(buffer);
    hb.hb_shape(face->hb, buffer, nullptr, 0);
    unsigned glyphs = 0;
    const hb_glyph_position_t *positions = hb.hb_buffer_get_glyph_positions(buffer, &glyphs);
    double width = 0;
    for (unsigned k = 0; k < glyphs; k++)
        width += positions[k].x_advance;
    // Left unrounded so that a string of many pieces does not add up rounding errors;
    // ScriptStringOut rounds the final position.
    return width * em / double(face->units_per_em);
}

// SSA_LINK's faces for a face: the second part of each string of its
// SystemLink value (file,face[,scale]), installed ones only.
std::vector<KvFontFace *> LinkedFaces(const KvStandinRealizedFont &font) {
    // Kept in the order of the registry value, which is the order ScriptStringAnalyse tries them
    // in.
    std::vector<KvFontFace *> faces;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return faces;
    std::u16string name = font.face;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
        // The first query gave the size in bytes. The extra zero unit ends the last string even
        // when the stored value lacks its terminator, so the searches for a zero below always find
        // one.
        std::u16string strings(size / 2 + 1, u'\0');
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(strings.data()), &size) ==
            ERROR_SUCCESS)
            for (size_t at = 0; at < strings.size() && strings[at] != 0; at = strings.find(u'\0', at) + 1) {
                std::u16string part = strings.substr(at, strings.find(u'\0', at) - at);
                size_t comma = part.find(u',');
                if (comma == std::u16string::npos)
                    continue;
                // The optional scale is cut off. For "a.ttc,Arial,128" comma is 5 and end is 11,
                // so 11 - 5 - 1 = 5 units are taken: "Arial".
                size_t end = part.find(u',', comma + 1);
                std::string face = KvStandinUtf8FromWide(part.substr(comma + 1, end == std::u16string::npos ? end : end - comma - 1));
                std::string family, installed;
                if (KvStandinInstalledFamily(face, true, family, installed))
                    if (KvFontFace *linked = KvStandinFaceOfFamily(installed, true, 400, KvStandinFontStyle::kNormal))
                        faces.push_back(linked);
            }
    }
    RegCloseKey(key);
    return faces;
}

// Default-ignorable characters such as joiners and variation selectors need no glyph, so a face
// lacking them still covers the text. U16_NEXT advances k, by two for a surrogate pair.
bool FaceCovers(KvFontFace *face, const WCHAR *text, int start, int end) {
    for (int k = start; k < end;) {
        UChar32 c;
        U16_NEXT(text, k, end, c);
        if (!FaceHas(face, c) && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            return false;
    }
    return true;
}

// A piece of a script-string analysis: text in one face.
struct Piece {
    // Half-open range of UTF-16 units in StringAnalysis::text.
    int start, end;
    KvFontFace *face; // null: the DC's font
    // Unrounded offset from the x later given to ScriptStringOut.
    double x;
};

// What a SCRIPT_STRING_ANALYSIS points to. The text is copied, so the caller's buffer may go after
// the analysis, but the DC is only remembered and is used again by ScriptStringOut.
struct StringAnalysis {
    HDC dc;
    std::vector<WCHAR> text;
    std::vector<Piece> pieces;
};

} // namespace

// An item is a run of one bidirectional level and one script. "abc" and a space followed by three
// Hebrew letters give items at 0 (level 0) and 4 (level 1) and a closing one at 7; r_count is 2,
// yet maxItems must be at least 3. On failure r_count is not written, though some items may be.
HRESULT ScriptItemize(const WCHAR *text, int count, int maxItems, const SCRIPT_CONTROL *, const SCRIPT_STATE *state,
                      SCRIPT_ITEM *r_items, int *r_count) {
    if (text == nullptr || count <= 0 || maxItems < 2 || r_items == nullptr)
        return E_INVALIDARG;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(count, 0, &status), ubidi_close);
    // Without a state the paragraph is left-to-right; the direction is not guessed from the text.
    UBiDiLevel paragraph = state != nullptr ? UBiDiLevel(state->uBidiLevel) : 0;
    // ICU calls do nothing once status holds a failure, so the one check below covers the opening
    // too.
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar *>(text), count, paragraph, nullptr, &status);
    if (U_FAILURE(status))
        return E_OUTOFMEMORY;
    // Common and inherited characters take the script before them, or the
    // first one after them at the start.
    std::vector<UScriptCode> scripts(size_t(count), USCRIPT_COMMON);
    UScriptCode current = USCRIPT_COMMON;
    for (int k = 0; k < count; k++) {
        UScriptCode script = ScriptAt(text, count, k);
        if (IsRealScript(script))
            current = script;
        scripts[size_t(k)] = current;
    }
    UScriptCode first = USCRIPT_COMMON;
    for (int k = 0; k < count; k++)
        if (IsRealScript(scripts[size_t(k)])) {
            first = scripts[size_t(k)];
            break;
        }
    // "12 abc" leaves the first pass with three common characters and then three Latin ones; this
    // makes all six Latin, hence one item. Text with no real script at all stays common.
    for (int k = 0; k < count && !IsRealScript(scripts[size_t(k)]); k++)
        scripts[size_t(k)] = first;
    int items = 0;
    for (int k = 0; k < count;) {
        UBiDiLevel level = ubidi_getLevelAt(bidi.get(), k);
        UScriptCode script = scripts[size_t(k)];
        int end = k + 1;
        while (end < count && ubidi_getLevelAt(bidi.get(), end) == level && scripts[size_t(end)] == script)
            end++;
        // Keeps one slot free for the closing item.
        if (items + 1 >= maxItems)
            return E_OUTOFMEMORY;
        SCRIPT_ITEM item = {};
        item.iCharPos = k;
        item.a.eScript = IsRealScript(script) ? WORD(script + 1) : WORD(SCRIPT_UNDEFINED);
        // Odd levels are right-to-left.
        item.a.fRTL = level % 2;
        item.a.fLayoutRTL = level % 2;
        item.a.s.uBidiLevel = level;
        r_items[items++] = item;
        k = end;
    }
    // The closing item lets a reader take item i's end from item i + 1, as ScriptStringAnalyse
    // does.
    r_items[items] = SCRIPT_ITEM{};
    r_items[items].iCharPos = count;
    if (r_count != nullptr)
        *r_count = items;
    return S_OK;
}

// Shapes one item, fills the caller's arrays and leaves the same glyphs with their scaled
// positions in the cache for ScriptPlace. r_attributes and r_glyphCount may be null. The failures
// for too many glyphs and for a missing script return before the cache or the output arrays are
// touched, so a retry starts afresh.
HRESULT ScriptShape(HDC dc, SCRIPT_CACHE *x_cache, const WCHAR *text, int count, int maxGlyphs,
                    SCRIPT_ANALYSIS *analysis, WORD *r_glyphs, WORD *r_clusters, SCRIPT_VISATTR *r_attributes,
                    int *r_glyphCount) {
    if (text == nullptr || count <= 0 || analysis == nullptr || r_glyphs == nullptr || r_clusters == nullptr)
        return E_INVALIDARG;
    Cache *cache = CacheFor(dc, x_cache);
    if (cache == nullptr)
        return E_INVALIDARG;
    const KvHarfbuzz &hb = *KvHarfbuzzGet();
    static hb_buffer_t *buffer = hb.hb_buffer_create();
    if (!hb.hb_buffer_allocation_successful(buffer))
        return E_OUTOFMEMORY;
    hb.hb_buffer_clear_contents(buffer);
    hb.hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(text), count, 0, count);
    bool rightToLeft = analysis->fRTL != 0;
    hb.hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Set before the guess below, which fills in only what is still unset; otherwise HarfBuzz
    // would look for a script in the text.
    if (analysis->eScript == SCRIPT_UNDEFINED)
        hb.hb_buffer_set_script(buffer, HB_SCRIPT_COMMON);
    // Marks keep cluster values of their own instead of merging into their base, while values
    // still run in one direction, so comparing neighbours is enough to find a cluster's start.
    hb.hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb.hb_buffer_guess_segment_properties(buffer);
    hb.hb_shape(cache->face->hb, buffer, nullptr, 0);
    unsigned glyphCount = 0;
    const hb_glyph_info_t *infos = hb.hb_buffer_get_glyph_infos(buffer, &glyphCount);
    const hb_glyph_position_t *positions = hb.hb_buffer_get_glyph_positions(buffer, &glyphCount);
    if (int(glyphCount) > maxGlyphs)
        return E_OUTOFMEMORY;
    // Glyph 0 is the font's missing glyph. One found glyph is enough to accept the run, and an
    // item of undefined script is accepted even with none.
    bool anyFound = false;
    for (unsigned k = 0; k < glyphCount; k++)
        anyFound = anyFound || infos[k].codepoint != 0;
    if (!anyFound && analysis->eScript != SCRIPT_UNDEFINED)
        return USP_E_SCRIPT_NOT_IN_FONT;
    // HarfBuzz gives right-to-left glyphs in visual order.
    bool reverse = rightToLeft && analysis->fLogicalOrder != 0;
    cache->glyphs.assign(glyphCount, 0);
    cache->advances.assign(glyphCount, 0);
    cache->offsets.assign(glyphCount, GOFFSET{});
    // 0xFFFF marks characters no glyph has claimed yet. For "fit" with an fi ligature the glyphs
    // carry clusters 0 and 2, giving 0, 0xFFFF, 1; the last loop turns that into 0, 0, 1.
    std::fill(r_clusters, r_clusters + count, WORD(0xFFFF));
    for (unsigned k = 0; k < glyphCount; k++) {
        // Reads backwards to restore logical order: of three glyphs, output 0 comes from 2.
        const unsigned from = reverse ? glyphCount - 1 - k : k;
        cache->glyphs[k] = WORD(infos[from].codepoint);
        cache->advances[k] = Scaled(positions[from].x_advance, *cache);
        cache->offsets[k] = {Scaled(positions[from].x_offset, *cache), Scaled(positions[from].y_offset, *cache)};
        r_glyphs[k] = cache->glyphs[k];
        const uint32_t cluster = infos[from].cluster;
        // The glyph output just before this one sits at from + 1 when reading backwards. The k ==
        // 0 test comes first and keeps the index inside the array.
        const bool starts = k == 0 || infos[reverse ? from + 1 : from - 1].cluster != cluster;
        // The first glyph output for a cluster wins, so later glyphs of the same cluster do not
        // move the entry.
        if (cluster < uint32_t(count) && r_clusters[cluster] == 0xFFFF)
            r_clusters[cluster] = WORD(k);
        if (r_attributes != nullptr) {
            r_attributes[k] = SCRIPT_VISATTR{};
            r_attributes[k].fClusterStart = starts;
            r_attributes[k].fZeroWidth = cache->advances[k] == 0;
        }
    }
    // A ligature's later characters belong to the glyph of its first.
    for (int k = 0; k < count; k++)
        if (r_clusters[k] == 0xFFFF)
            r_clusters[k] = k > 0 ? r_clusters[k - 1] : 0;
    if (r_glyphCount != nullptr)
        *r_glyphCount = int(glyphCount);
    return S_OK;
}

// Call it right after ScriptShape for the same run: the cache holds only the last shaping, and
// shaping another run in between usually loses kerning and offsets for this one.
HRESULT ScriptPlace(HDC dc, SCRIPT_CACHE *x_cache, const WORD *glyphs, int count, const SCRIPT_VISATTR *,
                    SCRIPT_ANALYSIS *, int *r_advances, GOFFSET *r_offsets, ABC *r_abc) {
    Cache *cache = CacheFor(dc, x_cache);
    if (cache == nullptr || glyphs == nullptr || count < 0 || r_advances == nullptr)
        return E_INVALIDARG;
    // The glyph numbers themselves decide whether the cached positions apply. The size test must
    // come first, as std::equal reads count entries of the cache.
    bool shaped = size_t(count) == cache->glyphs.size() && std::equal(glyphs, glyphs + count, cache->glyphs.begin());
    long total = 0;
    for (int k = 0; k < count; k++) {
        if (shaped) {
            r_advances[k] = cache->advances[size_t(k)];
            if (r_offsets != nullptr)
                r_offsets[k] = cache->offsets[size_t(k)];
        } else {
            FT_Fixed advance = 0;
            // FT_LOAD_NO_SCALE gives font units, which is what Scaled expects.
            FT_Get_Advance(cache->face->ft, glyphs[k], FT_LOAD_NO_SCALE, &advance);
            r_advances[k] = Scaled(double(advance), *cache);
            if (r_offsets != nullptr)
                r_offsets[k] = GOFFSET{};
        }
        total += r_advances[k];
    }
    // The whole width goes into abcB with no side bearings. abcB is unsigned, so a negative total
    // becomes 0.
    if (r_abc != nullptr)
        *r_abc = ABC{0, UINT(std::max(0L, total)), 0};
    return S_OK;
}

// Levels 1, 2, 2 give the visual order 1, 2, 0 and its inverse 2, 0, 1. Either output may be null,
// and zero runs succeed without writing anything.
HRESULT ScriptLayout(int runs, const BYTE *levels, int *r_visualToLogical, int *r_logicalToVisual) {
    if (runs < 0 || levels == nullptr)
        return E_INVALIDARG;
    std::vector<int32_t> map(size_t(runs), 0);
    if (runs > 0)
        ubidi_reorderVisual(levels, runs, map.data());
    for (int k = 0; k < runs; k++) {
        if (r_visualToLogical != nullptr)
            r_visualToLogical[k] = map[size_t(k)];
        if (r_logicalToVisual != nullptr)
            r_logicalToVisual[map[size_t(k)]] = k;
    }
    return S_OK;
}

HRESULT ScriptBreak(const WCHAR *text, int count, const SCRIPT_ANALYSIS *, SCRIPT_LOGATTR *r_attributes) {
    if (text == nullptr || count <= 0 || r_attributes == nullptr)
        return E_INVALIDARG;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator *breaks =
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(text), count, &status);
    if (U_FAILURE(status))
        return E_OUTOFMEMORY;
    // Each entry is cleared here, so this loop has to finish before the character stops are set.
    for (int k = 0; k < count; k++) {
        r_attributes[k] = SCRIPT_LOGATTR{};
        r_attributes[k].fWhiteSpace = u_isUWhiteSpace(text[k]) ? 1 : 0;
    }
    // The iterator's last boundary is count itself, one past the array. An e, a combining acute
    // and an x get stops at 0 and 2 but not at 1.
    for (int32_t stop = ubrk_first(breaks); stop != UBRK_DONE && stop < count; stop = ubrk_next(breaks))
        r_attributes[stop].fCharStop = 1;
    ubrk_close(breaks);
    return S_OK;
}

// The caller must set cBytes beforehand. A glyph number of 0 for the blank or the kashida means
// the face has none.
HRESULT ScriptGetFontProperties(HDC dc, SCRIPT_CACHE *x_cache, SCRIPT_FONTPROPERTIES *r_properties) {
    Cache *cache = CacheFor(dc, x_cache);
    if (cache == nullptr || r_properties == nullptr || r_properties->cBytes != int(sizeof(SCRIPT_FONTPROPERTIES)))
        return E_INVALIDARG;
    WORD kashida = WORD(FT_Get_Char_Index(cache->face->ft, 0x0640));
    *r_properties = {int(sizeof(SCRIPT_FONTPROPERTIES)), WORD(FT_Get_Char_Index(cache->face->ft, ' ')), 0, 0,
                     kashida, 0};
    return S_OK;
}

// A null pointer or an empty cache is fine. Clearing the handle makes the next call realise the
// DC's current font.
HRESULT ScriptFreeCache(SCRIPT_CACHE *x_cache) {
    if (x_cache != nullptr) {
        delete static_cast<Cache *>(*x_cache);
        *x_cache = nullptr;
    }
    return S_OK;
}

// Itemizes the text, cuts each item into pieces of one face and gives every piece its offset.
// r_analysis is written only on success, and the caller then owns it until ScriptStringFree.
HRESULT ScriptStringAnalyse(HDC dc, const void *text, int count, int, int charset, DWORD flags, int,
                            SCRIPT_CONTROL *control, SCRIPT_STATE *state, const int *, SCRIPT_TABDEF *,
                            const BYTE *, SCRIPT_STRING_ANALYSIS *r_analysis) {
    const KvStandinRealizedFont *font = KvStandinFontRealize(KvStandinDcFont(dc));
    if (text == nullptr || count <= 0 || charset != -1 || r_analysis == nullptr || font == nullptr ||
        KvHarfbuzzGet() == nullptr)
        return E_INVALIDARG;
    auto analysis = std::make_unique<StringAnalysis>();
    analysis->dc = dc;
    const auto *chars = static_cast<const WCHAR *>(text);
    analysis->text.assign(chars, chars + count);
    // In the worst case every unit is an item of its own; the extra one is the closing item.
    std::vector<SCRIPT_ITEM> items(size_t(count) + 1);
    int itemCount = 0;
    HRESULT result = ScriptItemize(chars, count, count + 1, control, state, items.data(), &itemCount);
    if (result != S_OK)
        return result;
    // SSA_LINK alone also turns on the coverage search. With neither flag everything stays in the
    // DC's font, missing glyphs included.
    bool fallback = (flags & (SSA_FALLBACK | SSA_LINK)) != 0;
    std::vector<KvFontFace *> linked;
    if ((flags & SSA_LINK) != 0)
        linked = LinkedFaces(*font);
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator *breaks = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(chars), count, &status);
    if (U_FAILURE(status))
        return E_OUTOFMEMORY;
    double x = 0;
    for (int i = 0; i < itemCount; i++) {
        int start = items[size_t(i)].iCharPos, end = items[size_t(i) + 1].iCharPos;
        bool rightToLeft = items[size_t(i)].a.fRTL != 0;
        // Cluster by cluster: the font when it has every character, else
        // the face covering the cluster's first.
        for (int at = start; at < end;) {
            int next = ubrk_following(breaks, at);
            // A cluster may cross an item's end; it is cut there so that no piece mixes directions
            // or scripts.
            next = next == UBRK_DONE || next > end ? end : next;
            KvFontFace *face = nullptr;
            if (fallback && !FaceCovers(font->file_face, chars, at, next)) {
                for (size_t k = 0; face == nullptr && k < linked.size(); k++)
                    if (FaceCovers(linked[k], chars, at, next))
                        face = linked[k];
                // No linked face has the whole cluster, so only its first character decides.
                if (face == nullptr) {
                    UChar32 c;
                    int k = at;
                    U16_NEXT(chars, k, next, c);
                    face = KvFontFaceCovering(uint32_t(c));
                }
                // Null stands for the DC's font, so neighbouring pieces can merge and
                // ScriptStringOut needs no font change.
                if (face == font->file_face)
                    face = nullptr;
            }
            // Clusters in the same face join up, except at an item's start, since each item is
            // measured in its own direction. If the font lacks only the third character of "ab漢c"
            // and a fallback has it, the pieces are 0-2, 2-3 and 3-4.
            if (!analysis->pieces.empty() && analysis->pieces.back().end == at &&
                analysis->pieces.back().face == face && at != start)
                analysis->pieces.back().end = next;
            else
                analysis->pieces.push_back({at, next, face, 0});
            at = next;
        }
        // The range test picks the pieces of the current item; x carries on from the items before
        // it.
        for (Piece &piece : analysis->pieces)
            if (piece.start >= start && piece.end <= end) {
                piece.x = x;
                x += ShapedWidth(piece.face != nullptr ? piece.face : font->file_face, font->em_pixels,
                                 chars + piece.start, piece.end - piece.start, rightToLeft);
            }
    }
    ubrk_close(breaks);
    *r_analysis = analysis.release();
    return S_OK;
}

namespace {

// Works for fixed-size records that begin with an emr header. The record is a copy, so callers
// pass 0 as the size and it is filled in here.
template <typename Record> bool Write(HDC dc, Record record) {
    record.emr.nSize = sizeof record;
    return KvStandinMetafileAppend(dc, &record, sizeof record);
}

// Returns the object slot for later select and delete records, or 0 when the record could not be
// written.
DWORD WriteFont(HDC dc, const LOGFONTW &font) {
    EMREXTCREATEFONTINDIRECTW record = {{EMR_EXTCREATEFONTINDIRECTW, 0}, KvStandinMetafileNewSlot(dc), font};
    return Write(dc, record) ? record.ihFont : 0;
}

// Also writes EMR_DELETEOBJECT, whose record has the same layout: a header and an object number.
bool WriteSelect(HDC dc, DWORD type, DWORD slot) {
    return Write(dc, EMRSELECTOBJECT{{type, 0}, slot});
}

bool WriteText(HDC dc, const WCHAR *text, int count, LONG x, LONG y) {
    // Records are padded to four bytes: three characters take 6 bytes and occupy 8. nChars still
    // holds the true count, and the padding is zero because the buffer starts zeroed.
    size_t stringBytes = (size_t(count) * sizeof(WCHAR) + 3) / 4 * 4;
    std::vector<uint8_t> bytes(sizeof(EMREXTTEXTOUTW) + stringBytes, 0);
    EMREXTTEXTOUTW record = {};
    record.emr = {EMR_EXTTEXTOUTW, DWORD(bytes.size())};
    record.iGraphicsMode = 1;
    record.emrtext.ptlReference = {x, y};
    record.emrtext.nChars = DWORD(count);
    // Counted from the start of the record, as the string directly follows the fixed part.
    record.emrtext.offString = sizeof(EMREXTTEXTOUTW);
    std::memcpy(bytes.data(), &record, sizeof record);
    std::memcpy(bytes.data() + sizeof record, text, size_t(count) * sizeof(WCHAR));
    return KvStandinMetafileAppend(dc, bytes.data(), bytes.size());
}

} // namespace

// Writes and selects the DC's font, then the text of each piece, switching to a fallback font and
// back where a piece has its own face. A failure part way leaves the records already written in
// the metafile.
HRESULT ScriptStringOut(SCRIPT_STRING_ANALYSIS handle, int x, int y, UINT, const RECT *, int, int, BOOL) {
    auto *analysis = static_cast<StringAnalysis *>(handle);
    if (analysis == nullptr || !KvStandinIsMetafileDc(analysis->dc))
        return E_INVALIDARG;
    HDC dc = analysis->dc;
    LOGFONTW base;
    if (!KvStandinFontGetLogFont(KvStandinDcFont(dc), base))
        return E_INVALIDARG;
    DWORD baseSlot = WriteFont(dc, base);
    if (baseSlot == 0 || !WriteSelect(dc, EMR_SELECTOBJECT, baseSlot))
        return E_OUTOFMEMORY;
    // One font record per face, however many pieces use it.
    std::vector<std::pair<KvFontFace *, DWORD>> fallbacks;
    for (const Piece &piece : analysis->pieces) {
        DWORD slot = baseSlot;
        if (piece.face != nullptr) {
            auto found = std::find_if(fallbacks.begin(), fallbacks.end(),
                                      [&](const std::pair<KvFontFace *, DWORD> &entry) { return entry.first == piece.face; });
            if (found != fallbacks.end()) {
                slot = found->second;
            } else {
                // Keeps the base font's height, weight and other attributes and changes only the
                // family.
                LOGFONTW linked = base;
                std::u16string family = KvStandinWideFromUtf8(piece.face->info.family);
                // Zeroing first clears the rest of a longer old name and, with at most LF_FACESIZE
                // - 1 units copied, keeps the name terminated.
                std::memset(linked.lfFaceName, 0, sizeof linked.lfFaceName);
                std::memcpy(linked.lfFaceName, family.data(),
                            std::min<size_t>(family.size(), LF_FACESIZE - 1) * sizeof(WCHAR));
                slot = WriteFont(dc, linked);
                fallbacks.push_back({piece.face, slot});
            }
            if (slot == 0 || !WriteSelect(dc, EMR_SELECTOBJECT, slot))
                return E_OUTOFMEMORY;
        }
        if (!WriteText(dc, analysis->text.data() + piece.start, piece.end - piece.start,
                       LONG(std::lround(x + piece.x)), y))
            return E_OUTOFMEMORY;
        // Pieces in the DC's font select nothing themselves and rely on the base font being
        // current.
        if (piece.face != nullptr && !WriteSelect(dc, EMR_SELECTOBJECT, baseSlot))
            return E_OUTOFMEMORY;
    }
    // The base font is selected again by now, so no font is deleted while in use. The base font
    // itself gets no delete record.
    for (const auto &entry : fallbacks)
        if (!WriteSelect(dc, EMR_DELETEOBJECT, entry.second))
            return E_OUTOFMEMORY;
    return S_OK;
}

// Clears the handle, so a second call on it returns E_INVALIDARG instead of deleting twice. Unlike
// ScriptFreeCache, an empty handle is an error here.
HRESULT ScriptStringFree(SCRIPT_STRING_ANALYSIS *x_analysis) {
    if (x_analysis == nullptr || *x_analysis == nullptr)
        return E_INVALIDARG;
    delete static_cast<StringAnalysis *>(*x_analysis);
    *x_analysis = nullptr;
    return S_OK;
}
