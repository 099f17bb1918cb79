// A card: one page of a stack. It owns no controls; it lists the top-level
// controls and groups it shows by id, in layer order (first is lowest).
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "engine/objects/stacks/card_references.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack_view.h"

class KvControl;
class KvDrawingContext;
class KvStack;

// Tag byte of a card record.
constexpr uint8_t kKvCardRecordTag = 4;

enum : uint32_t {
    kKvObjectFlagCantDelete = 0x4000,
    kKvObjectFlagMark = 0x8000,
    kKvObjectFlagDontSearch = 0x10000,
    // On groups: set when the group has no background behaviour.
    kKvGroupFlagNotBackground = 0x1000000,
    kKvGroupFlagShared = 0x40000000,
};

// Card state bits: a rubber band in progress.
enum : uint32_t {
    kKvCardStateBand = 0xF00,
};

// The rubber band the pointer tool drags, and the press it started from,
// in card coordinates.
extern KvRectangle g_rubberBandRect;
extern KvPoint g_rubberBandStart;
// Whether a button's menu panel (the stack) shows the theme's gutter
// beside its items; the menus decide, none means no gutter.
extern bool (*g_cardMenuPanelGutter)(KvObject *panel);

class KvCard : public KvObject {
public:
    KvCard();
    // Copies the ids of the source's entries, nothing resolved.
    KvCard(const KvCard &source);
    ~KvCard() override;

