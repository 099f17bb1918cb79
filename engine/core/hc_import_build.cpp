// The engine stack made of a read HyperCard stack: cards in page order,
// backgrounds as groups, buttons and fields, pictures as images, the icon
// and cursor sheets, and sounds as audio clips.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/geometry.h"
#include "engine/core/hc_import.h"
#include "engine/core/screen.h"
#include "engine/media/audio_clip.h"
#include "engine/media/image.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/card_data.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/stacks/stack.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "engine/text/text_style.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "graphics/kv_image_bitmap.h"

namespace {

// Turns the records a reader has filled into one engine stack. build() copies the stack template,
// puts the cards in order, makes backgrounds, pictures, cards and the icon and cursor sheets, and
// hands the controls and cards to the stack last. Until then Builder's lists hold the finished
// pieces, so fail() can free them when a step goes wrong. Backgrounds come first because they take
// their pictures out of the reader, and because cards later add their own texts and hilites to the
// controls made for them. New ids are drawn from the reader's maxId, which ends up as the stack's
// id.
constexpr uint32_t kStackFlagHcStack = 0x800000;
constexpr uint32_t kStackFlagCantDelete = 1u << 14;
constexpr uint32_t kStackFlagCantAbort = 1u << 16;
constexpr uint32_t kPropertyTextHeight = 299;
constexpr uint32_t kPropertyIcon = 474;
constexpr uint16_t kStyleWordOutline = 0x800;
constexpr uint8_t kFlagsAHidden = 0x80;
// These three bits are read from backgrounds as well as from cards.
constexpr uint8_t kCardDontSearch = 0x08;
constexpr uint8_t kCardHidePicture = 0x20;
constexpr uint8_t kCardCantDelete = 0x40;
// Bits a button keeps from the template. The bits outside this mask start clear, so the part's own
// flags and style decide them.
constexpr uint32_t kButtonTemplateKeep = 0x0FF85918;
// A bit of flagsB that holds for fields; in a button the same bit asks for the name to be shown.
constexpr uint8_t kFieldAutoSelect = 0x80;
// With both bits set the selection covers the paragraph from its start through its end, which is
// how a chosen list line is marked.
constexpr uint8_t kParagraphWholeLine = kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd;

// The stack header's protection bits and the engine stack flags they set.
struct ProtectionBit {
    uint16_t header;
    uint32_t stack;
};
// Each bit is tested on its own, so a header with 0xC000 sets both the can't-modify and the
// can't-delete flag.
const ProtectionBit kProtectionBits[] = {
    {0x8000, kKvStackFlagCantModify}, {0x4000, kStackFlagCantDelete}, {0x0800, kStackFlagCantAbort}};
// Bits cleared from the field template before the part's flags go on. Otherwise a bit set in the
// template would stay set where the part says no.
constexpr uint32_t kFieldTemplateClear = 0x1 | 0x2 | 0x4 | 0x20 | 0x40 | 0x80 | 0x4000 | 0x8000 | 0x10000 |
                                         0x40000 | 0x80000 | 0x100000;

// Engine flags each button style adds.
const uint32_t kButtonStyleFlags[12] = {0x107,      0x40000147, 0xE0000167, 0x40000061, 0xC00000E7, 0x103,
                                        0x104,      0,          0xE0000160, 0xE0080160, 0x40000006, 0x20000365};
// Fields and buttons use one range of style numbers: 7 is tested for fields, the other three for
// buttons, where the number also indexes kButtonStyleFlags.
enum : uint8_t {
    kStyleCheckBox = 5,
    kStyleRadioButton = 6,
    kStyleScrolling = 7,
    kStylePopup = 11,
};

// Returns a new string that the caller must release, which is why the callers wrap it in
// KvAutoString at once. Null means that it could not be made.
KvStringRef NativeString(const std::string &text) {
    KvStringRef string = nullptr;
    if (!KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), string))
        return nullptr;
    return string;
}

bool SetName(KvObject *object, const std::string &name) {
    KvAutoName value;
    if (!KvNameCreateWithNativeChars(name.data(), uint32_t(name.size()), value.OutRef()))
        return false;
    object->setName(value);
    return true;
}

// The new text is made before the object is touched, so a failure leaves the old script and
// handlers in place.
bool SetScript(KvObject *object, const std::string &script) {
    KvAutoString text(NativeString(script));
    if (text.Get() == nullptr)
        return false;
    // The object may be a copy of a template; handlers belonging to its former script must go
    // before the text is replaced.
    object->freeHandlers();
    object->setScriptText(text);
    return true;
}

// False when the number can't be made or the property is refused. The callers here go on without
// the property in that case, so it must stay something a control can do without.
bool SetNumberProperty(KvObject *object, uint32_t propertyId, uint32_t number) {
    KvAutoNumber value;
    return KvNumberCreateWithUnsignedInteger(number, value.OutRef()) &&
           object->setPropertyValue(propertyId, KvValueRef(value.Get()));
}

// A size of zero or less is passed as 0, since casting a negative one to unsigned would give a
// huge size: -1 would become 65535.
bool SetFont(KvObject *object, const char *font, int16_t size, uint16_t style) {
    KvAutoString name;
    return KvStringCreateWithCString(font, name.OutRef()) &&
           object->setFontAttributes(name, uint16_t(size > 0 ? size : 0), style);
}

