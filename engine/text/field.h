// The field control: styled text per card laid out in paragraphs. It keeps
// a list of per-card text records (one shared record with sharedText) and
// shows the head record's paragraphs while open; the text changes hands as
// the field opens on other cards, is copied, shared or saved. It also holds
// what the layout and drawing read: flags, tab stops and alignments,
// indent, direction, the laid-out extent and the visible text area.
#pragma once

#include <cstdint>

#include "engine/core/geometry.h"
#include "engine/objects/stacks/card_data.h"
#include "engine/objects/controls/control.h"

class KvParagraph;
class KvParagraphIndex;
class KvObjectHandle;
class KvExpressionNode;
struct KvExportEvent;
struct KvParagraphStyle;
struct KvRunStyle;
typedef bool (*KvExportCallback)(void *context, uint32_t event, const KvExportEvent &data);

// The field with the keyboard focus, the one last pressed and the one that
// holds the found range (weak handles); the one showing the text cursor.
extern KvObjectHandle *g_activeField;
extern KvObjectHandle *g_clickField;
extern KvObjectHandle *g_foundField;
extern KvObject *g_cursorField;
extern bool g_cursorVisible;
// An input-method composition is in progress (in the focused field).
extern bool g_composing;
// Where the last press in a field was (the field's last mouse position).
extern int16_t g_clickLocationX;
extern int16_t g_clickLocationY;
extern const KvPropertyTable kKvFieldPropertyTable;

// Flags of a field.
enum : uint32_t {
    kKvFieldFlagVGrid = 0x00000001,
    kKvFieldFlagHGrid = 0x00000002,
    kKvFieldFlagTextAlignMask = 0x00000600,
    kKvFieldFlagTraversalOn = 0x00002000,
    kKvFieldFlagAutoTab = 0x00004000,
    kKvFieldFlagDontSearch = 0x00008000,
    kKvFieldFlagDontWrap = 0x00010000,
    kKvFieldFlagFixedLineHeight = 0x00020000,
    kKvFieldFlagLockText = 0x00040000,
    kKvFieldFlagShowLines = 0x00080000,
    kKvFieldFlagSharedText = 0x00100000,
    kKvFieldFlagListBehavior = 0x00200000,
    kKvFieldFlagHScrollbar = 0x00400000,
    kKvFieldFlagVScrollbar = 0x00800000,
    kKvFieldFlagMultipleHilites = 0x01000000,
    kKvFieldFlagNoncontiguousHilites = 0x02000000,
    kKvFieldFlagTabStops = 0x04000000,
    kKvFieldFlagNoAutoHilite = 0x10000000,
    kKvFieldFlagToggleHilites = 0x20000000,
    kKvFieldFlagThreeDHilite = 0x40000000,
    kKvFieldFlagAutoArm = 0x80000000,
};

// State bits of a field.
enum : uint32_t {
    kKvFieldStateSettingText = 0x2,
    kKvFieldStateSelecting = 0x2000,
    // The press fell on the selection: a drag may take it.
    kKvFieldStatePressedInSelection = 0x200000,
    kKvFieldStateSendingTextChanged = 0x4000000,
    // The selection is on the drag board of a running drag.
    kKvFieldStateDraggingText = 0x8000000,
};

class KvField : public KvControl {
public:
    KvField();
    // Starts closed; every text record copied with the new field as owner.
    KvField(const KvField &source);
    KvField &operator=(const KvField &) = delete;
    ~KvField() override;

