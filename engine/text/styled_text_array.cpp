// styledText arrays: a sequence of paragraph arrays ("style", "metadata",
// "runs"), each run an array ("text", "metadata", "style"). The writer is a
// callback of the export walker; the reader builds paragraphs and runs and
// skips what it cannot use, so it never fails.
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/number_text.h"
#include "engine/core/platform_hooks.h"
#include "engine/core/screen.h"
#include "engine/core/value_helpers.h"
#include "engine/text/field.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "engine/text/tab_lists.h"
#include "engine/text/text_block.h"
#include "engine/text/text_export.h"
#include "engine/text/text_style.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// The face name becomes the platform's family of it, where the platform
// lends one.
void UseFamilyOfFace(KvAutoString &x_face) {
    // The name is kept as given when the hook is missing, the conversion fails or the platform
    // finds no family.
    if (g_platformFontFamilyOfFaceName == nullptr || KvStringGetLength(x_face) == 0)
        return;
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToNative(x_face, chars, count))
        return;
    std::string face(chars, count);
    KvMemoryDeallocate(chars);
    char family[256];
    KvStringRef made = nullptr;
    // The hook takes a C string, so a name with a zero inside would be looked up cut short; such a
    // name is left alone.
    if (face.find('\0') == std::string::npos && g_platformFontFamilyOfFaceName(face.c_str(), family, sizeof family) &&
        KvStringCreateWithNativeChars(family, uint32_t(strlen(family)), made))
        x_face.Reset(made);
}


constexpr uint32_t kExportStyledText = kKvExportParagraphs | kKvExportRuns | kKvExportParagraphStyles |
                                       kKvExportRunStyles;
constexpr uint32_t kPropertyTabStops = 585;
// Deeper nesting is skipped: a script can nest arrays past what the stack holds.
constexpr uint32_t kMaxDepth = 200;

// Indexed by the low two bits of a paragraph style's packed field, so it needs four entries in the
// order of the alignment values.
const char *const kAlignNames[] = {"left", "center", "right", "justify"};

// Keys by their text, each name made once: the reader and the writer look
// up the same few for every paragraph and run.
KvNameRef KeyName(const char *key) {
    // Kept for the process's life, never destroyed.
    static auto *names = new std::vector<std::pair<const char *, KvNameRef>>();
    // The same literal mostly comes at the same address: pointers first.
    for (const auto &entry : *names)
        if (entry.first == key)
            return entry.second;
    // Equal literals can have different addresses, so the text is compared before a new name is
    // made.
    for (const auto &entry : *names)
        if (strcmp(entry.first, key) == 0)
            return entry.second;
    KvNameRef name = nullptr;
    if (!KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(key), uint32_t(strlen(key)), name))
        return nullptr;
    // The key's pointer is stored, not its characters, so callers must pass strings that live as
    // long as the process, such as literals. A name that could not be made is not stored and is
    // tried again on the next call.
    names->emplace_back(key, name);
    return name;
}

// The keys of every paragraph and run.
struct Keys {
    // These references are borrowed from KeyName's list, so nothing here releases them.
    KvNameRef style = KeyName("style"), metadata = KeyName("metadata"), runs = KeyName("runs"),
              text = KeyName("text"), unicodeText = KeyName("unicodeText");
    // Must stay declared after the names: members are initialised in declaration order and this
    // one reads them.
    bool ok = style != nullptr && metadata != nullptr && runs != nullptr && text != nullptr && unicodeText != nullptr;
};

// --- writing ---

// Hands the array back immutable. Nothing else holds it, so it is frozen in
// place instead of copied.
bool Frozen(KvAutoArray &x_array, KvArrayRef &r_array) {
    // Success consumes the holder's reference, so Take makes the holder forget it without a second
    // release. On failure the holder still owns the array.
    if (!KvArrayCopyAndRelease(x_array.Get(), r_array))
        return false;
    x_array.Take();
    return true;
}

bool Frozen(KvAutoString &x_text, KvStringRef &r_text) {
    if (!KvStringCopyAndRelease(x_text.Get(), r_text))
        return false;
    x_text.Take();
    return true;
}

