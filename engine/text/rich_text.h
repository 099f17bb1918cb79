// Styled text as RTF and HTML: the writers turn a range of a paragraph list
// into either form, the readers turn either form (ours or another
// program's) back into paragraphs through an import builder. Code-page text
// is converted through the platform, native text follows the installed
// platform record. Main thread only.
#pragma once

#include <cstdint>

#include "engine/text/paragraph.h"
#include "engine/text/text_export.h"
#include "engine/text/text_block.h"
#include "foundation/kv_base.h"

class KvObject;

// --- native character set and code pages ----------------------------------------

// The native byte of a base letter and a combining mark composed, in the
// installed platform record's set.
bool KvTextComposeToNativeChar(KvCodepoint base, KvCodepoint mark, uint8_t &r_byte);

enum : uint32_t {
    kKvCodepageNone = 0,
    // Bytes taken as code points 0-255.
    kKvCodepageBytes = 1,
    kKvCodepageSymbol = 6,
    kKvCodepageMacRoman = 1024,
    // Plus a Windows code page number.
    kKvCodepageWindows = 0x10000,
};

// Code-page bytes as UTF-16 into the buffer (capacity in bytes). True when
// the buffer was large enough; otherwise r_written tells the size needed. A
// code the platform cannot name gives no text and true.
bool KvTextDecodeCodepage(uint32_t code, const uint8_t *bytes, uint32_t count, KvUnichar *r_units,
                          uint32_t capacity, uint32_t &r_written);

// --- what the writers inherit -------------------------------------------------

// The field's effective values, which a run or paragraph takes where it sets
// nothing of its own (no presence flags set). Values are borrowed.
struct KvRichTextDefaults {
    KvParagraphStyle paragraph;
    KvRunStyle run;
};

// --- writers --------------------------------------------------------------------

// The whole text as a range.
constexpr int32_t kKvRichTextEnd = 0x7FFFFFFF;

// RTF of [start, end) of the list (field-relative code units, one for each
// line end); native bytes. False only when memory runs out.
bool KvRtfWrite(KvParagraph *paragraphs, int32_t start, int32_t end, const KvRichTextDefaults &defaults,
                KvStringRef &r_rtf);

// HTML of [start, end): ASCII text. With effective every value is written,
// the defaults standing in where the text sets none.
bool KvHtmlWrite(KvParagraph *paragraphs, int32_t start, int32_t end, bool effective,
                 const KvRichTextDefaults &defaults, KvStringRef &r_html);

// --- import builder -----------------------------------------------------------

// The paragraph and run records are the import builder's (text_export.h).

// A paragraph record (a run record none) starts a paragraph; a run record
// appends to the last one. False stops the reading.
typedef bool (*KvRtfImportCallback)(void *context, const KvRtfParagraphRecord *paragraph,
                                    const KvRtfRunRecord *run);

// What the HTML reader makes. Styles and texts are borrowed for the call.
class KvTextImportBuilder {
public:
    virtual ~KvTextImportBuilder() = default;
    // A new last paragraph, with the style when given.
    virtual bool addParagraph(const KvParagraphStyle *style) = 0;
    // Native bytes, or UTF-16 units in host order (two bytes each), as a new
    // run of the last paragraph.
    virtual bool addRun(const KvRunStyle &style, const void *bytes, uint32_t byteCount, bool utf16) = 0;
};

// Builds a paragraph list for an owner; a list not taken is deleted.
class KvParagraphListBuilder : public KvTextImportBuilder {
public:
    explicit KvParagraphListBuilder(KvObject *owner) : m_owner(owner) {}
    KvParagraphListBuilder(const KvParagraphListBuilder &) = delete;
    KvParagraphListBuilder &operator=(const KvParagraphListBuilder &) = delete;
    ~KvParagraphListBuilder() override;

    bool addParagraph(const KvParagraphStyle *style) override;
    bool addRun(const KvRunStyle &style, const void *bytes, uint32_t byteCount, bool utf16) override;
    // The RTF reader's callback; the context is the builder.
    static bool rtfCallback(void *context, const KvRtfParagraphRecord *paragraph, const KvRtfRunRecord *run);

    KvParagraph *peek() const { return m_head; }
    // The list (none when nothing was made); the builder keeps none.
    KvParagraph *take();

private:
    KvParagraph *last() const { return m_head != nullptr ? m_head->prev() : nullptr; }

    KvObject *m_owner;
    KvParagraph *m_head = nullptr;
};

// --- readers --------------------------------------------------------------------

// Reads RTF bytes into the callback. True when the whole input was read; a
// malformed escape, a group deeper than the reader keeps, or a failed
// allocation stops it with false (what was handed out stays).
bool KvRtfRead(const uint8_t *bytes, uint32_t count, KvRtfImportCallback callback, void *context);

// RTF as a paragraph list of its own: at least one (empty) paragraph.
KvParagraph *KvRtfToParagraphs(KvObject *owner, const uint8_t *bytes, uint32_t count);

// Reads HTML into the builder; never fails. Native bytes (a "meta" naming
// utf-8 switches to UTF-8), or with fixedUtf8 UTF-8 throughout.
void KvHtmlRead(const uint8_t *bytes, uint32_t count, bool fixedUtf8, KvTextImportBuilder &builder);

// The HTML of a string, a name or data (anything else reads as empty) as a
// paragraph list of its own: at least one (empty) paragraph. A UTF-16
// string is read as UTF-8, never through a "meta".
KvParagraph *KvHtmlToParagraphs(KvObject *owner, KvValueRef value);

// The characters of a string read as HTML (as UTF-8, never through a
// "meta"), however the string stores them: text another program handed
// over already decoded. At least one (empty) paragraph.
KvParagraph *KvHtmlTextToParagraphs(KvObject *owner, KvStringRef text);

// Deletes every paragraph of a list.
void KvParagraphListDelete(KvParagraph *&x_head);
// The text length of a list: its paragraphs' lengths and one line end
// between each two; 0 for none.
int32_t KvParagraphListLength(KvParagraph *head);