    uint32_t getType() override { return kKvObjectTypeField; }
    const char *getTypeString() override { return "field"; }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onField(this); }
    // Every paragraph of the records (only id 0 when shared, only the
    // part's card when given).
    bool visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) override;
    const KvPropertyTable *getPropertyTable() override { return &kKvFieldPropertyTable; }
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;
    uint32_t getMinimumStackFileVersion() override;

    // --- stored form (field_record.cpp) ---
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    KvIoStatus saveExtended(KvObjectOutputStream &stream, uint32_t part, uint32_t version) override;
    KvIoStatus loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) override;

    // --- text per card (field_card_text.cpp) ---
    // The card's first paragraph (0: the current card; shared: id 0);
    // never null unless memory runs out.
    KvParagraph *getCardParagraphs(uint32_t cardId);
    // The record of the card in the list (0 when shared); appended when
    // missing and create is set.
    KvCardData *findCardData(KvCardData *&x_list, uint32_t cardId, bool create);
    KvCardData *getTextRecords() const { return m_textRecords; }
    void appendTextRecord(KvCardData *record) { KvDLListAppend(record, m_textRecords); }
    KvCardData *copyCardData(uint32_t cardId, bool copy) override;
    void replaceCardData(KvCardData *&x_records, uint32_t cardId) override;
    void purgeCardData() override;
    void resetCardData() override;
    // A pasted field's unshared text belongs to that card: the record kept
    // under id 0, else (with orFirst) the first record.
    void attachTextToCard(uint32_t cardId, bool orFirst);
    // The sharedText setter: the shown text stays while it changes records.
    void setSharedText(bool on);
    // Cursors back to the first paragraph; the selection is kept.
    void resetCursorKeepingSelection();
    // When open: lays the shown text out again and takes its extent.
    using KvControl::relayout;
    void relayout(bool force);
    uint32_t countCharsInCodeunits(uint32_t cardId, int32_t from, int32_t to);

    // --- text export (field_export.cpp) ---
    // Walks the code units [start, end) of the list from first (one unit
    // per line end; end 0x7FFFFFFF is the end of the text), reporting to
    // the callback what the flags ask for; false when the callback stopped.
    bool exportText(uint32_t flags, KvParagraph *first, int32_t start, int32_t end, KvExportCallback callback,
                    void *context);
    bool exportTextOfCard(uint32_t flags, uint32_t cardId, int32_t start, int32_t end, KvExportCallback callback,
                          void *context);
    // The field's values that an effective export lays under what the
    // paragraphs and runs set (borrowed).
    void getDefaultParagraphStyle(KvParagraphStyle &r_style);
    void getDefaultRunStyle(KvRunStyle &r_style);
    // New strings: the text, the text with list labels, and that text with
    // a line feed at every wrapped line end.
    bool exportAsPlainText(uint32_t cardId, int32_t start, int32_t end, KvStringRef &r_string);
    bool exportParagraphsAsFormattedText(KvParagraph *paragraphs, int32_t start, int32_t end, KvStringRef &r_string);
    bool exportAsFormattedText(uint32_t cardId, int32_t start, int32_t end, KvStringRef &r_string);
    bool exportAsWrappedText(uint32_t cardId, int32_t start, int32_t end, KvStringRef &r_string);

    // --- text import and whole-text setters (field_import.cpp) ---
    // A new list of the owner: a paragraph per line-feed-separated piece.
    static KvParagraph *textToParagraphs(KvObject *owner, KvStringRef text);
    bool setPlainText(uint32_t cardId, KvStringRef text);
    // False, changing nothing, while another text setter of the field runs.
    bool setHtmlText(uint32_t cardId, KvValueRef value);
    bool setRtfText(uint32_t cardId, KvStringRef text);
    // The text of a styledText array; a value that is none gives one empty
    // paragraph. False only when memory runs out.
    bool setStyledText(uint32_t cardId, KvValueRef value);

    // --- styledText arrays (styled_text_array.cpp) ---
    // The array of [start, end) of the list (0 to 0x7FFFFFFF: all of it):
    // formatted marks each wrapped line end with a vertical tab, effective
    // writes the inherited values too. False only when memory runs out.
    bool exportAsStyledText(KvParagraph *paragraphs, int32_t start, int32_t end, bool formatted, bool effective,
                            KvArrayRef &r_array);
    bool exportAsStyledText(uint32_t cardId, int32_t start, int32_t end, bool formatted, bool effective,
                            KvArrayRef &r_array);
    // A new list of the owner, or none when the value is no sequence or
    // gives no paragraph. What it cannot use it skips, also what lies
    // nested deeper than 200 levels.
    static KvParagraph *importStyledText(KvObject *owner, KvValueRef value);

    // --- RTF and HTML (field_rich_text.cpp) ---
    // The RTF (native bytes as a string) and the HTML (ASCII data) of
    // [start, end) of the list, or of the card's text.
    bool exportAsRtfText(KvParagraph *paragraphs, int32_t start, int32_t end, KvStringRef &r_rtf);
    bool exportAsRtfText(uint32_t cardId, int32_t start, int32_t end, KvStringRef &r_rtf);
    bool exportAsHtmlText(KvParagraph *paragraphs, int32_t start, int32_t end, bool effective, KvDataRef &r_html);
    bool exportAsHtmlText(uint32_t cardId, int32_t start, int32_t end, bool effective, KvDataRef &r_html);
    // New lists of the owner, at least one (empty) paragraph; none only when
    // memory runs out. HTML is a string, a name or data.
    static KvParagraph *importHtmlText(KvObject *owner, KvValueRef value);
    static KvParagraph *rtfToParagraphs(KvObject *owner, KvStringRef rtf);

    // --- replacing text (field_replace.cpp) ---
    // The card's whole text from a string; formatted text ends paragraphs
    // only at blank lines.
    bool setText(uint32_t cardId, KvStringRef text, bool formatted);
    // The card's whole text becomes the list (taken).
    void setParagraphs(KvParagraph *paragraphs, uint32_t cardId, bool keepAttributes);
    // Replaces [start, end) of the card's text by the list (taken); start =
    // end = 0x80000000 replaces the whole text.
    void replaceRange(KvParagraph *paragraphs, uint32_t cardId, int32_t start, int32_t end, bool keepAttributes);
    // Replaces [start, end) of the card's text by the plain string; line
    // feeds make paragraphs.
    bool setTextRange(uint32_t cardId, int32_t start, int32_t end, KvStringRef text, bool keepUndo,
                      uint32_t deleteMode);
    // The code units of the list (the shown one when none), one per line end
    // including the last.
    int32_t getParagraphsLength(KvParagraph *paragraphs);
    // The paragraph holding the index of the list, the index made relative
    // to it; an index past the text gives the end of the last paragraph.
    static KvParagraph *indexToParagraph(KvParagraph *paragraphs, int32_t &x_index);
    // The paragraph holding the start index, both indexes made relative to
    // it; a start past the text gives the last paragraph with both indexes
    // at its length.
    static KvParagraph *indexToParagraph(KvParagraph *paragraphs, int32_t &x_start, int32_t &x_end);

    // --- the shown paragraphs' index (field_paragraph_index.cpp) ---
    // As indexToParagraph over the shown text.
    KvParagraph *shownParagraphAt(int32_t &x_index);
    // The code units of the shown text before the paragraph.
    int32_t shownParagraphStart(KvParagraph *paragraph);
    // True while the index describes the shown text: taken before an edit
    // of one paragraph, it lets relayoutEdited lay out that one alone.
    bool paragraphIndexIsCurrent();
    // After an edit that changed only the paragraph (no paragraph made or
    // removed): lays it out and updates the extent, laying the whole text
    // out only when the index was not current or the paragraph was the
    // widest, tallest or deepest and shrank.
    void relayoutEdited(KvParagraph *paragraph, bool indexWasCurrent);

    // --- editing (field_edit.cpp) ---
    // Typing at the insertion point: the selection goes first; consecutive
    // typing makes one undo step.
    void insertText(KvStringRef text);
    // Deletes the selection with an undo record; false when there is none
    // (or no insertion point) and force is off.
    bool deleteSelection(bool force);
    // Deletes the code unit before (backward) or after the insertion point,
    // joining paragraphs at their ends.
    void deleteCharacter(bool backward);
    void returnKey();
    void tabKey(KvStringRef text);
    // Copies of the paragraphs of [start, end) of the shown text.
    KvParagraph *copyParagraphsOfRange(int32_t start, int32_t end);
    // Copies of the list go in at the insertion point; it stays the caller's.
    void insertParagraphs(KvParagraph *paragraphs);
    // Drops the selection, deletes the text between the indices and puts
    // the insertion point where it began.
    void deleteRangeUnselected(int32_t start, int32_t end);
    // The type command: each key goes out as "keyDown"; the unhandled ones
    // are typed.
    void typeText(KvStringRef text);
    // Tells scripts the text changed by keys; quiet while they are told.
    void textChanged();
    void undo(KvUndoRecord &x_record) override;

    // --- clipboard (field_clipboard.cpp) ---
    // The selection's text onto the clipboard (cut deletes it after).
    void copySelection();
    void cutSelection();
    // Selects [start, end) of the card shown, then copies or cuts it.
    void copyRange(uint32_t cardId, int32_t start, int32_t end);
    void cutRange(uint32_t cardId, int32_t start, int32_t end);
    // The list replaces the selection; refused when locked, on a stack that
    // can't be modified, or closed. Answers the list unless it was freed.
    using KvControl::paste;
    KvParagraph *paste(KvParagraph *paragraphs, bool free);
    // The clipboard's text pasted in; false when it holds none.
    bool pasteClipboard();

    // --- dragging text (field_drag.cpp) ---
    // A drag from the selection (or a locked field) sends "dragStart";
    // unhandled, the selection goes on the drag board.
    void beginDrag() override;
    bool isDraggingText() const;
    void endTextDrag();
    // Unlocked, open and on a stack that can be modified.
    bool acceptsDroppedText();
    // The index of the shown text under a card point.
    int32_t indexAtPoint(int32_t x, int32_t y);
    // The field's own dragged text dropped at the index: "dragDrop", then
    // (unhandled) moved or copied there; inside the selection nothing
    // moves and "dragEnd" follows. True when "dragEnd" went out.
    bool dropOwnText(int32_t index, bool move);
    // The drag board's text moved (the selection goes) or copied to the
    // index, then selected; false when nothing was dropped.
    bool dropText(int32_t index, bool move);
    // The selection moves to the index (of the text before the move), one
    // undo step; a drop inside the selection moves nothing. The list stays
    // the caller's.
    void dropParagraphs(KvParagraph *paragraphs, int32_t index);
    // Deletes the range, its text kept for undo (the moved text's source).
    void deleteRangeWithUndo(int32_t start, int32_t end);

    // --- sorting (field_sort.cpp) ---
    // Lines and paragraphs (chunk types 60-62) are relinked with their
    // styles, other chunks sorted as text; false when the sort fails or its
    // keys changed the text.
    bool sort(KvExecutionContext &context, uint32_t cardId, int32_t chunkType, uint32_t direction, uint32_t type,
              KvExpressionNode *key);

    // --- find and chunk texts (field_find.cpp) ---
    // Searches the card's text from the start, or with move from after this
    // field's found range (no wrap), by the find mode; with move a match
    // becomes the found range. False for a dontSearch field or no match.
    bool find(KvExecutionContext &context, uint32_t cardId, uint32_t mode, KvStringRef text, bool move);
    void clearFound();
    // Scrolls the found range into view and puts the insertion point there.
    void showFound();
    // False when nothing is found.
    bool getFoundRange(int32_t &r_start, int32_t &r_end) const;
    // "char S to E of field N" (code units converted unless inCharacters);
    // "line L [to M] of field N"; "X,Y" of an index (empty while closed).
    bool formatCharChunk(int32_t start, int32_t end, KvStringRef &r_text, bool inCharacters);
    // The field's number among the fields of its card (the current card
    // inside a group); the card form is "card field" addressing.
    uint32_t getFieldNumber(bool &r_cardForm);
    bool formatLineChunk(int32_t start, int32_t end, KvStringRef &r_text);
    bool formatLocation(int32_t index, KvStringRef &r_text);
    // The found and selected functions' answers by form; empty when there
    // is nothing to answer.
    enum ChunkForm : uint32_t { kFormChunk, kFormLine, kFormLocation, kFormText };
    bool getFoundText(ChunkForm form, KvStringRef &r_text);
    bool getSelectedText(ChunkForm form, KvStringRef &r_text);
    // The range of the selection (the active field's, or a list field's
    // first run of hilited lines); false when there is none.
    bool getSelectedRange(int32_t &r_start, int32_t &r_end);

    // --- text at a point (field_points.cpp) ---
    // The range at a card point of the shown text: the paragraph under it
    // (the last one below the text, none with inside), whole with its line
    // end as asked, else the word or character the hit test finds there.
    // False when that range is empty and no whole line was asked for.
    bool locateAtPoint(int32_t x, int32_t y, bool wholeLine, bool words, bool inside, bool includeLineEnd,
                       int32_t &r_start, int32_t &r_end);
    // The click functions (at the last press) and the mouse functions (at
    // the pointer): a character, its chunk, a word's chunk, a line's
    // chunk or a word's text; empty when nothing is there.
    enum PointForm : uint32_t { kPointChar, kPointCharChunk, kPointChunk, kPointLine, kPointText };
    bool getPointRange(PointForm form, bool click, int32_t &r_start, int32_t &r_end);
    bool getPointText(PointForm form, bool click, KvStringRef &r_text);

    // --- keys (field_keys.cpp) ---
    bool keyDown(KvStringRef text, uint32_t keyCode) override;
    // --- input-method composition (field_composition.cpp) ---
    // Ends the composition, its text removed or kept; cancel tells the
    // display device to drop the platform's composition.
    void endComposition(bool remove, bool cancel);
    // Deletes the composed text (no undo record).
    void deleteComposition();
    // The caret at the composition's offset (-1: its cursor), in card
    // coordinates; false when not composing or past the composed text.
    bool getCompositionCaretRect(KvRectangle &r_rect, int32_t offset);
    // The input method's text replaces the composed text (enabled), or the
    // composition ends keeping it; gives the caret rectangle.
    bool composeText(bool enabled, int32_t offset, KvStringRef text, KvRectangle &r_selection);
    // A selection moved by the mouse off the composed text cancels the
    // composition, its text kept (not in a locked field).
    void endCompositionOutsideSelection();
    // --- moving by keys (field_navigation.cpp) ---
    // The movement actions (23-46) of the key tables; extend moves one end
    // of the selection and keeps the other.
    void moveCursor(uint32_t action, bool extend);
    // Scrolls the insertion point to the middle of the visible text.
    void centreCursor();
    // Deletes the selection, else the word before or after the insertion
    // point (at a paragraph's edge, its line end).
    void deleteWord(bool backward);

    // --- selection (field_selection.cpp) ---
    // Selects the code units [start, end) of the shown text; the user flag
    // asks for the focus first, the redraw flag (or the user flag) shows it.
    bool selectRange(int32_t start, int32_t end, bool user, bool redraw);
    // Removes the selection (the insertion point stays where it began);
    // dropActive gives up the keyboard selection.
    void unselect(bool dropActive, bool clearPasteboard);
    // The selection in code units (or characters), one unit per line end;
    // false when this field holds none (unless anyField).
    bool getSelectionRange(bool wholeLines, int32_t &r_start, int32_t &r_end, bool anyField, bool inCharacters);
    bool hasSelection() const { return m_firstSelected != nullptr; }
    // The index of the insertion point in the shown text.
    int32_t getInsertionIndex();
    // The insertion point moves to the index (no redraw).
    void setInsertionIndex(int32_t index);
    void removeCursor();
    // The y of the paragraph in the shown text, from the top paragraph.
    int32_t getParagraphY(KvParagraph *paragraph);

    // --- events (field_events.cpp) ---
    uint32_t open() override;
    uint32_t close() override;
    void focusIn() override;
    void focusOut() override;
    bool isFocused() const { return m_hasFocus; }
    // Presses and releases (field_mouse.cpp): placing the insertion point,
    // selecting and links are the editing code's; the messages go out.
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool released) override;
    bool mouseDoubleDown(uint32_t button) override;
    bool mouseDoubleUp(uint32_t button) override;
    // An embedded scrollbar takes the moves over it and while it tracks;
    // a press that is selecting extends its selection.
    bool mouseMove(int32_t x, int32_t y) override;
    // Fields of buttons (field_menu.cpp): the list of a list panel, lines
    // lineHeight high; the entry of a combo box, named and numbered as its
    // button, which owns it. False when the text cannot be set.
    bool makeMenuField(KvStringRef text, uint16_t lineHeight, bool vScrollbar);
    bool makeComboEntry(KvObject *button, KvStringRef text);
    // A key in an open list panel moves the hilite of its list: Up, Down,
    // Home and End, or a typed character to the next line that begins with
    // it. False for any other key (or no line beginning with the text).
    bool moveMenuListHilite(uint32_t keyCode, KvStringRef text);
    // Selecting by the mouse (field_click.cpp), at card points: unit 0
    // characters, 1 words, 2 paragraphs.
    void startSelection(int32_t x, int32_t y, uint32_t unit);
    void extendSelection(int32_t x, int32_t y);
    void endSelection();
    // The focused paragraph moves to the one at the card point, each
    // paragraph on the way choosing its share of the selection.
    void setFocusAtPoint(int32_t x, int32_t y);
    // The fixed end of the selection becomes its moving end.
    void swapSelectionAnchors();
    // A release ends the selecting: the undo list is cleared and scripts
    // are told the selection changed.
    void finishSelecting();
    // List fields (field_list.cpp): unhilites every line and answers how
    // many were hilited; tells scripts the selection (and the hilited
    // lines) changed.
    uint32_t unhiliteAll();
    // The 1-based number of the first hilited line; the line count when
    // none is hilited.
    uint32_t getFirstHilitedLine();
    void notifySelectionChanged();
    // Hilites exactly the lines of the 1-based numbers (others ignored);
    // the first line named holds the insertion point.
    void setHilitedLines(const uint32_t *numbers, uint32_t count, bool redraw);
    // An armed list follows the pointer: the line under the card point
    // alone is hilited (nothing outside the text area).
    void hiliteLineAtPoint(int32_t x, int32_t y);
    // Focus in: the line of the insertion point is hilited, unless the text
    // is one empty line.
    void hiliteFocusedLine();
    // After a scrollbar release an armed list's insertion point is on the
    // first line wholly inside the top of the text.
    void focusFirstWholeLine();
    void mouseLeave() override;
    uint32_t getThemeControlType() override;
    // Drops the engine-wide handles that name this field.
    void forgetGlobalHandles();
    // Images in the text (field_images.cpp): a new picture lays the text out
    // again; a deleted image leaves its runs showing their text.
    bool imageChanged(KvObject *image, bool deleting) override;
    bool imageDeleted(KvObject *image);

    // The lockText and traversalOn setters (field_events.cpp).
    void setLockTextOrTraversal(uint32_t flag, bool on);
    // Deletes the embedded scrollbars and clears their flags.
    void removeScrollbars();
    // Scrolls back to values from before a change, within the text.
    void restoreScrolls(int32_t hScroll, int32_t vScroll);
    // The same as a script's scroll: each axis that moves sends
    // "scrollbarDrag". False when a handler deleted the field.
    bool scrollBack(int32_t hScroll, int32_t vScroll);
    // Margins as the control sets them, then the text laid out again.
    void setLeftMargin(int16_t value) override;
    void setRightMargin(int16_t value) override;
    void setTopMargin(int16_t value) override;
    void setBottomMargin(int16_t value) override;
    void setMargins(const int16_t *values, uint32_t count) override;
    // Text attributes as the object sets them, then the runs' fonts and the
    // layout follow.
    void setTextFont(KvExecutionContext &context, KvStringRef font) override;
    void setTextSize(KvExecutionContext &context, uint32_t size) override;
    void setTextStyle(KvExecutionContext &context, uint16_t style) override;
    void setTextHeight(KvExecutionContext &context, uint32_t height) override;
    void textAttributesChanged();
    // A new width lays the text out again.
    void setRect(const KvRectangle &rectangle) override;

    KvStringRef getLabel() const { return m_label; }
    void setLabel(KvStringRef label);
    uint32_t getKeyboardType() const { return m_keyboardSettings & 0xF; }
    uint32_t getReturnKeyType() const { return (m_keyboardSettings >> 4) & 0xF; }
    void setKeyboardType(uint32_t value) { m_keyboardSettings = (m_keyboardSettings & ~0xFu) | (value & 0xF); }
    void setReturnKeyType(uint32_t value) {
        m_keyboardSettings = (m_keyboardSettings & ~0xF0u) | ((value & 0xF) << 4);
    }
    int32_t getCursorMovement() const { return m_cursorMovement; }
    void setCursorMovement(int32_t value) { m_cursorMovement = value; }
    // The bars take the width at once, laid out or (closed) only made that
    // thick: a saved stack reads the width back from their thickness.
    void setScrollbarWidth(uint16_t width);

    // The field width, plus 4 less twice the border width when there is a
    // border, less the shown shadow and the vertical scrollbar; 0 outside
    // 1..65534.
    int32_t getVisibleTextWidth();
    // The height less twice the border width, the shown shadow and the
    // horizontal scrollbar; 0 outside 1..65534.
    int32_t getVisibleTextHeight();
    // What the layout wraps at: visible text width less both margins, at
    // least 1.
    int32_t getLayoutWidth();

    int16_t getFirstIndent() const { return m_firstIndent; }
    void setFirstIndent(int16_t indent) { m_firstIndent = indent; }
    // Stops are copied; a count of 0 removes them.
    bool setTabStops(const uint16_t *stops, uint16_t count);
    bool setTabAligns(const int32_t *aligns, uint16_t count);
    uint16_t getTabStopCount() const { return m_tabStopCount; }
    const uint16_t *getTabStops() const { return m_tabStops; }
    uint16_t getTabAlignCount() const { return m_tabAlignCount; }
    const int32_t *getTabAligns() const { return m_tabAligns; }
    // -1 auto, 0 left to right, 1 right to left.
    int32_t getTextDirection() const { return m_textDirection; }
    void setTextDirection(int32_t direction) { m_textDirection = direction; }
    int32_t getFixedLineHeight() const { return m_fixedLineHeight; }
    int32_t getFixedAscent() const { return m_fixedAscent; }
    int32_t getLargestDescent() const { return m_largestDescent; }
    int32_t getTextWidth() const { return m_textWidth; }
    uint32_t getTextHeightTotal() const { return m_textHeightTotal; }
    int32_t getHScroll() const { return m_hScroll; }
    // --- scrolling and scrollbars (field_scroll.cpp) ---
    // Scrolls by delta pixels within the text (0 re-clamps); a change
    // sends "scrollbarDrag" (false when it failed), no change answers true.
    bool scrollHorizontally(int32_t delta, bool redraw) override;
    bool scrollVertically(int32_t delta, bool redraw) override;
    // The hScroll and vScroll setters: nothing when closed; the scroll
    // moves to the value clamped, then the thumbs follow.
    bool setScroll(bool horizontal, int32_t value);
    // The wheel and scrolling key actions (49-56); shift swaps the wheel's
    // axis. A wheel needs the scrollbar of the direction pressed.
    void scrollByKey(uint32_t action, bool shift);
    void setScrollbarShown(bool horizontal, bool on);
    void copyScrollbars(const KvField &source);
    // A scrollbar read after the field's record: taken when the field
    // wants one of that kind.
    bool takeLoadedScrollbar(KvControl *bar);
    void scrollbarDeleted(KvObject *scrollbar) override;
    void readScrollbars() override;
    void layoutScrollbars() override;
    // The bars' thickness made the scrollbar width, nothing else moved.
    void fitScrollbarThickness();
    // Thumb, page and line steps and the end from the text's extent.
    void updateScrollbars(bool thumbOnly);
    KvControl *getHScrollbar() const { return m_hScrollbar; }
    KvControl *getVScrollbar() const { return m_vScrollbar; }

    // --- drawing (field_draw.cpp) and the insertion point (field_cursor.cpp) ---
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;
    // The control's theme state, with the pointer inside (0x10), the focus
    // (0x20) and lockText (0x40).
    void getThemeDrawInfo(KvThemeDrawInfo &r_info) override;
    // The field inset by its border, less the shown shadow and the bars.
    KvRectangle getTextArea();
    // Card coordinates of the text's origin: paragraphs are placed from
    // the left, and from the top plus their y.
    int32_t getTextLeft();
    int32_t getTextTop();
    // Computes the insertion point at the focused paragraph's cursor and
    // shows it while the field has the focus; scroll brings it into view.
    void showCursor(bool scroll);
    void drawCursor(KvDrawingContext *context);
    // Right after the fill was set from the slot: moves a pattern of the
    // field's own with its scrolled text, the origin reduced below the
    // pattern's size (field_pattern_origin.cpp).
    void adjustPatternOrigin(KvDrawingContext *context, uint16_t slot, int32_t offset);
    // A drag of text over the card point: the caret shows where it would
    // drop, and the drag action follows the modifier keys.
    void showDropCaret(int32_t x, int32_t y);
    // "internal" blinks the insertion point.
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    int32_t getVScroll() const { return m_vScroll; }
    uint16_t getScrollbarWidth() const { return m_scrollbarWidth; }
    // The first paragraph of the text shown; not owned here.
    KvParagraph *getParagraphs() const { return m_paragraphs; }
    // The index when it describes the shown text, else none.
    KvParagraphIndex *currentParagraphIndex();
    void setShownParagraphs(KvParagraph *paragraphs) { m_paragraphs = paragraphs; }
    // Lays out every paragraph of the list with the field as owner and
    // records the widest, the largest ascent and descent, the fixed line
    // height and the total height.
    void layoutParagraphs(KvParagraph *paragraphs, bool force);

