/*
 * Implements the clipboard and drag properties in three flavours over two shared boards,
 * g_clipboard and g_dragboard. Legacy access sees one kind of content and replaces the whole board
 * on a write; full access works format by format; raw access goes to the platform item and needs a
 * lock taken beforehand. The accessors at the end choose a board and a key or format code, then
 * call the matching helper. Format codes come from KvClipboardFormatFromName, and StoreByCode does
 * the writing for both legacy and full access. The drag action, image and offset are plain
 * globals.
 */
#include "engine/script/exec/pasteboard_properties.h"

#include "engine/core/clipboard.h"
#include "engine/core/value_helpers.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

namespace {

// These are values, not positions: move, copy and link are 1, 2 and 4, the bits that
// kDragActionBits numbers 0, 1 and 2. Copy is 1 << 1 = 2, so the two tables must be changed
// together.
const KvPropertyEnumElement kDragActions[] = {
    {"none", 0, false}, {"move", 1, false}, {"copy", 2, false}, {"link", 4, false}};
const KvPropertyEnumElement kDragActionBits[] = {{"move", 0, false}, {"copy", 1, false}, {"link", 2, false}};

} // namespace

// The 4 is the number of entries in kDragActions, and the 3 below counts kDragActionBits; both
// have to follow when an entry is added.
const KvPropertyEnumInfo kKvPasteboardDragActionEnumInfo = {"Pasteboard.DragAction", 4, kDragActions};
const KvPropertySetInfo kKvPasteboardAllowableDragActionsSetInfo = {"Pasteboard.AllowableDragActions", 3,
                                                                    kDragActionBits};

// Holds a value from kDragActions; 0 means that no drop is accepted, as the accept-drop accessors
// read and write it.
uint32_t g_dragAction = 0;
// A mask of kDragActionBits: move and link allowed together are 1 + 4 = 5.
uint32_t g_allowableDragActions = 0;
// 0 stands for no drag image, and then the offset below is not reported.
uint32_t g_dragImage = 0;
KvPoint g_dragImageOffset = {0, 0};

