// The recording context of one card of a printed page on halvex-win:
// lines, polygons and rectangles in solid colours without dashes or
// arrows, text, and unscaled JPEG pictures (when the printer takes JPEG)
// are drawn into the printer DC with GDI; every other mark goes through a
// band: rendered at four times the resolution into a DIB section and
// blitted onto the page (paths among them, never lost).
#pragma once

#include "engine/services/printing/recording_context.h"
#include "platform/windows/standin/win_gdi.h"

class KvWinPrintContext : public KvRecordingContext {
public:
    explicit KvWinPrintContext(const KvRectangle &bounds) : KvRecordingContext(bounds) {}
    ~KvWinPrintContext() override { closeBand(); }

    // Replays the card into the printer DC, whose mapping is set already.
    void render(HDC dc);

    KvGAffineTransform getDeviceTransform() override { return {1, 0, 0, 1, 0, 0}; }
    bool deviceCanDraw(KvMark *mark) override;
    void deviceDraw(KvMark *mark) override;
    bool deviceBeginBand(const KvRectangle &band, KvGContextRef &r_context) override;
    void deviceEndBand(const KvRectangle &band, KvGImageRef image) override;

private:
    void closeBand();
    void printText(const KvTextMark *mark);
    bool isPrintableJpeg(const KvImageMark *mark);
    void printShape(const KvMark *mark);
    void printJpeg(const KvImageMark *mark);

    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
};
