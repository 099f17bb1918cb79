// The import builder: readers of text forms hand it runs and paragraph
// boundaries and it grows a paragraph list; plain text is cut at line feeds
// through it. The whole-text setters replace a card's text with what it
// built.
#include <cstring>
#include <new>

#include "engine/text/field.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "engine/text/text_export.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// 0xBBGGRR as the paragraph colour form 0xRRGGBB.
uint32_t ParagraphColor(int32_t value) {
    // The two outer bytes trade places and the middle one stays: 0x0000FF becomes 0xFF0000, and
    // 0x123456 becomes 0x563412. Bits above the low 24 are dropped.
    uint32_t v = uint32_t(value);
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

KvColor RunColor(int32_t value) {
    uint32_t v = uint32_t(value);
    // Red sits in the low byte. Multiplying by 257 repeats a byte in both halves of 16 bits, so 0
    // stays 0, 0x80 becomes 0x8080 and 255 becomes exactly 65535.
    return KvColor{uint16_t((v & 0xFF) * 257), uint16_t(((v >> 8) & 0xFF) * 257), uint16_t(((v >> 16) & 0xFF) * 257)};
}

// The count is in characters, not bytes: a native character takes one byte, the other form one
// KvUnichar. Callers holding a byte count must convert it first.
bool StringOfChars(const void *characters, int32_t count, bool native, KvStringRef &r_string) {
    if (native)
        return KvStringCreateWithNativeChars(static_cast<const KvNativeChar *>(characters), uint32_t(count), r_string);
    return KvStringCreateWithChars(static_cast<const KvUnichar *>(characters), uint32_t(count), r_string);
}

// Appends one run as a block of its own and then sets on that block just the attributes the record
// carries. A run that cannot be added is dropped without a report, and the import goes on.
void AppendRun(KvParagraph *paragraph, const KvRtfRunRecord &run) {
    // A paragraph whose length has reached the largest int32_t takes no more text, and empty or
    // negative runs leave no block behind.
    if (paragraph->getLength() == 0x7FFFFFFF || run.count <= 0)
        return;
    KvAutoString text;
    if (!StringOfChars(run.characters, run.count, run.native, text.OutRef()))
        return;
    KvBlock *block = paragraph->appendTextAsBlock(text);
    if (block == nullptr)
        return;
    // Colours use -1 for "not given", because 0 is a real colour, black. The shift, size and style
    // below use 0 for it instead.
    if (run.foreColor != -1) {
        KvColor color = RunColor(run.foreColor);
        block->setForeColor(&color);
    }
    if (run.backColor != -1) {
        KvColor color = RunColor(run.backColor);
        block->setBackColor(&color);
    }
    if (run.textShift != 0)
        block->setTextShift(int16_t(run.textShift));
    if (run.linkText != nullptr)
        block->setLinkText(KvNameGetString(run.linkText));
    if (run.metadata != nullptr)
        block->setMetadata(KvValueRef(run.metadata));
    KvAutoName font;
    if (run.fontName != nullptr)
        KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(run.fontName),
                                    uint32_t(strlen(run.fontName)), font.OutRef());
    // Called for each run, named font or not; without a name the holder is still empty here.
    block->setTextFont(font);
    if (run.textSize != 0)
        block->setTextSize(uint16_t(run.textSize));
    if (run.textStyle != 0)
        block->setTextStyle(uint16_t(run.textStyle));
}

