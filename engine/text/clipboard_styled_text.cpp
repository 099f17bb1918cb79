// Styled text on the clipboard: the pickle and, beside it, the forms other
// programs read (RTF, HTML, plain text); reading takes the richest form
// present. RTF from outside is read as the bytes it is, HTML as the
// characters its UTF-8 holds.
#include "engine/core/clipboard.h"
#include "engine/text/field.h"
#include "engine/text/styled_text_pickle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

// The bytes pass through unchanged, but r_data gets a reference of its own, because the caller's
// encoded data is released when its scope ends.
bool KvPlatformClipboard::wrapHtml(KvDataRef html, KvDataRef &r_data) {
    r_data = KvDataRef(KvValueRetain(html));
    return true;
}

// Mirrors wrapHtml: the result is a second reference to the same data, which the caller releases
// separately.
bool KvPlatformClipboard::unwrapHtml(KvDataRef data, KvDataRef &r_html) {
    r_html = KvDataRef(KvValueRetain(data));
    return true;
}

namespace {

// Holds the clipboard locked for a scope.
class Locked {
public:
    // Locks must nest: fetchParagraphs holds one while fetchStyledText takes another on the same
    // clipboard.
    explicit Locked(KvClipboard &clipboard) : m_clipboard(clipboard) { clipboard.lock(); }
    ~Locked() { m_clipboard.unlock(); }
    // A copy would unlock a second time for a single lock.
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    KvClipboard &m_clipboard;
};

bool WrappedHtml(KvPlatformClipboard *platform, KvStringRef html, KvDataRef &r_data) {
    KvAutoData utf8;
    return KvStringEncode(html, kKvTextEncodingUTF8, false, utf8.OutRef()) && platform->wrapHtml(utf8, r_data);
}

// The pickle, its RTF and its HTML under the types the platform names,
// then its text; a form whose conversion gives nothing is left out.
bool PutStyledForms(KvClipboard &clipboard, KvPlatformClipboardItem *item, KvDataRef pickle) {
    KvPlatformClipboard *platform = clipboard.platformClipboard();
    bool done = true;
    // A null type name means the platform has no such form; it is skipped and done stays true.
    if (KvStringRef type = platform->typeStringFor(kKvClipboardTypeStyledText))
        done = item->addRepresentation(type, pickle);
    // Testing done here stops the chain after a failed add, whereas a conversion that gives null
    // leaves done true and moves on to the next form.
    if (KvStringRef type = platform->typeStringFor(kKvClipboardTypeRtf); done && type != nullptr) {
        KvAutoData rtf(KvStyledTextPickleToRtf(pickle));
        if (rtf.Get() != nullptr)
            done = item->addRepresentation(type, rtf);
    }
    if (KvStringRef type = platform->typeStringFor(kKvClipboardTypeHtml); done && type != nullptr) {
        KvAutoString html(KvStyledTextPickleToHtml(pickle));
        KvAutoData data;
        if (html.Get() != nullptr)
            done = WrappedHtml(platform, html, data.OutRef()) && item->addRepresentation(type, data);
    }
    if (!done)
        return false;
    // Plain text is the one form that must succeed: a null conversion here fails the whole put,
    // unlike a missing RTF or HTML.
    KvAutoString text(KvStyledTextPickleToText(pickle));
    return text.Get() != nullptr && clipboard.putTextInItem(item, text);
}

} // namespace

bool KvClipboard::putStyledText(KvDataRef pickle) {
    if (pickle == nullptr)
        return false;
    beginPut();
    KvPlatformClipboardItem *item = writableItem();
    bool done = item != nullptr;
    if (done) {
        // Set before the forms are added, so it holds even when one of them fails part of the way.
        m_dirty = true;
        done = PutStyledForms(*this, item, pickle);
    }
    // Reached with or without an item, so that the unlock is done on failure as well as on
    // success.
    unlock();
    return done;
}

// Goes through the pickle, so the clipboard receives the full set of forms and not only the RTF
// that was given. Input that makes no pickle leaves the clipboard untouched.
bool KvClipboard::putRtfText(KvDataRef rtf) {
    KvAutoData pickle(KvStyledTextPickleFromRtf(rtf));
    return pickle.Get() != nullptr && putStyledText(pickle);
}

