/*
 * Turns UTF-16 text into positioned glyph runs for printing, using Uniscribe for shaping.
 * KvWinLayoutTextRuns itemizes the text, has each item drawn into a metafile to learn which fonts
 * the system falls back to, shapes the recorded pieces again in cached fonts, and passes the runs
 * to a callback in visual order. Shaping and measuring use one fixed font height, and positions
 * are scaled to the wanted size at the end. The font cache and the font link table are file-wide
 * state without a lock, so calls must not overlap. KvWinFontLinkLoad fills the table and
 * KvWinPrintTextRelease empties both.
 */
#include "platform/windows/engine/win_print_text.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_metafile.h"
#include "platform/windows/standin/win_registry.h"
#include "platform/windows/standin/win_uniscribe.h"

namespace {

// Cached fonts have this height whatever size is asked for, so one font and its script cache serve
// many sizes. A negative lfHeight gives the height of the characters, not of the cell.
constexpr LONG kNormalisedHeight = -256;
// Must equal the magnitude of kNormalisedHeight, because measured widths are turned into final
// positions by size / kNormalisedSize.
constexpr double kNormalisedSize = 256.0;

// The fallback faces are tried in the order in which they stand here.
struct FontLinkEntry {
    std::string face;
    std::vector<std::string> fallbacks;
};

// Newest first, as read.
std::vector<FontLinkEntry> s_fontLinks;

// Owns its HFONT and script cache until KvWinPrintTextRelease. The logfont, with its height
// normalised, is the search key. The link points into s_fontLinks, or is null when the face has no
// entry, so it must be looked up again whenever that vector changes.
struct PrintFont {
    LOGFONTA logfont;
    HFONT font;
    SCRIPT_CACHE cache;
    const FontLinkEntry *link;
};

// Held by pointer because runs and walks keep PrintFont addresses while shaping adds further
// fonts; growth of the vector must not move them.
std::vector<std::unique_ptr<PrintFont>> s_printFonts;

// The first match wins, so where a face was read more than once the newest entry hides the older
// ones. Case is ignored.
const FontLinkEntry *LinkFor(const LOGFONTA &logfont) {
    for (const FontLinkEntry &entry : s_fontLinks)
        if (strncasecmp(entry.face.c_str(), logfont.lfFaceName, LF_FACESIZE) == 0 &&
            entry.face.size() <= LF_FACESIZE)
            return &entry;
    return nullptr;
}

// Finds or creates the cached font for a description. Returns null when GDI can't create it, and
// nothing is cached then, so a later call tries again.
PrintFont *PrintFontForLogFont(LOGFONTA logfont) {
    logfont.lfHeight = kNormalisedHeight;
    for (const auto &entry : s_printFonts)
        if (std::memcmp(&entry->logfont, &logfont, sizeof logfont) == 0)
            return entry.get();
    HFONT font = CreateFontIndirectA(&logfont);
    if (font == nullptr)
        return nullptr;
    s_printFonts.push_back(std::make_unique<PrintFont>(PrintFont{logfont, font, nullptr, LinkFor(logfont)}));
    return s_printFonts.back().get();
}

// GetObjectA reports how many bytes it wrote, so an object that doesn't fill a whole LOGFONTA,
// such as a pen, gives null. The cache makes its own HFONT, and the handle passed in may be
// deleted afterwards.
PrintFont *PrintFontForHandle(HFONT handle) {
    LOGFONTA logfont;
    if (GetObjectA(handle, sizeof logfont, &logfont) != int(sizeof logfont))
        return nullptr;
    return PrintFontForLogFont(logfont);
}

PrintFont *PrintFontForLinkFace(const PrintFont &base, const std::string &face) {
    LOGFONTA logfont = base.logfont;
    // The cache compares descriptions byte by byte, including what follows the terminator. Without
    // the clearing, the tail of a longer old name would remain and the same face would miss its
    // cached entry.
    std::memset(logfont.lfFaceName, 0, sizeof logfont.lfFaceName);
    std::memcpy(logfont.lfFaceName, face.data(), std::min<size_t>(face.size(), LF_FACESIZE - 1));
    return PrintFontForLogFont(logfont);
}

// One stretch of text in a single font and level. Glyphs, advances and offsets run in parallel;
// clusters has one entry for each character, an index into this run's glyphs.
struct Run {
    std::vector<uint16_t> characters;
    std::vector<uint16_t> clusters;
    std::vector<WORD> glyphs;
    std::vector<int> advances;
    std::vector<GOFFSET> offsets;
    PrintFont *font;
    BYTE level;
};

struct Layout {
    HDC dc;
    PrintFont *base;
    std::vector<Run> runs;
};

// Shapes one run in the font; the result stays in the out-vectors.
HRESULT ShapeOnce(Layout &layout, PrintFont *&x_font, const uint16_t *text, int count, SCRIPT_ANALYSIS analysis,
                  std::vector<WORD> &r_glyphs, std::vector<WORD> &r_clusters, std::vector<SCRIPT_VISATTR> &r_attributes) {
    // Asks for glyphs in logical order at every level; AppendShaped does the reversal for
    // right-to-left runs itself.
    analysis.fLogicalOrder = 1;
    r_clusters.assign(size_t(count), 0);
    // A first guess that grows on E_OUTOFMEMORY. Ten characters start at 31 glyphs and gain 6 a
    // round until the capacity is at least 144, when the error is returned to the caller.
    size_t capacity = size_t(count) * 3 / 2 + 16;
    for (;;) {
        // Repeated each round because x_font may have changed. The font that was used stays
        // selected on return, and the callers go on to query or place with that same DC.
        SelectObject(layout.dc, x_font->font);
        r_glyphs.assign(capacity, 0);
        r_attributes.assign(capacity, SCRIPT_VISATTR{});
        int produced = 0;
        HRESULT result = ScriptShape(layout.dc, &x_font->cache, reinterpret_cast<const WCHAR *>(text), count,
                                     int(capacity), &analysis, r_glyphs.data(), r_clusters.data(),
                                     r_attributes.data(), &produced);
        // Shaping never needs more than a few glyphs a character: past
        // that the memory is short indeed.
        if (result == E_OUTOFMEMORY && capacity < size_t(count) * 8 + 64) {
            capacity += size_t(count) / 2 + 1;
            continue;
        }
        // The last resort is the base font with the undefined script, which shapes without script
        // rules. The condition fails once both are in force, so this retry can't loop; the caller
        // sees the switch through x_font.
        if (result == USP_E_SCRIPT_NOT_IN_FONT && (x_font != layout.base || analysis.eScript != SCRIPT_UNDEFINED)) {
            x_font = layout.base;
            analysis.eScript = SCRIPT_UNDEFINED;
            continue;
        }
        if (result == S_OK) {
            r_glyphs.resize(size_t(produced));
            r_attributes.resize(size_t(produced));
        }
        return result;
    }
}

// Tells whether the font itself can show this cluster. A switch to the base font inside ShapeOnce
// counts as a no, and so does a first glyph that is the font's default glyph, the one drawn for
// missing characters.
bool Covers(Layout &layout, PrintFont *font, const uint16_t *text, int count, const SCRIPT_ANALYSIS &analysis) {
    std::vector<WORD> glyphs, clusters;
    std::vector<SCRIPT_VISATTR> attributes;
    PrintFont *tried = font;
    if (ShapeOnce(layout, tried, text, count, analysis, glyphs, clusters, attributes) != S_OK || tried != font ||
        glyphs.empty())
        return false;
    SCRIPT_FONTPROPERTIES properties = {int(sizeof properties), 0, 0, 0, 0, 0};
    if (ScriptGetFontProperties(layout.dc, &font->cache, &properties) != S_OK)
        return false;
    bool allDefault = std::all_of(glyphs.begin(), glyphs.end(), [&](WORD g) { return g == properties.wgDefault; });
    return !allDefault && glyphs[0] != properties.wgDefault;
}

// Places shaped glyphs and adds them to the layout, extending the last run when font and level
// agree. Nothing is added when placing fails.
bool AppendShaped(Layout &layout, PrintFont *font, const uint16_t *text, int count, const SCRIPT_ANALYSIS &analysis,
                  const std::vector<WORD> &glyphs, std::vector<WORD> clusters,
                  const std::vector<SCRIPT_VISATTR> &attributes) {
    SCRIPT_ANALYSIS placed = analysis;
    std::vector<int> advances(glyphs.size());
    std::vector<GOFFSET> offsets(glyphs.size());
    if (!glyphs.empty() && ScriptPlace(layout.dc, &font->cache, glyphs.data(), int(glyphs.size()), attributes.data(),
                                       &placed, advances.data(), offsets.data(), nullptr) != S_OK)
        return false;
    std::vector<WORD> ordered = glyphs;
    BYTE level = BYTE(analysis.s.uBidiLevel);
    // Odd levels read right to left, so the glyph arrays are turned into visual order and the
    // cluster indices mirrored to match. With three glyphs, index 0 becomes 2 and index 2 becomes
    // 0.
    if (level % 2 == 1) {
        std::reverse(ordered.begin(), ordered.end());
        std::reverse(advances.begin(), advances.end());
        std::reverse(offsets.begin(), offsets.end());
        for (WORD &entry : clusters)
            entry = WORD(glyphs.size() - 1 - entry);
    }
    if (layout.runs.empty() || layout.runs.back().font != font || layout.runs.back().level != level)
        layout.runs.push_back(Run{{}, {}, {}, {}, {}, font, level});
    Run &run = layout.runs.back();
    // Must be read before the new glyphs go in: it shifts their cluster indices past those already
    // held. With 5 glyphs in the run, a new index 2 is stored as 7.
    WORD held = WORD(run.glyphs.size());
    run.characters.insert(run.characters.end(), text, text + count);
    for (WORD entry : clusters)
        run.clusters.push_back(WORD(entry + held));
    run.glyphs.insert(run.glyphs.end(), ordered.begin(), ordered.end());
    run.advances.insert(run.advances.end(), advances.begin(), advances.end());
    run.offsets.insert(run.offsets.end(), offsets.begin(), offsets.end());
    return true;
}

bool ShapeRun(Layout &layout, PrintFont *font, const uint16_t *text, int count, const SCRIPT_ANALYSIS &analysis) {
    std::vector<WORD> glyphs, clusters;
    std::vector<SCRIPT_VISATTR> attributes;
    SCRIPT_ANALYSIS used = analysis;
    PrintFont *shaped = font;
    if (ShapeOnce(layout, shaped, text, count, used, glyphs, clusters, attributes) != S_OK)
        return false;
    // ShapeOnce changes its own copy of the analysis, so the changed font is the sign that the
    // script was given up too. Placing has to use the script the glyphs were shaped with.
    if (shaped != font)
        used.eScript = SCRIPT_UNDEFINED;
    return AppendShaped(layout, shaped, text, count, used, glyphs, clusters, attributes);
}

// Splits the text wherever the covering font changes and shapes each piece whole, so neighbouring
// clusters in one font still shape together. If X is found just in a linked font, "aXb" becomes
// three pieces: "a" in the font, "X" in the linked one, "b" in the font.
bool ShapeWithFontLinks(Layout &layout, PrintFont *font, const uint16_t *text, int count,
                        const SCRIPT_ANALYSIS &analysis) {
    if (font->link == nullptr)
        return ShapeRun(layout, font, text, count, analysis);
    std::vector<SCRIPT_LOGATTR> stops(static_cast<size_t>(count));
    if (ScriptBreak(reinterpret_cast<const WCHAR *>(text), count, &analysis, stops.data()) != S_OK)
        return false;
    int pieceStart = 0;
    PrintFont *pieceFont = nullptr;
    for (int at = 0; at < count;) {
        // Moves to the next character stop, so a base character and its combining marks are tested
        // together and not split between fonts.
        int next = at + 1;
        while (next < count && stops[size_t(next)].fCharStop == 0)
            next++;
        PrintFont *chosen = Covers(layout, font, text + at, next - at, analysis) ? font : nullptr;
        for (size_t k = 0; chosen == nullptr && k < font->link->fallbacks.size(); k++) {
            PrintFont *linked = PrintFontForLinkFace(*font, font->link->fallbacks[k]);
            if (linked != nullptr && Covers(layout, linked, text + at, next - at, analysis))
                chosen = linked;
        }
        // No font covers the cluster: the base font takes it and shows what it can.
        if (chosen == nullptr)
            chosen = layout.base;
        // The font has changed at this cluster, so the piece before it is shaped first. Runs must
        // be appended in text order.
        if (pieceFont != nullptr && chosen != pieceFont) {
            if (!ShapeRun(layout, pieceFont, text + pieceStart, at - pieceStart, analysis))
                return false;
            pieceStart = at;
        }
        pieceFont = chosen;
        at = next;
    }
    return pieceFont == nullptr || ShapeRun(layout, pieceFont, text + pieceStart, count - pieceStart, analysis);
}

// The walk of the fallback metafile.
struct FallbackWalk {
    Layout *layout;
    const SCRIPT_ANALYSIS *analysis;
    PrintFont *current;
    HGDIOBJ currentHandle;
    std::vector<uint16_t> pending;
    // The font in force when the pending text was recorded; current may have moved on by the time
    // that text is shaped.
    PrintFont *pendingFont;
    LONG pendingX;
    bool hasPending;
    bool ok;
};

bool ShapePending(FallbackWalk &walk) {
    if (!walk.hasPending)
        return true;
    // Cleared before shaping, so that the same text can't be added twice.
    walk.hasPending = false;
    return walk.pending.empty() || ShapeWithFontLinks(*walk.layout, walk.pendingFont, walk.pending.data(),
                                                      int(walk.pending.size()), *walk.analysis);
}

// Follows the recorded drawing without playing it: tracks the selected font and holds back each
// text record until the next one shows whether it was redrawn. Returning 0 stops the enumeration,
// with ok telling FindFallbackFonts of the failure.
int WalkRecord(HDC, HANDLETABLE *table, const ENHMETARECORD *record, int objects, LPARAM data) {
    auto &walk = *reinterpret_cast<FallbackWalk *>(data);
    switch (record->iType) {
    case EMR_EXTCREATEFONTINDIRECTW: {
        const auto *font = reinterpret_cast<const EMREXTCREATEFONTINDIRECTW *>(record);
        if (font->ihFont < DWORD(objects))
            table->objectHandle[font->ihFont] = CreateFontIndirectW(&font->elfw);
        break;
    }
    case EMR_SELECTOBJECT: {
        DWORD slot = reinterpret_cast<const EMRSELECTOBJECT *>(record)->ihObject;
        // Stock objects have the high bit set in their index and fall outside the table, so they
        // leave the current font alone.
        if (slot < DWORD(objects) && table->objectHandle[slot] != nullptr)
            if (PrintFont *font = PrintFontForHandle(table->objectHandle[slot])) {
                walk.current = font;
                walk.currentHandle = table->objectHandle[slot];
            }
        break;
    }
    case EMR_DELETEOBJECT: {
        DWORD slot = reinterpret_cast<const EMRDELETEOBJECT *>(record)->ihObject;
        if (slot < DWORD(objects) && table->objectHandle[slot] != nullptr) {
            if (walk.currentHandle == table->objectHandle[slot]) {
                walk.current = walk.layout->base;
                walk.currentHandle = nullptr;
            }
            DeleteObject(table->objectHandle[slot]);
            table->objectHandle[slot] = nullptr;
        }
        break;
    }
    case EMR_EXTTEXTOUTW: {
        const auto *text = reinterpret_cast<const EMREXTTEXTOUTW *>(record);
        const EMRTEXT &body = text->emrtext;
        // Added up in 64 bits, since a count of 0x80000000 doubled in 32 bits would wrap to 0 and
        // pass. A record whose text would reach past its end is skipped.
        if (body.offString + uint64_t(body.nChars) * 2 > record->nSize)
            break;
        // A record at the same reference point redraws the text before it.
        if (walk.hasPending && body.ptlReference.x != walk.pendingX && !ShapePending(walk)) {
            walk.ok = false;
            return 0;
        }
        const auto *chars = reinterpret_cast<const uint8_t *>(record) + body.offString;
        walk.pending.resize(body.nChars);
        std::memcpy(walk.pending.data(), chars, size_t(body.nChars) * 2);
        walk.pendingFont = walk.current;
        walk.pendingX = body.ptlReference.x;
        walk.hasPending = true;
        break;
    }
    case EMR_EOF:
        // No later record will push the last pending text out, so it is shaped here.
        if (!ShapePending(walk)) {
            walk.ok = false;
            return 0;
        }
        break;
    }
    return 1;
}

// Lets ScriptStringOut draw one item into a memory metafile, then reads the chosen fonts back from
// the records. The runs come from shaping that recorded text, not from the caller's text directly.
bool FindFallbackFonts(Layout &layout, const uint16_t *text, int count, const SCRIPT_ANALYSIS &analysis) {
    HDC metafileDc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    if (metafileDc == nullptr)
        return false;
    SelectObject(metafileDc, layout.base->font);
    SCRIPT_STRING_ANALYSIS string = nullptr;
    HRESULT result = ScriptStringAnalyse(metafileDc, text, count, 0, -1, SSA_GLYPHS | SSA_FALLBACK | SSA_METAFILE | SSA_LINK,
                                         0, nullptr, nullptr, nullptr, nullptr, nullptr, &string);
    if (result == S_OK)
        result = ScriptStringOut(string, 0, 0, 0, nullptr, 0, 0, FALSE);
    if (string != nullptr)
        ScriptStringFree(&string);
    // Closing ends the recording and destroys the DC, so it has to follow the output and the
    // release of the string analysis.
    HENHMETAFILE metafile = CloseEnhMetaFile(metafileDc);
    if (result != S_OK || metafile == nullptr) {
        DeleteEnhMetaFile(metafile);
        return false;
    }
    FallbackWalk walk = {&layout, &analysis, layout.base, nullptr, {}, nullptr, 0, false, true};
    EnumEnhMetaFile(nullptr, metafile, WalkRecord, &walk, nullptr);
    DeleteEnhMetaFile(metafile);
    return walk.ok;
}

std::string FaceOf(KvFont *font) {
    std::string face;
    KvNameRef name = KvFontGetName(font);
    KvStringRef string = name != nullptr ? KvNameGetString(name) : nullptr;
    uint32_t length = string != nullptr ? KvStringGetLength(string) : 0;
    for (uint32_t k = 0; k < length; k++) {
        uint32_t c = KvStringGetCharAtIndex(string, k);
        // LOGFONTA names are bytes: characters beyond ASCII become a question mark. A font without
        // a name gives an empty face.
        face += c < 0x80 ? char(c) : '?';
    }
    return face;
}

} // namespace