namespace {

// The order matters: KvPasteboardEvalIsAmongKeys treats the run from kFormatUnicode (2) to
// kFormatHtmlText (6) as the forms of text, so a new code must not be placed inside that run
// unless it belongs there.
enum : uint32_t {
    kFormatUnknown = 0,
    kFormatText = 1,
    kFormatUnicode = 2,
    kFormatStyles = 3,
    kFormatStyledText = 4,
    kFormatRtfText = 5,
    kFormatHtmlText = 6,
    kFormatImage = 7,
    kFormatFiles = 8,
    kFormatPrivate = 9,
    kFormatObjects = 10,
    kFormatRtf = 11,
    kFormatHtml = 12,
    kFormatPng = 13,
    kFormatGif = 14,
    kFormatJpeg = 15,
    kFormatBmp = 16,
    kFormatMetafile = 17,
    kFormatEnhancedMetafile = 18,
};

// Names in the order they are matched.
const struct {
    // Compared without regard to case. KvPasteboardEvalKeys spells the same names out again, so a
    // spelling changed here has to change there too.
    const char *name;
    uint32_t code;
} kFormatNames[] = {
    {"text", kFormatText},       {"unicode", kFormatUnicode},
    {"styles", kFormatStyles},   {"styledtext", kFormatStyledText},
    {"rtf", kFormatRtf},         {"html", kFormatHtml},
    {"files", kFormatFiles},     {"private", kFormatPrivate},
    {"image", kFormatImage},     {"objects", kFormatObjects},
    {"rtftext", kFormatRtfText}, {"htmltext", kFormatHtmlText},
    {"png", kFormatPng},         {"gif", kFormatGif},
    {"jpeg", kFormatJpeg},       {"windows bitmap", kFormatBmp},
    {"windows metafile", kFormatMetafile}, {"windows enhanced metafile", kFormatEnhancedMetafile},
};

// The three drag selectors lead to the dragboard and other values to the clipboard. The pointer
// may be null, so callers test it before use.
KvClipboard *BoardOf(uint32_t which) {
    switch (which) {
    case kKvPasteboardDragData:
    case kKvPasteboardRawDragData:
    case kKvPasteboardFullDragData:
        return g_dragboard;
    default:
        return g_clipboard;
    }
}

// A selector that is neither legacy nor raw is handled as full access by the key functions.
bool IsLegacy(uint32_t which) { return which == kKvPasteboardDragData || which == kKvPasteboardClipboardData; }
bool IsRaw(uint32_t which) { return which == kKvPasteboardRawDragData || which == kKvPasteboardRawClipboardData; }

// Reduces a board with several formats to one kind; the first match wins, so objects beat a file
// list and text beats an image. Callers lock the board first, and kFormatUnknown means that none
// of the tests matched.
uint32_t LegacyKind(KvClipboard &board) {
    if (board.containsObjects())
        return kFormatObjects;
    if (board.containsFileList())
        return kFormatFiles;
    if (board.containsText() || board.containsStyledTextLike())
        return kFormatText;
    if (board.containsImage())
        return kFormatImage;
    if (board.containsPrivateValue())
        return kFormatPrivate;
    return kFormatUnknown;
}

KvValueRef &AsValue(void *storage) { return *static_cast<KvValueRef *>(storage); }

void GiveEmptyData(void *storage) {
    KvDataRef empty = nullptr;
    KvDataCreateWithBytes(nullptr, 0, empty);
    AsValue(storage) = empty;
}

// Puts the line feed before the new line, and only when list has text already, so the result has
// no leading or trailing break. A failure can leave a lone separator behind, so callers give up on
// the list.
bool AppendLine(KvStringRef list, const char *line) {
    KvAutoString text;
    return KvStringCreateWithCString(line, text.OutRef()) &&
           (KvStringGetLength(list) == 0 || KvStringAppendChar(list, '\n')) && KvStringAppend(list, text);
}

bool KeyCode(KvExecutionContext &, KvNameRef key, bool legacy, uint32_t &r_code) {
    r_code = key != nullptr ? KvClipboardFormatFromName(KvNameGetString(key), legacy) : kFormatUnknown;
    return true;
}

// --- legacy access -------------------------------------------------------------

bool FetchLegacy(KvExecutionContext &context, KvClipboard &board, uint32_t code, KvValueRef &r_value) {
    // The kind of the whole board decides what may be read: a board holding text and an image has
    // kind text, so asking it for the image returns false.
    uint32_t kind = LegacyKind(board);
    switch (kind) {
    case kFormatText:
        if (code == kFormatText)
            return board.fetchText(reinterpret_cast<KvStringRef &>(r_value));
        // The text is fetched and encoded as UTF-16 data, the reverse of what StoreByCode does for
        // this code.
        if (code == kFormatUnicode) {
            KvAutoString text;
            return board.fetchText(text.OutRef()) &&
                   KvStringEncode(text, kKvTextEncodingUTF16, false, reinterpret_cast<KvDataRef &>(r_value));
        }
        if (code == kFormatStyles)
            return board.fetchStyledText(reinterpret_cast<KvDataRef &>(r_value));
        if (code == kFormatStyledText)
            return board.fetchStyledTextArray(reinterpret_cast<KvArrayRef &>(r_value));
        if (code == kFormatRtfText)
            return board.fetchRtfText(reinterpret_cast<KvDataRef &>(r_value));
        if (code == kFormatHtmlText)
            return board.fetchHtmlText(reinterpret_cast<KvStringRef &>(r_value));
        return false;
    case kFormatImage:
        return code == kFormatImage && board.fetchImage(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatFiles:
        // A file list also answers a request for text, since it is fetched as a string.
        return (code == kFormatFiles || code == kFormatText) &&
               board.fetchFileList(reinterpret_cast<KvStringRef &>(r_value));
    case kFormatPrivate:
        return code == kFormatPrivate && board.fetchPrivateValue(r_value);
    case kFormatObjects:
        return code == kFormatObjects && board.fetchObjects(reinterpret_cast<KvDataRef &>(r_value));
    default:
        (void)context;
        return false;
    }
}

// Failures here are soft: the script gets empty data and a message in the result, and no error is
// thrown, unlike in GetFullElement.
void GetLegacy(KvExecutionContext &context, KvClipboard *board, uint32_t code, void *storage) {
    if (board == nullptr || !board->lock()) {
        GiveEmptyData(storage);
        context.storeResultCString("unable to query clipboard");
        return;
    }
    KvValueRef value = nullptr;
    if (FetchLegacy(context, *board, code, value) && value != nullptr) {
        AsValue(storage) = value;
    } else {
        GiveEmptyData(storage);
        context.storeResultCString("format not available");
    }
    board->unlock();
}

// Coerces the value to the type a format needs and puts it on the board; false covers both a
// failed coercion and a failed put. Locking and clearing are left to the caller, and legacy
// decides what happens to the Unicode and raw codes.
bool StoreByCode(KvExecutionContext &context, KvClipboard &board, uint32_t code, KvValueRef value, bool legacy) {
    switch (code) {
    case kFormatText: {
        KvAutoString text;
        return context.coerceToString(value, text.OutRef()) && board.putText(text);
    }
    case kFormatUnicode: {
        KvAutoData data;
        KvAutoString text;
        // Only legacy writes take this form: the data is decoded from UTF-16 and stored as plain
        // text, while full access fails at the first operand.
        return legacy && context.coerceToData(value, data.OutRef()) &&
               KvStringDecode(data, kKvTextEncodingUTF16, false, text.OutRef()) && board.putText(text);
    }
    case kFormatImage: {
        KvAutoData data;
        return context.coerceToData(value, data.OutRef()) && board.putImage(data);
    }
    case kFormatFiles: {
        KvAutoString text;
        return context.coerceToString(value, text.OutRef()) && board.putFileList(text);
    }
    case kFormatPrivate: {
        KvAutoData data;
        return context.coerceToData(value, data.OutRef()) && board.setPrivateValue(data);
    }
    case kFormatObjects: {
        KvAutoData data;
        return context.coerceToData(value, data.OutRef()) && board.putObjects(data);
    }
    case kFormatStyles: {
        KvAutoData data;
        return context.coerceToData(value, data.OutRef()) && board.putStyledText(data);
    }
    case kFormatStyledText:
        return board.putStyledTextArray(value);
    case kFormatRtfText: {
        KvAutoData data;
        return context.coerceToData(value, data.OutRef()) && board.putRtfText(data);
    }
    case kFormatHtmlText: {
        KvAutoString text;
        return context.coerceToString(value, text.OutRef()) && board.putHtmlText(text);
    }
    case kFormatHtml: {
        // True without a put means accepted and ignored, so SetLegacy raises no error. Names don't
        // lead here in legacy mode, because "html" has already been mapped to kFormatHtmlText.
        if (legacy)
            return true;
        KvAutoString text;
        return context.coerceToString(value, text.OutRef()) && board.putHtml(text);
    }
    case kFormatRtf:
    case kFormatPng:
    case kFormatGif:
    case kFormatJpeg:
    case kFormatBmp:
    case kFormatMetafile:
    case kFormatEnhancedMetafile: {
        // Legacy writes of raw forms write nothing.
        if (legacy)
            return true;
        KvAutoData data;
        if (!context.coerceToData(value, data.OutRef()))
            return false;
        // The outer labels let seven codes in and six are named here, so default can only be the
        // enhanced metafile; a code added above needs its own case.
        switch (code) {
        case kFormatRtf:
            return board.putRtf(data);
        case kFormatPng:
            return board.putPng(data);
        case kFormatGif:
            return board.putGif(data);
        case kFormatJpeg:
            return board.putJpeg(data);
        case kFormatBmp:
            return board.putBmp(data);
        case kFormatMetafile:
            return board.putWindowsMetafile(data);
        default:
            return board.putWindowsEnhancedMetafile(data);
        }
    }
    default:
        return false;
    }
}

void SetLegacy(KvExecutionContext &context, KvClipboard *board, uint32_t code, KvValueRef value) {
    if (board == nullptr)
        return;
    bool locked = board->lock();
    // The old contents go before the new value is tried, so a legacy write doesn't add to what was
    // there, and a failed one doesn't bring it back.
    board->clear();
    // An unknown format, a null or an empty value ends after the clear and counts as done, so
    // setting the property to empty wipes the board without an error. StoreByCode runs only when
    // these three tests are false.
    bool done = code == kFormatUnknown || value == nullptr || KvValueIsEmpty(value) ||
                StoreByCode(context, *board, code, value, true);
    if (locked)
        board->unlock();
    if (!done)
        context.status = kKvEngineStatusError;
}

// --- full access ---------------------------------------------------------------

bool FetchFull(KvClipboard &board, uint32_t code, KvValueRef &r_value) {
    // The board's kind is not consulted, so text and an image present together can both be read.
    // kFormatUnicode has no case and falls to default, like an unknown name.
    switch (code) {
    case kFormatText:
        return board.fetchText(reinterpret_cast<KvStringRef &>(r_value));
    case kFormatImage:
        return board.fetchImage(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatFiles:
        return board.fetchFileList(reinterpret_cast<KvStringRef &>(r_value));
    case kFormatPrivate:
        return board.fetchPrivateValue(r_value);
    case kFormatObjects:
        return board.fetchObjects(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatStyles:
        return board.fetchStyledText(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatStyledText:
        return board.fetchStyledTextArray(reinterpret_cast<KvArrayRef &>(r_value));
    case kFormatRtfText:
        return board.fetchRtfText(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatHtmlText:
        return board.fetchHtmlText(reinterpret_cast<KvStringRef &>(r_value));
    case kFormatRtf:
        return board.fetchRtf(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatHtml:
        return board.fetchHtml(reinterpret_cast<KvStringRef &>(r_value));
    case kFormatPng:
        return board.fetchPng(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatGif:
        return board.fetchGif(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatJpeg:
        return board.fetchJpeg(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatBmp:
        return board.fetchBmp(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatMetafile:
        return board.fetchWindowsMetafile(reinterpret_cast<KvDataRef &>(r_value));
    case kFormatEnhancedMetafile:
        return board.fetchWindowsEnhancedMetafile(reinterpret_cast<KvDataRef &>(r_value));
    default:
        return false;
    }
}

void GetFullElement(KvExecutionContext &context, KvClipboard *board, KvNameRef key, void *storage) {
    uint32_t code = kFormatUnknown;
    KeyCode(context, key, false, code);
    KvValueRef value = nullptr;
    bool got = false;
    if (board != nullptr) {
        board->lock();
        got = FetchFull(*board, code, value) && value != nullptr;
        board->unlock();
    }
    if (!got) {
        context.throwError(kKvPasteboardErrorFormat);
        return;
    }
    AsValue(storage) = value;
}

bool StoreFull(KvExecutionContext &context, KvClipboard &board, uint32_t code, KvValueRef value) {
    // Unicode is a legacy form, so it is refused here before the board is touched.
    if (code == kFormatUnknown || code == kFormatUnicode)
        return false;
    board.lock();
    // There is no clear() here as there is in SetLegacy, so a "png" write followed by a "text"
    // write can leave both on the board.
    board.dropForeignContents();
    bool done = StoreByCode(context, board, code, value, false);
    board.unlock();
    return done;
}

void SetFullElement(KvExecutionContext &context, KvClipboard *board, KvNameRef key, KvValueRef value) {
    uint32_t code = kFormatUnknown;
    KeyCode(context, key, false, code);
    if (board == nullptr || !StoreFull(context, *board, code, value))
        context.throwError(kKvPasteboardErrorFormat);
}

// The state WriteElement needs, passed through the array walk as an untyped pointer; it lives on
// the stack of SetWholeArray.
struct ArrayWrite {
    KvExecutionContext *context;
    KvClipboard *board;
    bool raw;
    bool failed;
};

// Declared early because WriteElement calls it and its body stands with the raw helpers further
// down.
bool RawStore(KvExecutionContext &context, KvClipboard &board, KvNameRef key, KvValueRef value);

// Picks the raw or full store for an array entry. failed is overwritten on each call, so it keeps
// a failure only if the walk ends at the false returned here.
bool WriteElement(void *context, KvArrayRef, KvNameRef key, KvValueRef value) {
    ArrayWrite &write = *static_cast<ArrayWrite *>(context);
    bool done;
    if (write.raw) {
        done = RawStore(*write.context, *write.board, key, value);
    } else {
        uint32_t code = KvClipboardFormatFromName(KvNameGetString(key), false);
        done = StoreFull(*write.context, *write.board, code, value);
    }
    write.failed = !done;
    return done;
}

void SetWholeArray(KvExecutionContext &context, KvClipboard *board, KvValueRef value, bool raw) {
    KvAutoArray array;
    // Coercion comes before the board is cleared, so a value that can't become an array leaves the
    // old contents in place.
    if (board == nullptr || !context.coerceToArray(value, false, array.OutRef())) {
        context.throwError(kKvPasteboardErrorFormat);
        return;
    }
    // Tested before the lock() below, which would make the board count as locked and hide that the
    // script holds no lock.
    if (raw && !board->isLocked()) {
        context.throwError(kKvPasteboardErrorRawNotLocked);
        return;
    }
    // This lock spans the walk, so the lock and unlock pairs in StoreFull are nested and nothing
    // is published entry by entry.
    board->lock();
    board->clear();
    ArrayWrite write{&context, board, raw, false};
    KvArrayApply(array, WriteElement, &write);
    // The write is all or nothing: when "text" was stored and a following "bogus" is refused, the
    // text is cleared too.
    if (write.failed || context.isFailed())
        board->clear();
    board->unlock();
    // RawStore throws its own, more exact error, which this test keeps; a full store that returned
    // false without an error gets the general one.
    if (write.failed && !context.isFailed())
        context.throwError(kKvPasteboardErrorFormat);
}

// --- raw access ----------------------------------------------------------------

bool RawStore(KvExecutionContext &context, KvClipboard &board, KvNameRef key, KvValueRef value) {
    // Throws before each false return, so callers need not report again. The board must be
    // non-null and locked, which both SetRawElement and SetWholeArray see to.
    KvPlatformClipboard *platform = board.platformClipboard();
    if (platform->holdsForeignContents()) {
        context.throwError(kKvPasteboardErrorRawForeign);
        return false;
    }
    // Raw writes go to the first item. When there is none, one is made and attached, then fetched
    // again by index, so the representation goes to the item the platform clipboard gives back and
    // not through the pointer just made.
    KvPlatformClipboardItem *item = platform->itemAt(0);
    if (item == nullptr) {
        item = platform->makeItem();
        if (item == nullptr || !platform->attachItem(item) || (item = platform->itemAt(0)) == nullptr) {
            context.throwError(kKvPasteboardErrorRawItem);
            return false;
        }
    }
    KvAutoData data;
    if (!context.coerceToData(value, data.OutRef()) || !item->addRepresentation(KvNameGetString(key), data)) {
        context.throwError(kKvPasteboardErrorFormat);
        return false;
    }
    // Publishing happens at the outermost unlock.
    board.markChanged();
    return true;
}

// A missing board is reported as not locked, so callers that get true can use the pointer without
// a test of their own.
bool RequireLocked(KvExecutionContext &context, KvClipboard *board) {
    if (board == nullptr || !board->isLocked()) {
        context.throwError(kKvPasteboardErrorRawNotLocked);
        return false;
    }
    return true;
}

void GetRawElement(KvExecutionContext &context, KvClipboard *board, KvNameRef key, void *storage) {
    if (!RequireLocked(context, board))
        return;
    KvPlatformClipboardItem *item = board->platformClipboard()->itemAt(0);
    KvPlatformClipboardRepresentation *rep =
        item != nullptr && key != nullptr ? item->fetchRepresentationOfType(KvNameGetString(key)) : nullptr;
    KvDataRef data = rep != nullptr ? rep->data() : nullptr;
    if (data == nullptr) {
        context.throwError(kKvPasteboardErrorFormat);
        return;
    }
    AsValue(storage) = data;
}

void SetRawElement(KvExecutionContext &context, KvClipboard *board, KvNameRef key, KvValueRef value) {
    if (RequireLocked(context, board) && key != nullptr)
        RawStore(context, *board, key, value);
}

// Reading the whole array fails in both modes; raw differs in reporting a missing lock first.
// Reading has to go through the element accessors.
void GetWhole(KvExecutionContext &context, KvClipboard *board, bool raw) {
    if (raw && !RequireLocked(context, board))
        return;
    context.throwError(kKvPasteboardErrorFormat);
}

KvNameRef KeyOf(const KvPropertyTarget &target) { return target.indexName; }

// Without an index the format is text, so the plain and the element accessors can share this and
// the legacy helpers.
uint32_t LegacyCodeOf(const KvPropertyTarget &target) {
    return target.indexName != nullptr ? KvClipboardFormatFromName(KvNameGetString(target.indexName), true)
                                       : uint32_t(kFormatText);
}

} // namespace

// The first match in the table wins. The short names depend on the mode: "rtf" gives 5
// (kFormatRtfText) for legacy and 11 (kFormatRtf) otherwise, and "html" gives 6 or 12. Names
// outside the table give kFormatUnknown.
uint32_t KvClipboardFormatFromName(KvStringRef name, bool legacy) {
    for (const auto &entry : kFormatNames) {
        if (!KvStringIsEqualToCString(name, entry.name, kKvCompareCaseless))
            continue;
        if (legacy && entry.code == kFormatRtf)
            return kFormatRtfText;
        if (legacy && entry.code == kFormatHtml)
            return kFormatHtmlText;
        return entry.code;
    }
    return kFormatUnknown;
}

void KvPasteboardEvalKeys(KvExecutionContext &context, uint32_t which, KvStringRef &r_keys) {
    KvClipboard *board = BoardOf(which);
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()) || board == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    bool built = true;
    if (IsRaw(which)) {
        KvPlatformClipboardItem *item = board->platformClipboard()->itemAt(0);
        uint32_t count = item != nullptr ? item->representationCount() : 0;
        for (uint32_t index = 0; built && index < count; ++index) {
            KvPlatformClipboardRepresentation *rep = item->representationAt(index);
            built = rep == nullptr || ((KvStringGetLength(list) == 0 || KvStringAppendChar(list, '\n')) &&
                                       KvStringAppend(list, rep->typeString()));
        }
    } else if (IsLegacy(which)) {
        bool locked = board->lock();
        // The short names "rtf" and "html" work as legacy keys because the lookup maps them to the
        // text forms.
        static const char *const kTextKeys[] = {"text", "unicode", "styles", "rtf", "html"};
        switch (locked ? LegacyKind(*board) : kFormatUnknown) {
        case kFormatText:
            for (const char *key : kTextKeys)
                built = built && AppendLine(list, key);
            break;
        case kFormatImage:
            built = AppendLine(list, "image");
            break;
        case kFormatFiles:
            // Two keys for one content, matching FetchLegacy, which serves a file list under both
            // names.
            built = AppendLine(list, "files") && AppendLine(list, "text");
            break;
        case kFormatPrivate:
            built = AppendLine(list, "private");
            break;
        case kFormatObjects:
            built = AppendLine(list, "objects");
            break;
        default:
            break;
        }
        board->unlock();
        // Legacy trouble is reported softly, as in GetLegacy: an empty list plus a message, with
        // the status unchanged.
        if (!locked || !built) {
            context.storeResultCString("unable to query clipboard");
            r_keys = KvStringRef(KvValueRetain(kKvEmptyString));
            return;
        }
    } else {
        board->lock();
        bool textLike = board->containsTextLike();
        if (textLike)
            built = AppendLine(list, "text");
        if (built && board->containsStyledTextLike())
            for (const char *key : {"rtftext", "htmltext", "styles", "styledtext"})
                built = built && AppendLine(list, key);
        if (built && board->containsImage())
            built = AppendLine(list, "image");
        // The presence tests run while the board is still locked, and the order of the rows is the
        // order of the keys in the answer.
        const struct {
            bool present;
            const char *key;
        } single[] = {{board->containsPng(), "png"},
                      {board->containsGif(), "gif"},
                      {board->containsJpeg(), "jpeg"},
                      {board->containsBmp(), "windows bitmap"},
                      {board->containsWindowsMetafile(), "windows metafile"},
                      {board->containsWindowsEnhancedMetafile(), "windows enhanced metafile"},
                      {board->containsRtf(), "rtf"},
                      {board->containsHtml(), "html"},
                      {board->containsObjects(), "objects"},
                      {board->containsFileList(), "files"},
                      {board->containsPrivateValue(), "private"}};
        for (const auto &entry : single)
            if (built && entry.present)
                built = AppendLine(list, entry.key);
        board->unlock();
    }
    if (!built || !KvStringCopy(list, r_keys))
        context.status = kKvEngineStatusError;
}

void KvPasteboardEvalIsAmongKeys(KvExecutionContext &, uint32_t which, KvStringRef key, bool &r_among) {
    r_among = false;
    KvClipboard *board = BoardOf(which);
    if (board == nullptr)
        return;
    if (IsRaw(which)) {
        KvPlatformClipboardItem *item = board->platformClipboard()->itemAt(0);
        // The raw key is passed on as a representation type, so the format name table is not used.
        r_among = item != nullptr && item->hasRepresentationOfType(key);
        return;
    }
    board->lock();
    if (IsLegacy(which)) {
        uint32_t code = KvClipboardFormatFromName(key, true);
        uint32_t kind = LegacyKind(*board);
        // For text (1), "html" maps to 6, inside 2 to 6, so it is among the keys; "image" maps to
        // 7 and isn't. For files, "text" matches as well, in line with FetchLegacy.
        r_among = code != kFormatUnknown && kind != kFormatUnknown &&
                  (code == kind || (kind == kFormatFiles && code == kFormatText) ||
                   (kind == kFormatText && code >= kFormatUnicode && code <= kFormatHtmlText));
    } else {
        switch (KvClipboardFormatFromName(key, false)) {
        case kFormatText:
            // A file list answers for text here too, so this can be true when containsTextLike is
            // false.
            r_among = board->containsTextLike() || board->containsFileList();
            break;
        // The four styled forms share one test, so they are present or absent together.
        case kFormatStyles:
        case kFormatStyledText:
        case kFormatRtfText:
        case kFormatHtmlText:
            r_among = board->containsStyledTextLike();
            break;
        case kFormatImage:
            r_among = board->containsImage();
            break;
        case kFormatFiles:
            r_among = board->containsFileList();
            break;
        case kFormatPrivate:
            r_among = board->containsPrivateValue();
            break;
        case kFormatObjects:
            r_among = board->containsObjects();
            break;
        case kFormatRtf:
            r_among = board->containsRtf();
            break;
        case kFormatHtml:
            r_among = board->containsHtml();
            break;
        case kFormatPng:
            r_among = board->containsPng();
            break;
        case kFormatGif:
            r_among = board->containsGif();
            break;
        case kFormatJpeg:
            r_among = board->containsJpeg();
            break;
        case kFormatBmp:
            r_among = board->containsBmp();
            break;
        case kFormatMetafile:
            r_among = board->containsWindowsMetafile();
            break;
        case kFormatEnhancedMetafile:
            r_among = board->containsWindowsEnhancedMetafile();
            break;
        default:
            break;
        }
    }
    board->unlock();
}

// s is the value slot to fill and t carries the optional index. For the legacy properties this and
// the element version run the same code, because a missing index means text.
void KvPasteboardGetClipboardData(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    GetLegacy(c, g_clipboard, LegacyCodeOf(t), s);
}
void KvPasteboardSetClipboardData(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    SetLegacy(c, g_clipboard, LegacyCodeOf(t), AsValue(s));
}
void KvPasteboardGetClipboardDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    GetLegacy(c, g_clipboard, LegacyCodeOf(t), s);
}
void KvPasteboardSetClipboardDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    SetLegacy(c, g_clipboard, LegacyCodeOf(t), AsValue(s));
}
void KvPasteboardGetDragData(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    GetLegacy(c, g_dragboard, LegacyCodeOf(t), s);
}
void KvPasteboardSetDragData(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    SetLegacy(c, g_dragboard, LegacyCodeOf(t), AsValue(s));
}
void KvPasteboardGetDragDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    GetLegacy(c, g_dragboard, LegacyCodeOf(t), s);
}
void KvPasteboardSetDragDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    SetLegacy(c, g_dragboard, LegacyCodeOf(t), AsValue(s));
}
void KvPasteboardGetFullClipboardData(KvExecutionContext &c, const KvPropertyTarget &, void *) {
    GetWhole(c, g_clipboard, false);
}
void KvPasteboardSetFullClipboardData(KvExecutionContext &c, const KvPropertyTarget &, void *s) {
    SetWholeArray(c, g_clipboard, AsValue(s), false);
}
void KvPasteboardGetFullClipboardDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    GetFullElement(c, g_clipboard, KeyOf(t), s);
}
void KvPasteboardSetFullClipboardDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    SetFullElement(c, g_clipboard, KeyOf(t), AsValue(s));
}
void KvPasteboardGetFullDragData(KvExecutionContext &c, const KvPropertyTarget &, void *) {
    GetWhole(c, g_dragboard, false);
}
void KvPasteboardSetFullDragData(KvExecutionContext &c, const KvPropertyTarget &, void *s) {
    SetWholeArray(c, g_dragboard, AsValue(s), false);
}
void KvPasteboardGetFullDragDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    GetFullElement(c, g_dragboard, KeyOf(t), s);
}
void KvPasteboardSetFullDragDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    SetFullElement(c, g_dragboard, KeyOf(t), AsValue(s));
}
void KvPasteboardGetRawClipboardData(KvExecutionContext &c, const KvPropertyTarget &, void *) {
    GetWhole(c, g_clipboard, true);
}
// Needs a lock held before the call; the lock that SetWholeArray takes for itself comes after the
// test and doesn't count.
void KvPasteboardSetRawClipboardData(KvExecutionContext &c, const KvPropertyTarget &, void *s) {
    SetWholeArray(c, g_clipboard, AsValue(s), true);
}
void KvPasteboardGetRawClipboardDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    GetRawElement(c, g_clipboard, KeyOf(t), s);
}
void KvPasteboardSetRawClipboardDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    SetRawElement(c, g_clipboard, KeyOf(t), AsValue(s));
}
void KvPasteboardGetRawDragData(KvExecutionContext &c, const KvPropertyTarget &, void *) {
    GetWhole(c, g_dragboard, true);
}
void KvPasteboardSetRawDragData(KvExecutionContext &c, const KvPropertyTarget &, void *s) {
    SetWholeArray(c, g_dragboard, AsValue(s), true);
}
void KvPasteboardGetRawDragDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    GetRawElement(c, g_dragboard, KeyOf(t), s);
}
void KvPasteboardSetRawDragDataElement(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    SetRawElement(c, g_dragboard, KeyOf(t), AsValue(s));
}