// Only the low byte counts: 1 gives the 0x200 bit, and -1, whose low byte is 255, gives the 0x400
// bit. Other values give no bit. Callers clear the align mask first where old bits may be present.
uint32_t AlignmentFlags(int16_t alignment) {
    uint8_t low = uint8_t(alignment & 0xFF);
    return low == 1 ? kKvObjectFlagAlignMask & 0x200 : low == 255 ? kKvObjectFlagAlignMask & 0x400 : 0;
}

// The part's font by the font table; an unknown font with a size or style
// of its own falls back to helvetica.
bool ApplyPartFont(const KvHyperCardReader &reader, KvObject *object, const KvHyperCardPart &part) {
    const KvHyperCardFont *font = reader.findFont(part.fontId);
    if (font != nullptr)
        return SetFont(object, font->name.c_str(), part.textSize, part.engineStyle);
    if (part.textSize != 12 || part.engineStyle != kKvTextStylePlain)
        return SetFont(object, "helvetica", part.textSize, part.engineStyle);
    // Unknown font, size 12 and plain style: nothing is set, and the control keeps the font
    // attributes it has.
    return true;
}

class Builder {
public:
    explicit Builder(KvHyperCardReader &reader) : m_reader(reader) {}

    KvStack *build();

private:
    using Contents = std::vector<const KvHyperCardContents *>;

    // Counts up before returning, so maxId is always the last id given out. It must already cover
    // the ids read from the file, or new ids would clash with them.
    uint32_t nextId() { return ++m_reader.maxId; }
    KvControl *buildPart(const KvHyperCardPart &part, const Contents &contents, KvObject *owner);
    bool setCommon(KvControl *control, const KvHyperCardPart &part, KvObject *owner);
    KvControl *buildField(const KvHyperCardPart &part, KvObject *owner);
    KvControl *buildButton(const KvHyperCardPart &part, KvObject *owner);
    void giveContents(KvControl *control, const KvHyperCardPart &part, const KvHyperCardContents &contents);
    KvParagraph *makeParagraphs(const KvHyperCardContents &contents, KvField *field);
    KvImage *buildImage(const KvHyperCardBitmap &bitmap, KvObject *owner);
    KvGroup *buildBackground(const KvHyperCardCard &record);
    KvCard *buildCard(const KvHyperCardCard &record, bool marked);
    bool buildSheet(const std::vector<KvHyperCardBitmap> &bitmaps, const char *name);
    bool buildSound(const KvHyperCardSound &sound);
    KvStack *fail();

    // Not const: building raises maxId, moves background pictures out of bitmaps and sets the
    // visible mark of card pictures.
    KvHyperCardReader &m_reader;
    // Made first in build(), since the other pieces take it as their owner.
    KvStack *m_stack = nullptr;
    // Built but not yet the stack's, in the order they join its controls.
    std::vector<KvControl *> m_partControls;
    // Paired with the record's id, by which buildCard finds the group a card shows.
    std::vector<std::pair<uint32_t, KvGroup *>> m_backgrounds;
    // Pictures left over once the backgrounds have taken theirs, by bitmap id.
    std::vector<std::pair<uint32_t, KvImage *>> m_pictures;
    std::vector<KvControl *> m_sheets;
    // In page order; the first becomes the current card.
    std::vector<KvCard *> m_cards;
    // Each background's parts with the controls made of them.
    std::map<uint32_t, std::vector<std::pair<const KvHyperCardPart *, KvControl *>>> m_backgroundParts;
};

// Card parts and contents refer to each other by part id alone, so a button has to know whether a
// field claims the same id.
bool HasFieldWithId(const KvHyperCardCard &record, uint16_t id) {
    for (const KvHyperCardPart &part : record.parts)
        if (part.type == kKvHyperCardPartField && part.id == id)
            return true;
    return false;
}

// The contents of a card or background for one of its parts (the card's
// own when cardParts, else a background's); a field and a button of one id
// leave them all to the field.
std::vector<const KvHyperCardContents *> ContentsFor(const KvHyperCardCard &record, const KvHyperCardCard &partOwner,
                                                     const KvHyperCardPart &part, bool cardParts) {
    // Holds pointers into the record's contents, good only while that vector is left unchanged.
    std::vector<const KvHyperCardContents *> found;
    if (part.type == kKvHyperCardPartButton && HasFieldWithId(partOwner, part.id))
        return found;
    for (const KvHyperCardContents &contents : record.contents)
        if (contents.cardPart == cardParts && contents.partId == part.id)
            found.push_back(&contents);
    return found;
}

// A list field's part keeps its selected lines where a button keeps its
// icon (the first) and title width (the last); 0 is none.
void HiliteSelectedLines(KvParagraph *head, const KvHyperCardPart &part) {
    uint32_t first = part.iconId, last = std::max<uint32_t>(part.titleWidth, first);
    if (first == 0 || head == nullptr)
        return;
    uint32_t number = 0;
    KvParagraphEach(head, [&](KvParagraph *paragraph) {
        number++;
        if (number >= first && number <= last) {
            // The selection range and the state bits are set together, so that the paragraph's
            // stored range agrees with its marking as a whole line.
            paragraph->setSelection(0, paragraph->getLength());
            paragraph->changeState(kParagraphWholeLine, kParagraphWholeLine);
        }
    });
}