bool KvClipboard::putHtmlText(KvStringRef html) {
    KvAutoData pickle(KvStyledTextPickleFromHtml(html));
    return pickle.Get() != nullptr && putStyledText(pickle);
}

bool KvClipboard::putStyledTextArray(KvValueRef array) {
    KvAutoData pickle(KvStyledTextPickleFromArray(array));
    return pickle.Get() != nullptr && putStyledText(pickle);
}

// Unlike putHtmlText, this puts the HTML as the only form, with no pickle made from it.
bool KvClipboard::putHtml(KvStringRef html) {
    KvAutoData data;
    return html != nullptr && WrappedHtml(m_platform, html, data.OutRef()) && putSingle(kKvClipboardTypeHtml, data);
}

// Tries styled text, RTF, HTML and plain text in that order. RTF or HTML that can't be fetched or
// converted falls through to the next form. On success the caller owns r_pickle.
bool KvClipboard::fetchStyledText(KvDataRef &r_pickle) {
    Locked locked(*this);
    // A native pickle settles the answer: if fetching it fails, the call fails, and the other
    // forms are not tried.
    if (hasType(kKvClipboardTypeStyledText))
        return fetchRepresentation(kKvClipboardTypeStyledText, r_pickle);
    KvAutoData rtf;
    // A failed conversion leaves r_pickle null, so the next attempt can assign it without losing a
    // reference.
    if (hasType(kKvClipboardTypeRtf) && fetchRtf(rtf.OutRef()) &&
        (r_pickle = KvStyledTextPickleFromRtf(rtf)) != nullptr)
        return true;
    KvAutoString text;
    if (hasType(kKvClipboardTypeHtml) && fetchHtml(text.OutRef()) &&
        (r_pickle = KvStyledTextPickleFromHtml(text)) != nullptr)
        return true;
    KvAutoString plain;
    return fetchText(plain.OutRef()) && (r_pickle = KvStyledTextPickleFromText(plain)) != nullptr;
}

// The RTF is written anew from the pickle, so it can be had even when the clipboard holds only
// HTML or plain text, and it may differ from RTF that is there.
bool KvClipboard::fetchRtfText(KvDataRef &r_rtf) {
    KvAutoData pickle;
    return fetchStyledText(pickle.OutRef()) && (r_rtf = KvStyledTextPickleToRtf(pickle)) != nullptr;
}

bool KvClipboard::fetchHtmlText(KvStringRef &r_html) {
    KvAutoData pickle;
    return fetchStyledText(pickle.OutRef()) && (r_html = KvStyledTextPickleToHtml(pickle)) != nullptr;
}

bool KvClipboard::fetchStyledTextArray(KvArrayRef &r_array) {
    KvAutoData pickle;
    return fetchStyledText(pickle.OutRef()) && (r_array = KvStyledTextPickleToArray(pickle)) != nullptr;
}

// The order undoes WrappedHtml: fetch, unwrap, then decode the UTF-8. Each step runs only if the
// one before succeeded.
bool KvClipboard::fetchHtml(KvStringRef &r_html) {
    KvAutoData data, html;
    return fetchRepresentation(kKvClipboardTypeHtml, data.OutRef()) &&
           m_platform->unwrapHtml(data, html.OutRef()) && KvStringDecode(html, kKvTextEncodingUTF8, false, r_html);
}

// A pickle that gives no paragraphs is treated like a missing one and the plain text is tried. The
// result is null when that fails too, so callers must test it.
KvParagraph *KvClipboard::fetchParagraphs(KvObject *owner) {
    Locked locked(*this);
    KvAutoData pickle;
    if (fetchStyledText(pickle.OutRef()))
        if (KvParagraph *paragraphs = KvStyledTextPickleToParagraphs(pickle, owner))
            return paragraphs;
    KvAutoString text;
    return fetchText(text.OutRef()) ? KvField::textToParagraphs(owner, text) : nullptr;
}
