// A group: the control (type 48) that holds other controls in layer order,
// bounds and scrolls them, routes focus, keys and the mouse to them, and as
// a background is shared by several cards. The class and its child list are
// group.cpp; records group_record.cpp; geometry and scrolling
// group_geometry.cpp; routing group_routing.cpp; drawing group_drawing.cpp;
// properties group_properties.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"

class KvStack;

// Bits of the group's flags word beyond the object's and the card's.
enum : uint32_t {
    kKvGroupFlagRadioBehavior = 0x4000,
    kKvGroupFlagTabGroup = 0x8000,
    kKvGroupFlagCantDelete = 0x10000,
    kKvGroupFlagDontSearch = 0x20000,
    kKvGroupFlagShowName = 0x40000,
    kKvGroupFlagMargins = 0x80000,
    kKvGroupFlagLabel = 0x200000,
    kKvGroupFlagHScrollbar = 0x400000,
    kKvGroupFlagVScrollbar = 0x800000,
    kKvGroupFlagBoundingRect = 0x2000000,
    kKvGroupFlagNoSelectGrouped = 0x4000000,
    kKvGroupFlagUnboundedHScroll = 0x10000000,
    kKvGroupFlagUnboundedVScroll = 0x20000000,
};

// Bits of groupFlags.
enum : uint8_t {
    kKvGroupLockUpdates = 0x1,
    kKvGroupClipsToRect = 0x2,
};

// State bits of a group.
enum : uint32_t {
    kKvGroupStateFocusInside = 0x10,
    kKvGroupStatePressBits = 0x20 | 0x4000 | 0x8000,
    kKvGroupStateResizeNotifying = 0x10000,
};

// Groups nest no deeper than this in stack files and pickles.
constexpr uint32_t kKvGroupMaxNesting = 64;

extern int16_t g_defaultScrollbarWidth;
extern const KvPropertyTable kKvGroupPropertyTable;

class KvGroup : public KvControl {
public:
    KvGroup();
    // Children are copied in order; with keepIds each copy takes its
    // source's id.
    KvGroup(const KvGroup &source, bool keepIds);
    ~KvGroup() override;

    // With place, the copy is placed as a new control (finishCreation with
    // the placement kind), moved to the layer when one is given, and the
    // current card hears "newBackground".
    static KvGroup *cloneGroup(KvGroup *source, bool place, uint32_t layer, bool keepIds, uint32_t id,
                               uint32_t placement = 0, bool invisible = false);