// The contents of a button that keeps its hilite per card are text: a leading 1 means hilited, and
// anything else, empty text included, means not.
bool IsHiliteText(const std::string &text) {
    return !text.empty() && text[0] == '1';
}

bool Builder::setCommon(KvControl *control, const KvHyperCardPart &part, KvObject *owner) {
    control->setOwner(owner);
    // The control gets a fresh id, since a part's id is matched only within its own card or
    // background. The part's own number is kept as the alternate id.
    control->setId(nextId());
    control->setAltId(part.id);
    KvRectangle rect = part.rect;
    // A field's rectangle grows by the focus border on all four sides. With a border of 3, a part
    // at 10,20 sized 100 by 30 becomes 7,17 sized 106 by 36.
    if (part.type == kKvHyperCardPartField) {
        rect.x = int16_t(rect.x - g_focusBorderWidth);
        rect.y = int16_t(rect.y - g_focusBorderWidth);
        rect.width = uint16_t(rect.width + 2 * g_focusBorderWidth);
        rect.height = uint16_t(rect.height + 2 * g_focusBorderWidth);
    }
    control->setRect(rect);
    return SetName(control, part.name) && SetScript(control, part.script);
}

// Builds one paragraph for each line. Empty text still gives one empty paragraph, and a final line
// feed gives an empty last one: "ab\n" becomes "ab" and "". If memory runs out, the paragraphs
// made so far are returned, which may be none.
KvParagraph *Builder::makeParagraphs(const KvHyperCardContents &contents, KvField *field) {
    KvParagraph *head = nullptr;
    const std::string &text = contents.text;
    size_t lineStart = 0;
    for (;;) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        KvParagraph *paragraph = new (std::nothrow) KvParagraph();
        if (paragraph == nullptr)
            break;
        paragraph->setParent(field);
        // head is passed so that the first append can set it from null.
        KvDLListAppend(paragraph, head);
        // A style run covers the characters from its offset to the next
        // run's, offsets counting line feeds.
        for (size_t at = lineStart; at < lineEnd;) {
            // Each pass cuts the longest piece that has a single style. With runs at 0 and 8, the
            // second line of "hello\nworld" starts at 6 and splits into "wo", styled by the first
            // run, and "rld", styled by the second.
            size_t pieceEnd = lineEnd;
            const KvHyperCardStyleRun *style = nullptr;
            for (size_t i = 0; i < contents.runs.size(); i++) {
                size_t runStart = contents.runs[i].offset;
                size_t runEnd = i + 1 < contents.runs.size() ? contents.runs[i + 1].offset : text.size();
                if (runStart <= at && at < runEnd) {
                    // This run covers the place, so the piece may go no further than the run's
                    // end. The end lies past at, which keeps the loop moving forward.
                    style = &contents.runs[i];
                    pieceEnd = std::min(pieceEnd, runEnd);
                } else if (runStart > at) {
                    // A run that starts later also ends the piece. Text ahead of the first run
                    // thus stays without a style of its own.
                    pieceEnd = std::min(pieceEnd, runStart);
                }
            }
            KvAutoString piece(NativeString(text.substr(at, pieceEnd - at)));
            if (piece.Get() == nullptr)
                break;
            KvBlock *block = paragraph->appendTextAsBlock(piece);
            if (style != nullptr && block != nullptr) {
                std::string font;
                int16_t size;
                uint16_t engineStyle;
                m_reader.findStyle(int16_t(style->styleId), font, size, engineStyle);
                KvAutoName fontName;
                // An empty name, a size of -1 and the plain style each leave that attribute unset
                // on the block, so it follows the field.
                if (!font.empty() && KvNameCreateWithNativeChars(font.data(), uint32_t(font.size()), fontName.OutRef()))
                    block->setTextFont(fontName);
                if (size != -1)
                    block->setTextSize(uint16_t(size));
                if (engineStyle != kKvTextStylePlain)
                    block->setTextStyle(engineStyle);
            }
            at = pieceEnd;
        }
        // The test comes after the paragraph is made, so that the last line, even an empty one, is
        // not lost.
        if (lineEnd >= text.size())
            break;
        lineStart = lineEnd + 1;
    }
    return head;
}

