// The style pieces a button's drawing calls: check and radio marks, the
// parts of option, pulldown and cascade menu buttons, tabs, and the
// emulated Macintosh push button and outlines; with the values of one draw
// they share.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvButton;
class KvDrawingContext;

// Values computed once per draw.
struct KvButtonDrawState {
    // The installed theme, or none.
    class KvTheme *theme;
    KvRectangle body;
    int32_t cx;
    int32_t cy;
    bool motif;
    bool mac;
    bool win95;
    bool isBox;
    bool nativePush;
    bool plainBack;
    bool flatArmed;
    bool macMenu;
    int32_t pressShift;
    // Pressed with the last mouse position inside.
    bool pressedInside;
    // The button sets a background colour or pattern of its own.
    bool ownBack;
};

// The theme draws the widget over the rectangle; false when it has no such
// widget or declines.
bool KvButtonThemeDraws(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s, uint32_t widget,
                        const KvRectangle &rect, uint32_t extraState = 0);
bool KvButtonThemeSupports(const KvButtonDrawState &s, uint32_t widget);

void KvButtonComputeDrawState(KvButton *button, KvDrawingContext *context, KvButtonDrawState &r_state);

void KvButtonDrawCheckMark(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s);
void KvButtonDrawRadioMark(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s);
void KvButtonDrawOptionDecoration(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s,
                                  KvRectangle &x_labelRect);
void KvButtonDrawPulldownFrame(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s,
                               const KvRectangle &body);
void KvButtonDrawCascadeArrow(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s,
                              const KvRectangle &body);
void KvButtonDrawComboButton(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s,
                             const KvRectangle &body);
void KvButtonDrawTabs(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s);
// The theme draws the tab strip and its pane (the button fills no pane then).
bool KvButtonThemeDrawsTabPane(const KvButtonDrawState &s);
void KvButtonDrawNativePushButton(KvButton *button, KvDrawingContext *context, const KvButtonDrawState &s,
                                  const KvRectangle &body);
void KvButtonDrawMacDefaultOutline(KvButton *button, KvDrawingContext *context, const KvRectangle &rect);
void KvButtonDrawMacFrame(KvButton *button, KvDrawingContext *context, const KvRectangle &rect);
void KvButtonDrawMacArrowBox(KvButton *button, KvDrawingContext *context, const KvRectangle &rect, bool showing);
void KvButtonDrawLabelLine(KvButton *button, KvDrawingContext *context, int32_t x, int32_t y, int32_t width,
                           const KvRectangle &body, KvStringRef text, KvIndexRange range, uint16_t style,
                           uint32_t mnemonicInLine);

// Wide values held to the 16-bit coordinates of the context.
int16_t KvButtonClamp(int64_t value);
KvRectangle KvButtonRect(int64_t x, int64_t y, int64_t width, int64_t height);
KvRectangle KvButtonInset(const KvRectangle &rect, int64_t by);
