// The base of everything that sits on a card or in a group: margins, the
// last mouse position, the tile-cache layer fields, and the operations by
// which cards, groups and the stack find, count, hit-test and drive their
// controls. Never made by itself: each control class adds its type.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/objects/object.h"

class KvDrawingContext;

// Control state bits beyond the object base's.
enum : uint32_t {
    kKvControlStateBeingCreated = 0x4,
    kKvControlStatePressed = 0x20,
    kKvControlStateMoving = 0x80,
    kKvControlStateResizing = 0xF00,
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
    kKvControlLayerFlagHasClipRect = 0x20,
};

// The control with the mouse (retained), or none.
extern KvObjectHandle *g_mouseControl;
extern uint16_t g_controlSizeUnit;
// From the mouse to the edge being dragged, or to a grabbed control's
// top-left corner.
extern int16_t g_dragOffsetX;
extern int16_t g_dragOffsetY;
extern uint16_t g_defaultControlMargin;
extern const KvPropertyTable kKvControlPropertyTable;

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
    // Moves, resizes, puts back or deletes again (control_undo.cpp).
    void undo(KvUndoRecord &x_record) override;
    // The control's rows, chained to the object table (control_properties.cpp).
    const KvPropertyTable *getPropertyTable() override;
    // Setters whose change the control's layer must see again.
    void setShowBorder(bool on) override;
    void setShowFocusBorder(bool on) override;
    void setOpaque(bool on) override;
    void setShadow(bool on, bool hasOffset, int32_t offset) override;

    // The point is over the control: it takes the move.
    bool mouseMove(int32_t x, int32_t y) override;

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
    // The handles of a selected control; nothing in the base.
    virtual void drawSelectionHandles(KvDrawingContext *context);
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
    // After the visible flag changed; oldVisibleRect is what it covered.
    void visibilityChangedAndRedraw(const KvRectangle &oldVisibleRect);
    virtual bool containsObject(KvObject *object);
    // Classes that can be cloned override this; the base reports and gives
    // none.
    virtual KvControl *clone(bool place, uint32_t placement, bool invisible);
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

    // The state of the theme's draw information: 1 disabled, 2 pressed with
    // the mouse inside, else 0.
    uint32_t getThemeDrawState();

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
    void layerAttributesChanged();
    bool layerAttributesDirty() const { return m_layerAttributesDirty; }
    bool hasLayerClipRect() const { return (m_layerFlags & kKvControlLayerFlagHasClipRect) != 0; }
    KvRectangle getLayerClipRect() const { return m_layerClipRect; }
    uint32_t getLayerId() const { return m_layerId; }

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
};
