// The recording context of one card of a printed page on halvex-win:
// lines, polygons, rectangles, rounded rectangles and arcs in solid colours
// without arrows (dashed through user-styled pens), text, and unscaled JPEG
// pictures (when the printer takes JPEG) are drawn into the printer DC with
// GDI, each clipped to its clip; every other mark goes through a band:
// rendered at four times the resolution into a DIB section and blitted onto
// the page (paths among them, never lost).
#pragma once

#include "engine/services/printing/recording_context.h"
#include "platform/windows/standin/win_gdi.h"

// The high bytes of the 16-bit channels.
COLORREF KvWinPrintColorRef(const KvColor &color);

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
    // With the pen and brush selected; the rectangle kept inside its bounds
    // by hand when the pen cannot do it.
    void drawShape(const KvMark *mark, bool handInset);
    void printJpeg(const KvImageMark *mark);

    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
};