    uint32_t getType() override { return kKvObjectTypeCard; }
    const char *getTypeString() override { return "card"; }
    bool visit(uint32_t options, uint32_t part, KvObjectVisitor *visitor) override;
    bool visitSelf(KvObjectVisitor *visitor) override;
    bool visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) override;
    uint32_t open() override;
    uint32_t close() override;
    void relayerChild(KvObject *child, KvObject *before) override;
    void removeChild(KvObject *child) override;
    void insertChild(KvObject *child, KvObject *before) override;
    uint32_t getThemeControlType() override;
    // When the card's font changed, its controls recompute theirs.
    bool recomputeFonts(KvFont *ownerFont, bool force) override;
    // The card's rows, chained to the object table (card_properties.cpp).
    const KvPropertyTable *getPropertyTable() override;
    // Colours, patterns, text attributes and the theme show on every control
    // of the card: these setters redraw the whole stack window.
    void setColorSlot(KvExecutionContext &context, uint32_t slot, const KvInterfaceNamedColor &color) override;
    void setPixelSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *pixel) override;
    void setPatternSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *id) override;
    void setTextFont(KvExecutionContext &context, KvStringRef font) override;
    void setTextSize(KvExecutionContext &context, uint32_t size) override;
    void setTextStyle(KvExecutionContext &context, uint16_t style) override;
    void setTextHeight(KvExecutionContext &context, uint32_t height) override;
    void setTheme(uint32_t theme) override;

    // --- input routing and focus (card_routing.cpp) ---
    bool mouseDown(uint32_t button) override;
    // An object tool's press: a copy of the template becomes the mouse
    // control and is dragged out from the mouse (card_object_tools.cpp).
    bool createWithTool(KvObject *templateControl);
    bool mouseUp(uint32_t button, bool releasedOutside) override;
    bool mouseDoubleDown(uint32_t button) override;
    bool mouseDoubleUp(uint32_t button) override;
    bool mouseMove(int32_t x, int32_t y) override;
    void setMouseChild(KvObject *control) override;
    void mouseLeave() override;
    void beginDrag() override;
    bool keyDown(KvStringRef text, uint32_t keyCode) override;
    bool keyUp(KvStringRef text, uint32_t keyCode) override;
    void focusIn() override;
    void focusOut() override;
    bool takeFocusNext() override { return takeFocusNext(false); }
    bool takeFocusPrevious() override { return takeFocusPrevious(false); }
    bool takeFocusNext(bool fromTop);
    bool takeFocusPrevious(bool fromTop);
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    using KvObject::handleMessage;
    // The card's place on the message path: its own handling; travelling on,
    // its background groups from the top down (except the one it came
    // from), then its stack.
    KvEngineStatus handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                 KvObject *passing) override;
    bool takesMessagesOwnScriptFirst() override;
    KvEngineStatus travelOn(uint32_t kind, KvNameRef name, KvMessageParameter *parameters, KvObject *passing,
                            KvEngineStatus status) override;
    void focusFirstControl(KvObject *object);
    // The innermost control with the focus or the mouse, or none.
    KvObject *getFocusedControl();
    KvObject *getMouseControl();
    // The control under the mouse through its groups (the wheel's target).
    KvObject *getDeepMouseControl();
    bool isPressed() const { return m_pressed; }
    // Forgets a press whose release will not come here (a popup or a
    // drag took the mouse).
    void clearPressed() { m_pressed = false; }
    KvObject *getCurrentDefaultButton() const { return m_currentDefaultButton; }
    KvObject *getSavedDefaultButton() const { return m_savedDefaultButton; }
    // A button that became the default (it is also kept as the card's own).
    void setDefaultButton(KvObject *button) { m_currentDefaultButton = m_savedDefaultButton = button; }
    // A bordered push button that took the focus acts as the default.
    void setCurrentDefaultButton(KvObject *button) { m_currentDefaultButton = button; }
    // Clears the default-button fields that point at a button going away.
    void dropDefaultButton(KvObject *button);
    // "bkgnd button N" or "card button N" of the family's hilited button on
    // this card; empty when none.
    bool describeHilitedButtonOfFamily(int32_t family, bool background, KvStringRef &r_text);

    // --- drawing, hit testing and band selection (card_drawing.cpp) ---
    // Background, every control in layer order, border, then selection.
    void draw(KvDrawingContext *context, const KvRectangle &dirty);
    void drawBackground(KvDrawingContext *context, const KvRectangle &dirty);
    using KvObject::drawBorder;
    void drawBorder(KvDrawingContext *context, const KvRectangle &dirty);
    void drawSelection(KvDrawingContext *context, const KvRectangle &dirty);
    uint32_t getBorderWidth();
    // Chooses the control that takes the mouse, from the top down; true
    // when one took the move.
    bool hitTest(int32_t x, int32_t y, bool handlesOnly);
    // Selects or deselects the control as the band moved from oldBand to
    // newBand; a change unites its rectangle into the changed area.
    void updateBandSelection(KvObject *control, const KvRectangle &oldBand, const KvRectangle &newBand,
                             KvRectangle &x_changedArea);
    // The topmost control whose point query answers, else the card.
    KvObject *findControlAt(int32_t x, int32_t y);
    // The bounds of the visible controls; the card's centre when none.
    KvRectangle getFormattedRect();
    // --- layers (card_layers.cpp) ---
    // The control entered or left the layer order between its neighbours.
    void layerAdded(KvControl *control, KvControl *below, KvControl *above);
    void layerRemoved(KvControl *control, KvControl *below, KvControl *above);
    // The card's layers for one frame of its stack's tile cache, front to
    // back: foreground, controls from the top, background.
    void recomputeLayers();
    void renderControlLayer(KvTileCacheRef cache, KvControl *control, const KvRectangle &parentClip,
                            const KvViewTransform &transform, bool shown);
    // The card area (grown by the selection handles' reach) repainted, in
    // the tile cache's foreground layer as well when the stack has one.
    void invalidateTileCacheRect(const KvRectangle &rect);
    uint32_t getForegroundLayerId() const { return m_foregroundLayerId; }
    uint32_t getBackgroundLayerId() const { return m_backgroundLayerId; }
    bool isSelectionStarted() const { return m_selectionStarted; }
    void setSelectionStarted(bool started) { m_selectionStarted = started; }

    // --- background and group steps of opening and closing ---
    // Messages to the card's background groups (not pre-open: "openBackground"
    // to those the previous card did not share). False when one failed.
    bool openBackgrounds(bool preOpen, KvCard *previous);
    bool closeBackgrounds(KvCard *next);
    bool openGroups(bool preOpen);
    bool closeGroups();

    // The card's record in stack files (card_record.cpp).
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;

    // The reference records after the object record: tag 7 entries until
    // another tag, which is stepped back over.
    KvIoStatus loadReferences(KvIoHandle *handle);
    KvIoStatus saveReferences(KvIoHandle *handle);

    // Puts the control on top; opens it when the card is open.
    KvCardObjectRef *appendControl(KvObject *control);
    // False when the control is not on the card.
    bool removeControl(KvObject *control, bool clearReferences);
    // Drops entries whose control no longer exists.
    void checkObjectReferences();
    KvCardObjectRef *findReference(KvObject *control);
    bool hasObjectId(uint32_t id);
    void setReferenceId(uint32_t oldId, uint32_t newId);
    void replaceReference(KvCardObjectRef *oldEntry, KvCardObjectRef *newEntry);
    void forgetReference(KvObject *control);
    void setMarked(bool marked) { changeFlags(marked ? uint32_t(kKvObjectFlagMark) : 0u, kKvObjectFlagMark); }
    bool isMarked() const { return getFlag(kKvObjectFlagMark); }
    bool matchesFilter(uint32_t backgroundId, bool markedOnly);
    // Re-resolves every entry; the first entry.
    KvCardObjectRef *refreshReferences();
    void forgetResolvedControls();
    void setSize(uint16_t width, uint16_t height);

    // The card's share of find: its fields by number (inside groups too,
    // but not under a dontSearch group), each searching its text for this
    // card; continuing resumes in the field that holds the last match,
    // after it. False at once for a dontSearch card.
    bool searchFields(KvExecutionContext &context, uint32_t mode, KvStringRef text, bool continuing);

    // Counts controls of the type among the card's controls (groups and
    // their children answer through countUpTo); stops at the target. A
    // layer of 45 or 46 counts the background or the card layer only.
    void countChildren(uint32_t type, KvObject *upTo, uint32_t &r_count, uint32_t layer = 0);
    // --- control lookups (card_lookup.cpp); layer 0 both, 46 the card's,
    // 45 the background layer ---
    KvControl *getChild(uint32_t ordinal, KvStringRef text, uint32_t type, uint32_t layer,
                        bool defaultLayer = false);
    KvControl *getNthChild(uint32_t n, uint32_t type, uint32_t layer);
    KvControl *getChildByOrdinal(uint32_t ordinal, uint32_t type, uint32_t layer);
    KvControl *getChildById(uint32_t id, uint32_t type, uint32_t layer);
    KvControl *getChildByName(KvNameRef name, uint32_t type, uint32_t layer);
    void countChildrenInLayer(uint32_t type, uint32_t layer, KvObject *upTo, uint32_t &r_count, bool &r_reached);

    // Moves the control to a layer number (below 2 the bottom); 1 when
    // done, 0 when refused.
    uint32_t relayerControl(KvControl *control, uint32_t layer);
    // The control at a layer number, counting groups and their members.
    KvControl *getObjectByLayer(uint32_t layer);
    // The first group with background behaviour, or none.
    KvObject *getFirstBackground();

    // --- copying, pasting and deletion (card_operations.cpp) ---
    // A copy owned by the target stack (the default stack when none). With
    // controls, each control is copied, except shared groups, which stay
    // shared within one stack. With newIds the copy takes a fresh id and
    // becomes the current card after the stack's current one; without
    // controls it then shows the backgrounds of that current card.
    KvCard *clone(bool newIds, bool withControls, KvStack *targetStack);
    // A cut card and its controls take fresh ids of the default stack and
    // the card becomes current; nothing when that stack cannot be modified.
    void paste() override;
    // Shared groups stay with the stack; every other control of the card
    // goes with it. False, with 347, when canDelete refuses.
    bool deleteObject() override { return deleteObject(true); }
    bool deleteObject(bool checkCantDelete);
    // Refused (347) without an owner, while a handler of the card runs, for
    // cantDelete when asked, or while the stack edits a background; else
    // every control but shared groups must allow deletion too.
    bool canDelete() override { return canDelete(true); }
    bool canDelete(bool checkCantDelete);

    KvCardObjectRef *getReferences() const { return m_references; }
    KvCardObjectRef *getFocused() const { return m_focused; }
    KvCardObjectRef *getMouseEntry() const { return m_mouseEntry; }

