// The base of everything that sits on a card or in a group: margins, the
// last mouse position, the tile-cache layer fields, and the operations by
// which cards, groups and the stack find, count, hit-test and drive their
// controls. Never made by itself: each control class adds its type.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/objects/model/object.h"

class KvCardData;
class KvDrawingContext;
struct KvThemeDrawInfo;

// Control state bits beyond the object base's.
enum : uint32_t {
    kKvControlStateBeingCreated = 0x4,
    kKvControlStatePressed = 0x20,
    kKvControlStateMoving = 0x80,
    kKvControlStateResizing = 0xF00,
    kKvControlStateResizeLeft = 0x100,
    kKvControlStateResizeRight = 0x200,
    kKvControlStateResizeTop = 0x400,
    kKvControlStateResizeBottom = 0x800,
    kKvControlStateHScrollbarTracking = 0x4000,
    kKvControlStateVScrollbarTracking = 0x8000,
    kKvControlStateDropCaret = 0x100000,
    kKvControlStateKeptOverOpen = 0x20000000,
    kKvControlStateGrabbed = 0x40000000,
    // What the first open keeps.
    kKvControlStateKeptOnOpen = 0x1 | 0x2 | 0x8 | 0x20000000,
};

// Layer modes a control may ask for.
enum KvLayerMode : uint32_t {
    kKvLayerModeStatic = 0,
    kKvLayerModeDynamic = 1,
    kKvLayerModeScrolling = 2,
    kKvLayerModeContainer = 3,
};

enum : uint8_t {
    kKvControlLayerFlagOpaque = 0x2,
    kKvControlLayerFlagSprite = 0x10,
    kKvControlLayerFlagHasClipRect = 0x20,
};

// Arrow directions of drawArrow.
enum : uint32_t {
    kKvArrowUp = 0,
    kKvArrowDown = 1,
    kKvArrowLeft = 2,
    kKvArrowRight = 3,
};

// The control with the mouse (retained), or none.
extern KvObjectHandle *g_mouseControl;
// Offsets of the mouse from the edges being dragged (or, grabbed, from the
// top-left corner), and height over width when a resize began.
extern int16_t g_dragOffsetX;
extern int16_t g_dragOffsetY;
extern double g_resizeAspect;
// Set while the script command that drags the mouse runs: no handles drawn.
extern bool g_scriptDragging;
// Set while a drag and drop is over one of the engine's windows; a test or
// the platform's drag entry points set it.
extern bool g_dragOverEngineWindow;
// Whether the platform appearance draws window and control frames itself;
// never set on these players.
extern bool g_platformAppearance;
extern uint16_t g_controlSizeUnit;
extern uint16_t g_defaultControlMargin;
extern const KvPropertyTable kKvControlPropertyTable;

// Placement kinds of clone and finishCreation.
enum : uint32_t {
    kKvPlaceKeep = 0,
    kKvPlaceCentred = 3,
    kKvPlaceOffset = 11,
};

class KvControl : public KvObject {
public:
    KvControl();
    KvControl(const KvControl &source);
    ~KvControl() override;

    // --- overrides of the object's operations ---
    const char *getTypeString() override;
    uint32_t open() override;
    uint32_t close() override;
    void focusIn() override;
    void focusOut() override;
    bool keyDown(KvStringRef text, uint32_t keyCode) override;
    uint32_t getTransientOutset() override;
    bool deleteObject() override;
    // The handle area is redrawn; deselecting also ends an edit.
    void select() override;
    void deselect() override;
    // Onto the current card of the default stack when it is open for
    // editing, centred when its centre lies off the card; selected alone
    // in the pointer tool (control_placement.cpp).
    void paste() override;
    // Moves, resizes, puts back or deletes again (control_undo.cpp).
    void undo(KvUndoRecord &x_record) override;
    // The control's rows, chained to the object table (control_properties.cpp).
    const KvPropertyTable *getPropertyTable() override;
    // Setters whose change the control's layer must see again.
    void setShowBorder(bool on) override;
    void setShowFocusBorder(bool on) override;
    void setOpaque(bool on) override;
    void setShadow(bool on, bool hasOffset, int32_t offset) override;