// Closes the last paragraph and opens an empty one after it. The record describes the paragraph
// being opened, so its style goes to the new one and the closed one keeps what it had.
void EndParagraph(KvParagraph *&x_list, const KvRtfParagraphRecord *record) {
    // The list is a ring, so the paragraph before the head is the tail, the one runs are being
    // added to.
    KvParagraph *last = x_list->prev();
    last->mergeBlocks();
    auto *paragraph = new (std::nothrow) KvParagraph();
    if (paragraph == nullptr)
        return;
    // The new paragraph takes its owner from its neighbour, which is why the list must already
    // hold a paragraph with its parent set.
    paragraph->setParent(last->getParent());
    KvDLListAppend(paragraph, x_list);
    if (record == nullptr)
        return;
    KvParagraphStyle style;
    if (record->alignment != 0) {
        style.flags |= kKvParagraphStyleTextAlign;
        style.packed |= uint32_t(record->alignment) & 3;
    }
    if (record->listStyle != 0) {
        style.flags |= kKvParagraphStyleListStyle;
        // The packed word holds alignment in bits 0-1, list style in bits 2-5 and the depth,
        // counted from zero, in bits 6-9. Style 2 at depth 3 gives 8 | 128 = 136.
        style.packed |= (uint32_t(record->listStyle) & 0xF) << 2;
        style.packed |= (uint32_t(record->listDepth - 1) & 0xF) << 6;
    }
    // Zero means "not given" for these measures, so an explicit zero cannot be told from a missing
    // one and sets no flag.
    auto setShort = [&style](int32_t value, uint8_t flag, int16_t &r_slot) {
        if (value == 0)
            return;
        style.flags |= flag;
        r_slot = int16_t(value);
    };
    setShort(record->firstIndent, kKvParagraphStyleFirstIndent, style.firstIndent);
    setShort(record->leftIndent, kKvParagraphStyleLeftIndent, style.leftIndent);
    setShort(record->rightIndent, kKvParagraphStyleRightIndent, style.rightIndent);
    setShort(record->spaceAbove, kKvParagraphStyleSpaceAbove, style.spaceAbove);
    setShort(record->spaceBelow, kKvParagraphStyleSpaceBelow, style.spaceBelow);
    if (record->borderWidth != 0) {
        style.flags2 |= kKvParagraphStyleBorderWidth;
        style.borderWidth = uint8_t(record->borderWidth);
    }
    if (record->padding != 0) {
        style.flags3 |= kKvParagraphStylePadding;
        style.padding = uint8_t(record->padding);
    }
    if (record->backColor != -1) {
        style.flags2 |= kKvParagraphStyleBackColor;
        style.backColor = ParagraphColor(record->backColor);
    }
    if (record->borderColor != -1) {
        style.flags2 |= kKvParagraphStyleBorderColor;
        style.borderColor = ParagraphColor(record->borderColor);
    }
    if (record->metadata != nullptr && KvStringGetLength(record->metadata) != 0) {
        style.flags3 |= kKvParagraphStyleMetadata;
        style.metadata = record->metadata;
    }
    // With no flag set there is nothing to import, and the paragraph stays as it was constructed.
    if (style.flags != 0 || style.flags2 != 0 || style.flags3 != 0)
        paragraph->importStyle(style);
}

// Clears the setter bit however the setter ends.
class SettingText {
public:
    // changeState takes the new bits and then the mask of bits to touch. Only the setter bit is in
    // the mask, so the rest of the state is kept, here and in the destructor.
    explicit SettingText(KvField *field) : m_field(field) { field->changeState(kKvFieldStateSettingText, kKvFieldStateSettingText); }
    ~SettingText() { m_field->changeState(0, kKvFieldStateSettingText); }
    SettingText(const SettingText &) = delete;
    SettingText &operator=(const SettingText &) = delete;

private:
    KvField *m_field;
};

} // namespace

// One call carries either a run or a boundary: a run goes to the tail paragraph, and without a run
// the call ends that paragraph, with or without a record. The result is true in each case, so a
// run that was dropped does not stop the reader.
bool KvFieldImportCallback(KvParagraph *&x_list, const KvRtfParagraphRecord *paragraph, const KvRtfRunRecord *run) {
    if (x_list == nullptr)
        return true;
    if (run != nullptr)
        AppendRun(x_list->prev(), *run);
    else
        EndParagraph(x_list, paragraph);
    return true;
}

// Unlike EndParagraph, this leaves the paragraph before it alone: its blocks are not merged, and
// the owner is given by the caller.
bool KvFieldImportAddParagraph(KvObject *owner, KvParagraph *&x_list, const KvParagraphStyle *style) {
    auto *paragraph = new (std::nothrow) KvParagraph();
    if (paragraph == nullptr)
        return false;
    paragraph->setParent(owner);
    paragraph->resetBlocks();
    if (style != nullptr)
        paragraph->importStyle(*style);
    KvDLListAppend(paragraph, x_list);
    return true;
}