// Stores one entry of contents in a control. Fields get a text record for the entry's card, 0
// standing for the background itself. Buttons get either menu text or a hilite for one card. It
// serves a part's first contents in buildPart and, from buildCard, what each card adds to its
// background's controls.
void Builder::giveContents(KvControl *control, const KvHyperCardPart &part, const KvHyperCardContents &contents) {
    if (KvField *field = KvFieldCast(control)) {
        KvCardData *record = new (std::nothrow) KvCardData(contents.cardId);
        if (record == nullptr)
            return;
        KvParagraph *paragraphs = makeParagraphs(contents, field);
        // The lines can be marked only once the paragraphs exist. The choice comes from the part,
        // so each card's record gets the same lines marked.
        if (part.flagsB & kFieldAutoSelect)
            HiliteSelectedLines(paragraphs, part);
        record->setParagraphs(paragraphs);
        field->appendTextRecord(record);
        return;
    }
    KvButton *button = KvButtonCast(control);
    if (button == nullptr)
        return;
    // The bit is set when the hilite is not shared. Only then, and only for a real card id, does
    // the text mean a hilite; otherwise it is the button's menu text.
    bool sharedHilite = (part.flagsB & 0x10) == 0;
    if (sharedHilite || contents.cardId == 0) {
        KvAutoString text(NativeString(contents.text));
        if (text.Get() != nullptr)
            button->setMenuText(text);
        return;
    }
    KvCardData *record = new (std::nothrow) KvCardData(contents.cardId);
    if (record == nullptr)
        return;
    record->setHilite(IsHiliteText(contents.text));
    button->appendCardRecord(record);
}

// Copies the template field, lays the part's place, text and font on it, then works out the flag
// word as a whole. Returns null without a template or when the name or script can't be set, and
// deletes the copy in the latter case.
KvControl *Builder::buildField(const KvHyperCardPart &part, KvObject *owner) {
    KvField *templateField = KvFieldCast(g_templates.field);
    KvField *field = templateField != nullptr ? new (std::nothrow) KvField(*templateField) : nullptr;
    if (field == nullptr)
        return nullptr;
    if (!setCommon(field, part, owner)) {
        delete field;
        return nullptr;
    }
    if (part.textHeight > 0)
        SetNumberProperty(field, kPropertyTextHeight, uint32_t(part.textHeight));
    ApplyPartFont(m_reader, field, part);

    // Gathered in a local word and written once by setFlags with a full mask, so a bit left out
    // here is cleared on the field.
    uint32_t flags = field->getFlags() & ~kFieldTemplateClear;
    // The same margin goes on all four sides: 14 with the wide-margins bit, else 8.
    int16_t margin = (part.flagsB & 0x20) ? 14 : 8;
    field->setLeftMargin(margin);
    field->setRightMargin(margin);
    field->setTopMargin(margin);
    field->setBottomMargin(margin);
    bool autoSelect = (part.flagsB & 0x80) != 0;
    if (part.flagsB & 0x10)
        flags |= kKvFieldFlagMultipleHilites;
    if (autoSelect)
        flags |= kKvFieldFlagListBehavior | kKvFieldFlagTraversalOn;
    if (part.flagsB & 0x40)
        flags |= kKvFieldFlagShowLines;
    if (part.flagsA & 0x01) {
        flags |= kKvFieldFlagLockText;
        // A locked field can't be tabbed into unless it is a list, which needs the focus to let
        // lines be chosen. This must follow the autoSelect step, which turns traversal on.
        if (!autoSelect)
            flags &= ~uint32_t(kKvFieldFlagTraversalOn);
    }
    if (part.flagsA & 0x02)
        flags |= kKvFieldFlagAutoTab;
    if (part.flagsA & 0x04)
        flags &= ~uint32_t(kKvFieldFlagFixedLineHeight);
    // Shared text is locked too, whatever the part's own lock bit says.
    if (part.flagsA & 0x08)
        flags |= kKvFieldFlagSharedText | kKvFieldFlagLockText;
    if (part.flagsA & 0x10)
        flags |= kKvFieldFlagDontSearch;
    if (part.flagsA & 0x20)
        flags |= kKvFieldFlagDontWrap;
    if (part.flagsA & kFlagsAHidden)
        flags &= ~uint32_t(kKvObjectFlagVisible);
    // The align bits are cleared first, because the template's alignment would otherwise mix with
    // the part's.
    flags = (flags & ~uint32_t(kKvObjectFlagAlignMask)) | AlignmentFlags(part.alignment);
    switch (part.style) {
    case 0:
        flags |= kKvObjectFlagThreeD;
        break;
    case 1:
        flags |= kKvObjectFlagThreeD | kKvObjectFlagOpaque;
        break;
    case 2:
        flags |= kKvObjectFlagThreeD | kKvObjectFlagOpaque | kKvObjectFlagShowBorder;
        break;
    case 4:
        flags |= kKvObjectFlagOpaque | kKvObjectFlagShowBorder | kKvObjectFlagShadow;
        break;
    case kStyleScrolling:
        flags |= kKvObjectFlagThreeD | kKvObjectFlagOpaque | kKvObjectFlagShowBorder;
        // Takes back the show-lines flag that flagsB may have set above, so the switch has to come
        // after the flag tests.
        flags &= ~uint32_t(kKvFieldFlagShowLines);
        break;
    }
    // The mask covers the whole word, so the flags must be complete by this point.
    field->setFlags(flags, 0xFFFFFFFF);
    if (part.style == kStyleScrolling)
        field->setScrollbarShown(false, true);
    // Tested on the raw style word. Outlined text is shown by a white foreground colour.
    if (part.rawStyle & kStyleWordOutline)
        field->setColor(kKvColorSlotForeground, KvColor{65535, 65535, 65535}, nullptr);
    return field;
}