    // --- browse-mode mouse messages (control_mouse.cpp) ---
    // True when the control takes the move: it follows a grab, a move or a
    // resize, else sends "mouseMove" (or "dragMove") while the mouse is in
    // it or pressed.
    bool mouseMove(int32_t x, int32_t y) override;
    // A pressed control gets a last move and "mouseRelease"; otherwise the
    // mouse control leaves.
    void mouseLeave() override;
    bool mouseDoubleDown(uint32_t button) override;
    bool mouseDoubleUp(uint32_t button) override;
    // "idle": "mouseWithin", "mouseStillDown" and "idle" while they apply.
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    // The mouse is now in this control: the old one leaves, "mouseEnter"
    // (or "dragEnter") is sent, the idle timer armed and the tooltip told.
    void mouseEnter() override;
    // The mouse left g_mouseControl: "mouseLeave" (or "dragLeave") to it,
    // and the handle cleared.
    static void leave();
    // The release of button-like controls in browse mode.
    void sendMouseUp(uint32_t button);

    // --- pointer-tool editing (control_editing.cpp) ---
    // The press under the pointer tool: "mouseDown", then focus, selection
    // and the start of a move or resize. False when a script took it.
    bool sendMouseDown(bool startDrag);
    // The release: "new<type>", "resizeControl" or "moveControl", a redraw
    // and, when asked, "mouseRelease" (released) or "mouseUp".
    void endDrag(bool sendMouseMessage, bool released);
    // The eight handle squares of a rectangle, row by row without the
    // centre.
    static void computeHandleRects(const KvRectangle &rect, KvRectangle r_handles[8]);
    // The resize bits (0x100 left .. 0x800 bottom) of the handle under the
    // point, setting the drag offsets; 0 for none or a locked control.
    uint32_t hitSelectionHandle(int32_t x, int32_t y);
    // Follows the mouse with the dragged edges (grid, shift for the aspect,
    // option for a square, "centered").
    void resizeTo(int32_t x, int32_t y);
    // An object tool pressed on the card with this new control: a
    // unit-sized control at the point, resized from its bottom-right handle.
    void createByDragging(int32_t x, int32_t y);
    // Only while pressed: the control follows the mouse from now on (true).
    bool grab();
    // A grabbed control at the mouse point, less the grab's offset; it is
    // sent "mouseMove" either way.
    void followGrab(int32_t x, int32_t y);

    // A deleted control back on its stack's current card at the layer,
    // selected; false when there is no card to put it on.
    bool reinsertAtLayer(uint32_t layer);