// The units of a run as a string of their own; the paragraph's text is
// shared only when it cannot change.
bool RunText(KvStringRef text, int32_t start, int32_t count, KvStringRef &r_text) {
    KvIndexRange range{uint32_t(start), uint32_t(count)};
    // A mutable text taken whole is the one case that goes to the copy below; a part of it, or an
    // immutable text, goes through the substring call.
    if (!KvStringIsMutable(text) || range.offset > 0 || range.length < KvStringGetLength(text))
        return KvStringCopySubstring(text, range, r_text);
    // If the append fails the new string is already in r_text, and the caller's holder releases
    // it.
    return KvStringCreateMutable(range.length, r_text) && KvStringAppendSubstring(r_text, text, range);
}

// Stores the value (taken) under the key; false when something failed.
bool Store(KvArrayRef array, const char *key, KvValueRef value) {
    // The holder drops the passed reference on each way out, failure included, so callers hand
    // over a fresh or retained reference and never release it themselves. A null value counts as a
    // failure.
    KvAutoValue held(value);
    KvNameRef name = KeyName(key);
    return value != nullptr && name != nullptr && KvArrayStoreValue(array, false, name, value);
}

bool StoreNumber(KvArrayRef array, const char *key, int32_t number) {
    KvNumberRef value = nullptr;
    return KvNumberCreateWithInteger(number, value) && Store(array, key, KvValueRef(value));
}

bool StoreText(KvArrayRef array, const char *key, const char *text) {
    KvStringRef value = nullptr;
    return KvStringCreateWithCString(text, value) && Store(array, key, KvValueRef(value));
}

bool StoreString(KvArrayRef array, const char *key, KvStringRef text) {
    // Null text is stored as the empty string. The retain is needed because Store gives up one
    // reference.
    return Store(array, key, KvValueRetain(KvValueRef(text != nullptr ? text : kKvEmptyString)));
}

bool StoreBoolean(KvArrayRef array, const char *key, bool on) {
    return Store(array, key, KvValueRetain(KvValueRef(on ? kKvTrue : kKvFalse)));
}

bool StoreColor(KvArrayRef array, const char *key, uint32_t rgb) {
    KvStringRef value = nullptr;
    // Writes the channels as decimal text, so 0xFF8000 becomes "255,128,0".
    return KvStringFormat(value, "%d,%d,%d", int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)) &&
           Store(array, key, KvValueRef(value));
}