protected:
    // The card's text record (the shown one for the card shown; made when
    // missing) and its paragraphs.
    KvCardData *textRecordOf(uint32_t cardId);
    KvParagraph *textOfRecord(KvCardData *record);
    // Deletes [start, end) of the list (start made relative to the
    // paragraph returned, which holds it); the following paragraphs the
    // range covers go, the next one is joined; the cursors move off them.
    KvParagraph *deleteListRange(KvParagraph *&x_list, int32_t &x_start, int32_t end, uint32_t mode);
    // Closing steps of a last or overlapping close (field_card_text.cpp).
    void showCardText();
    void hideCardText();
    // Drawing steps: the area inside the border, then the text in it.
    void drawContent(KvDrawingContext *context, const KvRectangle &dirty);
    // A three-D border of width 2 the theme draws when it can.
    bool drawThemedFrame(KvDrawingContext *context, const KvRectangle &border);
    void drawText(KvDrawingContext *context, const KvRectangle &clip);
    // The caret rectangle of a paragraph (its own coordinates) at its y:
    // the primary one, or the other half of a split caret; a whole primary
    // caret drops that half.
    void placeCursor(KvRectangle32 rect, int32_t paragraphY, bool scroll, bool primary = true, bool split = false);
    bool scroll(bool horizontal, int32_t delta, bool redraw);
    // The area the scroll limits are measured against.
    KvRectangle getScrollArea();
    int32_t clampScroll(bool horizontal, int64_t wanted);
    // vScroll moves, and the paragraph y positions with it.
    void moveVScroll(int32_t value);
    // Where a movement action takes an index of the shown text.
    int32_t moveTarget(uint32_t action, int32_t index);
    int32_t lineMoveTarget(KvParagraph *paragraph, int32_t start, int32_t offset, bool up);
    // The paragraph under a card y (the last one below the text), with the
    // index of its start and its top.
    KvParagraph *paragraphAtY(int32_t y, int32_t &r_start, int32_t &r_top);
    // A moving key: the insertion point (with extend, the selection's
    // moving end) goes to the caret of the index.
    void setFocusAtIndex(int32_t index, bool extend);
    // A shift press on the far side of the selection from its anchor.
    bool pressBeyondAnchor(int32_t y);
    // A list field's press and drag at a card y, the arrow keys' moves of
    // its hilite, and its first and last hilited line as the selection.
    void pressList(int32_t y);
    void dragList(int32_t y);
    void moveListHilite(uint32_t action);
    void noteHilitedRange();
    // The composed text is now the range of the shown text.
    void recordComposition(int32_t start, int32_t length);
    // The list pasted at the index, the selection dropped first.
    void pasteAt(KvParagraph *paragraphs, int32_t index);
    void storeScroll(KvCardData *head);
    // The end of an overlapping open whose first card is still the current
    // one: its text, still open, is shown again as it was.
    void showSavedCardText();

    // Where the shown text stood: kept over an overlapping open.
    struct TextView {
        KvParagraph *top, *focused, *firstSelected, *lastSelected;
        int32_t topY, focusedY, firstSelectedY, hScroll, vScroll;
    };

    KvCardData *m_textRecords = nullptr;
    KvCardData *m_savedHead = nullptr;
    KvCardData *m_scrollRecords = nullptr;
    KvParagraph *m_savedParagraphs = nullptr;
    TextView m_savedView{};
    KvParagraph *m_topParagraph = nullptr;
    int32_t m_topParagraphY = 8;
    KvParagraph *m_focusedParagraph = nullptr;
    int32_t m_focusedParagraphY = 8;
    KvParagraph *m_firstSelected = nullptr;
    int32_t m_firstSelectedY = 8;
    KvParagraph *m_lastSelected = nullptr;
    int32_t m_foundStart = 0;
    int32_t m_foundLength = 0;
    KvStringRef m_label = nullptr;
    uint32_t m_keyboardSettings = 0;
    uint8_t m_relayoutPending = 0;
    bool m_textChanged = false;
    // Kept apart from the object's focused state, which the card sets
    // before it calls focusIn and clears before focusOut.
    bool m_hasFocus = false;
    // The focus comes from a press in the field.
    bool m_focusByPress = false;
    KvParagraph *m_paragraphs = nullptr;
    int32_t m_hScroll = 0;
    int32_t m_vScroll = 0;
    uint32_t m_textHeightTotal = 0;
    // 32-bit: a paragraph may be wider than 65,535 pixels.
    int32_t m_textWidth = 0;
    int16_t m_firstIndent = 0;
    // Signed 32-bit: a tall run's descent may pass the fixed line height.
    int32_t m_fixedAscent = 0;
    int32_t m_largestDescent = 0;
    int32_t m_fixedLineHeight = 0;
    uint16_t m_scrollbarWidth = 20;
    uint16_t m_tabStopCount = 0;
    uint16_t *m_tabStops = nullptr;
    uint16_t m_tabAlignCount = 0;
    int32_t *m_tabAligns = nullptr;
    // The field's text edit that the undo list's last record names.
    struct TextUndo {
        TextUndo() = default;
        TextUndo(const TextUndo &) = delete;
        TextUndo &operator=(const TextUndo &) = delete;
        ~TextUndo();
        void setSaved(KvParagraph *paragraphs);
        uint32_t kind = 0;
        int32_t start = 0;
        // Where moved text came from.
        int32_t oldStart = 0;
        int32_t length = 0;
        bool joined = false;
        KvParagraph *saved = nullptr;
    };
    // A new record of the kind (the undo list cleared first unless asked
    // to keep it).
    void pushTextUndo(uint32_t kind, int32_t start, int32_t length, KvParagraph *saved, bool joined,
                      bool keepList = false);
    // True when the undo list's last record is this field's text edit.
    bool lastUndoIsText();
    TextUndo m_textUndo;
    // Made by the first full layout of the shown text.
    KvParagraphIndex *m_paragraphIndex = nullptr;
    // The settings the paragraph heights depend on.
    uint64_t paragraphHeightKey();
    KvControl *m_vScrollbar = nullptr;
    KvControl *m_hScrollbar = nullptr;
    int32_t m_textDirection = -1;
    int32_t m_cursorMovement = 0;
};

// Input-method composition (field_composition.cpp): begins one (nothing
// when one is in progress), moves its cursor, and reports its range of the
// shown text and its cursor (all 0 when none).
void KvFieldBeginComposition();
void KvFieldSetCompositionCursor(int32_t offset);
void KvFieldGetComposition(int32_t &r_start, int32_t &r_length, int32_t &r_cursor);

inline KvField *KvFieldCast(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeField ? static_cast<KvField *>(object) : nullptr;
}

// The action of a key in the default or the emacs-like key table under the
// control (2) and option (4) modifier bits; 0 for a key not in the table.
uint8_t KvFieldKeyAction(uint32_t keyCode, uint16_t modifiers, bool emacs);

class KvFontTableVisitor;
// The fonts the stored form of the control needs: a field's own and those
// of its runs (only the part's card when given); inside groups only fields
// are looked at. False when the visitor stops.
bool KvFieldVisitFonts(KvControl *control, KvFontTableVisitor &visitor, uint32_t part);
// Every object of the tree and every field's runs (pickles of objects).
bool KvCollectObjectFonts(KvObject *object, KvFontTableVisitor &visitor, uint32_t part);
