// The small window that shows a control's "toolTip" text after the mouse
// rests over it in browse mode: an internal stack named "Tool Tip", made at
// engine open and held through g_tooltipStack. The card reports each move,
// the control the mouse entered gives its text, and two timers open and
// close it ("internal" opens after the delay, "internal2" closes after the
// hide delay).
#pragma once

#include <cstdint>

#include "engine/objects/stacks/stack.h"

struct KvFont;

class KvTooltip : public KvStack {
public:
    KvTooltip();
    ~KvTooltip() override;

    uint32_t close() override;
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    uint32_t getThemeControlType() override;

    // The mouse entered a control with this tooltip text (empty hides).
    void setText(KvStringRef text);
    // Every move over a card while no button is pressed on it.
    void mouseMoved(int32_t x, int32_t y, KvCard *card);
    // Clears the text and closes.
    void hide();
    // Drops the font, the timers and the window; the text stays.
    void cancel();
    // The card goes away: it is no longer remembered.
    void forgetCard(KvCard *card);
    // The timer action that opens the window.
    void openTip();
    // The text on the tooltip colour, with a 1-pixel frame unless a theme
    // is installed or the platform appearance draws frames.
    void render(KvDrawingContext *context, const KvRectangle &rectangle) override;

    KvStringRef getText() const { return m_text; }
    // Set when the window opened for the current text; cleared when a new
    // text is set or the tooltip hides. Kept apart from the stack's state
    // word, whose bit for it is the stack's opening bit.
    bool isShown() const { return m_shown; }
    KvCard *getRememberedCard() const;
    int16_t getMouseX() const { return m_mouseX; }
    int16_t getMouseY() const { return m_mouseY; }

private:
    bool windowIsOpen();
    void cancelTimers();

    KvStringRef m_text;
    int16_t m_mouseX;
    int16_t m_mouseY;
    KvObjectHandle *m_card;
    KvFont *m_font;
    bool m_shown;
};

// The engine's tooltip, or none (before engine open, after close).
KvTooltip *KvTooltipGet(void);