// The paragraph's "style" array: own keys, and in the effective form the
// inherited ones too.
bool ParagraphStyleToArray(const KvParagraphStyle &s, bool effective, KvArrayRef &r_array) {
    // The array is filled through a chain of "ok &&" steps: after the first failure nothing more
    // is stored, and the holder releases the unfinished array.
    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return false;
    KvArrayRef a = array.Get();
    bool ok = true;
    // own asks whether the paragraph sets the attribute itself; shown also accepts each attribute
    // when the effective form is wanted. List style, list index and background colour use own, so
    // they appear only when set, even in the effective form.
    auto own = [&](uint8_t flags, uint8_t flag) { return (flags & flag) != 0; };
    auto shown = [&](uint8_t flags, uint8_t flag) { return effective || (flags & flag) != 0; };
    bool listIndent = own(s.flags2, kKvParagraphStyleListIndent);
    if (shown(s.flags, kKvParagraphStyleTextAlign))
        ok = ok && StoreText(a, "textAlign", kAlignNames[s.packed & 3]);
    if (own(s.flags, kKvParagraphStyleListStyle)) {
        // The same packing that KvParagraph::importStyle unpacks: bits 2-5 are the style and bits
        // 6-9 the depth less one, so stored depth bits of 0 are written as 1. A style past the end
        // of the table is written as empty text.
        uint32_t style = (s.packed >> 2) & 0xF;
        const KvPropertyEnumInfo &info = kKvInterfaceListStyleEnumInfo;
        ok = ok && StoreText(a, "listStyle", style < info.count ? info.elements[style].tag : "");
        ok = ok && StoreNumber(a, "listDepth", int32_t(((s.packed >> 6) & 0xF) + 1));
        if (listIndent)
            ok = ok && StoreNumber(a, "listIndent", s.listIndent);
    }
    // List indent and first indent share one slot in the paragraph's attributes, so at most one of
    // the two keys is written.
    if (shown(s.flags, kKvParagraphStyleFirstIndent) && !listIndent)
        ok = ok && StoreNumber(a, "firstIndent", s.firstIndent);
    if (shown(s.flags, kKvParagraphStyleLeftIndent))
        ok = ok && StoreNumber(a, "leftIndent", s.leftIndent);
    if (own(s.flags3, kKvParagraphStyleListIndex))
        ok = ok && StoreNumber(a, "listIndex", s.listIndex);
    if (shown(s.flags, kKvParagraphStyleRightIndent))
        ok = ok && StoreNumber(a, "rightIndent", s.rightIndent);
    if (shown(s.flags, kKvParagraphStyleSpaceAbove))
        ok = ok && StoreNumber(a, "spaceAbove", s.spaceAbove);
    if (shown(s.flags, kKvParagraphStyleSpaceBelow))
        ok = ok && StoreNumber(a, "spaceBelow", s.spaceBelow);
    if (shown(s.flags, kKvParagraphStyleTabStops)) {
        KvStringRef stops = nullptr;
        ok = ok && KvFormatTabStops(kPropertyTabStops, s.tabStops, s.tabStopCount, stops) &&
             Store(a, "tabStops", KvValueRef(stops));
    }
    if (shown(s.flags2, kKvParagraphStyleTabAlign)) {
        KvStringRef aligns = nullptr;
        ok = ok && KvFormatTabAlignments(s.tabAligns, s.tabAlignCount, aligns) &&
             Store(a, "tabAlign", KvValueRef(aligns));
    }
    if (own(s.flags2, kKvParagraphStyleBackColor))
        ok = ok && StoreColor(a, "backgroundColor", s.backColor);
    if (shown(s.flags2, kKvParagraphStyleBorderWidth))
        ok = ok && StoreNumber(a, "borderWidth", s.borderWidth);
    if (shown(s.flags2, kKvParagraphStyleHGrid))
        ok = ok && StoreBoolean(a, "hGrid", (s.booleans & kKvParagraphHGrid) != 0);
    if (shown(s.flags2, kKvParagraphStyleVGrid))
        ok = ok && StoreBoolean(a, "vGrid", (s.booleans & kKvParagraphVGrid) != 0);
    if (shown(s.flags2, kKvParagraphStyleBorderColor))
        ok = ok && StoreColor(a, "borderColor", s.borderColor);
    if (shown(s.flags2, kKvParagraphStyleDontWrap))
        ok = ok && StoreBoolean(a, "dontWrap", (s.booleans & kKvParagraphDontWrap) != 0);
    if (shown(s.flags3, kKvParagraphStylePadding))
        ok = ok && StoreNumber(a, "padding", s.padding);
    // Hidden has no flag to ask, so the own form can only mention it when it is on; the effective
    // form writes it either way.
    bool hidden = (s.booleans & kKvParagraphHidden) != 0;
    if (hidden || effective)
        ok = ok && StoreBoolean(a, "hidden", hidden);
    return ok && Frozen(array, r_array);
}

// The effective form adds text colour, font, style and size even when the run does not set them.
// Background colour, link text, image source and shift are written only when the run has them.
// Metadata is not part of this array; textRun stores it beside the style.
bool RunStyleToArray(const KvRunStyle &s, bool effective, KvArrayRef &r_array) {
    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return false;
    KvArrayRef a = array.Get();
    bool ok = true;
    auto own = [&](uint8_t flag) { return (s.flags & flag) != 0; };
    if (effective || own(kKvRunStyleForeColor))
        ok = ok && StoreColor(a, "textColor", s.foreColor);
    if (own(kKvRunStyleBackColor))
        ok = ok && StoreColor(a, "backgroundColor", s.backColor);
    if (own(kKvRunStyleLinkText))
        ok = ok && StoreString(a, "linkText", s.linkText);
    if (own(kKvRunStyleImageSource))
        ok = ok && StoreString(a, "imageSource", s.imageSource);
    // A null font name leaves the key out, even in the effective form.
    if ((effective || own(kKvRunStyleFontName)) && s.fontName != nullptr)
        ok = ok && StoreString(a, "textFont", KvNameGetString(s.fontName));
    if (effective || own(kKvRunStyleTextStyle)) {
        KvStringRef style = nullptr;
        // A style of zero is written as plain, so the key names a style explicitly.
        ok = ok && KvTextAttributeFormat(kKvTextPropertyStyle, 0, s.textStyle != 0 ? s.textStyle : kKvTextStylePlain,
                                         style) &&
             Store(a, "textStyle", KvValueRef(style));
    }
    if (effective || own(kKvRunStyleTextSize))
        ok = ok && StoreNumber(a, "textSize", s.textSize);
    if ((s.flags2 & kKvRunStyleTextShift) != 0)
        ok = ok && StoreNumber(a, "textShift", s.textShift);
    return ok && Frozen(array, r_array);
}