// Copies the template button and sets it up from the part. In a popup, iconId is the chosen menu
// item and titleWidth the width of the label, so neither may be read as an icon or a title setting
// there.
KvControl *Builder::buildButton(const KvHyperCardPart &part, KvObject *owner) {
    KvButton *templateButton = KvButtonCast(g_templates.button);
    KvButton *button = templateButton != nullptr ? new (std::nothrow) KvButton(*templateButton) : nullptr;
    if (button == nullptr)
        return nullptr;
    if (!setCommon(button, part, owner)) {
        delete button;
        return nullptr;
    }
    uint32_t flags = button->getFlags() & kButtonTemplateKeep;
    // The low four bits of flagsB are the family number; 0 means none.
    int16_t family = int16_t(part.flagsB & 0x0F);
    button->setFamily(family);
    bool sharedHilite = (part.flagsB & 0x10) == 0;
    if (sharedHilite)
        flags |= kKvButtonFlagSharedHilite;
    if (part.flagsB & 0x80)
        flags |= kKvButtonFlagShowName;
    // A button in a family hilites itself even when its own auto-hilite bit is clear.
    if ((part.flagsB & 0x20) || family != 0)
        flags |= kKvButtonFlagAutoHilite;
    if (part.flagsA & kFlagsAHidden)
        flags &= ~uint32_t(kKvObjectFlagVisible);
    if (part.flagsA & 0x01)
        flags |= kKvObjectFlagDisabled;
    int16_t alignment = part.alignment;
    uint16_t iconId = part.iconId;
    // The table has 12 entries; a style number past it adds no flags.
    if (part.style < 12)
        flags |= kButtonStyleFlags[part.style];
    // These styles ignore the part's alignment and icon. For a popup the icon number would really
    // be a menu choice.
    if (part.style == kStyleCheckBox || part.style == kStyleRadioButton || part.style == kStylePopup) {
        alignment = 0;
        iconId = 0;
    }
    flags |= AlignmentFlags(alignment);
    button->setFlags(flags, 0xFFFFFFFF);
    if (part.style == kStylePopup) {
        button->setMenuMode(kKvButtonMenuModeOption);
        button->menuHistory = part.iconId;
        button->labelWidth = int16_t(part.titleWidth);
    }
    if (sharedHilite) {
        // A shared hilite lives in a single record under card id 0. Without the sharing,
        // giveContents adds a record for each card that has contents for the button.
        KvCardData *record = new (std::nothrow) KvCardData(0);
        if (record != nullptr) {
            record->setHilite((part.flagsB & 0x40) != 0);
            button->appendCardRecord(record);
        }
    }
    // A result of 0 means no icon, and the button then takes the part's own font. With an icon the
    // name is set small, at size 9 on 12, whatever the part says.
    uint32_t icon = m_reader.findIcon(iconId);
    if (icon != 0) {
        SetNumberProperty(button, kPropertyIcon, icon);
        button->changeFlags(kKvButtonFlagShowIcon, kKvButtonFlagShowIcon);
        SetFont(button, "textfont", 9, kKvTextStylePlain);
        SetNumberProperty(button, kPropertyTextHeight, 12);
    } else {
        int32_t size = part.textSize > 0 ? part.textSize : 0;
        // The line height is a third more than the size, rounded down: size 12 gives 16 and size
        // 10 gives 13. A size of zero or less sets no height.
        if (size * 4 / 3 > 0)
            SetNumberProperty(button, kPropertyTextHeight, uint32_t(size * 4 / 3));
        ApplyPartFont(m_reader, button, part);
    }
    if (part.rawStyle & kStyleWordOutline)
        button->setColor(kKvColorSlotForeground, KvColor{65535, 65535, 65535}, nullptr);
    return button;
}

// Makes the control and then adds its contents one by one. Types other than field are built as
// buttons, which relies on the reader keeping only those two types.
KvControl *Builder::buildPart(const KvHyperCardPart &part, const Contents &contents, KvObject *owner) {
    KvControl *control = part.type == kKvHyperCardPartField ? buildField(part, owner) : buildButton(part, owner);
    if (control == nullptr)
        return nullptr;
    for (const KvHyperCardContents *content : contents)
        giveContents(control, part, *content);
    // The menu text resets the history: the stored choice comes back after it.
    if (KvButton *button = KvButtonCast(control))
        if (part.style == kStylePopup) {
            button->menuHistory = part.iconId;
            // The label is taken from the chosen item, so it is refreshed after both the menu text
            // and the history are in place.
            button->updateLabelFromHistory();
            button->resolveMenu(true);
        }
    return control;
}