    // --- object and control slots ---
    uint32_t getType() override { return kKvObjectTypeGroup; }
    const char *getTypeString() override { return "group"; }
    const KvPropertyTable *getPropertyTable() override;
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onGroup(this); }
    bool visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) override;
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    KvIoStatus saveExtended(KvObjectOutputStream &stream, uint32_t part, uint32_t version) override;
    KvIoStatus loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) override;
    uint32_t open() override;
    uint32_t close() override;
    void focusIn() override;
    bool takeFocusNext() override { return takeFocusNext(false); }
    bool takeFocusPrevious() override { return takeFocusPrevious(false); }
    bool takeFocusNext(bool fromTop);
    bool takeFocusPrevious(bool fromTop);
    void focusOut() override;
    bool keyDown(KvStringRef text, uint32_t keyCode) override;
    bool keyUp(KvStringRef text, uint32_t keyCode) override;
    bool mouseMove(int32_t x, int32_t y) override;
    void mouseLeave() override;
    void beginDrag() override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool release) override;
    bool mouseDoubleDown(uint32_t button) override;
    bool mouseDoubleUp(uint32_t button) override;
    uint32_t getTransientOutset() override { return 0; }
    void setRect(const KvRectangle &rectangle) override;
    bool deleteObject() override;
    void removeReferences() override;
    void relayout() override;
    void layerToolChanged(uint32_t tool) override;
    void parentPropertyChanged() override;
    void layerClipChanged(const KvRectangle &clip) override;
    void layerOpened() override;
    void layerClosed() override;
    void layerAttach() override;
    void layerDetach() override;
    bool recomputeFonts(KvFont *ownerFont, bool force) override;
    void relayerChild(KvObject *child, KvObject *before) override;
    void removeChild(KvObject *child) override;
    void insertChild(KvObject *child, KvObject *before) override;
    bool resolveParentScript() override;
    void releaseDeletionFrame(bool keep) override;
    bool canDelete() override { return canDelete(true); }
    bool canDelete(bool checkCantDelete);
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;
    bool containsObject(KvObject *object) override;
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;
    KvControl *findByNumber(uint32_t type, uint32_t &x_count) override;
    KvControl *findByName(uint32_t type, KvNameRef name) override;
    KvControl *findById(uint32_t type, uint32_t id, bool alternate) override;
    bool countUpTo(uint32_t type, KvObject *target, uint32_t &x_count) override;
    bool maskHit(const KvRectangle &probe) override;
    void installAccelerator(KvObject *stack) override;
    void removeAccelerator(KvObject *stack) override;
    bool scrollHorizontally(int32_t delta, bool redraw) override;
    bool scrollVertically(int32_t delta, bool redraw) override;
    KvControl *hitTest(int32_t x, int32_t y) override;
    void setLeftMargin(int16_t value) override;
    void setRightMargin(int16_t value) override;
    void setTopMargin(int16_t value) override;
    void setBottomMargin(int16_t value) override;
    void setMargins(const int16_t *values, uint32_t count) override;
    // Appearance setters whose change moves the bounds or the children.
    void setShowBorder(bool on) override;
    void setBorderWidth(uint32_t width) override;
    void setOpaque(bool on) override;
    void setTextSize(KvExecutionContext &context, uint32_t size) override;
    void setTextHeight(KvExecutionContext &context, uint32_t height) override;
    void setEnabled(KvExecutionContext &context, uint32_t partId, bool enabled) override;
    void setDisabled(KvExecutionContext &context, uint32_t partId, bool disabled) override;

    // --- child list ---
    // On top; an open group opens the control and redraws it.
    void appendControl(KvControl *control);
    void removeControlAndRedraw(KvControl *control, bool forgetReferences);
    // The controls become the children (grouping); the group is placed on
    // the card.
    void adoptControls(KvControl *controls, KvCard *newOwnerCard);
    void setControls(KvControl *controls);
    // Takes the controls (all of one card or group, in the order given) from
    // their owner and makes them the children of a spare group, else of a
    // copy of the template group, placed in that owner (group_grouping.cpp).
    static KvGroup *groupControls(const std::vector<KvControl *> &controls);
    // Refreshes the cached card number first.
    KvControl *getControls();
    KvControl *getChildren() const { return m_controls; }
    // Takes the list away without redraw.
    KvControl *takeControls();
    void childRemoved(KvObject *child);
    KvControl *getFocusedChild() const { return m_focusedChild; }
    KvControl *getMouseChild();
    void clearMouseChild();
    void assignIds();
    KvControl *findControlById(uint32_t type, uint32_t id);
    uint32_t countChildren() const;

    // --- lookups by chunk ordinal ---
    KvControl *getChildByOrdinal(uint32_t ordinal, uint32_t type);
    KvControl *getChildById(uint32_t id, uint32_t type);
    KvControl *getChildByName(KvNameRef name, uint32_t type);
    KvControl *getChildByExpression(uint32_t ordinal, KvStringRef text, uint32_t type);

    // --- native views (group_native_container.cpp) ---
    // The layer whose view holds the children's native views, made over a
    // new platform container view the first time; null when none can be
    // made.
    KvNativeLayer *getNativeContainer();

    // --- open and close messages of nested groups ---
    bool sendOpenControl(bool preOpen);
    bool sendCloseControl();

    // --- geometry and scrolling (group_geometry.cpp) ---
    KvRectangle getContentRect();
    void computeContentBounds();
    bool computeBounds(bool scrollToMouse);
    void pinContentOrigin();
    // --- embedded scrollbars (group_scrollbars.cpp) ---
    void readScrollbars() override;
    void layoutScrollbars() override;
    using KvControl::resetScrollbars;
    void resetScrollbars(bool positionOnly);
    void scrollbarDeleted(KvObject *scrollbar) override;
    // The hScrollbar and vScrollbar settings.
    void setScrollbarShown(bool horizontal, bool on);
    // A loaded scrollbar record becomes a missing bar the flags ask for;
    // false when it is an ordinary child.
    bool takeLoadedScrollbar(KvControl *bar);
    void copyScrollbars(const KvGroup &source);
    // The bars take the group's threeD, opaque and disabled flags.
    void syncScrollbarFlags();
    // A bar that takes the move releases the mouse child.
    bool scrollbarsTakeMove(int32_t x, int32_t y);
    KvControl *getHScrollbar() const { return m_hScrollbar; }
    KvControl *getVScrollbar() const { return m_vScrollbar; }
    KvRectangle getChildClip();
    // The content of a scrolling layer moved by (-dx, -dy) stack pixels;
    // the layer content rect was the one given before.
    void layerScrolled(int32_t dx, int32_t dy, const KvRectangle &oldLayerContent);
    // The content rect while the layer scrolls, else the rectangle.
    KvRectangle getLayerContentRect();
    const KvRectangle &getContentBounds() const { return m_contentBounds; }
    void setContentBounds(const KvRectangle &bounds);
    int32_t getScrollX() const { return m_scrollX; }
    int32_t getScrollY() const { return m_scrollY; }
    int16_t getScrollbarWidth() const { return m_scrollbarWidth; }
    void setScrollbarWidth(int16_t width);
    // The font's ascent and height; 0 until fonts can be measured.
    void getNameMetrics(int32_t &r_ascent, int32_t &r_height);

    // --- routing (group_routing.cpp) ---
    void radioHilite(uint32_t cardId, KvControl *child);
    bool updateMouseChild(int32_t x, int32_t y, bool handlesOnly);
    KvControl *getHilitedRadioButton(KvObject *card);

    // --- drawing (group_drawing.cpp) ---
    void drawFrame(KvDrawingContext *context, const KvRectangle &dirty);
    // The theme's group box in the rectangle (parts 56-59), and the label
    // in the label-only call; nothing unless the theme draws group boxes.
    void drawThemedFrame(KvDrawingContext *context, const KvRectangle &rect, bool labelOnly);
    using KvControl::drawSelectionHandles;
    void drawSelectionHandles(KvDrawingContext *context, const KvRectangle &dirty);

    // --- state ---
    uint8_t getGroupFlags() const { return m_groupFlags; }
    void setGroupFlag(uint8_t mask, bool on) { m_groupFlags = uint8_t(on ? (m_groupFlags | mask) : (m_groupFlags & ~mask)); }
    KvStringRef getLabel() const { return m_label; }
    // Retains the label; sets the label flag.
    void setLabel(KvStringRef label);
    bool isBackground() const { return !getFlag(kKvGroupFlagNotBackground); }
    bool isShared() const { return getFlag(kKvGroupFlagShared); }
    bool selectsGroupedControls() const { return !getFlag(kKvGroupFlagNoSelectGrouped); }
    int16_t getCardNumber() const { return m_cardNumber; }
    // The card or the stack the group sits under.
    KvCard *getOwnerCard();
    // The layer order hears of children entering and leaving a container
    // (the neighbours are taken before the child leaves).
    KvCard *containerLayerCard();
    void childEnteredLayers(KvControl *control);
    void childLeavingLayers(KvControl *control, KvControl *&r_below, KvControl *&r_above);
    void childLeftLayers(KvControl *control, KvControl *below, KvControl *above);