// Strings, names and metadata are compared by reference, not by content. Equal texts held in
// different objects count as different, which costs one more array but cannot give a run the wrong
// one. The flags matter because they decide which keys the array has.
bool SameRunStyle(const KvRunStyle &a, const KvRunStyle &b) {
    return a.flags == b.flags && a.flags2 == b.flags2 && a.foreColor == b.foreColor && a.backColor == b.backColor &&
           a.linkText == b.linkText && a.imageSource == b.imageSource && a.metadata == b.metadata &&
           a.fontName == b.fontName && a.textStyle == b.textStyle && a.textSize == b.textSize &&
           a.textShift == b.textShift;
}

// The style arrays of the last few run styles. A text mostly repeats a few
// styles, and one immutable array serves every run of the same style. The
// styles' references are borrowed from runs that outlive the walk.
class RunStyleArrays {
public:
    // The reference returned is borrowed from the cache; the caller must store or retain it before
    // a later remember can replace it.
    KvArrayRef find(const KvRunStyle &style) const {
        for (size_t i = 0; i < kCount; i++)
            if (m_arrays[i].Get() != nullptr && SameRunStyle(m_styles[i], style))
                return m_arrays[i].Get();
        return nullptr;
    }

    // The slots are filled in a ring, 0, 1, 2, 3 and then 0 again, so a fifth style replaces the
    // oldest. Each slot keeps its own reference to the array.
    void remember(const KvRunStyle &style, KvArrayRef array) {
        m_styles[m_next] = style;
        m_arrays[m_next].Retain(array);
        m_next = (m_next + 1) % kCount;
    }

private:
    static constexpr size_t kCount = 4;
    KvRunStyle m_styles[kCount];
    KvAutoArray m_arrays[kCount];
    size_t m_next = 0;
};

// Turns the export walker's events into nested arrays. A paragraph begin opens paragraph and runs,
// each text event opens a run, and a paragraph end closes them all into result. A run stays open
// until the next run or the paragraph's end, because line breaks that follow it are still added to
// its text.
struct Writer {
    const Keys &keys;
    bool effective;
    // The last event's outcome, kept so that exportAsStyledText can check it beside the walker's
    // own return value.
    bool ok = true;
    KvAutoArray result;
    KvAutoArray paragraph;
    KvAutoArray runs;
    int32_t paragraphCount = 0;
    int32_t runCount = 0;
    KvAutoArray run;
    // Mutable only once a line break is added.
    KvAutoString runText;
    RunStyleArrays styleArrays;

    Writer(const Keys &k, bool e) : keys(k), effective(e) {}

    // Closes the open run, if there is one. The text is stored before the run is frozen, as a
    // frozen array takes no more keys. runCount was raised when the run opened, so the first run
    // lands at index 1.
    bool flushRun() {
        if (run.Get() == nullptr)
            return true;
        KvAutoString text;
        KvAutoArray frozen;
        bool stored = Frozen(runText, text.OutRef()) &&
                      KvArrayStoreValue(run.Get(), false, keys.text, KvValueRef(text.Get())) &&
                      Frozen(run, frozen.OutRef()) &&
                      KvArrayStoreValueAtIndex(runs.Get(), runCount, KvValueRef(frozen.Get()));
        // Cleared on failure too, so a half-stored run cannot be flushed again.
        run.Reset(nullptr);
        runText.Reset(nullptr);
        return stored;
    }

    // A break that comes before the paragraph's first run has no text to join and is dropped.
    bool lineBreak() {
        if (run.Get() == nullptr)
            return true;
        if (!KvStringIsMutable(runText.Get())) {
            KvStringRef text = nullptr;
            if (!KvStringMutableCopyAndRelease(runText.Get(), text))
                return false;
            // The mutable copy has consumed the old reference, so the holder must let go of it
            // before it takes the new string.
            runText.Take();
            runText.Reset(text);
        }
        // A break inside a paragraph is written as character 0x0B, not as a newline: readRun
        // splits text into paragraphs at '\n' and leaves 0x0B in the run.
        return KvStringAppendChar(runText.Get(), 0x0B);
    }