// Turns one-bit planes into a 32-bit image. Null covers a bitmap without an image, an empty or too
// large one, and a failed allocation alike; callers treat it as no picture and carry on.
KvImage *Builder::buildImage(const KvHyperCardBitmap &bitmap, KvObject *owner) {
    if (!bitmap.hasImage)
        return nullptr;
    KvRectangle bounds = bitmap.hasMask ? KvRectangleUnion(bitmap.maskRect, bitmap.imageRect) : bitmap.imageRect;
    // One factor is widened to 64 bits before multiplying, so that two large sizes can't overflow
    // and slip under the limit.
    if (bounds.width == 0 || bounds.height == 0 || uint64_t(bounds.width) * bounds.height > kKvHyperCardMaxImagePixels)
        return nullptr;
    // Without a mask the image plane serves as its own mask, so the places with no black stay
    // transparent rather than white.
    const KvRectangle &maskRect = bitmap.hasMask ? bitmap.maskRect : bitmap.imageRect;
    const std::vector<uint8_t> &mask = bitmap.hasMask ? bitmap.maskBits : bitmap.imageBits;
    // A plane's bit at a place of the bounds; outside the plane, clear.
    auto bit = [&bounds](const std::vector<uint8_t> &plane, const KvRectangle &rect, int32_t x, int32_t y) {
        // Moves the place from the bounds into the plane. With bounds at x 10 and a plane at x 14,
        // column 0 gives -4, which is outside and so clear.
        int32_t px = x + bounds.x - rect.x, py = y + bounds.y - rect.y;
        if (px < 0 || py < 0 || px >= rect.width || py >= rect.height)
            return false;
        size_t at = size_t(py) * KvHyperCardRowBytes(rect.width) + size_t(px) / 8;
        // The leftmost pixel is the highest bit of its byte: column 10 is in byte 1, shifted down
        // by 5. The size test makes a plane that is cut short read as clear.
        return at < plane.size() && (plane[at] >> (7 - px % 8) & 1) != 0;
    };
    KvImageBitmap *pixels = nullptr;
    if (!KvImageBitmapCreate(bounds.width, bounds.height, pixels))
        return nullptr;
    // An image bit is black, a mask bit alone white, neither transparent.
    for (int32_t y = 0; y < bounds.height; y++)
        for (int32_t x = 0; x < bounds.width; x++) {
            bool black = bit(bitmap.imageBits, bitmap.imageRect, x, y);
            bool opaque = black || bit(mask, maskRect, x, y);
            // The stride is in bytes and the pixels are four bytes wide, hence the division.
            pixels->data[size_t(y) * (pixels->stride / 4) + size_t(x)] = !opaque ? 0u : black ? 0xFF000000u : 0xFFFFFFFFu;
        }
    KvImageBitmapCheckTransparency(pixels);
    KvImage *templateImage = KvImageCast(g_templates.image);
    KvImage *image = templateImage != nullptr ? new (std::nothrow) KvImage(*templateImage) : nullptr;
    bool made = image != nullptr;
    if (made) {
        image->setOwner(owner);
        // Images keep the id from the file, unlike parts, which get new ones.
        image->setId(bitmap.id);
        made = image->setBitmap(pixels, true) && SetName(image, bitmap.name);
        image->setRect(bounds);
        if (!bitmap.visible)
            image->changeFlags(0, kKvObjectFlagVisible);
        // The screen's depth in bytes goes into the flags' low bits.
        uint32_t depthBits = g_screen != nullptr ? g_screen->getRealDepth() / 8u : 0u;
        // Value and mask are the same, so this only adds bits: a depth of 32 gives 4 and leaves
        // the other low bits as the template has them.
        image->changeFlags(depthBits, depthBits);
        image->setHotSpot(bitmap.hotX, bitmap.hotY);
    }
    // Reached whether or not the image was made, so the working bitmap is freed on both paths.
    KvImageBitmapFree(pixels);
    if (!made) {
        delete image;
        return nullptr;
    }
    return image;
}

// Makes the group that all cards of one background share: picture first, then parts. On failure it
// deletes the group and returns null, so build() records only complete groups.
KvGroup *Builder::buildBackground(const KvHyperCardCard &record) {
    KvGroup *templateGroup = KvAsGroup(g_templates.group);
    KvGroup *group = templateGroup != nullptr ? new (std::nothrow) KvGroup(*templateGroup, false) : nullptr;
    if (group == nullptr)
        return nullptr;
    group->setOwner(m_stack);
    group->setId(record.id);
    // A background covers the card: its location is locked, so it keeps
    // that rectangle instead of shrinking to its children.
    uint32_t flags = (group->getFlags() & ~uint32_t(kKvGroupFlagNotBackground)) | kKvGroupFlagShared |
                     kKvObjectFlagLockLocation;
    if (record.flags & kCardDontSearch)
        flags |= kKvGroupFlagDontSearch;
    if (record.flags & kCardCantDelete)
        flags |= kKvGroupFlagCantDelete;
    group->setFlags(flags, 0xFFFFFFFF);
    group->setRect(KvRectangle{0, 0, m_reader.cardWidth, m_reader.cardHeight});
    if (!SetName(group, record.name) || !SetScript(group, record.script)) {
        delete group;
        return nullptr;
    }
    for (size_t i = 0; record.bitmapId != 0 && i < m_reader.bitmaps.size(); i++) {
        if (m_reader.bitmaps[i].id != record.bitmapId)
            continue;
        // The picture is moved out and its entry erased, or build() would make it a second time
        // among the card pictures. The loop must end after this, since the erase shifts the later
        // entries.
        KvHyperCardBitmap bitmap = std::move(m_reader.bitmaps[i]);
        m_reader.bitmaps.erase(m_reader.bitmaps.begin() + long(i));
        // Set before buildImage, which reads it to decide whether the image is hidden.
        bitmap.visible = (record.flags & kCardHidePicture) == 0;
        if (KvImage *image = buildImage(bitmap, group))
            group->appendControl(image);
        break;
    }
    // Keeps pointers to the part records for buildCard, so the reader's backgrounds must not
    // change until the build is over.
    std::vector<std::pair<const KvHyperCardPart *, KvControl *>> &parts = m_backgroundParts[record.id];
    for (const KvHyperCardPart &part : record.parts) {
        KvControl *control = buildPart(part, ContentsFor(record, record, part, false), group);
        if (control == nullptr) {
            delete group;
            return nullptr;
        }
        group->appendControl(control);
        parts.emplace_back(&part, control);
    }
    return group;
}

