// The recording context of a custom printer's card: at the card's end its
// marks become library drawing calls in page coordinates, and what the
// library cannot take is rendered in bands at four times the resolution.
#pragma once

#include "engine/services/printing/print_controller.h"
#include "engine/services/printing/print_text_layout.h"
#include "engine/services/printing/recording_context.h"
#include "engine/services/zorpdfprinter/zorpdfprinter.h"

class KvCustomPrinterContext : public KvRecordingContext {
public:
    KvCustomPrinterContext(const KvRectangle &area, ZorPrinter *library);

    // The card into the library; false when a library call failed.
    bool replay(const KvPrintRectangle &source, const KvPrintRectangle &destination,
                const KvPrintRectangle &pageClip);

    bool deviceCanDraw(KvMark *mark) override;
    void deviceDraw(KvMark *mark) override;
    bool deviceBeginBand(const KvRectangle &band, KvGContextRef &r_context) override;
    void deviceEndBand(const KvRectangle &band, KvGImageRef image) override;

private:
    bool canFill(const KvMark *mark);
    void emitPath(const KvMark *mark, const KvPath *path, bool evenOdd);
    void drawShape(KvMark *mark);
    void printText(const KvTextMark *mark);
    void printImage(const KvImageMark *mark);
    void drawGroup(KvGroupMark *mark);
    void drawImageRecord(const ZorImage &image, const ZorTransform &transform, const ZorArea &clip);
    // The clip record: the card rectangle mapped and cut to the page clip.
    ZorArea mapClip(const KvRectangle &rect) const;
    ZorTransform cardTransform() const { return {m_scaleX, 0, 0, m_scaleY, m_translateX, m_translateY}; }
    void check(bool ok) { m_failed = m_failed || !ok; }

    ZorPrinter *m_library;
    double m_scaleX = 1, m_scaleY = 1, m_translateX = 0, m_translateY = 0;
    KvPrintRectangle m_pageClip = {};
    bool m_failed = false;
    KvRectangle m_band = {};
    uint32_t m_bandScale = 4;

    static bool emitRun(void *self, const KvTextLayoutRun &run);
};