    bool event(uint32_t kind, const KvExportEvent &data) {
        switch (kind) {
        case kKvExportEventParagraphBegin:
            return paragraphBegin(data);
        case kKvExportEventNativeRun:
        case kKvExportEventUnicodeRun:
            return textRun(data);
        case kKvExportEventLineBreak:
            return lineBreak();
        case kKvExportEventParagraphEnd:
            return paragraphEnd();
        default:
            // Events of other kinds are passed over; returning false here would fail the export.
            return true;
        }
    }

    bool paragraphBegin(const KvExportEvent &data) {
        // Counted before the paragraph is stored, so paragraphEnd writes the first one at index 1.
        paragraphCount++;
        if (!KvArrayCreateMutable(paragraph.OutRef()) || !KvArrayCreateMutable(runs.OutRef()))
            return false;
        // The effective form reads paragraphStyle even when the paragraph has no style of its own.
        if (data.hasParagraphStyle || effective) {
            KvAutoArray style;
            if (!ParagraphStyleToArray(data.paragraphStyle, effective, style.OutRef()) ||
                !KvArrayStoreValue(paragraph.Get(), false, keys.style, KvValueRef(style.Get())))
                return false;
        }
        // Flagged metadata without a value is written as empty text, so the key still shows that
        // it was set. A run's empty metadata is left out instead.
        if (data.hasParagraphStyle && (data.paragraphStyle.flags3 & kKvParagraphStyleMetadata) != 0 &&
            !KvArrayStoreValue(paragraph.Get(), false, keys.metadata,
                               KvValueRef(data.paragraphStyle.metadata != nullptr ? data.paragraphStyle.metadata
                                                                                  : kKvEmptyString)))
            return false;
        // Run indices start again at 1 in each paragraph.
        runCount = 0;
        run.Reset(nullptr);
        return true;
    }

    bool textRun(const KvExportEvent &data) {
        // The previous run has to be stored before run and runText are reused and the count moves
        // on.
        if (!flushRun())
            return false;
        runCount++;
        if (!KvArrayCreateMutable(run.OutRef()) || !RunText(data.text, data.start, data.count, runText.OutRef()))
            return false;
        const KvRunStyle &style = data.runStyle;
        if ((style.flags & kKvRunStyleMetadata) != 0 && style.metadata != nullptr && !KvValueIsEmpty(style.metadata) &&
            !KvArrayStoreValue(run.Get(), false, keys.metadata, style.metadata))
            return false;
        if (data.hasRunStyle || effective) {
            KvAutoArray made;
            // Borrowed either from the cache or from made, which keeps a new array alive until it
            // has been stored in the run.
            KvArrayRef array = styleArrays.find(style);
            if (array == nullptr) {
                if (!RunStyleToArray(style, effective, made.OutRef()))
                    return false;
                array = made.Get();
                styleArrays.remember(style, array);
            }
            if (!KvArrayStoreValue(run.Get(), false, keys.style, KvValueRef(array)))
                return false;
        }
        return true;
    }

    bool paragraphEnd() {
        KvAutoArray frozen;
        // Closes from the inside out: last run, runs, paragraph. Each array is frozen before it
        // goes into the one around it, and after it has received its own contents.
        return flushRun() && Frozen(runs, frozen.OutRef()) &&
               KvArrayStoreValue(paragraph.Get(), false, keys.runs, KvValueRef(frozen.Get())) &&
               Frozen(paragraph, frozen.OutRef()) &&
               KvArrayStoreValueAtIndex(result.Get(), paragraphCount, KvValueRef(frozen.Get()));
    }
};

bool WriteEvent(void *context, uint32_t kind, const KvExportEvent &data) {
    auto &writer = *static_cast<Writer *>(context);
    writer.ok = writer.event(kind, data);
    return writer.ok;
}

// --- reading ---

// The values of a sequence (keys exactly 1 to count) in order, borrowed, in
// one pass over its keys: looking each index up again costs a search of the
// name table once indices grow past the cached ones. False for any other
// array, an empty one included.
bool SequenceElements(KvArrayRef array, std::vector<KvValueRef> &r_elements) {
    r_elements.clear();
    uint32_t count = KvArrayGetCount(array);
    uintptr_t cursor = 0;
    KvNameRef key = nullptr;
    KvValueRef value = nullptr;
    while (KvArrayIterate(array, cursor, key, value)) {
        int32_t index = 0;
        // The array's size bounds the keys. With 3 entries the keys 1, 3, 2 pass in any order,
        // while 1, 2, 4 fail at 4.
        if (!KvNameToArrayIndex(key, index) || index < 1 || uint32_t(index) > count)
            return false;
        // Sized only once a first key has passed, so an array with ordinary keys such as "text" is
        // turned down without an allocation.
        if (r_elements.empty())
            r_elements.resize(count, nullptr);
        // No index may come twice. With as many entries as indices, that also means none is left
        // out.
        if (r_elements[size_t(index) - 1] != nullptr)
            return false;
        r_elements[size_t(index) - 1] = value;
    }
    // After a false return the elements may be partly filled and must not be used.
    return count > 0;
}