// Returns null on failure without deleting the card, because fail() frees what the lists hold.
KvCard *Builder::buildCard(const KvHyperCardCard &record, bool marked) {
    KvCard *templateCard = static_cast<KvCard *>(g_templates.card);
    KvCard *card = new (std::nothrow) KvCard(*templateCard);
    if (card == nullptr)
        return nullptr;
    // Recorded before any step that can fail, so that fail() finds the card.
    m_cards.push_back(card);
    card->setOwner(m_stack);
    card->setId(record.id);
    // Every card has the stack's size, not only the one shown first.
    card->setSize(m_reader.cardWidth, m_reader.cardHeight);
    if (!SetName(card, record.name) || !SetScript(card, record.script))
        return nullptr;
    if (record.flags & kCardDontSearch)
        card->changeFlags(kKvObjectFlagDontSearch, kKvObjectFlagDontSearch);
    if (record.flags & kCardCantDelete)
        card->changeFlags(kKvObjectFlagCantDelete, kKvObjectFlagCantDelete);
    card->setMarked(marked);
    // The card's list: its background, its picture, then its own parts.
    for (auto &[id, group] : m_backgrounds)
        if (id == record.backgroundId) {
            // The same group may be listed by many cards. Its owner is set to the stack after the
            // append, so it belongs to no single card.
            card->appendControl(group);
            group->setOwner(m_stack);
        }
    for (auto &[id, image] : m_pictures)
        if (record.bitmapId != 0 && id == record.bitmapId) {
            card->appendControl(image);
            image->setOwner(m_stack);
        }
    // Contents for the background's parts: the text or hilite on this card.
    const KvHyperCardCard *background = m_reader.findBackground(record.backgroundId);
    if (background != nullptr)
        for (auto &[part, control] : m_backgroundParts[background->id])
            for (const KvHyperCardContents *content : ContentsFor(record, *background, *part, false))
                giveContents(control, *part, *content);
    for (const KvHyperCardPart &part : record.parts) {
        KvControl *control = buildPart(part, ContentsFor(record, record, part, true), m_stack);
        if (control == nullptr)
            return nullptr;
        // Put on the list before the card gets it, since the stack and not the card takes the
        // control over in build().
        m_partControls.push_back(control);
        card->appendControl(control);
        control->setOwner(m_stack);
    }
    return card;
}

// Puts a set of bitmaps into one named group. No bitmaps means no group and counts as success, and
// a bitmap that gives no image is left out.
bool Builder::buildSheet(const std::vector<KvHyperCardBitmap> &bitmaps, const char *name) {
    if (bitmaps.empty())
        return true;
    KvGroup *templateGroup = KvAsGroup(g_templates.group);
    KvGroup *group = templateGroup != nullptr ? new (std::nothrow) KvGroup(*templateGroup, false) : nullptr;
    if (group == nullptr)
        return false;
    // On the list before the name is set, so a failure there still leaves the group for fail() to
    // free.
    m_sheets.push_back(group);
    group->setOwner(m_stack);
    group->setId(nextId());
    if (!group->setNameFromCString(name))
        return false;
    for (const KvHyperCardBitmap &bitmap : bitmaps)
        if (KvImage *image = buildImage(bitmap, group))
            group->appendControl(image);
    return true;
}

bool Builder::buildSound(const KvHyperCardSound &sound) {
    KvAudioClip *clip = new (std::nothrow) KvAudioClip();
    if (clip == nullptr)
        return false;
    clip->setOwner(m_stack);
    clip->setId(sound.id);
    // The size comes first because the buffer is allocated from it. An empty sound has size 0 but
    // still gets a buffer of one byte.
    clip->size = uint32_t(sound.samples.size());
    clip->samples = new (std::nothrow) uint8_t[clip->size != 0 ? clip->size : 1];
    if (clip->samples == nullptr || !SetName(clip, sound.name)) {
        delete clip;
        return false;
    }
    memcpy(clip->samples, sound.samples.data(), clip->size);
    clip->format = 0;
    // One channel, one byte for each sample.
    clip->channels = 1;
    clip->sampleSize = 1;
    clip->rate = sound.rate;
    m_stack->appendAudioClip(clip);
    return true;
}