    // --- operations added by controls ---
    // Abstract in spirit: a class without its own drawing draws nothing.
    virtual void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite);
    // A selected control's dotted outline and its eight round handles
    // (stippled when the control is locked); nothing during a script drag.
    virtual void drawSelectionHandles(KvDrawingContext *context);
    // The focus ring around the rectangle, by the theme when it draws it.
    void drawFocusBorder(KvDrawingContext *context, const KvRectangle &dirty);
    // The look-and-feel arrow of buttons and scrollbars in the square of
    // the size at x, y.
    void drawArrow(KvDrawingContext *context, int16_t x, int16_t y, uint16_t size, uint32_t direction, bool framed,
                   bool pressed);
    // Mirrors the content after a resize crossed the opposite edge.
    virtual void flipHorizontal();
    virtual void flipVertical();
    // What the theme is told about the control: state 1 disabled, 2 pressed
    // (not selected) with the mouse inside, else 0; the object is this.
    virtual void getThemeDrawInfo(KvThemeDrawInfo &r_info);
    // Embedded scrollbars: classes that have them override these.
    virtual void readScrollbars();
    virtual void layoutScrollbars();
    virtual void resetScrollbars();
    virtual void scrollbarDeleted(KvObject *scrollbar);
    // The embedded bars take the mouse first (control_scrollbars.cpp); each
    // answers true when a bar took the event.
    bool scrollbarMouseMove(int32_t x, int32_t y, KvControl *hBar, KvControl *vBar);
    bool scrollbarMouseDown(uint32_t button, KvControl *hBar, KvControl *vBar);
    bool scrollbarMouseUp(uint32_t button, KvControl *hBar, KvControl *vBar);
    bool scrollbarDoubleDown(uint32_t button, KvControl *hBar, KvControl *vBar);
    bool scrollbarDoubleUp(uint32_t button, KvControl *hBar, KvControl *vBar);
    // The hScrollbar (566) and vScrollbar (567) settings: a bar copied from
    // the template is made or deleted; r_thickness is an opened new bar's.
    void setScrollbarProperty(uint32_t propertyId, bool on, KvControl *&x_hBar, KvControl *&x_vBar,
                              bool &r_changed, int32_t &r_thickness);
    // Draws the control clipped to the dirty rectangle, its visible rect
    // and its layer clip, at full opacity with copy ink; nothing while it
    // is closed or not shown (control_drawing.cpp).
    void redrawInto(KvDrawingContext *context, const KvRectangle &dirty);

    // --- redraw requests (control_redraw.cpp): they only mark areas dirty;
    // a closed control, or one neither shown nor a sprite, marks nothing ---
    void redrawIfOpenControl() override { redrawAll(); }
    void setRectWithRedraw(const KvRectangle &rectangle) override { setRectAndRedraw(rectangle, false); }
    void redrawAll();
    // The rectangle (stack coordinates) grown by the bitmap effects.
    void redrawRect(const KvRectangle &rectangle);
    void redrawLayerRect(const KvRectangle &rectangle, bool markWindow);
    // The area the control covered before a change and what it covers now.
    void redrawChangedRect(const KvRectangle &oldRect, bool reshape, bool markWindow);
    void setRectAndRedraw(const KvRectangle &rectangle, bool reshape);
    // The selection handles around the control repainted by its card.
    void redrawHandles();
    // After the visible flag changed; oldVisibleRect is what it covered.
    void visibilityChangedAndRedraw(const KvRectangle &oldVisibleRect);
    virtual bool containsObject(KvObject *object);
    // Classes that can be cloned override this; the base reports and gives
    // none.
    virtual KvControl *clone(bool place, uint32_t placement, bool invisible);
    // Places a new, pasted or cloned control (control_placement.cpp):
    // placement 3 centres one whose left and top are unset on the current
    // card, 11 moves it by the duplicate offset, others keep the rectangle;
    // an id of 0 takes the stack's next (a group's children too); then on
    // top of its group, or of its card (else the current card), and the
    // "new" message.
    void finishCreation(uint32_t placement, bool invisible);
    // The count runs down across calls; the control whose turn it is at 0
    // is the answer.
    virtual KvControl *findByNumber(uint32_t type, uint32_t &x_count);
    virtual KvControl *findByName(uint32_t type, KvNameRef name);
    virtual KvControl *findById(uint32_t type, uint32_t id, bool alternate);
    // Counts controls of the type; true when this is the target.
    virtual bool countUpTo(uint32_t type, KvObject *target, uint32_t &x_count);
    virtual bool maskHit(const KvRectangle &probe);
    virtual void installAccelerator(KvObject *stack);
    virtual void removeAccelerator(KvObject *stack);
    virtual bool scrollHorizontally(int32_t delta, bool redraw);
    virtual bool scrollVertically(int32_t delta, bool redraw);
    virtual KvControl *hitTest(int32_t x, int32_t y);
    virtual KvRectangle getVisibleRect();
    virtual void setLeftMargin(int16_t value);
    virtual void setRightMargin(int16_t value);
    virtual void setTopMargin(int16_t value);
    virtual void setBottomMargin(int16_t value);
    // One value sets all four; four are left, top, right, bottom.
    virtual void setMargins(const int16_t *values, uint32_t count);

    // Per-card values (a button's hilites, a field's text): the card's
    // record, taken out or copied; installing one for a card; dropping the
    // records of cards that no longer hold the control; keeping only the
    // head record. Controls without them answer none and do nothing.
    virtual KvCardData *copyCardData(uint32_t cardId, bool copy);
    virtual void replaceCardData(KvCardData *&x_records, uint32_t cardId);
    virtual void purgeCardData();
    virtual void resetCardData();

    // "new<type>" (and "newBackground" for groups) to the control.
    void sendNewMessage();

    int16_t getLeftMargin() const { return m_leftMargin; }
    int16_t getRightMargin() const { return m_rightMargin; }
    int16_t getTopMargin() const { return m_topMargin; }
    int16_t getBottomMargin() const { return m_bottomMargin; }
    int16_t getLastMouseX() const { return m_lastMouseX; }
    int16_t getLastMouseY() const { return m_lastMouseY; }
    void setLastMouse(int16_t x, int16_t y) {
        m_lastMouseX = x;
        m_lastMouseY = y;
    }
    uint32_t getRequestedLayerMode() const { return m_layerModeBits & 7; }
    uint32_t getEffectiveLayerMode() const { return (m_layerModeBits >> 3) & 7; }
    // The requested mode (3 bits); a change marks the layer attributes.
    void setRequestedLayerMode(uint32_t mode);
    // Null clears the clip.
    void setLayerClipRect(const KvRectangle *rectangle);
    // False when the text is the same.
    bool setTooltipText(KvStringRef text);
    // Forgets the layer (mode, sprite and opaque bits, id) and redraws.
    void layerAttributesChanged();

    // --- layers (card_layers.cpp) ---
    // The same without the redraw.
    void clearLayerAttributes();
    // Drops the tiles the control's layer holds, then clears it: a layer
    // given again under a new id is matched by the ends of its tiles' spans
    // only.
    void forgetLayer();
    // On the control and every child of a group, recursively.
    void resetLayerAttributes();
    // The effective layer mode; recomputed only when marked, and stored
    // with the sprite and opaque bits when commit is set.
    uint32_t computeLayerAttributes(bool commit);
    // The controls drawn directly below and above this one on its card,
    // through groups; none off a card.
    // The native layer of the nearest control above this one and its
    // descendants in layer order (whose views lie over this one's); null
    // when none.
    KvNativeLayer *findNativeLayerAbove();
    KvControl *layerBelow();
    KvControl *layerAbove();
    // A group's last child, descending; else the control itself.
    KvControl *topmostDescendant();
    // Where a sprite's content starts (stack coordinates): a scrolling
    // group's layer content rect, else the visible rect.
    KvRectangle getSpriteOrigin();
    bool isSprite() const { return (m_layerFlags & kKvControlLayerFlagSprite) != 0; }
    bool isLayerOpaque() const { return (m_layerFlags & kKvControlLayerFlagOpaque) != 0; }
    void setLayerId(uint32_t id) { m_layerId = id; }
    bool layerAttributesDirty() const { return m_layerAttributesDirty; }
    bool hasLayerClipRect() const { return (m_layerFlags & kKvControlLayerFlagHasClipRect) != 0; }
    KvRectangle getLayerClipRect() const { return m_layerClipRect; }
    uint32_t getLayerId() const { return m_layerId; }

    // False once the control was deleted, though its memory waits for the
    // deferred deletion: handlers that deleted it stop the routines.
    bool isLive() const { return !m_deleted; }
    // After a successful delete: the edit, the mouse and the selection let
    // the control go.
    void markDeleted();

protected:
    bool matchesType(uint32_t type) { return type == kKvObjectTypeAnyControl || type == getType(); }

    int16_t m_lastMouseX;
    int16_t m_lastMouseY;
    int16_t m_leftMargin;
    int16_t m_rightMargin;
    int16_t m_topMargin;
    int16_t m_bottomMargin;
    uint32_t m_layerId;
    KvRectangle m_layerClipRect;
    bool m_layerAttributesDirty;
    uint32_t m_layerModeBits;
    uint8_t m_layerFlags;
    bool m_deleted = false;
};