// Builds the paragraph list from nested arrays. readParagraphs decides where paragraphs begin,
// readRun adds text to the last paragraph, and appendRun puts the attributes on each new block.
// The reader owns the list until take hands it over; otherwise the destructor deletes it.
class Reader {
public:
    Reader(KvObject *owner, const Keys &keys) : m_owner(owner), m_keys(keys) {
        // The context belongs to the reader and serves only text conversion and style parsing.
        KvExecutionContextInit(m_context, nullptr, nullptr, nullptr);
    }

    KvParagraph *take() {
        KvParagraph *list = m_list;
        m_list = nullptr;
        return list;
    }
    ~Reader() { KvParagraphListDelete(m_list); }

    // newParagraph says whether the next bare run must open a paragraph. Bare runs in a row share
    // one: run, run gives one paragraph, while run, paragraph, run gives three.
    void readParagraphs(const std::vector<KvValueRef> &elements, bool newParagraph, uint32_t depth) {
        std::vector<KvValueRef> inner;
        for (KvValueRef value : elements) {
            if (!KvValueIsArray(value))
                continue;
            KvArrayRef element = KvArrayRef(value);
            // A sequence inside the sequence is flattened into the same list. The nested call has
            // its own inner vector, so this one can be reused for the next element.
            if (SequenceElements(element, inner)) {
                if (depth < kMaxDepth)
                    readParagraphs(inner, newParagraph, depth + 1);
                continue;
            }
            KvValueRef runs = nullptr;
            // An element without a "runs" key is itself taken as a run.
            if (!KvArrayFetchValue(element, false, m_keys.runs, runs)) {
                if (newParagraph)
                    newParagraphWith(nullptr, nullptr, false);
                readRun(element, depth + 1);
                newParagraph = false;
                continue;
            }
            bool isArray = KvValueIsArray(runs);
            // An element is skipped when its runs are a non-empty array that is no sequence, or a
            // non-empty value that is no array. SequenceElements also turns down an empty array,
            // hence the separate test: empty runs still make an empty paragraph.
            if ((isArray && !SequenceElements(KvArrayRef(runs), inner) && !KvArrayIsEmpty(KvArrayRef(runs))) ||
                (!isArray && !KvValueIsEmpty(runs)))
                continue;
            KvValueRef style = nullptr;
            if (!KvArrayFetchValue(element, false, m_keys.style, style) || !KvValueIsArray(style))
                style = nullptr;
            KvAutoString metadata;
            KvValueRef given = nullptr;
            if (KvArrayFetchValue(element, false, m_keys.metadata, given) &&
                !coerce(given, metadata.OutRef()))
                metadata.Reset(nullptr);
            newParagraphWith(KvArrayRef(style), metadata.Get(), false);
            if (isArray)
                for (KvValueRef run : inner)
                    if (KvValueIsArray(run))
                        readRun(KvArrayRef(run), depth + 1);
            // The next bare run must not join a paragraph that was given as an array.
            newParagraph = true;
        }
    }

private:

    // copyLast counts only when neither style nor metadata is given; readRun uses it for the
    // paragraphs it makes at newlines.
    KvParagraph *newParagraphWith(KvArrayRef style, KvStringRef metadata, bool copyLast) {
        auto *paragraph = new (std::nothrow) KvParagraph();
        if (paragraph == nullptr)
            return nullptr;
        paragraph->setParent(m_owner);
        paragraph->resetBlocks();
        if (style != nullptr)
            paragraph->setStyleFromArray(style);
        if (metadata != nullptr)
            paragraph->setMetadata(metadata);
        if (style == nullptr && metadata == nullptr && copyLast && m_list != nullptr) {
            // prev() of the first paragraph is the last one in the list. This has to happen before
            // the append, after which the last paragraph would be the new one itself.
            paragraph->copyAttributes(m_list->prev());
            // The explicit list index stays with the paragraph it was given to and is not repeated
            // on the ones split off from it.
            paragraph->setListIndex(nullptr);
        }
        KvDLListAppend(paragraph, m_list);
        return paragraph;
    }

