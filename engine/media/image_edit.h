// The editable picture of an image being painted: a plain pixel buffer the
// paint tools draw into, with the paint selection (and its floating
// pixels), the scratch copy shape previews restore from, the coverage mask
// of brush strokes and fills, and the one-step undo copy. Every bitmap here
// is premultiplied; pixels come in premultiplied and go out unpremultiplied.
//
// Coordinates: the image's rectangle and the mouse points are card
// coordinates; the bitmap, the selection and the shape rectangle are
// relative to the image's left and top. Every rectangle handed to the image
// for redrawing is in card coordinates. Main thread only; the engine keeps
// one paint state, so one paint action runs at a time.
#pragma once

#include <cstdint>

#include "engine/core/geometry.h"
#include "engine/media/image_edit_backup.h"
#include "engine/media/image_rep.h"

class KvImage;
class KvObjectHandle;

// Bits of the editable picture's state.
enum : uint32_t {
    kKvEditFloating = 0x2000,
    kKvEditMoving = 0x8000,
    kKvEditToolActive = 0x20000,
    kKvEditSelected = 0x40000,
    kKvEditEdited = 0x400000,
};

// Tool numbers the paint code tells apart.
enum : uint32_t {
    kKvPaintBrush = 2,
    kKvPaintBucket = 3,
    kKvPaintButton = 4,
    kKvPaintCurve = 5,
    kKvPaintDropper = 6,
    kKvPaintEraser = 7,
    kKvPaintField = 8,
    kKvPaintGraphic = 9,
    kKvPaintHelp = 10,
    kKvPaintImage = 11,
    kKvPaintLine = 13,
    kKvPaintOval = 14,
    kKvPaintPencil = 15,
    kKvPaintPolygon = 17,
    kKvPaintRectangle = 18,
    kKvPaintRegularPolygon = 19,
    kKvPaintRoundRect = 20,
    kKvPaintScrollbar = 21,
    kKvPaintPlayer = 22,
    kKvPaintBrowser = 23,
    kKvPaintSpray = 25,
};

// The undo record of a paint step: the editable picture keeps the pixels.
constexpr uint32_t kKvUndoKindPaint = 8;

// Whether the tool paints into images (everything but the object tools,
// browse, help, image and pointer).
bool KvToolIsPaintTool(uint32_t tool);

// The engine-wide paint state.
struct KvPaintState {
    bool erase = false;
    uint32_t rememberedTool = 0;
    KvRectangle shape{0, 0, 0, 0};
    KvPoint *points = nullptr;
    uint32_t pointCount = 0;
    uint32_t pointCapacity = 0;
    uint8_t outlinePhase = 0;
};
extern KvPaintState g_paintState;
// Pixels per image pixel in the magnifier.
extern uint16_t g_magnification;
// The image whose paint selection is active.
extern KvObjectHandle *g_activeImage;
void KvPaintStateFreePoints(void);

class KvEditableImageRep : public KvCachedImageRep {
public:
    // Takes the premultiplied bitmap (owned from then on).
    KvEditableImageRep(KvImage *image, KvImageBitmap *bitmap, const KvRectangle &rect);

    uint32_t getKind() override { return kKvImageRepKindEditable; }
    uint32_t getFrameCount() override { return 1; }
    bool getFrameDuration(uint32_t index, uint32_t &r_duration) override;
    bool lockBitmapFrame(uint32_t index, float density, KvImageBitmap *&r_bitmap) override;
    void unlockBitmapFrame(uint32_t index, KvImageBitmap *bitmap) override;
    using KvCachedImageRep::lockFrame;
    bool lockFrame(uint32_t index, float density, KvImageDrawableFrame &r_frame) override;
    bool getGeometry(uint32_t &r_width, uint32_t &r_height) override;
    bool getMetadata(KvImageMetadata &r_metadata) override;
    bool isBusy() override { return busy; }

    // --- mouse routing (image_edit_mouse.cpp); true when handled ---
    bool mouseMove(int32_t x, int32_t y);
    bool mouseDown(uint32_t button);
    bool mouseUp(uint32_t button);
    bool doubleDown(uint32_t button);
    bool doubleUp(uint32_t button);
    void finishToolAction();

