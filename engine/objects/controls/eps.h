// The EPS control: it keeps an Encapsulated PostScript document (the text,
// an optional prolog, the bounding box, the scales the box is shown at, the
// page offsets) and sizes itself from the box. It does not interpret the
// PostScript: it draws its background, its border and, while moved or
// resized, a dashed cross. Scripts see only the control's properties.
#pragma once

#include <cstdint>

#include "engine/objects/controls/control.h"

class KvImage;
class KvIoHandle;

// Bits of the flags word the EPS gives meaning to.
constexpr uint32_t kKvEpsFlagPreview = 0x4000;
constexpr uint32_t kKvEpsFlagConstructed = 0x8000;
constexpr uint32_t kKvEpsFlagSeparateScales = 0x10000;

// The display's points per pixel, recomputed by every constructor.
extern double g_epsPointsPerPixelX;
extern double g_epsPointsPerPixelY;

// What a failed parse of an imported document means.
enum KvEpsParseResult : uint8_t {
    kKvEpsParseOk = 0,
    // A binary header too short or naming a section outside the file.
    kKvEpsParseBadHeader = 1,
};

class KvEPS : public KvControl {
public:
    KvEPS();
    KvEPS(const KvEPS &source);
    ~KvEPS() override;

    uint32_t getType() override { return kKvObjectTypeEps; }
    const char *getTypeString() override { return "EPS"; }
    bool visitSelf(KvObjectVisitor *visitor) override;
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    KvIoStatus saveExtended(KvObjectOutputStream &stream, uint32_t part, uint32_t version) override;
    KvIoStatus loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool releasedElsewhere) override;
    void setRect(const KvRectangle &rectangle) override;
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;

    // Reads the whole stream as the document and names the object after the
    // path's last part; false when the stream cannot be read, is 4 GB or
    // more, or its binary header does not describe a section inside it.
    bool importFromStream(KvStringRef path, KvIoHandle *stream);
    // Finds the binary header, the preview, the bounding box and the pages;
    // every read and search stays inside the text.
    KvEpsParseResult parsePostScript();
    // New scales for the current rectangle.
    void recomputeScale();

    // Takes over a malloc'd text of size bytes (a zero byte follows it).
    void replacePostScript(char *text, uint32_t size);
    const char *getPostScript() const { return m_postScript; }
    uint32_t getSize() const { return m_size; }
    const char *getProlog() const { return m_prolog; }
    const uint32_t *getPageOffsets() const { return m_pageOffsets; }
    // The stored preview image, owned, whose owner is this object; or null.
    KvImage *getPreview() const { return m_preview; }

    double xScale = 0.5;
    double yScale = 0.5;
    int16_t angle = 0;
    int16_t boxX = 0;
    int16_t boxY = 0;
    uint16_t boxWidth = 612;
    uint16_t boxHeight = 792;
    uint16_t currentPage = 1;
    uint16_t pageCount = 0;

private:
    // The size the box shows at, plus the border.
    void sizeFromBox();
    void setPageOffsets(uint32_t *offsets, uint16_t count);

    uint32_t m_size = 0;
    char *m_postScript = nullptr;
    char *m_prolog = nullptr;
    uint32_t *m_pageOffsets = nullptr;
    KvImage *m_preview = nullptr;
};

// Recomputes g_epsPointsPerPixelX and Y from the screen; a side of 0 mm or
// 0 pixels counts as 1.
void KvEpsComputePointsPerPixel(void);