    // The value is borrowed from the array. Null stands both for a missing key and for a name that
    // could not be made.
    KvValueRef fetch(KvArrayRef array, const char *key) {
        KvNameRef name = KeyName(key);
        KvValueRef value = nullptr;
        if (name == nullptr || !KvArrayFetchValue(array, false, name, value))
            return nullptr;
        return value;
    }

    void readRun(KvArrayRef run, uint32_t depth) {
        if (depth > kMaxDepth)
            return;
        std::vector<KvValueRef> inner;
        // A run may be a sequence of runs, which are read in order into the same paragraphs; depth
        // limits this nesting as it does in readParagraphs.
        if (SequenceElements(run, inner)) {
            for (KvValueRef element : inner)
                if (KvValueIsArray(element))
                    readRun(KvArrayRef(element), depth + 1);
            return;
        }
        KvAutoArray style;
        KvValueRef value = nullptr;
        if (KvArrayFetchValue(run, false, m_keys.style, value) && !KvValueIsEmpty(value)) {
            if (KvValueIsArray(value))
                style.Reset(KvArrayRef(KvValueRetain(value)));
            else
                style.Reset(KvArrayRef(KvValueRetain(KvValueRef(kKvEmptyArray))));
        }
        KvAutoString metadata;
        if (KvArrayFetchValue(run, false, m_keys.metadata, value) && !KvValueIsEmpty(value) &&
            !coerce(value, metadata.OutRef()))
            metadata.Reset(nullptr);
        KvValueRef given = nullptr;
        // "unicodeText" is consulted only when "text" is missing or empty.
        if (!KvArrayFetchValue(run, false, m_keys.text, given) || KvValueIsEmpty(given))
            if (!KvArrayFetchValue(run, false, m_keys.unicodeText, given))
                given = nullptr;
        KvAutoString text;
        if (given == nullptr || KvValueIsEmpty(given) || KvValueIsArray(given) ||
            !coerce(given, text.OutRef()))
            return;
        // The list can still be empty here when an earlier paragraph could not be allocated.
        if (m_list == nullptr && newParagraphWith(nullptr, nullptr, false) == nullptr)
            return;
        KvParagraph *target = m_list->prev();
        uint32_t length = KvStringGetLength(text), start = 0;
        // Runs one step past the end so that the last line is handled like the others. For
        // "ab\n\ncd" it adds "ab" at i = 2, only a new paragraph at i = 3, and "cd" at i = 6:
        // three paragraphs, the middle one empty. A newline at the very end leaves an empty last
        // paragraph.
        for (uint32_t i = 0; i <= length; i++) {
            if (i < length && KvStringGetCharAtIndex(text, i) != '\n')
                continue;
            KvAutoString line;
            if (i > start && KvStringCopySubstring(text, KvIndexRange{start, i - start}, line.OutRef()))
                appendRun(target, style.Get(), line, metadata.Get());
            if (i < length && (target = newParagraphWith(nullptr, nullptr, true)) == nullptr)
                return;
            start = i + 1;
        }
    }

