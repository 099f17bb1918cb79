// The recording context of one band of a printed page: the marks Core
// Graphics draws as vectors and text go straight to the page's context,
// the rest are rasterised at four times the resolution and placed as
// images.
#pragma once

#include "engine/services/printing/recording_context.h"
#include "platform/macos/standin/cg_standin.h"

class KvMacPrintContext : public KvRecordingContext {
public:
    // The paper's height places text, which is drawn y up.
    KvMacPrintContext(const KvRectangle &bounds, int32_t paperHeight);

    void setColor(bool color) { m_color = color; }
    // Replays the card into the page's context, which is set up already.
    void render(CGContextRef page);

    KvGAffineTransform getDeviceTransform() override { return {1, 0, 0, 1, 0, 0}; }
    bool deviceCanDraw(KvMark *mark) override;
    void deviceDraw(KvMark *mark) override;
    bool deviceBeginBand(const KvRectangle &band, KvGContextRef &r_context) override;
    void deviceEndBand(const KvRectangle &band, KvGImageRef image) override;

private:
    void setPaint(const KvMark *mark, bool stroke);
    void applyStroke(const KvStrokeState *stroke);
    void printText(const KvTextMark *mark);
    void printImage(const KvImageMark *mark);
    void addRoundRectangle(const KvRoundRectangleMark *mark);
    void addArc(const KvArcMark *mark, bool stroked);
    void fillOrStroke(const KvMark *mark);

    bool m_color = true;
    int32_t m_paperHeight;
    CGContextRef m_page = nullptr;
};