// The caller owns the returned font and must delete it; null means GDI could not create it. Faces
// longer than 31 bytes are cut, which keeps the zero terminator of the cleared structure.
HFONT KvWinPrintCreateFont(KvFont *font) {
    LOGFONTA logfont = {};
    uint32_t flags = KvFontGetFlags(font);
    logfont.lfHeight = -LONG(KvFontGetSize(font));
    logfont.lfWeight = (flags & kKvFontFlagBold) != 0 ? 700 : 400;
    logfont.lfItalic = (flags & (kKvFontFlagItalic | kKvFontFlagOblique)) != 0 ? 1 : 0;
    logfont.lfCharSet = DEFAULT_CHARSET;
    std::string face = FaceOf(font);
    std::memcpy(logfont.lfFaceName, face.data(), std::min<size_t>(face.size(), LF_FACESIZE - 1));
    return CreateFontIndirectA(&logfont);
}

bool KvWinFontLinkLoad(void) {
    HKEY key = nullptr;
    // A missing key means that no fonts are linked, which is not an error.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return true;
    std::vector<FontLinkEntry> read;
    for (DWORD index = 0;; index++) {
        char name[256];
        DWORD nameSize = sizeof name, type = 0, dataSize = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS)
            break;
        // Two spare zero bytes end the last string even if the stored data lacks its terminators,
        // so strlen below stops inside the buffer.
        std::vector<BYTE> data(dataSize + 2, 0);
        // The size query overwrote this with the name's length; it must hold the buffer size
        // again.
        nameSize = sizeof name;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS)
            break;
        if (nameSize == 0 || type != REG_MULTI_SZ)
            continue;
        FontLinkEntry entry{name, {}};
        const char *strings = reinterpret_cast<const char *>(data.data());
        for (size_t at = 0; at < dataSize && strings[at] != 0; at += strlen(strings + at) + 1) {
            std::string part(strings + at);
            size_t comma = part.find(',');
            if (comma == std::string::npos)
                continue;
            size_t end = part.find(',', comma + 1);
            // Keeps the second field. For "a.ttc,Face One,128,96" the commas are at 5 and 14,
            // giving 8 characters from 6: "Face One". With a single comma the rest of the string
            // is taken.
            entry.fallbacks.push_back(part.substr(comma + 1, end == std::string::npos ? end : end - comma - 1));
        }
        read.push_back(std::move(entry));
    }
    RegCloseKey(key);
    // Newest first.
    s_fontLinks.insert(s_fontLinks.begin(), read.rbegin(), read.rend());
    // The insertion may have moved or reallocated the entries, leaving the old pointers invalid,
    // and a new entry may now come first for a face.
    for (auto &font : s_printFonts)
        font->link = LinkFor(font->logfont);
    return true;
}