    void appendRun(KvParagraph *paragraph, KvArrayRef style, KvStringRef text, KvStringRef metadata) {
        // The text goes in first because the attributes are set on the block this returns.
        // Metadata applies even when the run has no style.
        KvBlock *block = paragraph->appendTextAsBlock(text);
        if (block == nullptr)
            return;
        if (metadata != nullptr)
            block->setMetadata(KvValueRef(metadata));
        if (style == nullptr)
            return;
        KvColor color{};
        KvAutoString given;
        if (present(style, "textColor", given) && parseColor(given, color))
            block->setForeColor(&color);
        if (present(style, "backgroundColor", given) && parseColor(given, color))
            block->setBackColor(&color);
        int32_t number = 0;
        // The range is checked before the cast, so a shift of 40000 is ignored instead of wrapping
        // to a negative one.
        if (present(style, "textShift", given) && KvStringToInteger(given, number) && number >= INT16_MIN &&
            number <= INT16_MAX)
            block->setTextShift(int16_t(number));
        if (present(style, "textFont", given)) {
            uint32_t comma = 0;
            // Only the part before the first comma is the font name; without a comma the whole
            // text is.
            if (!KvStringFirstIndexOfChar(given, ',', 0, kKvCompareExact, comma))
                comma = KvStringGetLength(given);
            KvAutoString font;
            KvAutoName name;
            bool copied = KvStringCopySubstring(given, KvIndexRange{0, comma}, font.OutRef());
            if (copied)
                UseFamilyOfFace(font);
            if (copied && KvNameCreate(font, name.OutRef()))
                block->setTextFont(name);
        }
        // A size of 70000 or a negative one is skipped, and the block keeps the size it has.
        if (present(style, "textSize", given) && KvStringToInteger(given, number) && number >= 0 && number <= 65535)
            block->setTextSize(uint16_t(number));
        if (present(style, "textStyle", given)) {
            uint16_t align = 0;
            KvTextStyle parsed = 0;
            // The words before an unknown one still apply.
            KvTextAttributeParse(m_context, kKvTextPropertyStyle, given, align, parsed);
            // The context is shared with later conversions, so an error left by the parse must not
            // stay in it.
            m_context.status = kKvEngineStatusNormal;
            block->setTextStyle(parsed);
        }
        // Link text and image source go through fetch, not present, so an empty value is set as
        // well. The other style keys count as absent when empty.
        KvValueRef value = fetch(style, "linkText");
        if (value != nullptr && coerce(value, given.OutRef()))
            block->setLinkText(given);
        value = fetch(style, "imageSource");
        if (value != nullptr && coerce(value, given.OutRef()))
            block->setImageSource(given);
    }

    // A key that is present and not empty, as text.
    bool present(KvArrayRef style, const char *key, KvAutoString &r_text) {
        KvValueRef value = fetch(style, key);
        return value != nullptr && !KvValueIsEmpty(value) && coerce(value, r_text.OutRef());
    }

    // A value that does not convert is skipped; the context stays usable.
    bool coerce(KvValueRef value, KvStringRef &r_text) {
        if (m_context.coerceToString(value, r_text))
            return true;
        // Callers such as present pass a holder's slot, so it is left null and not with a
        // half-made result. Resetting the status lets the next value convert normally.
        r_text = nullptr;
        m_context.status = kKvEngineStatusNormal;
        return false;
    }

    static bool parseColor(KvStringRef text, KvColor &r_color) {
        // Without a screen no colour parses, and the colour keys are then ignored.
        return g_screen != nullptr && g_screen->parseColorAndName(text, r_color, nullptr);
    }

    KvObject *m_owner;
    const Keys &m_keys;
    KvExecutionContext m_context{};
    // The first paragraph of the list, owned by the reader; null until one is made.
    KvParagraph *m_list = nullptr;
};

} // namespace

bool KvField::exportAsStyledText(KvParagraph *paragraphs, int32_t start, int32_t end, bool formatted, bool effective,
                                 KvArrayRef &r_array) {
    Keys keys;
    Writer writer(keys, effective);
    if (!keys.ok || !KvArrayCreateMutable(writer.result.OutRef()))
        return false;
    // Line breaks reach the writer only when formatted is asked for, and effective goes both to
    // the walker, here, and to the writer, which picks the keys.
    uint32_t flags = kExportStyledText | (formatted ? uint32_t(kKvExportLineBreaks) : 0u) |
                     (effective ? uint32_t(kKvExportEffective) : 0u);
    if (!exportText(flags, paragraphs, start, end, WriteEvent, &writer) || !writer.ok)
        return false;
    // Frozen only after the whole walk has succeeded, so a failed export hands back no partial
    // array.
    return Frozen(writer.result, r_array);
}

bool KvField::exportAsStyledText(uint32_t cardId, int32_t start, int32_t end, bool formatted, bool effective,
                                 KvArrayRef &r_array) {
    return exportAsStyledText(getCardParagraphs(cardId), start, end, formatted, effective, r_array);
}

// Returns null when the value is no sequence, an empty array included, and when no paragraph came
// out of it. Otherwise the caller owns the list. The elements are borrowed, so the value must stay
// alive throughout the call.
KvParagraph *KvField::importStyledText(KvObject *owner, KvValueRef value) {
    std::vector<KvValueRef> paragraphs;
    if (value == nullptr || !KvValueIsArray(value) || !SequenceElements(KvArrayRef(value), paragraphs))
        return nullptr;
    Keys keys;
    if (!keys.ok)
        return nullptr;
    Reader reader(owner, keys);
    // Starts with newParagraph true, so a bare run at the front opens the first paragraph.
    reader.readParagraphs(paragraphs, true, 1);
    return reader.take();
}