private:
    bool takeFocus(bool forward, bool fromTop);
    // Moves each child by (dx, dy), contentBounds too.
    void moveChildren(int32_t dx, int32_t dy, bool signal);
    bool scroll(bool horizontal, int32_t delta, bool redraw);
    void forEachChild(void (*visit)(KvControl *, void *), void *data);
    void redrawAll();

    KvControl *m_controls;
    KvControl *m_focusedChild;
    KvControl *m_lastFocusedChild;
    KvControl *m_keyTarget;
    KvObjectHandle *m_mouseChild;
    KvControl *m_vScrollbar;
    KvControl *m_hScrollbar;
    int32_t m_scrollX;
    int32_t m_scrollY;
    int16_t m_scrollbarWidth;
    KvStringRef m_label;
    bool m_labelUtf16;
    KvRectangle m_contentBounds;
    int16_t m_cardNumber;
    bool m_mouseChildPressed;
    uint8_t m_groupFlags;
};

// The group of an object, or null when it is not one.
inline KvGroup *KvAsGroup(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeGroup ? static_cast<KvGroup *>(object) : nullptr;
}

// The spare groups that ungroup leaves and the group command reuses.
extern KvGroup *g_ungroupedGroups;

// Creates the control of a child record tag (groups and graphics so far); null for
// a tag without a reader.
KvControl *KvControlCreateForTag(uint8_t tag);