// Ends the life of the font handles given to callbacks, so nothing may still draw with them.
void KvWinPrintTextRelease(void) {
    for (auto &font : s_printFonts) {
        DeleteObject(font->font);
        ScriptFreeCache(&font->cache);
    }
    s_printFonts.clear();
    s_fontLinks.clear();
}

// Returns true without a callback for empty text. Otherwise a false result can come after some
// runs were already delivered, since a callback that returns false stops the rest.
bool KvWinLayoutTextRuns(const uint16_t *text, uint32_t count, KvFont *font, bool rightToLeft,
                         KvWinTextRunCallback callback, void *context) {
    if (count == 0)
        return true;
    Layout layout = {CreateCompatibleDC(nullptr), nullptr, {}};
    HFONT requested = KvWinPrintCreateFont(font);
    // The requested font serves just to get its description from GDI; the base is the cached copy
    // at the normalised height.
    layout.base = requested != nullptr ? PrintFontForHandle(requested) : nullptr;
    if (requested != nullptr)
        DeleteObject(requested);
    bool ok = layout.dc != nullptr && layout.base != nullptr;
    std::vector<SCRIPT_ITEM> items(32);
    int itemCount = 0;
    HRESULT itemized = E_OUTOFMEMORY;
    SCRIPT_CONTROL control = {};
    SCRIPT_STATE state = {};
    state.uBidiLevel = rightToLeft ? 1 : 0;
    // There are never more items than characters.
    while (ok && (itemized = ScriptItemize(reinterpret_cast<const WCHAR *>(text), int(count), int(items.size()),
                                           &control, &state, items.data(), &itemCount)) == E_OUTOFMEMORY &&
           items.size() <= size_t(count) + 1)
        items.resize(items.size() + 32);
    ok = ok && itemized == S_OK;
    for (int k = 0; ok && k < itemCount; k++) {
        // ScriptItemize adds a closing item after the counted ones, positioned at the end of the
        // text, so the last real item finds its end here too.
        int start = items[size_t(k)].iCharPos, end = items[size_t(k) + 1].iCharPos;
        ok = FindFallbackFonts(layout, text + start, end - start, items[size_t(k)].a);
    }
    std::vector<BYTE> levels;
    for (const Run &run : layout.runs)
        levels.push_back(run.level);
    std::vector<int> visual(levels.size());
    // visual[k] gives the index in layout.runs of the run that stands k-th from the left.
    ok = ok && ScriptLayout(int(levels.size()), levels.data(), visual.data(), nullptr) == S_OK;
    double size = double(KvFontGetSize(font)), pen = 0;
    for (size_t k = 0; ok && k < visual.size(); k++) {
        const Run &run = layout.runs[size_t(visual[k])];
        std::vector<KvWinPrintGlyph> glyphs(run.glyphs.size());
        for (size_t g = 0; g < glyphs.size(); g++) {
            // The pen runs on across runs in units of the normalised font. At size 12, a pen of
            // 128 with no offset gives 128 * 12 / 256 = 6.
            glyphs[g] = {run.glyphs[g], (run.offsets[g].du + pen) * size / kNormalisedSize,
                         run.offsets[g].dv * size / kNormalisedSize};
            pen += run.advances[g];
        }
        // The pointers lead into local vectors and hold just for the call, so a callback must copy
        // what it keeps. The font has the normalised height, not the requested size.
        KvWinGlyphRun record = {run.characters.data(), run.clusters.data(), uint32_t(run.characters.size()),
                                glyphs.data(),         uint32_t(glyphs.size()), run.font->font};
        ok = callback(context, record);
    }
    if (layout.dc != nullptr)
        DeleteDC(layout.dc);
    return ok;
}