bool KvFieldImportAddRun(KvParagraph *paragraph, const KvRunStyle &style, const void *bytes, uint32_t byteCount,
                         bool unicode) {
    if (byteCount == 0)
        return true;
    KvAutoString text;
    // Two-byte text has half as many characters as bytes, rounded down: 7 bytes give 3 characters.
    if (!StringOfChars(bytes, int32_t(unicode ? byteCount / 2 : byteCount), !unicode, text.OutRef()))
        return false;
    KvBlock *block = paragraph->appendTextAsBlock(text);
    // When the style import fails the result is false, but the text has already been appended.
    return block != nullptr && block->importStyle(style);
}

// Builds a ring of paragraphs, one for each line. "ab\ncd" gives "ab" and "cd", "ab\n" gives "ab"
// and an empty paragraph, and empty text gives one empty paragraph. Null comes back only when the
// first paragraph cannot be allocated.
KvParagraph *KvField::textToParagraphs(KvObject *owner, KvStringRef text) {
    auto *first = new (std::nothrow) KvParagraph();
    if (first == nullptr)
        return nullptr;
    first->setParent(owner);
    KvParagraph *list = first;
    const uint32_t length = KvStringGetLength(text);
    uint32_t pieceStart = 0;
    // The loop runs one step past the text so that its end closes the last line just as a line
    // feed would; the test of i against length keeps that step from reading a character.
    for (uint32_t i = 0; i <= length; i++) {
        if (i < length && KvStringGetCharAtIndex(text, i) != '\n')
            continue;
        if (i > pieceStart) {
            KvAutoString piece;
            if (KvStringCopySubstring(text, KvIndexRange{pieceStart, i - pieceStart}, piece.OutRef()))
                list->prev()->appendTextAsBlock(piece);
        }
        EndParagraph(list, nullptr);
        pieceStart = i + 1;
    }
    // The last boundary's empty paragraph goes; merging the one before it
    // was what it was for.
    KvParagraph *last = list->prev();
    // If no further paragraph could be allocated, the tail is the head, and it must stay as the
    // result.
    if (last != list) {
        KvDLListRemove(last, list);
        delete last;
    }
    return list;
}

bool KvField::setPlainText(uint32_t cardId, KvStringRef text) {
    SettingText setting(this);
    KvParagraph *paragraphs = textToParagraphs(this, text);
    if (paragraphs == nullptr)
        return false;
    // The new list is complete before the old text is touched, so a failed conversion leaves the
    // field as it was. Nothing here frees the list after this call.
    setParagraphs(paragraphs, cardId, false);
    return true;
}

bool KvField::setHtmlText(uint32_t cardId, KvValueRef value) {
    // Tested before the guard below is made, since the guard sets this same bit. A nested call
    // that got past here would also clear the outer setter's bit when its own guard ended.
    if (getStateFlag(kKvFieldStateSettingText))
        return false;
    SettingText setting(this);
    KvParagraph *paragraphs = importHtmlText(this, value);
    if (paragraphs == nullptr)
        return false;
    setParagraphs(paragraphs, cardId, false);
    return true;
}

bool KvField::setRtfText(uint32_t cardId, KvStringRef text) {
    SettingText setting(this);
    KvParagraph *paragraphs = rtfToParagraphs(this, text);
    if (paragraphs == nullptr)
        return false;
    setParagraphs(paragraphs, cardId, false);
    return true;
}

bool KvField::setStyledText(uint32_t cardId, KvValueRef value) {
    SettingText setting(this);
    KvParagraph *paragraphs = importStyledText(this, value);
    // A value that yields no paragraphs still replaces the card's text, with what the empty string
    // builds, where the HTML and RTF setters would return false and keep the old text.
    if (paragraphs == nullptr)
        paragraphs = textToParagraphs(this, kKvEmptyString);
    if (paragraphs == nullptr)
        return false;
    setParagraphs(paragraphs, cardId, false);
    return true;
}