private:
    // Marks the control's area in the window; the stack's tile cache, if any.
    KvTileCacheRef layerChangeCache(KvControl *control, KvStack *&r_stack);
    void renderControlLayerAt(KvTileCacheRef cache, KvControl *control, const KvRectangle &parentClip,
                              const KvViewTransform &transform, bool shown, uint32_t depth);
    void unlinkEntry(KvCardObjectRef *entry);
    void forgetEntry(KvCardObjectRef *entry);
    // The mouse entry gives up the mouse: it is told it left.
    void releaseMouseEntry();
    // The pointer's rubber band follows the mouse, selecting what it takes.
    void dragRubberBand(int32_t x, int32_t y);
    // The band goes and an object selection that it started ends.
    void endRubberBand();
    bool showsImage();
    // Focuses the entry's control, taking the focus from the one holding it.
    void moveFocusTo(KvCardObjectRef *entry, KvObject *control);

    KvCardObjectRef *m_references;
    KvCardObjectRef *m_focused;
    KvCardObjectRef *m_previouslyFocused;
    KvCardObjectRef *m_mouseEntry;
    KvCardObjectRef *m_removedEntry;
    KvObject *m_currentDefaultButton;
    KvObject *m_savedDefaultButton;
    bool m_pressed;
    bool m_selectionStarted;
    uint32_t m_foregroundLayerId;
    uint32_t m_backgroundLayerId;
};