void KvPasteboardGetAcceptDrop(KvExecutionContext &, const KvPropertyTarget &, void *s) {
    *static_cast<bool *>(s) = g_dragAction != 0;
}
// Accepting is stored as 2, copy, so setting true replaces a move or link chosen earlier; false
// stores 0, none.
void KvPasteboardSetAcceptDrop(KvExecutionContext &, const KvPropertyTarget &, void *s) {
    g_dragAction = *static_cast<bool *>(s) ? 2 : 0;
}
void KvPasteboardGetDragImage(KvExecutionContext &, const KvPropertyTarget &, void *s) {
    *static_cast<uint32_t *>(s) = g_dragImage;
}
void KvPasteboardSetDragImage(KvExecutionContext &, const KvPropertyTarget &, void *s) {
    g_dragImage = *static_cast<uint32_t *>(s);
}
void KvPasteboardGetDragAction(KvExecutionContext &, const KvPropertyTarget &, void *s) {
    *static_cast<uint32_t *>(s) = g_dragAction;
}
void KvPasteboardSetDragAction(KvExecutionContext &, const KvPropertyTarget &, void *s) {
    g_dragAction = *static_cast<uint32_t *>(s);
}
void KvPasteboardGetAllowableDragActions(KvExecutionContext &, const KvPropertyTarget &, void *s) {
    *static_cast<uint32_t *>(s) = g_allowableDragActions;
}
void KvPasteboardSetAllowableDragActions(KvExecutionContext &, const KvPropertyTarget &, void *s) {
    g_allowableDragActions = *static_cast<uint32_t *>(s);
}
void KvPasteboardGetDragImageOffset(KvExecutionContext &, const KvPropertyTarget &, void *s) {
    // s points to a slot that itself holds a pointer to the point. With no image the slot is set
    // to null to say there is no value; otherwise the offset is written to where the slot points.
    void *&slot = *static_cast<void **>(s);
    if (g_dragImage == 0)
        slot = nullptr;
    else
        *static_cast<KvPoint *>(slot) = g_dragImageOffset;
}
void KvPasteboardSetDragImageOffset(KvExecutionContext &, const KvPropertyTarget &, void *s) {
    // The setter gets the point directly, without the extra slot of the getter; null leaves the
    // old offset in place.
    if (s != nullptr)
        g_dragImageOffset = *static_cast<KvPoint *>(s);
}
