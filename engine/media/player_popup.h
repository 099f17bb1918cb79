// The two small popup stacks of the player's controller bar: "Player
// Volume" above the volume button, a slider for the loudness, and "Player
// Rate" over the step buttons, a slider for the play rate from -3 to 3.
// Each is made once, on first use, opened as a popup bound to the player
// that asked, and takes the mouse and keys while it shows.
#pragma once

#include <cstdint>

#include "engine/core/geometry.h"
#include "engine/objects/stacks/stack.h"

class KvPlayer;

enum KvPlayerPopupKind : uint8_t {
    kKvPlayerPopupVolume,
    kKvPlayerPopupRate,
};

// Part codes inside a popup.
enum : uint32_t {
    kKvPlayerPopupPartNone = 0,
    kKvPlayerPopupPartVolumeArea = 2,
    kKvPlayerPopupPartVolumeTrack = 3,
    kKvPlayerPopupPartVolumeKnob = 4,
    kKvPlayerPopupPartRateTrack = 5,
    kKvPlayerPopupPartRateArea = 6,
    kKvPlayerPopupPartRateKnob = 7,
    kKvPlayerPopupPartVolumeLevel = 16,
};

// The volume popup's parts in its rectangle at a loudness of 0..100.
KvRectangle KvPlayerVolumePopupPartRect(const KvRectangle &popup, uint32_t part, uint16_t loudness);
// The loudness a press at y on the volume track stands for, 0..100.
uint16_t KvPlayerVolumePopupLoudnessAt(const KvRectangle &popup, int32_t y);
// The rate popup's parts at a rate (clamped to -3..3 for the knob).
KvRectangle KvPlayerRatePopupPartRect(const KvRectangle &popup, uint32_t part, double rate);
// The rate a press at x stands for, -3..3.
double KvPlayerRatePopupRateAt(const KvRectangle &popup, int32_t x);
// The part under a point of the popup, in its hit order; 0 outside it.
uint32_t KvPlayerPopupHitTest(KvPlayerPopupKind kind, const KvRectangle &popup, int32_t x, int32_t y,
                              uint16_t loudness, double rate);

class KvPlayerPopup : public KvStack {
public:
    explicit KvPlayerPopup(KvPlayerPopupKind kind);
    ~KvPlayerPopup() override;

    uint32_t close() override;
    bool mouseMove(int32_t x, int32_t y) override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool releasedElsewhere) override;
    bool keyDown(KvStringRef text, uint32_t keyCode) override;
    bool keyUp(KvStringRef text, uint32_t keyCode) override;
    void render(KvDrawingContext *context, const KvRectangle &rectangle) override;

    // Opens at the rectangle (screen coordinates) for the player.
    void openFor(KvPlayer *player, const KvRectangle &onScreen);
    KvPlayer *getPlayer() const;
    KvPlayerPopupKind getKind() const { return m_kind; }
    int32_t getDragMode() const { return m_dragMode; }

    // The popup's handling at a point in its own coordinates (its
    // rectangle starting at 0,0).
    void press(int32_t x, int32_t y);
    void drag(int32_t x, int32_t y);
    void release();

private:
    KvRectangle localRect() const { return KvRectangle{0, 0, m_rect.width, m_rect.height}; }
    void setValueAt(int32_t x, int32_t y);

    KvPlayerPopupKind m_kind;
    KvObjectHandle *m_player = nullptr;
    int32_t m_dragMode;
    int32_t m_mouseX = 0;
    int32_t m_mouseY = 0;
};

// The popup of the kind, made on first use.
KvPlayerPopup *KvPlayerPopupGet(KvPlayerPopupKind kind);
// The popup of the kind if it was ever made.
KvPlayerPopup *KvPlayerPopupFind(KvPlayerPopupKind kind);
// Opens the popup for the player: the volume one above the bar's volume
// button, the rate one over its step buttons.
void KvPlayerPopupOpen(KvPlayer *player, KvPlayerPopupKind kind);
// Closes and frees both popups (engine end, test end).
void KvPlayerPopupsFinalize(void);
