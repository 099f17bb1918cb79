// The scrollbar, slider ("scale") and progress bar in one class. It holds a
// value range, a thumb position and size and the line and page steps; it
// turns presses, drags, auto-repeat and arrow keys into thumb positions and
// reports each change with the scrollbar messages. Fields and groups embed
// it as their bars; an embedded bar reports to its owner control, which
// reads the thumb back.
#pragma once

#include <cstdint>

#include "engine/objects/controls/control.h"

class KvAutoObjectHandle;

// Bits of the flags word the scrollbar gives meaning to.
constexpr uint32_t kKvScrollbarFlagOrientationMask = 0x7;
constexpr uint32_t kKvScrollbarFlagHorizontal = 0x1;
constexpr uint32_t kKvScrollbarFlagValuesPresent = 0x4000;
constexpr uint32_t kKvScrollbarFlagScale = 0x8000;
constexpr uint32_t kKvScrollbarFlagCustomRange = 0x10000;
constexpr uint32_t kKvScrollbarFlagShowValue = 0x20000;
constexpr uint32_t kKvScrollbarFlagProgress = 0x40000;

// Bits of the state word.
constexpr uint32_t kKvScrollbarStateFocused = 0x10;
constexpr uint32_t kKvScrollbarStatePressed = 0x20;
constexpr uint32_t kKvScrollbarStateDragging = 0x2000;

// Script styles.
enum : uint32_t {
    kKvScrollbarStyleScrollbar = 0,
    kKvScrollbarStyleScale = 1,
    kKvScrollbarStyleProgress = 2,
};

// What a press or a key does, process-wide: only one bar is pressed.
enum : uint16_t {
    kKvScrollbarModeNone = 0,
    kKvScrollbarModeBeginning = 1,
    kKvScrollbarModeEnd = 2,
    kKvScrollbarModeLineDec = 3,
    kKvScrollbarModeLineInc = 4,
    kKvScrollbarModePageDec = 5,
    kKvScrollbarModePageInc = 6,
};

// Theme widget types and parts a scrollbar uses.
enum : uint32_t {
    kKvThemeWidgetLittleArrows = 19,
    kKvThemeWidgetScrollbar = 24,
    kKvThemeWidgetProgressBar = 44,
    kKvThemeWidgetTrackbar = 49,
    kKvScrollbarPartDecArrow = 2,
    kKvScrollbarPartIncArrow = 3,
    kKvScrollbarPartTrackDec = 4,
    kKvScrollbarPartTrackInc = 5,
    kKvScrollbarPartThumb = 6,
    kKvScrollbarPartThumbRect = 10,
};

// Theme draw-info attribute bits.
constexpr uint32_t kKvScrollbarThemeShowValue = 0x2000;
constexpr uint32_t kKvScrollbarThemeHorizontal = 0x4000;

extern const KvPropertyTable kKvScrollbarPropertyTable;

extern double g_scrollbarDragAnchor;
extern uint16_t g_scrollbarMode;
// The six values the theme sees: start, position, end, thumb size, page
// and line steps; refilled by every getThemeDrawInfo.
extern double g_scrollbarThemeValues[6];

// Keeps an object's memory while one of its routines runs, though a
// handler deletes it meanwhile, as a message sent to the object does.
// Embedded bars need it: their own messages are blocked, so nothing else
// lends them a frame while their owner's handlers run.
class KvScrollbarKeepAlive {
public:
    explicit KvScrollbarKeepAlive(KvObject *object) : m_object(object), m_saved(object->lendDeletionFrame()) {}
    // Nothing was lent when the object was deleted at once: it is gone.
    ~KvScrollbarKeepAlive() {
        if (m_saved != nullptr)
            m_object->restoreDeletionFrame(m_saved);
    }
    KvScrollbarKeepAlive(const KvScrollbarKeepAlive &) = delete;
    KvScrollbarKeepAlive &operator=(const KvScrollbarKeepAlive &) = delete;

private:
    KvObject *m_object;
    KvDeletionFrame *m_saved;
};

class KvScrollbar : public KvControl {
public:
    KvScrollbar();
    KvScrollbar(const KvScrollbar &source);
    ~KvScrollbar() override;