// Frees everything built so far and returns null, so callers can return its result directly. It
// may run only before the controls and cards join the stack in build(); after that the lists and
// the stack would both hold them.
KvStack *Builder::fail() {
    for (KvCard *card : m_cards)
        delete card;
    for (KvControl *control : m_partControls)
        delete control;
    for (auto &[id, group] : m_backgrounds)
        delete group;
    for (auto &[id, image] : m_pictures)
        delete image;
    for (KvControl *sheet : m_sheets)
        delete sheet;
    delete m_stack;
    return nullptr;
}

KvStack *Builder::build() {
    KvStack *templateStack = static_cast<KvStack *>(g_templates.stack);
    if (templateStack == nullptr || g_templates.card == nullptr)
        return nullptr;
    m_stack = new (std::nothrow) KvStack(*templateStack);
    if (m_stack == nullptr)
        return nullptr;
    uint32_t stackFlags = kStackFlagHcStack | kKvStackFlagHcAddressing | kKvStackFlagDynamicPaths;
    m_stack->changeFlags(stackFlags, stackFlags);
    size_t slash = m_reader.fileName.rfind('/');
    // Keeps what follows the last slash: "a/b/Home" gives "Home", and a name without a slash is
    // used whole.
    std::string name = slash == std::string::npos ? m_reader.fileName : m_reader.fileName.substr(slash + 1);
    if (!SetName(m_stack, name) || !SetScript(m_stack, m_reader.script) ||
        !SetFont(m_stack, "helvetica", 12, kKvTextStylePlain))
        return fail();
    m_stack->setRect(KvRectangle{0, 0, m_reader.cardWidth, m_reader.cardHeight});
    SetNumberProperty(m_stack, kPropertyTextHeight, 16);

    std::vector<std::pair<const KvHyperCardCard *, bool>> order;
    // Without pages the cards stand in the order they were read, and none is marked.
    if (m_reader.pages.empty()) {
        for (const KvHyperCardCard &record : m_reader.cards)
            order.emplace_back(&record, false);
    } else {
        // cardOrder and cardMarked run side by side, so one index serves both. An id with no card
        // is passed over, and a card that is not in the order is left out of the stack.
        for (size_t i = 0; i < m_reader.cardOrder.size(); i++)
            for (const KvHyperCardCard &record : m_reader.cards)
                if (record.id == m_reader.cardOrder[i]) {
                    order.emplace_back(&record, m_reader.cardMarked[i]);
                    break;
                }
    }
    // Backgrounds take their pictures first; the pictures left are the
    // cards', shown as their cards say. Both exist before the cards that
    // list them.
    for (const KvHyperCardCard &record : m_reader.backgrounds) {
        KvGroup *group = buildBackground(record);
        if (group == nullptr)
            return fail();
        m_backgrounds.emplace_back(record.id, group);
    }
    // There is one image for each picture, so if several cards name the same one, the last card in
    // order decides whether it shows.
    for (auto &[record, marked] : order)
        if (KvHyperCardBitmap *bitmap = record->bitmapId != 0 ? m_reader.findBitmap(record->bitmapId) : nullptr)
            bitmap->visible = (record->flags & kCardHidePicture) == 0;
    // Pictures that no card names are built too and join the stack. One that gives no image is
    // simply missing.
    for (const KvHyperCardBitmap &bitmap : m_reader.bitmaps)
        if (KvImage *image = buildImage(bitmap, m_stack))
            m_pictures.emplace_back(bitmap.id, image);
    for (auto &[record, marked] : order)
        if (buildCard(*record, marked) == nullptr)
            return fail();
    // The last step that may call fail(); from here on the pieces pass to the stack.
    if (!buildSheet(m_reader.icons, "HC Icons") || !buildSheet(m_reader.cursors, "HC cursors"))
        return fail();

    for (KvControl *control : m_partControls)
        m_stack->appendControl(control);
    for (auto &[id, group] : m_backgrounds)
        m_stack->appendControl(group);
    for (auto &[id, image] : m_pictures)
        m_stack->appendControl(image);
    for (KvControl *sheet : m_sheets)
        m_stack->appendControl(sheet);
    // The cards join quietly, after the controls they list; the first
    // is the current one.
    bool lockMessages = g_lockMessages;
    // The former value is put back afterwards instead of plain false, so a lock set by the caller
    // stays on.
    g_lockMessages = true;
    for (KvCard *card : m_cards)
        m_stack->appendCard(card);
    g_lockMessages = lockMessages;
    if (!m_cards.empty())
        m_stack->setCurrentCard(m_cards.front());
    KvStack *stack = m_stack;
    // A sound that can't be built is left out and the stack is still returned.
    for (const KvHyperCardSound &sound : m_reader.sounds)
        buildSound(sound);
    // Must follow the last nextId() call, so that the stack's id is not below any id handed out
    // here.
    stack->setId(m_reader.maxId);
    // Protection goes on once the contents are in place.
    for (const ProtectionBit &bit : kProtectionBits)
        if (m_reader.stackFlags & bit.header)
            stack->changeFlags(bit.stack, bit.stack);
    return stack;
}

}  // namespace

// Returns null if the stack can't be built; otherwise the caller holds the new stack. The build
// uses up parts of the reader, such as the background pictures, so a reader serves for one build
// only.
KvStack *KvHyperCardBuildStack(KvHyperCardReader &reader) {
    return Builder(reader).build();
}