    // --- the picture as a whole ---
    // The unpremultiplied copy of what copying takes: the floating pixels,
    // the selected rectangle or the whole bitmap.
    bool copyBitmap(KvImageBitmap *&r_bitmap);
    void undo();
    void freeUndo();
    void setRect(const KvRectangle &rect) { m_rect = rect; }
    const KvImageBitmap *getBitmap() const { return m_bitmap; }
    bool isEdited() const { return (m_state & kKvEditEdited) != 0; }

    // --- the paint selection (image_selection.cpp) ---
    bool hasSelection() const { return (m_state & kKvEditSelected) != 0; }
    const KvRectangle &getSelection() const { return m_selection; }
    void endSelection();
    void selectAll();
    void deleteSelection();
    // The unpremultiplied bitmap becomes a floating selection.
    void pasteAsSelection(const KvImageBitmap *bitmap);
    void rotate(uint32_t angle);
    void flip(bool horizontal);
    // The floating pixels and the selection outline over the image.
    void draw(class KvDrawingContext *context);

private:
    ~KvEditableImageRep() override;

    // Tool actions (image_edit_mouse.cpp).
    void beginAction();
    void continueAction();
    void endAction();
    bool recordUndoStep();
    void report(const KvRectangle &cardRect);
    void reportRelative(const KvRectangle &relative);
    KvPoint relative(const KvPoint &card) const;

    // Selection steps (image_selection.cpp).
    void selectPress();
    void selectDrag();
    void selectRelease();
    void dropFloating();
    void scheduleOutline(uint32_t delay);

    // Drawing steps (image_paint_tools.cpp).
    void beginShape();
    void drawShape(uint32_t tool, bool centred);
    void drawRegularPolygon();
    void drawPencilLine();
    void paintBrushStep(uint32_t tool);
    void fillBucket();
    void curveStep();
    void finishPoints();
    void applyMask(const KvRectangle &area, bool erase);
    bool ensureMask();
    // The area of the bitmap is about to change: the undo copy and the
    // scratch copy keep what it holds first.
    void touch(const KvRectangle &area);
    KvRectangle wholeBitmap() const;

    KvImage *m_image;
    KvImageBitmap *m_locked = nullptr;
    KvImageBitmap *m_bitmap;
    KvImageBitmap *m_floating = nullptr;
    // The bitmap as the shape preview started (or the polygon's last vertex).
    KvPictureBackup m_scratch;
    // The bitmap as the last paint step started.
    KvPictureBackup m_undo;
    // One coverage byte a pixel, of the bitmap's size.
    uint8_t *m_mask = nullptr;
    uint32_t m_maskWidth = 0, m_maskHeight = 0;
    KvRectangle m_rect;
    KvRectangle m_selection{0, 0, 0, 0};
    uint32_t m_state = 0;
    uint32_t m_tool = 0;
    KvPoint m_point{0, 0};
    KvPoint m_anchor{0, 0};
    bool busy = false;

    friend class KvImage;
    friend void KvEditableImageRepDetach(KvCachedImageRep *rep);
};

// An unpremultiplied copy of the whole picture of an editable
// representation; false for other kinds.
bool KvEditableImageRepCopyPicture(KvCachedImageRep *rep, KvImageBitmap *&r_bitmap);
// The representation no longer belongs to an image (which is going).
void KvEditableImageRepDetach(KvCachedImageRep *rep);
// The editable picture of the image, or null.
KvEditableImageRep *KvImageEditableRep(KvImage *image);

// Flood fill over whole runs: marks with 255 in the mask (one byte a pixel,
// the bitmap's width a row) the 4-connected region around the seed whose
// pixels equal the target exactly. Nothing happens for a seed outside the
// bitmap or one that does not match; false when memory runs out.
bool KvFloodFillMask(const KvImageBitmap *bitmap, uint32_t target, uint8_t *mask, int32_t seedX, int32_t seedY);