    // --- object and control operations ---
    uint32_t getType() override { return kKvObjectTypeScrollbar; }
    const char *getTypeString() override { return "scrollbar"; }
    const KvPropertyTable *getPropertyTable() override;
    bool visitSelf(KvObjectVisitor *visitor) override;
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    uint32_t open() override;
    bool keyDown(KvStringRef text, uint32_t keyCode) override;
    bool mouseMove(int32_t x, int32_t y) override;
    void mouseLeave() override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool releasedElsewhere) override;
    bool mouseDoubleDown(uint32_t button) override;
    bool mouseDoubleUp(uint32_t button) override;
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    void setRect(const KvRectangle &rectangle) override;
    uint32_t getThemeControlType() override;
    void getThemeDrawInfo(KvThemeDrawInfo &r_info) override;
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;
    void setBorderWidth(uint32_t width) override;

    // --- values ---
    // The one way the thumb moves: clamped to the range, redrawn, the
    // message sent with the formatted value (and "scrollbarDrag" when that
    // is not handled), then the owner reads its bars.
    void setThumbPosition(double value, KvNameRef message);
    double getThumbPos() const { return thumbPosition; }
    // Sets and redraws when changed; sends nothing.
    void setThumbPos(double value);
    // For the owners of embedded bars: no messages, no redraw.
    void setValues(double position, double pageSize, double lineStep, double end);
    void setEmbedded(bool on) { embedded = on; }
    void setOwnerControl(KvControl *owner) { ownerControl = owner; }
    // Makes this a bar of the group or field `owner`, sending its messages.
    void embedIn(KvControl *owner) {
        setOwner(owner);
        setOwnerControl(owner);
        setEmbedded(true);
        setMessagesBlocked(false);
    }
    KvControl *getOwnerControl() const { return ownerControl; }
    bool isEmbedded() const { return embedded; }

    // --- style and geometry ---
    uint32_t getStyle() const;
    bool isScale() const { return getFlag(kKvScrollbarFlagScale); }
    bool isProgress() const { return getFlag(kKvScrollbarFlagProgress); }
    bool isScrollbarStyle() const { return !isScale() && !isProgress(); }
    bool isHorizontal() const { return getFlag(kKvScrollbarFlagHorizontal); }
    // Horizontal when the height is less than the width.
    void updateOrientation();
    // Disabled, or (not under Motif, scrollbar style) nothing to scroll.
    bool isInactive();
    // The thumb for a value; an empty rectangle for none.
    KvRectangle getThumbRect(double value);
    // The rectangle less the value area.
    KvRectangle getTrackRect();
    void layout();
    uint32_t getThemeWidgetType();
    // The owner redraws an embedded bar's rectangle; a free bar redraws.
    void redraw();
    // The value as the number format shows it.
    KvStringRef copyFormattedPosition();

    // --- drawing (scrollbar_draw.cpp) ---
    void drawValue(KvDrawingContext *context, const KvRectangle &thumb);
    void drawTicks(KvDrawingContext *context, const KvRectangle &inner, int32_t thumbWidth);
    void drawSlider(KvDrawingContext *context, const KvRectangle &inner);
    void drawProgress(KvDrawingContext *context, const KvRectangle &bar, int32_t filledEnd);
    void drawMacSlider(KvDrawingContext *context, const KvRectangle &inner);
    void drawMacProgress(KvDrawingContext *context, const KvRectangle &bar, int32_t filledEnd);
    void drawMacThumbGrip(KvDrawingContext *context, const KvRectangle &thumb);

    // --- fields (the property table, the records and tests read them) ---
    double thumbPosition = 0.0;
    double thumbSize = 8192.0;
    double lineIncrement = 512.0;
    double pageIncrement = 8192.0;
    uint16_t trackExtent = 0;
    uint16_t formatLength = 0;
    uint16_t formatMaximum = 0;
    uint16_t formatMinimum = 0;
    KvStringRef startValueText = nullptr; // retained
    KvStringRef endValueText = nullptr;   // retained
    double startValue = 0.0;
    double endValue = 65535.0;
    uint8_t hoverPart = 0;

    // Steps take the range's sign.
    void signSteps();
    // Resets to 0..65535 with empty texts.
    void restoreDefaultRange();

private:
    // Event steps (scrollbar_events.cpp).
    bool pressBrowse();
    void step(bool first);
    void dragTo(int32_t x, int32_t y);
    uint32_t hitPart(int32_t x, int32_t y);
    // True when the bar is still there after a message; else the press
    // state is forgotten.
    bool survived(const KvAutoObjectHandle &self);
    void redrawForPress();

    bool embedded = false;
    KvControl *ownerControl = nullptr;
    int16_t m_pressX = 0;
    int16_t m_pressY = 0;
};

// The scrollbar at the object, or null.
inline KvScrollbar *KvScrollbarCast(KvObject *object) { return dynamic_cast<KvScrollbar *>(object); }
